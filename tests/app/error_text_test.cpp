// SPDX-License-Identifier: MIT
// The window's wording of the errors that end a conversion: every kind, with and without
// the system's text and the file's path, in Japanese and in English.
#include <string>

#include <QtTest>

#include "app/error_text.h"
#include "app/translations.h"

using brevoly::ConvertError;
using brevoly::ErrorKind;

// One table of rows feeds two tests: each builds a ConvertError from a row's kind, path and system
// text, then compares ErrorMessage's answer with the row's Japanese line or with the same error's
// what(). The installed translation belongs to the whole application and outlasts a test, so each
// test installs its own language before asking for a message. ErrorKind is declared to Qt's
// meta-type system so that a table column can hold it.
Q_DECLARE_METATYPE(ErrorKind)

class ErrorTextTest : public QObject {
  Q_OBJECT

 private slots:
  void wording_data() {
    // Every row must give its values in this order and with these types. A bare string literal in
    // a row is stored as a QString, so it fits the last three columns.
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("expected");
    const QString mail = QStringLiteral("/home/user/メール/a.eml");
    const QString page = QStringLiteral("/home/user/メール/本文.htm");
    // An empty system text must leave no trailing ": " after the wording.
    QTest::newRow("no such file") << ErrorKind::kNoSuchFile << mail << QString()
                                  << mail + ": ファイルがありません";
    QTest::newRow("not a regular file") << ErrorKind::kNotRegularFile << mail << QString()
                                        << mail + ": 通常のファイルではありません";
    QTest::newRow("is a folder") << ErrorKind::kIsFolder << mail << QString()
                                 << mail + ": フォルダです";
    QTest::newRow("is a device") << ErrorKind::kIsDevice << QStringLiteral("/dev/null")
                                 << QString() << QStringLiteral("/dev/null: デバイスです");
    QTest::newRow("is a pipe") << ErrorKind::kIsPipe << mail << QString()
                               << mail + ": パイプです";
    QTest::newRow("is a socket") << ErrorKind::kIsSocket << mail << QString()
                                 << mail + ": ソケットです";
    QTest::newRow("cannot open") << ErrorKind::kCannotOpen << mail << "Permission denied"
                                 << mail + ": メッセージを開けません: Permission denied";
    QTest::newRow("cannot read") << ErrorKind::kCannotRead << mail << "Input/output error"
                                 << mail + ": メッセージを読めません: Input/output error";
    QTest::newRow("page not created") << ErrorKind::kPageNotCreated << page << QString()
                                      << page + ": ページを作れませんでした";
    QTest::newRow("page cut short") << ErrorKind::kPageCutShort << page << QString()
                                    << page + ": ページを書き込めません";
    // The same kind as the row above: only the system's text differs, and it must follow the
    // wording after ": ".
    QTest::newRow("page cut short, with the system's text")
        << ErrorKind::kPageCutShort << page << "No space left on device"
        << page + ": ページを書き込めません: No space left on device";
    QTest::newRow("no begin line") << ErrorKind::kNoBeginLine << mail << QString()
                                   << mail + ": begin 行がありません (No begin line)";
    QTest::newRow("empty source") << ErrorKind::kEmptySource << mail << QString()
                                  << mail + ": 入力が空です (Empty source stream)";
    QTest::newRow("attachment not written")
        << ErrorKind::kCannotWriteAttachment << QStringLiteral("/home/user/メール/x.bin")
        << "No space left on device"
        << QStringLiteral("/home/user/メール/x.bin") +
               ": 添付ファイルを書き込めません: No space left on device";
    // With an empty path the message starts at the wording itself, without a leading ": ".
    QTest::newRow("no file named") << ErrorKind::kNoBeginLine << QString() << QString()
                                   << "begin 行がありません (No begin line)";
    QTest::newRow("no file named, with the system's text")
        << ErrorKind::kCannotOpen << QString() << "Permission denied"
        << "メッセージを開けません: Permission denied";
    // Place markers in a path or the system's text are taken as they stand.
    QTest::newRow("markers in the texts") << ErrorKind::kCannotOpen << "/tmp/%1%2.eml" << "%1"
                                          << "/tmp/%1%2.eml: メッセージを開けません: %1";
  }

  // Without a translation the window speaks Japanese.
  void wording() {
    QFETCH(ErrorKind, kind);
    QFETCH(QString, path);
    QFETCH(QString, system);
    QFETCH(QString, expected);
    brevoly::app::InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
    // toStdString gives UTF-8, so the Japanese folder names in the paths reach the error intact.
    const ConvertError error(kind, path.toStdString(), system.toStdString());
    QCOMPARE(brevoly::app::ErrorMessage(error), expected);
  }

  // In English the window's text is the one the error gives for the command line and logs
  // (what()), word for word.
  void englishWordingIsTheCommandLines_data() { wording_data(); }
  void englishWordingIsTheCommandLines() {
    // The "expected" column is not fetched, as it holds the Japanese wording; what() takes its
    // place.
    QFETCH(ErrorKind, kind);
    QFETCH(QString, path);
    QFETCH(QString, system);
    // Checking the returned language first tells a translation that did not load from a wording
    // that differs.
    QCOMPARE(brevoly::app::InstallTranslations(QLocale(QLocale::English, QLocale::UnitedStates)),
             QStringLiteral("en"));
    const ConvertError error(kind, path.toStdString(), system.toStdString());
    QCOMPARE(brevoly::app::ErrorMessage(error), QString::fromUtf8(error.what()));
  }

  // Runs once after the last row, which left the English translation installed.
  void cleanupTestCase() {
    brevoly::app::InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
  }
};

// Messages need an application object for translation but no widgets, so a QCoreApplication is
// enough and no display is required.
QTEST_GUILESS_MAIN(ErrorTextTest)
#include "error_text_test.moc"
