// SPDX-License-Identifier: MIT
#include "app/mainfrm.h"

#include <sys/stat.h>

#include <cstdio>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "app/click_label.h"
#include "app/icon.h"
#include "app/mailhp.h"
#include "app/settings.h"
#include "common/fileio.h"
#include "convert/program_paths.h"
#include "convert/read.h"

#ifndef BREVOLY_HOMEPAGE
#define BREVOLY_HOMEPAGE "https://brevoly.example/"
#endif
#ifndef BREVOLY_MAIL
#define BREVOLY_MAIL "brevoly@brevoly.example"
#endif

namespace brevoly::app {
namespace {

// The window's font family; Linux has no font of that name, so it stands for the
// proportional Japanese gothic faces a system may have, first found first used.
const QString kUiFamily = QStringLiteral("ＭＳ Ｐゴシック");

QFont UiFont(int pixelSize) {
  static const bool substituted = [] {
    QFont::insertSubstitutions(kUiFamily, {QStringLiteral("IPAPGothic"),
                                           QStringLiteral("IPA Pゴシック"),
                                           QStringLiteral("VL PGothic"),
                                           QStringLiteral("TakaoPGothic"),
                                           QStringLiteral("Noto Sans CJK JP"),
                                           QStringLiteral("IPAGothic")});
    return true;
  }();
  (void)substituted;
  QFont font(kUiFamily);
  font.setPixelSize(pixelSize);
  return font;
}

QString PathText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The local files among dropped URLs, in drop order.
std::vector<std::string> LocalFiles(const QMimeData* mime) {
  std::vector<std::string> paths;
  if (mime == nullptr || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) paths.push_back(PathBytes(url.toLocalFile()));
  }
  return paths;
}

QStringList ChooseFilesWithDialog(QWidget* parent, const QString& folder) {
  QFileDialog dialog(parent, QString(), folder);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  // "*" is every file on Linux ("*.*" would want a dot); the label keeps the usual wording.
  dialog.setNameFilter(TMainFrm::tr("全てのﾌｧｲﾙ(*.*)") + QStringLiteral(" (*)"));
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QStringLiteral("Brevoly"), text);
}

void OpenPageInBrowser(const QString& page) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

// Why a dropped entry was passed over.
QString PassedOverReason(const std::string& path, bool standard) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return TMainFrm::tr("ファイルがありません");
  if (S_ISDIR(st.st_mode) && !standard) {
    return TMainFrm::tr("フォルダです (規格どおりに読むときはアーカイブとして変換します)");
  }
  return TMainFrm::tr("通常のファイルではありません");
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  return label;
}

// The About tab's title and home-page link.
const QColor kNavy(0x00, 0x00, 0x80);

void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

}  // namespace

MainFrmEnv DefaultMainFrmEnv(const std::string& programPath,
                             std::vector<std::string> arguments) {
  MainFrmEnv env;
  env.ProgramPath = programPath;
  env.Arguments = std::move(arguments);
  env.Convert = FileConverter();
  env.Classify = InputClassifier();
  env.ConvertArchive = ArchiveConverter();
  env.ChooseFiles = ChooseFilesWithDialog;
  env.ShowError = ShowErrorBox;
  env.OpenPage = OpenPageInBrowser;
  return env;
}

TMainFrm::TMainFrm(MainFrmEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  FillEnvDefaults();
  SetUpFrame();
  // The tab control above the status bar, edge to edge.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildPageControl(layout);
  BuildActionTab();
  BuildAboutTab();
  BuildAboutLinks();
  BuildStatusBar(layout);
  ConnectControls();
  StartWorker();
  FormCreate();
}

void TMainFrm::FillEnvDefaults() {
  if (env_.SettingsFile.empty()) env_.SettingsFile = SettingsPath(env_.ProgramPath);
  if (!env_.Convert) env_.Convert = FileConverter();
  if (!env_.Classify) env_.Classify = InputClassifier();
  if (!env_.ConvertArchive) env_.ConvertArchive = ArchiveConverter();
  if (!env_.ChooseFiles) env_.ChooseFiles = ChooseFilesWithDialog;
  if (!env_.ShowError) env_.ShowError = ShowErrorBox;
  if (!env_.OpenPage) env_.OpenPage = OpenPageInBrowser;
}

void TMainFrm::SetUpFrame() {
  setObjectName(QStringLiteral("MainFrm"));
  setWindowTitle(QStringLiteral("Brevoly"));
  setWindowIcon(BrevolyIcon());
  // A fixed border with the system menu and the minimise button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(258, 188);  // logical pixels: Qt scales them by the screen's pixel ratio
  setFont(UiFont(12));
  setToolTip(tr("Ｆｉｌｅをドロップしてください"));  // children have none: it shows everywhere
  setAcceptDrops(true);
}

void TMainFrm::BuildPageControl(QVBoxLayout* layout) {
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  layout->addWidget(PageControl1, 1);
}

void TMainFrm::BuildActionTab() {
  TabSheet1 = new QWidget();
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  PageControl1->addTab(TabSheet1, tr("動作"));

  Edit1 = new QLineEdit(TabSheet1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setReadOnly(true);
  Edit1->setAcceptDrops(false);  // a drop anywhere is a file drop on the window
  Edit1->setGeometry(8, 10, 178, 22);
  {
    // Linux has no active-caption colour; the selection colour is its nearest kin.
    QPalette palette = Edit1->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Text, Qt::white);
    Edit1->setPalette(palette);
  }

  Button1 = new QPushButton(tr("参照"), TabSheet1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(192, 9, 54, 24);

  CheckBox2 = new QCheckBox(tr("メールの題名をファイル名として使う"), TabSheet1);
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox2->setGeometry(10, 42, 238, 20);
  CheckBox3 = new QCheckBox(tr("発信・受信・日付の行を分ける"), TabSheet1);
  CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
  CheckBox3->setGeometry(10, 64, 238, 20);
  CheckBox1 = new QCheckBox(tr("変換後終了する"), TabSheet1);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setGeometry(10, 86, 238, 20);
  CheckBox4 = new QCheckBox(tr("規格どおりに読む (UTF-8)"), TabSheet1);
  CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
  CheckBox4->setGeometry(10, 108, 238, 20);
}

void TMainFrm::BuildAboutTab() {
  TabSheet2 = new QWidget();
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  PageControl1->addTab(TabSheet2, tr("About"));

  Label1 = MakeLabel(TabSheet2, "Label1", QStringLiteral("Brevoly"), QRect(10, 2, 236, 32));
  {
    QFont font = UiFont(24);
    font.setBold(true);
    font.setItalic(true);
    Label1->setFont(font);
    SetTextColor(Label1, kNavy);
  }
  Label2 = MakeLabel(TabSheet2, "Label2", tr("Version %1").arg(QStringLiteral(BREVOLY_VERSION)),
                     QRect(14, 36, 232, 16));
  Label6 = MakeLabel(TabSheet2, "Label6", tr("メールを HTML に変換"),
                     QRect(14, 53, 232, 20));
  {
    QFont font = UiFont(16);
    font.setBold(true);
    Label6->setFont(font);
  }
}

void TMainFrm::BuildAboutLinks() {
  MailAndHP1 = new TMailAndHP(this);
  MailAndHP1->setObjectName(QStringLiteral("MailAndHP1"));
  MailAndHP1->SetHomePageAddress(QStringLiteral(BREVOLY_HOMEPAGE));
  MailAndHP1->SetMailAddress(QStringLiteral(BREVOLY_MAIL));

  QFont link_font = UiFont(12);
  link_font.setUnderline(true);
  Label3 = new ClickLabel(TabSheet2);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setText(MailAndHP1->HomePageAddress());
  Label3->setGeometry(14, 77, 232, 16);
  Label3->setFont(link_font);
  SetTextColor(Label3, kNavy);
  Label4 = new ClickLabel(TabSheet2);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->setText(MailAndHP1->MailAddress());
  Label4->setGeometry(14, 95, 232, 16);
  Label4->setFont(link_font);
  SetTextColor(Label4, QColor(0x80, 0x00, 0x80));
}

void TMainFrm::BuildStatusBar(QVBoxLayout* layout) {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setFixedHeight(20);
  status_panel_ = new QLabel(StatusBar1);
  status_panel_->setObjectName(QStringLiteral("StatusPanel"));
  status_panel_->setMinimumWidth(50);  // wider for "処理中 3/10"
  StatusBar1->addWidget(status_panel_);
  progress_label_ = new QLabel(StatusBar1);
  progress_label_->setObjectName(QStringLiteral("ProgressLabel"));
  StatusBar1->addWidget(progress_label_);
  ResultLabel = new QLabel(StatusBar1);
  ResultLabel->setObjectName(QStringLiteral("ResultLabel"));
  StatusBar1->addWidget(ResultLabel, 1);
  OpenPageLabel = new ClickLabel(StatusBar1);
  OpenPageLabel->setObjectName(QStringLiteral("OpenPageLabel"));
  OpenPageLabel->setText(tr("開く"));
  {
    QFont font = UiFont(12);
    font.setUnderline(true);
    OpenPageLabel->setFont(font);
    SetTextColor(OpenPageLabel, kNavy);
  }
  OpenPageLabel->setContentsMargins(0, 0, 4, 0);  // clear of the window's edge
  OpenPageLabel->hide();
  StatusBar1->addPermanentWidget(OpenPageLabel);
  layout->addWidget(StatusBar1);
}

void TMainFrm::ConnectControls() {
  connect(Button1, &QPushButton::clicked, this, &TMainFrm::Button1Click);
  connect(CheckBox1, &QCheckBox::toggled, this, &TMainFrm::CheckBox1Click);
  connect(CheckBox2, &QCheckBox::toggled, this, &TMainFrm::CheckBox2Click);
  connect(CheckBox3, &QCheckBox::toggled, this, &TMainFrm::CheckBox3Click);
  connect(CheckBox4, &QCheckBox::toggled, this, &TMainFrm::CheckBox4Click);
  connect(Label3, &ClickLabel::Clicked, this, &TMainFrm::Label3Click);
  connect(Label4, &ClickLabel::Clicked, this, &TMainFrm::Label4Click);
  connect(OpenPageLabel, &ClickLabel::Clicked, this, &TMainFrm::OpenPageLabelClick);
}

void TMainFrm::StartWorker() {
  thread_ = new QThread(this);
  thread_->setObjectName(QStringLiteral("ConvertThread"));
  worker_ = new ConvertWorker(env_.Convert, env_.ConvertArchive, env_.Classify);
  worker_->moveToThread(thread_);
  connect(worker_, &ConvertWorker::Progress, this, &TMainFrm::OnProgress);
  connect(worker_, &ConvertWorker::Finished, this, &TMainFrm::OnFileFinished);
  connect(worker_, &ConvertWorker::MessagesDone, this, &TMainFrm::OnMessagesDone);
  thread_->start();
}

TMainFrm::~TMainFrm() {
  // A running file is finished first (an archive stops between two messages); nothing of
  // the window is touched from then on.
  worker_->RequestStop();
  thread_->quit();
  thread_->wait();
  delete worker_;
}

QString TMainFrm::StatusText() const { return status_panel_->text(); }

std::string TMainFrm::TempPagePath() const {
  const std::string folder =
      brevoly::ProgramFile(env_.ProgramPath, brevoly::UserFolder::kCache, "Temp");
  return folder.empty() ? std::string() : folder + "/Temp.htm";
}

void TMainFrm::SetStatus(const QString& text) { status_panel_->setText(text); }

// --- Window events ---------------------------------------------------------------------

bool TMainFrm::event(QEvent* e) {
  bool handled = QWidget::event(e);
  if (e->type() == QEvent::WindowActivate && !activated_) {
    activated_ = true;
    FormActivate();
  }
  return handled;
}

void TMainFrm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TMainFrm::closeEvent(QCloseEvent* e) {
  if (running_) {
    // The running file ends first (an archive between two messages); OnFileFinished closes
    // the window then.
    close_requested_ = true;
    worker_->RequestStop();
    e->ignore();
    return;
  }
  FormClose();
  e->accept();
}

void TMainFrm::dragEnterEvent(QDragEnterEvent* e) {
  if (!LocalFiles(e->mimeData()).empty()) e->acceptProposedAction();
}

void TMainFrm::dragMoveEvent(QDragMoveEvent* e) {
  if (!LocalFiles(e->mimeData()).empty()) e->acceptProposedAction();
}

void TMainFrm::dropEvent(QDropEvent* e) {
  std::vector<std::string> paths = LocalFiles(e->mimeData());
  if (paths.empty()) return;
  e->acceptProposedAction();
  DropFiles(std::move(paths));
}

// --- Handlers ---------------------------------------------------------------------------

void TMainFrm::FormCreate() { PageControl1->setCurrentWidget(TabSheet1); }

void TMainFrm::FormShow() { LoadSettings(); }

void TMainFrm::FormActivate() {
  if (env_.Arguments.empty()) return;
  Enqueue(Batch(Source::kCommandLine, env_.Arguments));
}

void TMainFrm::DropFiles(std::vector<std::string> paths) {
  Enqueue(Batch(Source::kDrop, std::move(paths)));
}

void TMainFrm::Button1Click() {
  const QStringList chosen = env_.ChooseFiles(this, browse_folder_);
  if (chosen.isEmpty()) return;  // cancelled: nothing changes
  browse_folder_ = QFileInfo(chosen.constFirst()).absolutePath();
  std::vector<std::string> paths;
  for (const QString& file : chosen) paths.push_back(PathBytes(file));
  Enqueue(Batch(Source::kBrowse, std::move(paths)));
}

void TMainFrm::OpenPageLabelClick() {
  if (!last_page_.isEmpty()) env_.OpenPage(last_page_);
}

void TMainFrm::CheckBox1Click() { ModeExec = CheckBox1->isChecked() ? 1 : 0; }
void TMainFrm::CheckBox2Click() { ModeSubject = CheckBox2->isChecked() ? 1 : 0; }
void TMainFrm::CheckBox3Click() { ModeLine = CheckBox3->isChecked() ? 1 : 0; }
void TMainFrm::CheckBox4Click() { ModeStandard = CheckBox4->isChecked() ? 1 : 0; }

void TMainFrm::Label3Click() { MailAndHP1->OpenHomePage(); }
void TMainFrm::Label4Click() { MailAndHP1->SendMail(); }

void TMainFrm::FormClose() {
  queue_.clear();
  close_when_idle_ = false;
  try {
    SaveSettings();
  } catch (const IniWriteError& error) {
    // Reported, and the window closes all the same.
    env_.ShowError(this, tr("設定ファイルを保存できません。\n%1\n%2")
                             .arg(PathText(error.path()), QString::fromLocal8Bit(error.reason())));
  }
  // Absent or not removable: nothing to do.
  if (const std::string temp = TempPagePath(); !temp.empty()) std::remove(temp.c_str());
}

// --- Settings ---------------------------------------------------------------------------

void TMainFrm::LoadSettings() {
  const Settings settings = LoadSettingsFile(env_.SettingsFile);
  int top = settings.Top;
  int left = settings.Left;
  // A window placed at or beyond the primary screen's far edges comes back to 0, 0;
  // negative positions stay.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    if (top >= screen->geometry().height() || left >= screen->geometry().width()) {
      top = 0;
      left = 0;
    }
  }
  // The saved position is the frame's (pos() at close), so it is restored as the frame's
  // too. On its first show the window is not on screen yet and knows no frame, where move()
  // would place the inside of the window there and the frame above and left of it.
  move(left, top);
  if (QWindow* window = windowHandle()) window->setFramePosition(QPoint(left, top));

  CheckBox1->setChecked(settings.Exec != 0);
  CheckBox1Click();
  CheckBox2->setChecked(settings.Subject != 0);
  CheckBox2Click();
  CheckBox3->setChecked(settings.Line != 0);
  CheckBox3Click();
  CheckBox4->setChecked(settings.Standard != 0);
  CheckBox4Click();
  browse_folder_ = PathText(settings.BrowseFolder);
}

void TMainFrm::SaveSettings() {
  Settings settings;
  settings.Top = pos().y();
  settings.Left = pos().x();
  CheckBox1Click();
  CheckBox2Click();
  CheckBox3Click();
  CheckBox4Click();
  settings.Exec = ModeExec;
  settings.Subject = ModeSubject;
  settings.Line = ModeLine;
  settings.Standard = ModeStandard;
  settings.BrowseFolder = PathBytes(browse_folder_);
  SaveSettingsFile(env_.SettingsFile, settings);
}

// --- The conversion queue ---------------------------------------------------------------

void TMainFrm::Enqueue(Batch batch) {
  queue_.push_back(std::move(batch));
  Pump();
}

void TMainFrm::Pump() {
  while (!running_ && !queue_.empty()) {
    Batch& batch = queue_.front();
    if (!batch.Started) {
      batch.Started = true;
      SetStatus(tr("処理中"));
      ResultLabel->clear();
      ResultLabel->setToolTip(QString());
      OpenPageLabel->hide();
    }
    if (batch.Next >= batch.Paths.size()) {
      const Batch done = std::move(batch);
      queue_.pop_front();
      FinishBatch(done);
      continue;
    }
    // The options as they stand now: a box clicked a moment ago counts.
    brevoly::ConvertOptions options;
    options.ModeSubject = ModeSubject != 0;
    options.ModeLine = ModeLine != 0;
    options.Standard = ModeStandard != 0;
    std::string path = batch.Paths[batch.Next++];
    switch (batch.From) {
      case Source::kDrop:
        // Vanished paths are passed over, and folders unless read as archives; the result
        // says why.
        if (!IsRegularFile(path) && !(options.Standard && IsFolder(path))) {
          batch.Failures << tr("%1: %2").arg(PathText(path),
                                             PassedOverReason(path, options.Standard));
          continue;
        }
        break;
      case Source::kCommandLine:
        path = brevoly::LongPathName(path);  // no existence test: a missing file logs "NG"
        Edit1->setText(PathText(path));
        break;
      case Source::kBrowse:
        Edit1->setText(PathText(path));
        break;
    }
    if (batch.Paths.size() > 1) {
      //: The status while the files of a batch convert: this one's number, of how many.
      SetStatus(tr("処理中 %1/%2").arg(batch.Next).arg(batch.Paths.size()));
    }
    batch.Running = path;
    const std::string log = brevoly::DefaultLogPath(env_.ProgramPath);
    running_ = true;
    ConvertWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker, path, options, log] { worker->Run(path, options, log); },
        Qt::QueuedConnection);
  }
  if (!running_ && queue_.empty() && close_when_idle_) {
    close_when_idle_ = false;
    CloseAfterThisEvent();
  }
}

void TMainFrm::CloseAfterThisEvent() {
  // A drop (or the activation that brings the command-line files) may end the last group
  // within its own event; the window goes once that event has returned, never inside it.
  // Files that arrive in between are converted first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (Busy()) {
          close_when_idle_ = true;
        } else {
          close();
        }
      },
      Qt::QueuedConnection);
}

void TMainFrm::FinishBatch(const Batch& batch) {
  SetStatus(tr("処理完了"));
  ShowBatchResult(batch);
  if (batch.From == Source::kDrop && !isActiveWindow()) activateWindow();
  if (CheckBox1->isChecked()) {
    // Files that arrived meanwhile are converted before the window goes.
    if (queue_.empty()) {
      CloseAfterThisEvent();
    } else {
      close_when_idle_ = true;
    }
  }
}

void TMainFrm::ShowBatchResult(const Batch& batch) {
  const int failed = static_cast<int>(batch.Failures.size());
  if (failed == 0) {
    //: After a batch: how many files were converted.
    ResultLabel->setText(tr("%1 件変換").arg(batch.Converted));
    ResultLabel->setToolTip(QString());
  } else {
    //: After a batch: how many files were converted, and how many were not.
    ResultLabel->setText(tr("%1 件変換、%2 件失敗").arg(batch.Converted).arg(failed));
    ResultLabel->setToolTip(batch.Failures.join(QLatin1Char('\n')));
  }
  last_page_ = batch.LastPage;
  OpenPageLabel->setVisible(!last_page_.isEmpty());
  OpenPageLabel->setToolTip(last_page_);
}

void TMainFrm::OnFileFinished(const FileOutcome& outcome) {
  running_ = false;
  progress_label_->clear();
  if (!queue_.empty()) {
    Batch& batch = queue_.front();
    if (!outcome.Page.isEmpty()) batch.LastPage = outcome.Page;
    if (outcome.Result == FileOutcome::Kind::kConverted) {
      ++batch.Converted;
    } else {
      // The reason names the file itself when it is about the message.
      const QString file = PathText(batch.Running);
      batch.Failures << (outcome.Reason.startsWith(file + QLatin1Char(':'))
                             ? outcome.Reason
                             : tr("%1: %2").arg(file, outcome.Reason));
    }
  }
  if (outcome.Result == FileOutcome::Kind::kError) {
    // The error ends its group: the rest is not converted and the window stays open. When
    // no other group waits, the status shows that the work has ended.
    if (!queue_.empty()) {
      ShowBatchResult(queue_.front());
      queue_.pop_front();
    }
    env_.ShowError(this, outcome.Reason);
    if (queue_.empty()) SetStatus(tr("処理完了"));
  }
  if (close_requested_) {
    close_requested_ = false;
    queue_.clear();
    close();
  }
  Pump();
}

void TMainFrm::OnProgress(int percent) {
  progress_label_->setText(QStringLiteral("%1%").arg(percent));
}

void TMainFrm::OnMessagesDone(quint64 done, quint64 total) {
  progress_label_->setText(total == 0 ? QString::number(done)
                                      : QStringLiteral("%1/%2").arg(done).arg(total));
}

}  // namespace brevoly::app
