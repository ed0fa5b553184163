#include "update/gui/UpMainU.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>

#include <algorithm>

#include "net/client_options.h"
#include "update/update_info.h"
#include "widgets/app_icon.h"
#include "widgets/application.h"
#include "widgets/error_texts.h"
#include "widgets/status.h"
#include "widgets/window_controls.h"

namespace tessaro {

QString UpVersion;
QString UpMainURL;
QString UpBackupURL;
QString UpFileName;
QString UpSignature;
QPointer<TUpMain> UpMain;

QString SpeedText(double kibPerSecond, const QLocale& locale) {
  return TUpMain::tr("下载速度 %1 KB/s").arg(SpeedNumber(kibPerSecond, locale));
}

Result<NetOptions> TUpMain::TextFetchOptions(const TUpdateContext& context) {
  return ClientOptions(context.net, context.netOptions);
}

TUpMain::TUpMain(const TUpdateContext& context) : QWidget(nullptr), context_(context) {
  if (!context_.downloadFolder.endsWith(QLatin1Char('/'))) context_.downloadFolder += QLatin1Char('/');
  setObjectName(QStringLiteral("UpMain"));
  setAttribute(Qt::WA_DeleteOnClose);
  // Fixed size, only a close box, kept above other windows.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint);
  setWindowTitle(tr("Tessaro - 下载升级"));
  setWindowIcon(AppIcon());
  setFont(WindowFont(11));
  setFixedSize(380, 238);

  Memo1 = MakeControl<QPlainTextEdit>(this, "Memo1", 4, 8, 368, 150);
  Memo1->setReadOnly(true);
  Memo1->setFont(WindowFont(12));
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setTabChangesFocus(true);
  {
    QPalette pal = Memo1->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    Memo1->setPalette(pal);
  }

  RadioButton1 = MakeControl<QRadioButton>(this, "RadioButton1", 15, 169, 80, 17);
  RadioButton1->setText(tr("官方主线路"));
  RadioButton1->setChecked(true);
  RadioButton1->setEnabled(false);
  RadioButton3 = MakeControl<QRadioButton>(this, "RadioButton3", 105, 169, 70, 17);
  RadioButton3->setText(tr("备用线路"));
  RadioButton3->setEnabled(false);

  Button1 = MakeControl<QPushButton>(this, "Button1", 300, 164, 72, 23);
  Button1->setText(tr("直接升级"));
  Button1->setAutoDefault(false);

  RzProgressBar1 = MakeControl<QProgressBar>(this, "RzProgressBar1", 4, 193, 368, 24);
  RzProgressBar1->setRange(0, 100);
  RzProgressBar1->setValue(0);
  RzProgressBar1->setTextVisible(true);
  RzProgressBar1->setFormat(QStringLiteral("%p%"));

  RzURLLabel1 = MakeControl<TClickLabel>(this, "RzURLLabel1", 4, 222, 108, 13);
  RzURLLabel1->setText(tr("点击这里到官网下载"));
  {
    QFont underlined = font();
    underlined.setUnderline(true);
    RzURLLabel1->setFont(underlined);
  }
  SetTextColour(RzURLLabel1, palette().color(QPalette::Highlight));
  RzURLLabel1->setCursor(Qt::PointingHandCursor);

  RzLabel1 = MakeControl<QLabel>(this, "RzLabel1", 262, 222);
  SetTextColour(RzLabel1, Qt::red);
  RzLabel1->setText(QString());

  connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
  connect(RzURLLabel1, &TClickLabel::clicked, this, Guarded([this] { RzURLLabel1Click(); }));
}

TUpMain::~TUpMain() {
  if (UpMain == this) UpMain = nullptr;
}

void TUpMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!placed_) {
    // The first showing places the window at the centre of the desktop.
    placed_ = true;
    CentreOnDesktop(this);
  }
  // Shown by the program (not restored by the window manager): fetch the notes. This runs
  // inside the start-up check, which swallows every error.
  if (!event->spontaneous()) {
    try {
      FormShow();
    } catch (...) {
    }
  }
}

void TUpMain::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Destroyed once the close has completed (WA_DeleteOnClose); the reference goes at once.
  if (event->isAccepted() && UpMain == this) UpMain = nullptr;
}

void TUpMain::FormShow() {
  setWindowTitle(tr("Tessaro V%1 - 下载升级").arg(UpVersion));
  const Result<NetOptions> options = TextFetchOptions(context_);
  RadioButton1->setEnabled(false);
  RadioButton3->setEnabled(false);
  if (!options.ok()) return;  // the check that opened this window has said so already
  TMyQQ client(options.value());
  const QString notes =
      client.SSLGetS(QStringLiteral("http://") + context_.net.UpdateHost + QStringLiteral("/UpVKD.txt"), 936);
  if (notes.size() <= 2) return;  // no notes: both lines stay disabled and empty
  // Every line of the notes below the hyphen line, unchanged; the view stays at the top.
  Memo1->appendPlainText(update::SplitLines(notes).join(QLatin1Char('\n')));
  Memo1->moveCursor(QTextCursor::Start);
  BackupLineURL = UpBackupURL;
  RadioButton3->setEnabled(BackupLineURL.size() > 5);
  MainLineURL = UpMainURL;
  RadioButton1->setEnabled(MainLineURL.size() > 5);
  Button1->setEnabled(true);
}

void TUpMain::Button1Click() {
  // The check state counts whether or not the button is enabled.
  QString url;
  if (RadioButton1->isChecked()) url = MainLineURL;
  if (RadioButton3->isChecked()) url = BackupLineURL;
  Button1->setEnabled(false);
  if (url.isEmpty()) {
    Msg(tr(kInvalidLineText), -1);
    Button1->setEnabled(true);
    return;
  }

  const Result<NetOptions> checked = ClientOptions(context_.net);
  if (!checked.ok()) {
    // The same words as every other request that meets an unreadable CA file.
    Msg(CAFileErrorText(checked.error()), -1);
    Button1->setEnabled(true);
    return;
  }
  DownloadOptions options = context_.downloadOptions;
  options.caFile = checked.value().caFile;
  auto* thread = new TDownJDThr(url, context_.downloadFolder + UpFileName, UpFileName, this, UpSignature,
                                update::UpdateKeyOrBuiltIn(context_.net.UpdateKey), options);
  // A new attempt starts from an empty bar and label, and may ask its own question.
  questionAsked_ = false;
  RzProgressBar1->setValue(0);
  RzLabel1->clear();
  const auto showSpeed = [this](const QString& text) {
    RzLabel1->setText(text);
    RzLabel1->adjustSize();
  };
  connect(
      thread, &TDownJDThr::speedChanged, this, [showSpeed](double speed) { showSpeed(SpeedText(speed)); },
      Qt::QueuedConnection);
  connect(thread, &TDownJDThr::speedEnded, this, [showSpeed] { showSpeed(QString()); }, Qt::QueuedConnection);
  // A failure enables the button of this window (if it is still open) and is shown to the
  // user in any case, even after the window has been closed.
  connect(thread, &TDownJDThr::failed, this, [this] { Button1->setEnabled(true); }, Qt::QueuedConnection);
  connect(
      thread, &TDownJDThr::failed, qApp,
      [](const Error& error) {
        qWarning("update download failed: %s", qPrintable(error.text()));
        if (error.kind == ErrorKind::Unwritable && error.detail.startsWith(QLatin1String("disk full"))) {
          Msg(TUpMain::tr("磁盘空间不足：%1").arg(error.subject), -1);
          return;
        }
        Msg(error.kind == ErrorKind::Unreadable && error.detail.contains(QLatin1String("CA file"))
                ? CAFileErrorText(error)
                : TUpMain::tr(kDownloadFailedText),
            -1);
      },
      Qt::QueuedConnection);
  // A download still running when the program ends is stopped before the process goes.
  connect(qApp, &QCoreApplication::aboutToQuit, thread, [thread] { delete thread; });
  download_ = thread;
  thread->start();
}

void TUpMain::RzURLLabel1Click() { OpenURL(context_.net.HomePage); }

bool TUpMain::event(QEvent* event) {
  if (event->type() == DownProgressEvent::eventType()) {
    const int percent = static_cast<DownProgressEvent*>(event)->percent();
    try {
      DownProgress(percent);
    } catch (...) {
      HandleError(std::current_exception());
    }
    return true;
  }
  return QWidget::event(event);
}

void TUpMain::DownProgress(int LParam) {
  RzProgressBar1->setValue(std::clamp(LParam & 0xFFFF, 0, 100));
  if (LParam != 100 || DownloadDone.load() != 1 || questionAsked_) return;
  // Complete: asked once per download; a further report of 100 only sets the bar.
  questionAsked_ = true;
  Button1->setEnabled(true);
  AskToRunNewVersion();
}

void TUpMain::AskToRunNewVersion() {
  // On the heap: if the window goes while the box is open, the box goes with it safely.
  QPointer<QMessageBox> box =
      new QMessageBox(QMessageBox::Information, MsgCaption(),
                      tr(context_.openWithDesktop ? kOpenDownloadText : kRunNewVersionText),
                      QMessageBox::Ok | QMessageBox::Cancel, this);
  box->setObjectName(QStringLiteral("RunNewVersionBox"));
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(QMessageBox::Cancel);
  box->setEscapeButton(QMessageBox::Cancel);  // Esc and the close box answer Cancel too
  QPointer<TUpMain> self(this);
  const int answer = box->exec();
  if (!self) return;
  delete box.data();
  if (answer != QMessageBox::Ok) {
    close();
    return;
  }
  // The file was verified against the update key before completion was reported.
  const QString path = context_.downloadFolder + UpFileName;
  if (context_.openWithDesktop) {
    // Never made executable or run: the desktop's handler for its type takes it.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) qWarning("update: no handler opened %s", qPrintable(path));
    close();
    return;
  }
  RunDownloadedFile(path);  // a failure to start is not reported: the program ends anyway
  TApplication::Terminate();
}

bool TUpMain::RunDownloadedFile(const QString& path) {
  // Saved as an ordinary file: it becomes executable for whoever may read it.
  QFile::Permissions perms = QFile::permissions(path);
  perms |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
  if (perms & QFileDevice::ReadGroup) perms |= QFileDevice::ExeGroup;
  if (perms & QFileDevice::ReadOther) perms |= QFileDevice::ExeOther;
  QFile::setPermissions(path, perms);
  if (QProcess::startDetached(path, {}, context_.downloadFolder)) return true;
  // Not a program (an archive or an installer package, say): open it as a double-click would.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace tessaro
