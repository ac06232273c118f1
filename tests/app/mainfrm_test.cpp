// SPDX-License-Identifier: MIT
// The main window on the offscreen platform: its controls, every input event, the
// conversion queue on the worker thread, the settings file and the close.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFileDialog>
#include <QFontInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include "app/click_label.h"
#include "app/mailhp.h"
#include "app/mainfrm.h"
#include "common/error.h"
#include "drop_event.h"

using brevoly::app::ConvertFunction;
using brevoly::app::MainFrmEnv;
using brevoly::app::TMainFrm;

namespace {

const QString kBusy = QStringLiteral("処理中");
const QString kDone = QStringLiteral("処理完了");

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes a file, making its folder first.
void WriteAll(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder (none when it does not exist).
QStringList Entries(const std::string& folder) {
  return QDir(QString::fromStdString(folder))
      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Records every conversion asked for; can hold one file until released, report progress
// for one and fail one. Called on the window's worker thread.
class FakeConverter {
 public:
  struct Call {
    std::string Path;
    bool Subject;
    bool Line;
    bool Standard;
  };

  ConvertFunction Function() {
    return [this](const std::string& path, const brevoly::ConvertOptions& options) {
      return Convert(path, options);
    };
  }
  void HoldAt(const std::string& path) {
    std::lock_guard lock(mutex_);
    hold_ = path;
  }
  void ProgressAt(const std::string& path, int percent) {
    std::lock_guard lock(mutex_);
    progress_path_ = path;
    percent_ = percent;
  }
  // The conversion of `path` ends with `error` thrown.
  void FailAt(const std::string& path, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    fail_path_ = path;
    fail_error_ = std::move(error);
  }
  // The conversion of `path` comes to its end without a page.
  void NoPageAt(const std::string& path) {
    std::lock_guard lock(mutex_);
    no_page_path_ = path;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  bool Holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  std::vector<Call> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  QStringList Paths() const {
    QStringList paths;
    for (const Call& call : Calls()) paths << QString::fromStdString(call.Path);
    return paths;
  }

 private:
  brevoly::ConvertResult Convert(const std::string& path, const brevoly::ConvertOptions& options) {
    std::unique_lock lock(mutex_);
    calls_.push_back({path, options.ModeSubject, options.ModeLine, options.Standard});
    if (path == progress_path_ && options.OnProgress) {
      lock.unlock();
      options.OnProgress(percent_);
      options.OnProgress(percent_);  // the same figure twice shows once
      lock.lock();
    }
    if (path == hold_) {
      holding_ = true;
      cv_.wait(lock, [this] { return released_; });
      holding_ = false;
    }
    if (path == fail_path_) std::rethrow_exception(fail_error_);
    brevoly::ConvertResult result;
    result.Ok = path != no_page_path_;
    if (result.Ok) result.PagePath = path + ".htm";
    return result;
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
  std::string hold_, progress_path_, fail_path_, no_page_path_;
  std::exception_ptr fail_error_;
  int percent_ = 0;
  bool released_ = false;
  bool holding_ = false;
};

// Stands in for the archive reading and conversion: a path ending ".mbox" is an mbox, a
// folder is a folder of messages, anything else a message. Records each archive asked for;
// can report progress and then wait until the window asks it to stop, or fail. Called on the
// window's worker thread.
class FakeArchives {
 public:
  struct Call {
    std::string Path;
    brevoly::archive::InputKind Kind;
    bool Subject;
  };

  brevoly::app::ClassifyFunction Classify() {
    return [](const std::string& path) {
      if (std::filesystem::is_directory(path)) return brevoly::archive::InputKind::kFolder;
      return path.ends_with(".mbox") ? brevoly::archive::InputKind::kMbox
                                     : brevoly::archive::InputKind::kMessage;
    };
  }
  brevoly::app::ArchiveFunction Function() {
    return [this](const std::string& path, brevoly::archive::InputKind kind,
                  const brevoly::archive::ArchiveOptions& options) {
      return Convert(path, kind, options);
    };
  }
  // Each archive reports `done` of `total` and then runs until asked to stop.
  void RunUntilStopped(std::uint64_t done, std::uint64_t total) {
    std::lock_guard lock(mutex_);
    until_stopped_ = true;
    done_ = done;
    total_ = total;
  }
  void FailWith(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  std::vector<Call> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool Running() const { return running_; }
  bool SawStop() const { return saw_stop_; }

 private:
  brevoly::archive::ArchiveResult Convert(const std::string& path, brevoly::archive::InputKind kind,
                                          const brevoly::archive::ArchiveOptions& options) {
    bool untilStopped = false;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({path, kind, options.ModeSubject});
      if (error_) std::rethrow_exception(error_);
      untilStopped = until_stopped_;
    }
    brevoly::archive::ArchiveResult result;
    result.Messages = 3;
    result.Converted = 3;
    if (untilStopped) {
      running_ = true;
      if (options.OnProgress) options.OnProgress({done_, total_, 0});
      // At most ten seconds, so that a window that never asks ends the test all the same.
      for (int i = 0; i < 2000 && !(options.StopRequested && options.StopRequested()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      saw_stop_ = options.StopRequested && options.StopRequested();
      result.Stopped = saw_stop_;
      running_ = false;
    }
    return result;
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  bool until_stopped_ = false;
  std::uint64_t done_ = 0, total_ = 0;
  std::exception_ptr error_;
  std::atomic<bool> running_ = false;
  std::atomic<bool> saw_stop_ = false;
};

// Lets a held conversion go when a test ends early, before its window waits for it.
struct ReleaseAtExit {
  FakeConverter& fake;
  ~ReleaseAtExit() { fake.Release(); }
};

// Stands in for the desktop's default programs.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened.append(url); }
};

// Drops local files on the window; it must take both the drag and the drop.
void Drop(QWidget& window, const QStringList& paths) {
  const brevoly::test::DropAccepted accepted = brevoly::test::SendDrop(window, paths);
  QVERIFY(accepted.Enter);
  QVERIFY(accepted.Drop);
}

QString StatusProgress(TMainFrm& window) {
  return window.findChild<QLabel*>(QStringLiteral("ProgressLabel"))->text();
}

}  // namespace

class MainFrmTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void controls();
  void hintShowsOverEveryControl();
  void dropSkipsFoldersAndVanishedPaths();
  void dropTxtIsReadAsBareBody();
  void dropOfOnlyFoldersClosesWithCloseAfter();
  void closeAfterDropWaitsForTheDropToReturn();
  void closeAfterConverting_data();
  void closeAfterConverting();
  void browseCancelled();
  void browseDialogOffersEveryFile_data();
  void browseDialogOffersEveryFile();
  void commandLineConvertedOnce();
  void checkBoxNamesNextConversion();
  void errorEndsDrop_data();
  void errorEndsDrop();
  void uudecoderErrorEndsDrop();
  void logHoldsEachFinishedFile();
  void settings_data();
  void settings();
  void positionSurvivesRestarts_data();
  void positionSurvivesRestarts();
  void unwritableSettingsStillClose();
  void tempPageDeletedAtClose_data();
  void tempPageDeletedAtClose();
  void filesWhereTheyBelong_data();
  void filesWhereTheyBelong();
  void dropDuringLongConversionIsQueued();
  void closeWaitsForRunningConversion();
  void closeAfterConvertingWaitsForQueuedDrops();
  void uudecodingProgressReachesTheWindow();
  void archivesWithTheStandardsReading_data();
  void archivesWithTheStandardsReading();
  void archiveCountsMessagesAndStopsAtClose();
  void archiveErrorIsShown();
  void aboutLinks();
  void batchReportsWhatItDid();
  void browseTakesSeveralFilesAndRemembersTheFolder();
  void screenshots();

 private:
  std::unique_ptr<TMainFrm> MakeWindow(std::vector<std::string> arguments = {},
                                       bool realConverter = false);
  bool ShowAndActivate(TMainFrm& window);
  QString Message(const QString& name, const std::string& subject = "Hello");
  QString Folder(const QString& name);
  // The settings file in the user's config folder (set for each test).
  std::string IniPath() const { return config_ + "/brevoly/brevoly.INI"; }
  // The log in the user's state folder (set for each test).
  std::string LogPath() const { return state_ + "/brevoly/brevoly.log"; }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<FakeConverter> fake_;
  std::unique_ptr<FakeArchives> archives_;
  std::string program_;
  std::string config_, state_, cache_;  // the user's folders, in the test's folder
  QString messages_;
  QStringList chosen_;
  QStringList choose_folders_;  // where each file dialog opened
  int choose_calls_ = 0;
  QStringList errors_;
  QStringList opened_pages_;  // what the open link asked the browser to show
  QList<std::pair<const char*, QByteArray>> saved_environment_;
};

// The user's folders are the test's own: nothing lands in the real home.
void MainFrmTest::initTestCase() {
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    saved_environment_.append({name, qgetenv(name)});
  }
}

void MainFrmTest::cleanupTestCase() {
  for (const auto& [name, value] : saved_environment_) {
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
}

void MainFrmTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  fake_ = std::make_unique<FakeConverter>();
  archives_ = std::make_unique<FakeArchives>();
  QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("bin")));
  QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("mail")));
  program_ = dir_->filePath(QStringLiteral("bin/brevoly")).toStdString();
  messages_ = dir_->filePath(QStringLiteral("mail"));
  config_ = dir_->filePath(QStringLiteral("config")).toStdString();
  state_ = dir_->filePath(QStringLiteral("state")).toStdString();
  cache_ = dir_->filePath(QStringLiteral("cache")).toStdString();
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_));
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state_));
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache_));
  chosen_.clear();
  choose_folders_.clear();
  choose_calls_ = 0;
  errors_.clear();
  opened_pages_.clear();
}

void MainFrmTest::cleanup() { fake_->Release(); }

std::unique_ptr<TMainFrm> MainFrmTest::MakeWindow(std::vector<std::string> arguments,
                                                  bool realConverter) {
  MainFrmEnv env;
  env.ProgramPath = program_;
  env.Arguments = std::move(arguments);
  env.Convert = realConverter ? brevoly::app::FileConverter() : fake_->Function();
  if (!realConverter) {
    env.Classify = archives_->Classify();
    env.ConvertArchive = archives_->Function();
  }
  env.ChooseFiles = [this](QWidget*, const QString& folder) {
    ++choose_calls_;
    choose_folders_ << folder;
    return chosen_;
  };
  env.ShowError = [this](QWidget*, const QString& text) { errors_ << text; };
  env.OpenPage = [this](const QString& page) { opened_pages_ << page; };
  return std::make_unique<TMainFrm>(std::move(env));
}

// True once the window is active, or already closed again by close-after-converting (the
// command-line files can be done within the same round of events as the activation).
bool MainFrmTest::ShowAndActivate(TMainFrm& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitFor([&window] { return window.isActiveWindow() || !window.isVisible(); });
}

QString MainFrmTest::Message(const QString& name, const std::string& subject) {
  const QString path = messages_ + QLatin1Char('/') + name;
  WriteAll(path.toStdString(),
           "From: sender@example.com\r\n"
           "To: reader@example.com\r\n"
           "Subject: " + subject + "\r\n"
           "Date: Mon, 1 Jan 2024 09:00:00 +0900\r\n"
           "\r\n"
           "Body text.\r\n");
  return path;
}

QString MainFrmTest::Folder(const QString& name) {
  QDir(messages_).mkpath(name);
  return messages_ + QLatin1Char('/') + name;
}

// ---------------------------------------------------------------------------------------

void MainFrmTest::controls() {
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  QCOMPARE(window->objectName(), QStringLiteral("MainFrm"));
  QCOMPARE(window->windowTitle(), QStringLiteral("Brevoly"));
  QCOMPARE(window->size(), QSize(258, 188));
  QCOMPARE(window->minimumSize(), window->maximumSize());  // no resizing
  QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);

  struct Named {
    const char* name;
    const char* text;
  };
  const Named buttons[] = {
      {"Button1", "参照"},
      {"CheckBox2", "メールの題名をファイル名として使う"},
      {"CheckBox3", "発信・受信・日付の行を分ける"},
      {"CheckBox1", "変換後終了する"},
      {"CheckBox4", "規格どおりに読む (UTF-8)"},
  };
  for (const Named& b : buttons) {
    auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(b.name));
    QVERIFY2(button != nullptr, b.name);
    QCOMPARE(button->text(), QString::fromUtf8(b.text));
    QVERIFY2(!button->isChecked(), b.name);
  }
  const Named labels[] = {{"Label1", "Brevoly"}, {"Label2", "Version " BREVOLY_VERSION}};
  for (const Named& l : labels) {
    auto* label = window->findChild<QLabel*>(QString::fromLatin1(l.name));
    QVERIFY2(label != nullptr, l.name);
    QCOMPARE(label->text(), QString::fromUtf8(l.text));
  }
  for (const char* name : {"Label6", "Label3", "Label4", "Edit1", "StatusBar1", "TabSheet1",
                           "TabSheet2", "MailAndHP1"}) {
    QVERIFY2(window->findChild<QObject*>(QString::fromLatin1(name)) != nullptr, name);
  }
  // The four boxes stand one under the other, each wholly inside its tab with room for its
  // text: the window grew to hold the fourth.
  const QAbstractButton* boxes[] = {window->CheckBox2, window->CheckBox3, window->CheckBox1,
                                    window->CheckBox4};
  for (std::size_t i = 0; i < std::size(boxes); ++i) {
    const QRect box = boxes[i]->geometry();
    QVERIFY2(window->TabSheet1->rect().contains(box), qPrintable(boxes[i]->objectName()));
    QVERIFY2(boxes[i]->sizeHint().width() <= box.width(), qPrintable(boxes[i]->objectName()));
    if (i > 0) {
      QVERIFY(box.top() > boxes[i - 1]->geometry().bottom());
      QCOMPARE(box.left(), boxes[i - 1]->geometry().left());
    }
  }
  QCOMPARE(window->Label3->text(), window->MailAndHP1->HomePageAddress());
  QCOMPARE(window->Label4->text(), window->MailAndHP1->MailAddress());

  auto* pages = window->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
  QCOMPARE(pages->count(), 2);
  QCOMPARE(pages->tabText(0), QStringLiteral("動作"));
  QCOMPARE(pages->tabText(1), QStringLiteral("About"));
  QCOMPARE(pages->currentWidget(), window->TabSheet1);
  QVERIFY(window->Edit1->isReadOnly());
  QCOMPARE(window->StatusBar1->height(), 20);
  QCOMPARE(window->findChild<QLabel*>(QStringLiteral("StatusPanel"))->width(), 50);
  QCOMPARE(window->StatusText(), QString());

  // "ＭＳ Ｐゴシック" resolves to the Japanese gothic face the system has.
  QCOMPARE(window->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
  QCOMPARE(window->font().pixelSize(), 12);
  if (QFontDatabase::families().contains(QStringLiteral("IPAPGothic"))) {
    QCOMPARE(QFontInfo(window->CheckBox2->font()).family(), QStringLiteral("IPAPGothic"));
  }
}

void MainFrmTest::hintShowsOverEveryControl() {
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  const QString hint = QStringLiteral("Ｆｉｌｅをドロップしてください");
  QCOMPARE(window->toolTip(), hint);
  for (QWidget* child : window->findChildren<QWidget*>()) {
    QVERIFY2(child->toolTip().isEmpty(), qPrintable(child->objectName()));
  }
  // Resting on a control asks the window, which shows the hint.
  QWidget* control = window->CheckBox3;
  const QPoint at = control->rect().center();
  QHelpEvent help(QEvent::ToolTip, at, control->mapToGlobal(at));
  QApplication::sendEvent(control, &help);
  QTRY_COMPARE(QToolTip::text(), hint);
  QToolTip::hideText();
}

void MainFrmTest::dropSkipsFoldersAndVanishedPaths() {
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  const QString a = Message(QStringLiteral("a.eml"));
  const QString c = Message(QStringLiteral("c.nws"));
  const QString gone = messages_ + QStringLiteral("/gone.eml");
  Drop(*window, {a, Folder(QStringLiteral("folder.eml")), gone, c});
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(fake_->Paths(), QStringList({a, c}));
  QCOMPARE(window->StatusText(), kDone);
  QVERIFY(window->isVisible());
  QVERIFY(errors_.isEmpty());
}

// A ".txt" file has no header: its first line is body text. The same lines as ".eml" put
// the Subject into the title instead.
void MainFrmTest::dropTxtIsReadAsBareBody() {
  auto window = MakeWindow({}, true);
  QVERIFY(ShowAndActivate(*window));
  const std::string lines = "Subject: plain words\r\n\r\nsecond line\r\n";
  WriteAll((messages_ + "/note.txt").toStdString(), lines);
  WriteAll((messages_ + "/note.eml").toStdString(), lines);
  Drop(*window, {messages_ + "/note.txt", messages_ + "/note.eml"});
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(window->StatusText(), kDone);
  QVERIFY(errors_.isEmpty());

  const std::string txt_page = ReadAll((messages_ + "/note.htm").toStdString());
  QVERIFY(txt_page.find("Subject: plain words") != std::string::npos);
  // The .eml page came second, so it took the next free name.
  const std::string eml_page = ReadAll((messages_ + "/note(001).htm").toStdString());
  QVERIFY(!eml_page.empty());
  QVERIFY(eml_page.find("Subject: plain words") == std::string::npos);
  QVERIFY(eml_page.find("plain words") != std::string::npos);
  QCOMPARE(ReadAll(LogPath()), std::string("OK\r\n"));
}

void MainFrmTest::dropOfOnlyFoldersClosesWithCloseAfter() {
  WriteAll(IniPath(), "[Mode]\nExec=1\n");
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  QVERIFY(window->CheckBox1->isChecked());
  Drop(*window, {Folder(QStringLiteral("one")), Folder(QStringLiteral("two"))});
  QTRY_VERIFY(!window->isVisible());
  QVERIFY(fake_->Calls().empty());
  QCOMPARE(window->StatusText(), kDone);
  QVERIFY(ReadAll(IniPath()).find("Exec=1") != std::string::npos);
}

// The window closes once the drop event has returned, never inside it: the platform is
// still delivering that event to the window.
void MainFrmTest::closeAfterDropWaitsForTheDropToReturn() {
  WriteAll(IniPath(), "[Mode]\nExec=1\n");
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  Drop(*window, {Folder(QStringLiteral("only"))});
  QVERIFY(window->isVisible());
  QVERIFY(!window->Busy());
  QCOMPARE(window->StatusText(), kDone);
  QTRY_VERIFY(!window->isVisible());
  QVERIFY(fake_->Calls().empty());
  QVERIFY(ReadAll(IniPath()).find("Exec=1") != std::string::npos);
}

void MainFrmTest::closeAfterConverting_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<bool>("closeAfter");
  for (const char* source : {"drop", "browse", "command line"}) {
    for (bool on : {true, false}) {
      QTest::addRow("%s, %s", source, on ? "on" : "off") << QString::fromLatin1(source) << on;
    }
  }
}

// Each way in converts its files in order, shows "処理完了" and closes the window exactly
// when "変換後終了する" is checked.
void MainFrmTest::closeAfterConverting() {
  QFETCH(QString, source);
  QFETCH(bool, closeAfter);
  WriteAll(IniPath(), closeAfter ? "[Mode]\nExec=1\n" : "[Mode]\nExec=0\n");
  const QString first = Message(QStringLiteral("first.eml"));
  const QString second = Message(QStringLiteral("second.eml"));
  QStringList expected;
  std::vector<std::string> arguments;
  if (source == "command line") {
    arguments = {first.toStdString(), second.toStdString()};
    expected = {first, second};
  }
  auto window = MakeWindow(arguments);
  QVERIFY(ShowAndActivate(*window));
  if (source == "drop") {
    Drop(*window, {first, second});
    expected = {first, second};
  } else if (source == "browse") {
    chosen_ = {second};
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    QCOMPARE(choose_calls_, 1);
    expected = {second};
  }
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(fake_->Paths(), expected);
  QCOMPARE(window->StatusText(), kDone);
  QTRY_COMPARE(window->isVisible(), !closeAfter);  // the close follows the last event
  if (source != "drop") QCOMPARE(window->Edit1->text(), second);
}

void MainFrmTest::browseCancelled() {
  WriteAll(IniPath(), "[Mode]\nExec=1\n");
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  chosen_.clear();
  QTest::mouseClick(window->Button1, Qt::LeftButton);
  QCOMPARE(choose_calls_, 1);
  QTest::qWait(20);
  QVERIFY(fake_->Calls().empty());
  QCOMPARE(window->StatusText(), QString());
  QCOMPARE(window->Edit1->text(), QString());
  QVERIFY(window->isVisible());
}

void MainFrmTest::browseDialogOffersEveryFile_data() {
  QTest::addColumn<bool>("accept");
  QTest::newRow("chosen") << true;
  QTest::newRow("cancelled") << false;
}

// The real file dialog: a fresh one each time, one filter that takes every file (a name
// without a dot too), the choice converted; cancelling changes nothing.
void MainFrmTest::browseDialogOffersEveryFile() {
  QFETCH(bool, accept);
  const QString plain = Message(QStringLiteral("noextension"));
  MainFrmEnv env;
  env.ProgramPath = program_;
  env.Convert = fake_->Function();
  auto window = std::make_unique<TMainFrm>(std::move(env));  // the real dialog
  QVERIFY(ShowAndActivate(*window));
  QStringList filters;
  QString shown_filter;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    filters = dialog->nameFilters();
    if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
      shown_filter = combo->currentText();
    }
    if (accept) {
      dialog->selectFile(plain);
      static_cast<QDialog*>(dialog)->accept();
    } else {
      dialog->reject();
    }
  });
  QTest::mouseClick(window->Button1, Qt::LeftButton);
  QCOMPARE(filters, QStringList({QStringLiteral("全てのﾌｧｲﾙ(*.*) (*)")}));
  QCOMPARE(shown_filter, QStringLiteral("全てのﾌｧｲﾙ(*.*)"));
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(fake_->Paths(), accept ? QStringList({plain}) : QStringList());
  QCOMPARE(window->Edit1->text(), accept ? plain : QString());
}

// Command-line files: expanded against the current folder, converted at the first
// activation, and never again when the window is activated anew.
void MainFrmTest::commandLineConvertedOnce() {
  const QString a = Message(QStringLiteral("a.eml"));
  const QString b = Message(QStringLiteral("b.eml"));
  const QString saved = QDir::currentPath();
  QVERIFY(QDir::setCurrent(messages_));
  auto window = MakeWindow({"a.eml", "./sub/../b.eml"});
  QVERIFY(ShowAndActivate(*window));
  QTRY_VERIFY(!window->Busy());
  QDir::setCurrent(saved);
  QCOMPARE(fake_->Paths(), QStringList({a, b}));
  QCOMPARE(window->Edit1->text(), b);
  QCOMPARE(window->StatusText(), kDone);

  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  QVERIFY(ShowAndActivate(*window));
  QTest::qWait(20);
  QCOMPARE(fake_->Calls().size(), std::size_t{2});
  QVERIFY(window->isVisible());
}

// Clicking "メールの題名をファイル名として使う" names the very next page after the Subject,
// long before the settings are saved.
void MainFrmTest::checkBoxNamesNextConversion() {
  auto window = MakeWindow({}, true);
  QVERIFY(ShowAndActivate(*window));
  const QString message = Message(QStringLiteral("m.eml"), "Greetings");
  Drop(*window, {message});
  QTRY_VERIFY(!window->Busy());
  QVERIFY(Exists((messages_ + "/m.htm").toStdString()));
  QVERIFY(!Exists((messages_ + "/Greetings.htm").toStdString()));

  QTest::mouseClick(window->CheckBox2, Qt::LeftButton);
  QVERIFY(window->CheckBox2->isChecked());
  QCOMPARE(window->ModeSubject, 1);
  Drop(*window, {message});
  QTRY_VERIFY(!window->Busy());
  QVERIFY(Exists((messages_ + "/Greetings.htm").toStdString()));
  QVERIFY(!Exists(IniPath()));
}

void MainFrmTest::errorEndsDrop_data() {
  QTest::addColumn<bool>("conversionError");  // else another exception
  QTest::newRow("conversion error") << true;
  QTest::newRow("other exception") << false;
}

// An error ends its drop: the rest is not converted, the error box words it (a
// conversion's error from its kind, any other exception by its own text), the status
// shows "処理完了" as nothing runs any more, the window stays open even with close-after
// on; the next drop works again.
void MainFrmTest::errorEndsDrop() {
  QFETCH(bool, conversionError);
  WriteAll(IniPath(), "[Mode]\nExec=1\n");
  const QString a = Message(QStringLiteral("a.eml"));
  const QString b = Message(QStringLiteral("b.eml"));
  const QString c = Message(QStringLiteral("c.eml"));
  if (conversionError) {
    fake_->FailAt(b.toStdString(),
                  std::make_exception_ptr(brevoly::ConvertError(
                      brevoly::ErrorKind::kCannotOpen, b.toStdString(), "Permission denied")));
  } else {
    fake_->FailAt(b.toStdString(), std::make_exception_ptr(std::runtime_error("out of luck")));
  }
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  Drop(*window, {a, b, c});
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(fake_->Paths(), QStringList({a, b}));
  QCOMPARE(errors_, QStringList({conversionError
                                     ? b + QStringLiteral(": メッセージを開けません: "
                                                          "Permission denied")
                                     : QStringLiteral("out of luck")}));
  QCOMPARE(window->StatusText(), kDone);
  QVERIFY(window->isVisible());

  Drop(*window, {c});
  QTRY_VERIFY(!window->isVisible());
  QCOMPARE(fake_->Paths(), QStringList({a, b, c}));
  QCOMPARE(window->StatusText(), kDone);
}

// The same with the real conversion: a uuencoded part without its begin line.
void MainFrmTest::uudecoderErrorEndsDrop() {
  const QString a = Message(QStringLiteral("a.eml"));
  const QString broken = messages_ + "/broken.eml";
  const QString c = Message(QStringLiteral("c.eml"));
  WriteAll(broken.toStdString(),
           "Subject: broken\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n"
           "\r\n"
           "--=_b\r\n"
           "Content-Type: text/plain\r\n"
           "\r\n"
           "body\r\n"
           "--=_b\r\n"
           "Content-Type: application/octet-stream; name=\"x.bin\"\r\n"
           "Content-Transfer-Encoding: X-uuencode\r\n"
           "\r\n"
           "M86QL;&4@9&%T80H*\r\n"
           "`\r\n"
           "end\r\n"
           "--=_b--\r\n");
  auto window = MakeWindow({}, true);
  QVERIFY(ShowAndActivate(*window));
  Drop(*window, {a, broken, c});
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(errors_.size(), 1);
  QCOMPARE(errors_[0], broken + QStringLiteral(": begin 行がありません (No begin line)"));
  QVERIFY(Exists((messages_ + "/a.htm").toStdString()));
  QVERIFY(!Exists((messages_ + "/c.htm").toStdString()));
  QCOMPARE(window->StatusText(), kDone);
  QVERIFY(window->isVisible());
}

// After each file whose conversion came to its end, the log holds "OK" or "NG", written
// before the next file starts; a file that ends with an error leaves the log as it was.
void MainFrmTest::logHoldsEachFinishedFile() {
  const QString a = Message(QStringLiteral("a.eml"));
  const QString b = Message(QStringLiteral("b.eml"));
  const QString c = Message(QStringLiteral("c.eml"));
  fake_->NoPageAt(b.toStdString());
  fake_->HoldAt(b.toStdString());
  fake_->FailAt(c.toStdString(), std::make_exception_ptr(brevoly::ConvertError(
                                     brevoly::ErrorKind::kCannotRead, c.toStdString(), "EIO")));
  auto window = MakeWindow();
  ReleaseAtExit release{*fake_};
  QVERIFY(ShowAndActivate(*window));
  Drop(*window, {a, b});
  QTRY_VERIFY(fake_->Holding());
  QCOMPARE(ReadAll(LogPath()), std::string("OK\r\n"));
  fake_->Release();
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(ReadAll(LogPath()), std::string("NG\r\n"));

  Drop(*window, {a});
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(ReadAll(LogPath()), std::string("OK\r\n"));
  Drop(*window, {c});
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(errors_.size(), 1);
  QCOMPARE(ReadAll(LogPath()), std::string("OK\r\n"));
}

void MainFrmTest::settings_data() {
  QTest::addColumn<QString>("file");  // null: no settings file
  QTest::addColumn<QPoint>("position");
  QTest::addColumn<QList<bool>>("options");  // CheckBox1, CheckBox2, CheckBox3, CheckBox4
  QTest::addColumn<QString>("saved");
  // "Top=%1" and "Left=%2" in `saved` take the window's position at close.
  const QString defaults = "[Pos]\nTop=%1\nLeft=%2\n\n[Mode]\nExec=0\nSubject=0\nLine=0\nStandard=0\n";
  QTest::newRow("no file") << QString() << QPoint(100, 100) << QList<bool>{false, false, false, false}
                           << defaults;
  QTest::newRow("top beyond the screen")
      << "[Pos]\nTop=5000\nLeft=40\n" << QPoint(0, 0) << QList<bool>{false, false, false, false}
      << defaults;
  // 800 on the offscreen platform, the display's own width on a real one.
  const int width = QGuiApplication::primaryScreen()->geometry().width();
  QTest::newRow("left at the screen's width")
      << QStringLiteral("[Pos]\nTop=40\nLeft=%1\n").arg(width) << QPoint(0, 0)
      << QList<bool>{false, false, false, false} << defaults;
  QTest::newRow("negative left kept")
      << "[Pos]\nTop=50\nLeft=-300\n" << QPoint(-300, 50) << QList<bool>{false, false, false, false}
      << defaults;
  QTest::newRow("negative left, partly on screen, kept")
      << "[Pos]\nTop=50\nLeft=-100\n" << QPoint(-100, 50) << QList<bool>{false, false, false, false}
      << defaults;
  QTest::newRow("subject 7 is on, saved as 1")
      << "[Mode]\nSubject=7\n" << QPoint(100, 100) << QList<bool>{false, true, false, false}
      << "[Mode]\nSubject=1\nExec=0\nLine=0\nStandard=0\n\n[Pos]\nTop=%1\nLeft=%2\n";
  QTest::newRow("exec abc is off")
      << "[Mode]\nExec=abc\nLine=-1\n" << QPoint(100, 100) << QList<bool>{false, false, true, false}
      << "[Mode]\nExec=0\nLine=1\nSubject=0\nStandard=0\n\n[Pos]\nTop=%1\nLeft=%2\n";
  QTest::newRow("other sections and comments kept")
      << "; written by hand\n[Other]\nKey=Value\n\n[pos]\n; hex too\ntop=$20\nLEFT=0x10\n\n"
         "[MODE]\nexec=1\n[Tail]\nx=y\n"
      << QPoint(16, 32) << QList<bool>{true, false, false, false}
      << "; written by hand\n[Other]\nKey=Value\n\n[pos]\n; hex too\ntop=%1\nLEFT=%2\n\n"
         "[MODE]\nexec=1\nSubject=0\nLine=0\nStandard=0\n[Tail]\nx=y\n";
  QTest::newRow("standard reading on")
      << "[Mode]\nStandard=1\n" << QPoint(100, 100) << QList<bool>{false, false, false, true}
      << "[Mode]\nStandard=1\nExec=0\nSubject=0\nLine=0\n\n[Pos]\nTop=%1\nLeft=%2\n";
  // The settings file is a folder: it reads as empty.
  QTest::newRow("folder in its place") << QStringLiteral("/") << QPoint(100, 100)
                                       << QList<bool>{false, false, false, false} << QString();
}

// Loaded when the window is shown, applied to the position and the check boxes; written
// at close with the file's other lines kept.
void MainFrmTest::settings() {
  QFETCH(QString, file);
  QFETCH(QPoint, position);
  QFETCH(QList<bool>, options);
  QFETCH(QString, saved);
  if (file == "/") {
    QVERIFY(QDir().mkpath(QString::fromStdString(IniPath())));
  } else if (!file.isNull()) {
    WriteAll(IniPath(), file.toStdString());
  }
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  // The offscreen platform, like a window manager, may nudge a window off the screen's
  // left or top edge by its frame (2 pixels).
  const QPoint at = window->pos();
  if (position.x() + window->frameGeometry().width() <= 0 &&
      QGuiApplication::platformName() != QStringLiteral("offscreen")) {
    // A window manager brings a window that lies wholly off the screen partly back; the
    // position stays negative all the same.
    QVERIFY2(at.x() < 0 && at.y() == position.y(),
             qPrintable(QStringLiteral("at %1,%2").arg(at.x()).arg(at.y())));
  } else {
    QVERIFY2(qAbs(at.x() - position.x()) <= 2 && qAbs(at.y() - position.y()) <= 2,
             qPrintable(QStringLiteral("at %1,%2").arg(at.x()).arg(at.y())));
  }
  QCOMPARE(window->CheckBox1->isChecked(), options[0]);
  QCOMPARE(window->CheckBox2->isChecked(), options[1]);
  QCOMPARE(window->CheckBox3->isChecked(), options[2]);
  QCOMPARE(window->CheckBox4->isChecked(), options[3]);
  QCOMPARE(window->ModeExec, options[0] ? 1 : 0);
  QCOMPARE(window->ModeSubject, options[1] ? 1 : 0);
  QCOMPARE(window->ModeLine, options[2] ? 1 : 0);
  QCOMPARE(window->ModeStandard, options[3] ? 1 : 0);
  QVERIFY(window->close());
  if (saved.isEmpty()) {
    QCOMPARE(errors_.size(), 1);
  } else {
    QCOMPARE(QString::fromStdString(ReadAll(IniPath())), saved.arg(at.y()).arg(at.x()));
    QVERIFY(errors_.isEmpty());
  }
}

void MainFrmTest::positionSurvivesRestarts_data() {
  QTest::addColumn<QPoint>("position");
  QTest::newRow("inside the screen") << QPoint(200, 150);
  QTest::newRow("odd numbers") << QPoint(37, 81);
}

// The position saved at close is the one the next start puts the window at: restart after
// restart the window stays where it was left, to the pixel.
void MainFrmTest::positionSurvivesRestarts() {
  QFETCH(QPoint, position);
  const std::string saved = "Top=" + std::to_string(position.y()) + "\nLeft=" +
                            std::to_string(position.x()) + "\n";
  {
    auto window = MakeWindow();
    QVERIFY(ShowAndActivate(*window));
    QTest::qWait(100);  // a window manager's frame settles
    window->move(position);
    QTRY_COMPARE(window->pos(), position);
    QVERIFY(window->close());
  }
  QVERIFY2(ReadAll(IniPath()).find(saved) != std::string::npos, ReadAll(IniPath()).c_str());
  for (int restart = 1; restart <= 3; ++restart) {
    auto window = MakeWindow();
    QVERIFY(ShowAndActivate(*window));
    QTest::qWait(100);
    QTRY_COMPARE(window->pos(), position);
    QVERIFY(window->close());
    QVERIFY2(ReadAll(IniPath()).find(saved) != std::string::npos, ReadAll(IniPath()).c_str());
  }
  QVERIFY(errors_.isEmpty());
}

// A settings file that cannot be written is reported with its name, and the window closes
// all the same.
void MainFrmTest::unwritableSettingsStillClose() {
  QVERIFY(QDir().mkpath(QString::fromStdString(IniPath())));
  WriteAll(cache_ + "/brevoly/Temp/Temp.htm", "x");
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  QVERIFY(window->close());
  QVERIFY(!window->isVisible());
  QCOMPARE(errors_.size(), 1);
  QVERIFY(errors_[0].contains(QString::fromStdString(IniPath())));
  QVERIFY(!Exists(window->TempPagePath()));
}

void MainFrmTest::tempPageDeletedAtClose_data() {
  QTest::addColumn<bool>("portable");  // a "Temp" folder stands beside the program
  QTest::newRow("user's cache folder") << false;
  QTest::newRow("beside the program") << true;
}

// "Temp/Temp.htm" is removed at close, in the user's cache folder or, when a "Temp"
// folder stands beside the program, there; nothing else is touched.
void MainFrmTest::tempPageDeletedAtClose() {
  QFETCH(bool, portable);
  const std::string cache_temp = cache_ + "/brevoly/Temp";
  const std::string bin_temp = dir_->filePath(QStringLiteral("bin/Temp")).toStdString();
  {
    auto window = MakeWindow();
    QCOMPARE(window->TempPagePath(), cache_temp + "/Temp.htm");
    QVERIFY(ShowAndActivate(*window));
    QVERIFY(window->close());  // no Temp folder: nothing to do
    QVERIFY(errors_.isEmpty());
  }
  WriteAll(cache_temp + "/Temp.htm", "<HTML></HTML>");
  WriteAll(cache_temp + "/other.htm", "keep");
  if (portable) {
    WriteAll(bin_temp + "/Temp.htm", "<HTML></HTML>");
    WriteAll(bin_temp + "/other.htm", "keep");
  }
  auto window = MakeWindow();
  const std::string used = portable ? bin_temp : cache_temp;
  QCOMPARE(window->TempPagePath(), used + "/Temp.htm");
  QVERIFY(ShowAndActivate(*window));
  QVERIFY(window->close());
  QCOMPARE(Entries(used), QStringList({QStringLiteral("other.htm")}));
  if (portable) {
    QCOMPARE(Entries(cache_temp), QStringList({"Temp.htm", "other.htm"}));
  } else {
    QVERIFY(!Exists(bin_temp));
  }
  QVERIFY(errors_.isEmpty());
}

void MainFrmTest::filesWhereTheyBelong_data() {
  QTest::addColumn<bool>("portable");  // the settings file and the log stand beside the program
  QTest::newRow("fresh install") << false;
  QTest::newRow("portable") << true;
}

// A fresh install keeps its settings and log in the user's folders and creates nothing
// beside the program; a settings file and a log already beside the program are used there,
// and the user's folders stay untouched.
void MainFrmTest::filesWhereTheyBelong() {
  QFETCH(bool, portable);
  const std::string bin = dir_->filePath(QStringLiteral("bin")).toStdString();
  const std::string ini = portable ? program_ + ".INI" : IniPath();
  const std::string log = portable ? program_ + ".log" : LogPath();
  if (portable) {
    WriteAll(ini, "[Mode]\nLine=1\n");
    WriteAll(log, "");
  }
  auto window = MakeWindow({}, true);
  QVERIFY(ShowAndActivate(*window));
  QCOMPARE(window->SettingsFile(), ini);
  QCOMPARE(window->CheckBox3->isChecked(), portable);
  Drop(*window, {Message(QStringLiteral("m.eml"))});
  QTRY_VERIFY(!window->Busy());
  QVERIFY(Exists((messages_ + "/m.htm").toStdString()));
  QCOMPARE(ReadAll(log), std::string("OK\r\n"));
  QVERIFY(window->close());
  QVERIFY(errors_.isEmpty());
  QVERIFY(ReadAll(ini).find("Line=" + std::string(portable ? "1" : "0")) != std::string::npos);

  if (portable) {
    QCOMPARE(Entries(bin), QStringList({"brevoly.INI", "brevoly.log"}));
    QVERIFY(!Exists(config_));
    QVERIFY(!Exists(state_));
  } else {
    QCOMPARE(Entries(bin), QStringList());
    QCOMPARE(Entries(config_ + "/brevoly"), QStringList({"brevoly.INI"}));
    QCOMPARE(Entries(state_ + "/brevoly"), QStringList({"brevoly.log"}));
  }
  QVERIFY(!Exists(cache_));
}

// While a long conversion runs, the window keeps working: the uudecoder's percentage shows,
// a check box can be clicked, and a second drop waits; it runs afterwards with the options
// as they then stand.
void MainFrmTest::dropDuringLongConversionIsQueued() {
  const QString a = Message(QStringLiteral("a.eml"));
  const QString b = Message(QStringLiteral("b.eml"));
  fake_->HoldAt(a.toStdString());
  fake_->ProgressAt(a.toStdString(), 42);
  auto window = MakeWindow();
  ReleaseAtExit release{*fake_};
  QVERIFY(ShowAndActivate(*window));
  Drop(*window, {a});
  QTRY_VERIFY(fake_->Holding());
  QTRY_COMPARE(StatusProgress(*window), QStringLiteral("42%"));
  QCOMPARE(window->StatusText(), kBusy);

  Drop(*window, {b});
  QTest::mouseClick(window->CheckBox3, Qt::LeftButton);
  QCOMPARE(window->ModeLine, 1);
  QTest::mouseClick(window->CheckBox4, Qt::LeftButton);
  QCOMPARE(window->ModeStandard, 1);
  QVERIFY(!window->grab().isNull());
  QTest::qWait(50);
  QCOMPARE(fake_->Paths(), QStringList({a}));
  QVERIFY(window->Busy());

  fake_->Release();
  QTRY_VERIFY(!window->Busy());
  const auto calls = fake_->Calls();
  QCOMPARE(fake_->Paths(), QStringList({a, b}));
  QVERIFY(!calls[0].Line);
  QVERIFY(calls[1].Line);
  QVERIFY(!calls[0].Standard);
  QVERIFY(calls[1].Standard);
  QCOMPARE(window->StatusText(), kDone);
  QCOMPARE(StatusProgress(*window), QString());
}

// A close request during a conversion waits for it, then closes; files still queued are
// not started.
void MainFrmTest::closeWaitsForRunningConversion() {
  const QString a = Message(QStringLiteral("a.eml"));
  const QString b = Message(QStringLiteral("b.eml"));
  fake_->HoldAt(a.toStdString());
  auto window = MakeWindow();
  ReleaseAtExit release{*fake_};
  QVERIFY(ShowAndActivate(*window));
  Drop(*window, {a});
  QTRY_VERIFY(fake_->Holding());
  Drop(*window, {b});
  QVERIFY(!window->close());
  QVERIFY(window->isVisible());
  QVERIFY(!Exists(IniPath()));

  fake_->Release();
  QTRY_VERIFY(!window->isVisible());
  QCOMPARE(fake_->Paths(), QStringList({a}));
  QVERIFY(Exists(IniPath()));
}

// A real uuencoded attachment: the uudecoder's percentages come through the worker in
// order, the attachment is written, and the status bar's figure is cleared at the end.
void MainFrmTest::uudecodingProgressReachesTheWindow() {
  std::string data;
  for (int i = 0; i < 45 * 40; ++i) data += static_cast<char>((i * 7) & 0xFF);
  std::string uu = "begin 644 data.bin\r\n";
  auto uu_char = [](int v) { return static_cast<char>(v == 0 ? '`' : 32 + v); };
  for (std::size_t at = 0; at < data.size(); at += 45) {
    const std::string line = data.substr(at, 45);
    uu += uu_char(static_cast<int>(line.size()));
    for (std::size_t k = 0; k < line.size(); k += 3) {
      const auto b = [&](std::size_t j) { return j < line.size() ? static_cast<unsigned char>(line[j]) : 0; };
      const unsigned v = (b(k) << 16) | (b(k + 1) << 8) | b(k + 2);
      for (int shift : {18, 12, 6, 0}) uu += uu_char(static_cast<int>((v >> shift) & 63));
    }
    uu += "\r\n";
  }
  uu += "`\r\nend\r\n";
  const QString message = messages_ + "/uu.eml";
  WriteAll(message.toStdString(),
           "Subject: with a file\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n"
           "\r\n"
           "--=_b\r\n"
           "Content-Type: text/plain\r\n"
           "\r\n"
           "See the file.\r\n"
           "\r\n"
           "--=_b\r\n"
           "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
           "Content-Transfer-Encoding: X-uuencode\r\n"
           "\r\n" +
               uu +
               "\r\n"
               "--=_b--\r\n");

  std::mutex mutex;
  std::vector<int> seen;
  MainFrmEnv env;
  env.ProgramPath = program_;
  env.Convert = [real = brevoly::app::FileConverter(), &mutex, &seen](
                    const std::string& path, const brevoly::ConvertOptions& options) {
    brevoly::ConvertOptions watched = options;
    watched.OnProgress = [&mutex, &seen, forward = options.OnProgress](int percent) {
      {
        std::lock_guard lock(mutex);
        seen.push_back(percent);
      }
      forward(percent);
    };
    return real(path, watched);
  };
  env.ShowError = [this](QWidget*, const QString& text) { errors_ << text; };
  auto window = std::make_unique<TMainFrm>(std::move(env));
  QVERIFY(ShowAndActivate(*window));
  Drop(*window, {message});
  QTRY_VERIFY(!window->Busy());
  QVERIFY(errors_.isEmpty());
  QCOMPARE(ReadAll((messages_ + "/uu.files/data.bin").toStdString()), data);
  std::lock_guard lock(mutex);
  QVERIFY(seen.size() >= 10);
  QVERIFY(std::is_sorted(seen.begin(), seen.end()));
  QVERIFY(seen.back() <= 100 && seen.back() > 50);
  QCOMPARE(StatusProgress(*window), QString());
  QCOMPARE(window->StatusText(), kDone);
}

// With close-after on, files dropped during a conversion are converted before the window
// closes, not lost with it.
void MainFrmTest::closeAfterConvertingWaitsForQueuedDrops() {
  WriteAll(IniPath(), "[Mode]\nExec=1\n");
  const QString a = Message(QStringLiteral("a.eml"));
  const QString b = Message(QStringLiteral("b.eml"));
  fake_->HoldAt(a.toStdString());
  auto window = MakeWindow();
  ReleaseAtExit release{*fake_};
  QVERIFY(ShowAndActivate(*window));
  Drop(*window, {a});
  QTRY_VERIFY(fake_->Holding());
  Drop(*window, {b});
  fake_->Release();
  QTRY_VERIFY(!window->isVisible());
  QCOMPARE(fake_->Paths(), QStringList({a, b}));
  QCOMPARE(window->StatusText(), kDone);
}

void MainFrmTest::aboutLinks() {
  UrlCatcher catcher;
  for (const char* scheme : {"mailto", "http", "https"}) {
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "Open");
  }
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  window->PageControl1->setCurrentWidget(window->TabSheet2);
  QTest::mouseClick(window->Label3, Qt::LeftButton);
  QTest::mouseClick(window->Label4, Qt::LeftButton);
  for (const char* scheme : {"mailto", "http", "https"}) {
    QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  QCOMPARE(catcher.opened.size(), 2);
  QCOMPARE(catcher.opened[0].toString(), window->MailAndHP1->HomePageAddress());
  QCOMPARE(catcher.opened[1].toString(), "mailto:" + window->MailAndHP1->MailAddress());
}

// While a batch converts, the status counts its files; when it ends, the status bar says
// how many were converted and how many not, each failed file with its reason in the
// tooltip, and the link opens the last page written. An error that ends a batch reports
// what was done up to it.
void MainFrmTest::batchReportsWhatItDid() {
  const QString a = Message(QStringLiteral("a.eml"));
  const QString b = Message(QStringLiteral("b.eml"));
  const QString c = Message(QStringLiteral("c.eml"));
  const QString folder = Folder(QStringLiteral("sub"));
  const QString gone = messages_ + QStringLiteral("/gone.eml");
  fake_->HoldAt(a.toStdString());
  fake_->NoPageAt(b.toStdString());
  auto window = MakeWindow();
  ReleaseAtExit release{*fake_};
  QVERIFY(ShowAndActivate(*window));
  QVERIFY(window->OpenPageLabel->isHidden());

  Drop(*window, {a, b, folder, gone, c});
  QTRY_VERIFY(fake_->Holding());
  QCOMPARE(window->StatusText(), QStringLiteral("処理中 1/5"));
  fake_->Release();
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(window->StatusText(), kDone);
  QCOMPARE(window->ResultLabel->text(), QStringLiteral("2 件変換、3 件失敗"));
  QCOMPARE(window->ResultLabel->toolTip().split(QLatin1Char('\n')),
           QStringList({b + QStringLiteral(": ページを作れませんでした"),
                        folder + QStringLiteral(": フォルダです (規格どおりに読むときはアーカイブと"
                                                "して変換します)"),
                        gone + QStringLiteral(": ファイルがありません")}));
  QVERIFY(errors_.isEmpty());
  QVERIFY(window->OpenPageLabel->isVisible());
  QTest::mouseClick(window->OpenPageLabel, Qt::LeftButton);
  QCOMPARE(opened_pages_, QStringList({c + QStringLiteral(".htm")}));

  // A batch cut short by an error: the files before it count, the error is in the list.
  fake_->FailAt(b.toStdString(),
                std::make_exception_ptr(brevoly::ConvertError(
                    brevoly::ErrorKind::kCannotOpen, b.toStdString(), "Permission denied")));
  Drop(*window, {a, b, c});
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(fake_->Paths().count(c), 1);  // not converted again
  const QString denied = b + QStringLiteral(": メッセージを開けません: Permission denied");
  QCOMPARE(errors_, QStringList({denied}));
  QCOMPARE(window->ResultLabel->text(), QStringLiteral("1 件変換、1 件失敗"));
  QCOMPARE(window->ResultLabel->toolTip(), denied);
  QTest::mouseClick(window->OpenPageLabel, Qt::LeftButton);
  QCOMPARE(opened_pages_.last(), a + QStringLiteral(".htm"));

  // A batch without failures has no list; one without a page has no link.
  Drop(*window, {c});
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(window->StatusText(), kDone);  // one file: no count
  QCOMPARE(window->ResultLabel->text(), QStringLiteral("1 件変換"));
  QCOMPARE(window->ResultLabel->toolTip(), QString());
  fake_->NoPageAt(c.toStdString());
  Drop(*window, {c});
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(window->ResultLabel->text(), QStringLiteral("0 件変換、1 件失敗"));
  QVERIFY(window->OpenPageLabel->isHidden());
}

// Browse takes several files at once, converted in order, and the dialog opens where the
// last choice was made, in this session and the next.
void MainFrmTest::browseTakesSeveralFilesAndRemembersTheFolder() {
  const QString a = Message(QStringLiteral("a.eml"));
  const QString b = Message(QStringLiteral("b.eml"));
  {
    auto window = MakeWindow();
    QVERIFY(ShowAndActivate(*window));
    chosen_ = {a, b};
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    QTRY_VERIFY(!window->Busy());
    QCOMPARE(fake_->Paths(), QStringList({a, b}));
    QCOMPARE(window->Edit1->text(), b);
    QCOMPARE(window->ResultLabel->text(), QStringLiteral("2 件変換"));
    chosen_.clear();
    QTest::mouseClick(window->Button1, Qt::LeftButton);  // cancelled: the folder stays
    window->close();
  }
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  QTest::mouseClick(window->Button1, Qt::LeftButton);
  QCOMPARE(choose_folders_, QStringList({QString(), messages_, messages_}));
  QVERIFY(ReadAll(IniPath()).find("[Browse]") != std::string::npos);
}

// With BREVOLY_SCREENSHOTS=<folder>: both tabs as PNG files, for the eye and the README.
void MainFrmTest::screenshots() {
  const QString folder = qEnvironmentVariable("BREVOLY_SCREENSHOTS");
  if (folder.isEmpty()) QSKIP("set BREVOLY_SCREENSHOTS to a folder to write the screenshots");
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  QCursor::setPos(window->mapToGlobal(QPoint(1000, 1000)));
  chosen_ = {Message(QStringLiteral("お知らせ.eml"))};
  QTest::mouseClick(window->Button1, Qt::LeftButton);
  QTRY_VERIFY(!window->Busy());
  window->Edit1->setText(QStringLiteral("/home/user/mail/お知らせ.eml"));
  window->CheckBox2->setChecked(true);
  QVERIFY(window->grab().save(folder + "/brevoly-main.png"));
  window->PageControl1->setCurrentWidget(window->TabSheet2);
  QVERIFY(window->grab().save(folder + "/brevoly-about.png"));
  window->CheckBox2->setChecked(false);
}

// With the standards box on, a dropped mbox file or folder is converted as an archive (the
// Subject box passed on) and a message as ever; with it off, an mbox file is one message and
// a folder is passed over.
void MainFrmTest::archivesWithTheStandardsReading_data() {
  QTest::addColumn<bool>("standard");
  QTest::newRow("standards reading") << true;
  QTest::newRow("default reading") << false;
}

void MainFrmTest::archivesWithTheStandardsReading() {
  QFETCH(bool, standard);
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  window->CheckBox4->setChecked(standard);
  window->CheckBox2->setChecked(true);
  const QString box = Message(QStringLiteral("box.mbox"));
  const QString folder = Folder(QStringLiteral("maildir"));
  const QString a = Message(QStringLiteral("a.eml"));
  Drop(*window, {box, folder, a});
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(window->StatusText(), kDone);
  QVERIFY(errors_.isEmpty());
  const std::vector<FakeArchives::Call> calls = archives_->Calls();
  if (standard) {
    QCOMPARE(fake_->Paths(), QStringList({a}));
    QCOMPARE(calls.size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(calls[0].Path), box);
    QVERIFY(calls[0].Kind == brevoly::archive::InputKind::kMbox);
    QCOMPARE(QString::fromStdString(calls[1].Path), folder);
    QVERIFY(calls[1].Kind == brevoly::archive::InputKind::kFolder);
    QVERIFY(calls[0].Subject && calls[1].Subject);
  } else {
    QCOMPARE(fake_->Paths(), QStringList({box, a}));
    QVERIFY(calls.empty());
  }
  QCOMPARE(ReadAll(LogPath()), std::string("OK\r\n"));
}

// While an archive converts, the status bar counts its messages; a close asks it to stop
// between two messages and the window closes once it has.
void MainFrmTest::archiveCountsMessagesAndStopsAtClose() {
  archives_->RunUntilStopped(1234, 10000);
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  window->CheckBox4->setChecked(true);
  const QString box = Message(QStringLiteral("box.mbox"));
  Drop(*window, {box});
  QTRY_COMPARE(StatusProgress(*window), QStringLiteral("1234/10000"));
  QCOMPARE(window->StatusText(), kBusy);
  QVERIFY(archives_->Running());
  QVERIFY(!archives_->SawStop());
  if (const QString folder = qEnvironmentVariable("BREVOLY_SCREENSHOTS"); !folder.isEmpty()) {
    QVERIFY(window->grab().save(folder + "/brevoly-archive.png"));
  }

  QVERIFY(!window->close());  // waits for the archive to stop
  QTRY_VERIFY(!window->isVisible());
  QVERIFY(archives_->SawStop());
  QVERIFY(Exists(IniPath()));
  QCOMPARE(StatusProgress(*window), QString());
}

// An archive that cannot be converted (its output folder cannot be made, say) shows the
// error as a file's error does, and the window stays.
void MainFrmTest::archiveErrorIsShown() {
  const QString box = Message(QStringLiteral("box.mbox"));
  archives_->FailWith(std::make_exception_ptr(brevoly::ConvertError(
      brevoly::ErrorKind::kCannotOpen, box.toStdString(), "Permission denied")));
  auto window = MakeWindow();
  QVERIFY(ShowAndActivate(*window));
  window->CheckBox4->setChecked(true);
  Drop(*window, {box});
  QTRY_VERIFY(!window->Busy());
  QCOMPARE(errors_, QStringList({box + QStringLiteral(": メッセージを開けません: "
                                                      "Permission denied")}));
  QCOMPARE(window->StatusText(), kDone);
  QVERIFY(window->isVisible());
}

QTEST_MAIN(MainFrmTest)
#include "mainfrm_test.moc"
