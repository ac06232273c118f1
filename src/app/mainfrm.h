// SPDX-License-Identifier: MIT
// TMainFrm: the main window. Files arrive by drop, on the command line or through Browse;
// each goes to the conversion on one worker thread, one file after the other, while the
// window stays responsive. With the standards reading, an mbox file or a folder is
// converted as an archive, its messages counted in the status bar. Settings are loaded when
// the window is first shown and saved when it closes.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/converter.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QThread;
class QVBoxLayout;

namespace brevoly::app {

class ClickLabel;
class TMailAndHP;

// What the window takes from its surroundings; tests replace any of it.
struct MainFrmEnv {
  // The program file: the settings file, the log file and "Temp/Temp.htm" are the
  // program's files in the user's folders, or beside it for portable use (ProgramFile).
  std::string ProgramPath;
  // The files named on the command line (bytes as given).
  std::vector<std::string> Arguments;
  ConvertFunction Convert;
  // Archives (with the standards reading): what an input is, and the archive's conversion.
  ClassifyFunction Classify;
  ArchiveFunction ConvertArchive;
  // The file dialog, opened in `folder` (the folder used last; empty for the dialog's own
  // choice): returns the chosen files, none when cancelled.
  std::function<QStringList(QWidget* parent, const QString& folder)> ChooseFiles;
  // The error box.
  std::function<void(QWidget* parent, const QString& text)> ShowError;
  // Shows a page written by a conversion (in the desktop's browser).
  std::function<void(const QString& page)> OpenPage;
  // The settings file; empty means SettingsPath(ProgramPath).
  std::string SettingsFile;
};

// The real conversion, file dialog and error box.
MainFrmEnv DefaultMainFrmEnv(const std::string& programPath, std::vector<std::string> arguments);

// The status panel's texts (as the window shows them without a translation).
inline const QString kStatusBusy = QStringLiteral("処理中");
inline const QString kStatusDone = QStringLiteral("処理完了");

class TMainFrm : public QWidget {
  Q_OBJECT

 public:
  explicit TMainFrm(MainFrmEnv env, QWidget* parent = nullptr);
  ~TMainFrm() override;

  // The controls, under their object names.
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox4 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label6 = nullptr;
  ClickLabel* Label3 = nullptr;
  ClickLabel* Label4 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  // In the status bar: what the last batch did ("3 件変換、1 件失敗"; every failed file and
  // its reason in its tooltip), and the link that opens the last page it wrote.
  QLabel* ResultLabel = nullptr;
  ClickLabel* OpenPageLabel = nullptr;
  TMailAndHP* MailAndHP1 = nullptr;

  // The option flags, 1 or 0, kept equal to CheckBox1, CheckBox2, CheckBox3 and CheckBox4.
  int ModeExec = 0;
  int ModeSubject = 0;
  int ModeLine = 0;
  int ModeStandard = 0;

  // The status panel's text.
  QString StatusText() const;
  // A file is converting or waiting.
  bool Busy() const { return running_ || !queue_.empty(); }
  const std::string& SettingsFile() const { return env_.SettingsFile; }
  // "Temp/Temp.htm" in $XDG_CACHE_HOME/brevoly/, or beside the program when a "Temp"
  // folder stands there; empty when there is neither.
  std::string TempPagePath() const;

  // Applies the settings file to the window position, the check boxes and the flags.
  void LoadSettings();
  // Writes the position and the options; sets the flags from the check boxes on the way.
  // Throws IniWriteError.
  void SaveSettings();

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  // Where a group of files came from; each group is one handler's work.
  enum class Source { kDrop, kCommandLine, kBrowse };
  struct Batch {
    Batch(Source from, std::vector<std::string> paths) : From(from), Paths(std::move(paths)) {}
    Source From;
    std::vector<std::string> Paths;
    std::size_t Next = 0;
    bool Started = false;
    // What its files came to so far.
    int Converted = 0;
    QStringList Failures;  // "<file>: <reason>"
    QString LastPage;
    std::string Running;  // the file being converted
  };

  // The constructor's steps, in the order it takes them.

  // Fills in what the caller left out of env_: the settings file, conversion and dialogs.
  void FillEnvDefaults();
  // The window's name, title, icon, fixed frame, font, tooltip and drop acceptance.
  void SetUpFrame();
  // The tab control, on top of the window's layout.
  void BuildPageControl(QVBoxLayout* layout);
  // The first tab: the file field, Browse and the four options.
  void BuildActionTab();
  // The About tab: the name, the version and the one-line description.
  void BuildAboutTab();
  // MailAndHP1 and the About tab's home-page and mail links under it.
  void BuildAboutLinks();
  // The status bar at the foot of the layout: the status panel and the progress text.
  void BuildStatusBar(QVBoxLayout* layout);
  // The controls' signals to their handlers.
  void ConnectControls();
  // The conversion thread and its worker, whose progress and results come back here.
  void StartWorker();

  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose();
  void DropFiles(std::vector<std::string> paths);
  void Button1Click();
  void CheckBox1Click();
  void CheckBox2Click();
  void CheckBox3Click();
  void CheckBox4Click();
  void Label3Click();
  void Label4Click();

  void Enqueue(Batch batch);
  // Starts the next file when none runs; ends finished groups on the way.
  void Pump();
  void FinishBatch(const Batch& batch);
  // The result label and the open link for a batch that has ended.
  void ShowBatchResult(const Batch& batch);
  // Closes the window once the event being handled has returned (or, when files arrived
  // meanwhile, once they are converted).
  void CloseAfterThisEvent();
  void OnFileFinished(const brevoly::app::FileOutcome& outcome);
  void OpenPageLabelClick();
  void OnProgress(int percent);
  // "1234/10000" beside the status while an archive converts.
  void OnMessagesDone(quint64 done, quint64 total);
  void SetStatus(const QString& text);

  MainFrmEnv env_;
  QLabel* status_panel_ = nullptr;
  QLabel* progress_label_ = nullptr;
  QString last_page_;      // what the open link opens
  QString browse_folder_;  // where the file dialog opens
  QThread* thread_ = nullptr;
  ConvertWorker* worker_ = nullptr;
  std::deque<Batch> queue_;
  bool running_ = false;
  bool shown_ = false;
  bool activated_ = false;
  bool close_requested_ = false;  // a close waits for the running file
  bool close_when_idle_ = false;  // close-after-converting waits for queued files
};

}  // namespace brevoly::app
