// SPDX-License-Identifier: MIT
// The window in Japanese and in English: the language follows the locale, Qt's own dialogs
// follow the window, every text fits its control (nothing clipped, the status bar's report
// and link included), and a screenshot of each is written for the eye.
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "app/click_label.h"
#include "app/mainfrm.h"
#include "app/translations.h"
#include "drop_event.h"

using brevoly::app::MainFrmEnv;
using brevoly::app::TMainFrm;

namespace {

// Drops local files on the window, as a file manager does.
void Drop(QWidget& window, const QStringList& paths) { brevoly::test::SendDrop(window, paths); }

// The controls whose text does not fit them, as "name: text (needs N, has M)".
QStringList Clipped(const TMainFrm& window) {
  QStringList clipped;
  // One dimension too small is enough: a text that needs 90x20 in a control of 80x24 is listed for
  // its width alone.
  auto report = [&clipped](const QWidget* widget, const QString& text, QSize needed) {
    if (needed.width() > widget->width() || needed.height() > widget->height()) {
      clipped << QStringLiteral("%1: %2 (needs %3x%4, has %5x%6)")
                     .arg(widget->objectName(), text)
                     .arg(needed.width())
                     .arg(needed.height())
                     .arg(widget->width())
                     .arg(widget->height());
    }
  };
  // isVisibleTo leaves out controls on the tab page that is not current, whose layout may not be
  // settled. One call therefore covers one page, and the test calls Clipped again after changing
  // tabs.
  auto check = [&report](const QWidget* widget, const QString& text) {
    if (!widget->isVisibleTo(widget->window()) || text.isEmpty()) return;
    QSize needed = widget->sizeHint();
    if (qobject_cast<const QPushButton*>(widget) != nullptr) {
      // A push button's size hint is at least 80 wide whatever its text; what must fit is
      // the text between the button's margins.
      const int margin = widget->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget);
      // A text 40 pixels wide with a margin of 4 needs 40 + 2 * 4 = 48 pixels. For the height, one
      // line of the font is enough.
      needed.setWidth(widget->fontMetrics().horizontalAdvance(text) + 2 * margin);
      needed.setHeight(widget->fontMetrics().height());
    }
    report(widget, text, needed);
  };
  // findChildren searches all levels, so check boxes inside the tab pages are found too; their
  // size hint counts the box beside the text.
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    check(button, button->text());
  }
  for (const QLabel* label : window.findChildren<QLabel*>()) check(label, label->text());
  // Tab titles are painted by the tab bar and are no child widgets, so the loops above miss them
  // and they are measured here.
  const QTabBar* tabs = window.PageControl1->tabBar();
  for (int i = 0; i < tabs->count(); ++i) {
    const int needed = tabs->fontMetrics().horizontalAdvance(tabs->tabText(i));
    if (needed > tabs->tabRect(i).width()) clipped << QStringLiteral("tab: ") + tabs->tabText(i);
  }
  return clipped;
}

}  // namespace

// Each row runs the whole scenario: install the locale's translation, build a window with a fake
// converter, drop one file that converts and one that fails, then compare texts and sizes and save
// pictures of both tabs. The translation and the environment variables outlive a row, so each row
// sets them anew before it builds its window.
class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  // The row names also become part of the screenshots' file names, so they must stay distinct and
  // usable in a path.
  void windowSpeaksTheLocalesLanguage_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("texts");  // the first tab's, the tabs', the report's
    QTest::addColumn<QString>("qtCancel");   // Qt's own button
    QTest::newRow("ja_JP") << QLocale(QLocale::Japanese, QLocale::Japan) << "ja"
                           << QStringList({"参照", "メールの題名をファイル名として使う",
                                           "発信・受信・日付の行を分ける", "変換後終了する",
                                           "規格どおりに読む (UTF-8)", "動作", "About",
                                           "処理完了", "1 件変換、1 件失敗", "開く"})
                           << "キャンセル";
    // The order must match the list the test gathers from the window, as the two are compared
    // index by index.
    const QStringList english = {"Browse",
                                 "Name pages after the subject",
                                 "From, To and Date on separate lines",
                                 "Close after converting",
                                 "Read by the standards (UTF-8)",
                                 "Convert",
                                 "About",
                                 "Done",
                                 "1 converted, 1 failed",
                                 "Open"};
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "en" << english
                           << "Cancel";
    // A locale without a translation of its own gets the English window, and Qt's dialogs
    // in English to match.
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "en" << english
                           << "Cancel";
    QTest::newRow("C") << QLocale::c() << "en" << english << "Cancel";
  }

  void windowSpeaksTheLocalesLanguage() {
    QFETCH(QLocale, locale);
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    QFETCH(QString, qtCancel);
    QCOMPARE(brevoly::app::InstallTranslations(locale), language);
    // Qt's standard buttons take their text from this context, so this shows that Qt's own
    // catalogue follows as well. In English the source text itself comes back.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), qtCancel);

    // Declared before the window, so the folder is removed only after the window is destroyed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Set before the window is built, so that whatever it looks up or keeps under these folders
    // stays inside the temporary one.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    const QString good = dir.filePath(QStringLiteral("good.eml"));
    const QString bad = dir.filePath(QStringLiteral("bad.eml"));
    // Opening for writing creates the files, and they stay empty: the converter below looks only
    // at the path.
    for (const QString& path : {good, bad}) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    MainFrmEnv env;
    env.ProgramPath = dir.filePath(QStringLiteral("brevoly")).toStdString();
    // Fails exactly the path of bad.eml and names a page for the other, which gives the report its
    // "1 converted, 1 failed" without a real conversion.
    env.Convert = [bad](const std::string& path, const brevoly::ConvertOptions&) {
      brevoly::ConvertResult result;
      result.Ok = QString::fromStdString(path) != bad;
      if (result.Ok) result.PagePath = path + ".htm";
      return result;
    };
    // QFAIL marks the test as failed but returns only from this lambda. The failed file must
    // appear in the report, not through this call.
    env.ShowError = [](QWidget*, const QString& text) { QFAIL(qPrintable(text)); };
    env.OpenPage = [](const QString&) {};
    TMainFrm window(std::move(env));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Moves the pointer far outside the window, so that no control is drawn as hovered in the
    // pictures.
    QCursor::setPos(window.mapToGlobal(QPoint(1000, 1000)));
    window.CheckBox2->setChecked(true);
    Drop(window, {good, bad});
    // Keeps the event loop running until the conversion is over; the report's texts are read only
    // after that.
    QTRY_VERIFY(!window.Busy());
    // A fixed path keeps the temporary folder's changing name out of this field in the pictures.
    window.Edit1->setText(QStringLiteral("/home/user/mail/good.eml"));

    const QStringList shown = {window.Button1->text(),
                               window.CheckBox2->text(),
                               window.CheckBox3->text(),
                               window.CheckBox1->text(),
                               window.CheckBox4->text(),
                               window.PageControl1->tabText(0),
                               window.PageControl1->tabText(1),
                               window.StatusText(),
                               window.ResultLabel->text(),
                               window.OpenPageLabel->text()};
    // A mismatch is reported by its index: 7 is the status text, 8 the counts, 9 the link.
    QCOMPARE(shown, texts);
    QCOMPARE(window.size(), QSize(258, 188));  // the same window in every language
    const QStringList clipped = Clipped(window);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));

    // Both tabs, for the eye (written into the build folder).
    const QString folder = QString::fromUtf8(BREVOLY_SCREENSHOT_FOLDER);
    QVERIFY(QDir().mkpath(folder));
    // For ja_JP the files are window-ja_JP.png and window-ja_JP-about.png. With the suffix "x"
    // they become window-ja_JP-x.png and window-ja_JP-x-about.png, so runs with different suffixes
    // do not overwrite each other.
    QString name = folder + QStringLiteral("/window-") + QTest::currentDataTag();
    if (const QString suffix = qEnvironmentVariable("BREVOLY_SCREENSHOT_SUFFIX"); !suffix.isEmpty()) {
      name += QLatin1Char('-') + suffix;
    }
    QVERIFY(window.grab().save(name + QStringLiteral(".png")));
    // Makes the second page's controls visible, so the next Clipped call measures those that the
    // first one skipped.
    window.PageControl1->setCurrentWidget(window.TabSheet2);
    const QStringList clippedAbout = Clipped(window);
    QVERIFY2(clippedAbout.isEmpty(), qPrintable(clippedAbout.join(QStringLiteral("; "))));
    QVERIFY(window.grab().save(name + QStringLiteral("-about.png")));
    window.close();
  }

  void cleanupTestCase() {
    brevoly::app::InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
  }
};

// Widgets need a full QApplication, unlike the test of the error texts.
QTEST_MAIN(LanguageTest)
#include "language_test.moc"
