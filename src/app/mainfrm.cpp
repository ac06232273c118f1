// SPDX-License-Identifier: MIT
#include "app/mainfrm.h"

#include <sys/stat.h>

#include <cstdio>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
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

QString ChooseFileWithDialog(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // "*" is every file on Linux ("*.*" would want a dot); the label keeps the usual wording.
  dialog.setNameFilter(QStringLiteral("全てのﾌｧｲﾙ(*.*) (*)"));
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QStringLiteral("Brevoly"), text);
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
  env.ChooseFile = ChooseFileWithDialog;
  env.ShowError = ShowErrorBox;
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
  if (!env_.ChooseFile) env_.ChooseFile = ChooseFileWithDialog;
  if (!env_.ShowError) env_.ShowError = ShowErrorBox;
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
  setToolTip(QStringLiteral("Ｆｉｌｅをドロップしてください"));  // children have none: it shows everywhere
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
  PageControl1->addTab(TabSheet1, QStringLiteral("動作"));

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

  Button1 = new QPushButton(QStringLiteral("参照"), TabSheet1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(192, 9, 54, 24);

  CheckBox2 = new QCheckBox(QStringLiteral("メールの題名をファイル名として使う"), TabSheet1);
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox2->setGeometry(10, 42, 238, 20);
  CheckBox3 = new QCheckBox(QStringLiteral("発信・受信・日付の行を分ける"), TabSheet1);
  CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
  CheckBox3->setGeometry(10, 64, 238, 20);
  CheckBox1 = new QCheckBox(QStringLiteral("変換後終了する"), TabSheet1);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setGeometry(10, 86, 238, 20);
  CheckBox4 = new QCheckBox(QStringLiteral("規格どおりに読む (UTF-8)"), TabSheet1);
  CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
  CheckBox4->setGeometry(10, 108, 238, 20);
}

void TMainFrm::BuildAboutTab() {
  TabSheet2 = new QWidget();
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  PageControl1->addTab(TabSheet2, QStringLiteral("About"));

  Label1 = MakeLabel(TabSheet2, "Label1", QStringLiteral("Brevoly"), QRect(10, 2, 236, 32));
  {
    QFont font = UiFont(24);
    font.setBold(true);
    font.setItalic(true);
    Label1->setFont(font);
    SetTextColor(Label1, kNavy);
  }
  Label2 = MakeLabel(TabSheet2, "Label2", QStringLiteral("Version " BREVOLY_VERSION),
                     QRect(14, 36, 232, 16));
  Label6 = MakeLabel(TabSheet2, "Label6", QStringLiteral("メールを HTML に変換"),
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
  status_panel_->setFixedWidth(50);
  StatusBar1->addWidget(status_panel_);
  progress_label_ = new QLabel(StatusBar1);
  progress_label_->setObjectName(QStringLiteral("ProgressLabel"));
  StatusBar1->addWidget(progress_label_, 1);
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
  Enqueue(Batch{Source::kCommandLine, env_.Arguments});
}

void TMainFrm::DropFiles(std::vector<std::string> paths) {
  Enqueue(Batch{Source::kDrop, std::move(paths)});
}

void TMainFrm::Button1Click() {
  QString chosen = env_.ChooseFile(this);
  if (chosen.isEmpty()) return;  // cancelled: nothing changes
  Enqueue(Batch{Source::kBrowse, {PathBytes(chosen)}});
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
    env_.ShowError(this, QStringLiteral("設定ファイルを保存できません。\n%1\n%2")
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
      SetStatus(kStatusBusy);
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
        // Vanished paths are passed over, and folders unless read as archives.
        if (!IsRegularFile(path) && !(options.Standard && IsFolder(path))) continue;
        break;
      case Source::kCommandLine:
        path = brevoly::LongPathName(path);  // no existence test: a missing file logs "NG"
        Edit1->setText(PathText(path));
        break;
      case Source::kBrowse:
        Edit1->setText(PathText(path));
        break;
    }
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
  SetStatus(kStatusDone);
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

void TMainFrm::OnFileFinished(bool failed, const QString& error) {
  running_ = false;
  progress_label_->clear();
  if (failed) {
    // The error ends its group: the rest is not converted and the window stays open. When
    // no other group waits, the status shows that the work has ended.
    if (!queue_.empty()) queue_.pop_front();
    env_.ShowError(this, error);
    if (queue_.empty()) SetStatus(kStatusDone);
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
