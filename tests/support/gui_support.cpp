#include "support/gui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

namespace tessaro::test {

ModalBoxCatcher::ModalBoxCatcher(Responder responder) : responder_(std::move(responder)) {
  timer_.setInterval(2);
  connect(&timer_, &QTimer::timeout, this, &ModalBoxCatcher::poll);
  timer_.start();
}

ModalBoxCatcher::~ModalBoxCatcher() { timer_.stop(); }

void ModalBoxCatcher::poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  // Handle one box at a time; a box that opens another runs that one's loop inside it.
  timer_.stop();
  if (modal == last_) {
    // The responder said it closed this dialog, but it is still open: after a few more
    // tries, close it so that a faulty test fails instead of hanging.
    if (++retries_ > 50) {
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      else
        modal->close();
    } else if (responder_) {
      responder_(modal);
    }
    timer_.start();
    return;
  }
  last_ = modal;
  retries_ = 0;
  modal->installEventFilter(this);  // its Hide ends the retries (a dialog may be opened again)
  ModalBox box;
  box.className = QString::fromLatin1(modal->metaObject()->className());
  box.objectName = modal->objectName();
  box.title = modal->windowTitle();
  auto* message = qobject_cast<QMessageBox*>(modal);
  if (message) {
    box.text = message->text();
    box.icon = message->icon();
    box.buttons = message->buttons().size();
  }
  boxes_.append(box);
  if (onBox_) onBox_(box);

  bool closed = responder_ && responder_(modal);
  if (!closed) {
    if (message) {
      QAbstractButton* button = message->defaultButton() ? static_cast<QAbstractButton*>(message->defaultButton())
                                                        : message->escapeButton();
      if (button)
        button->click();
      else
        message->done(0);
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  }
  timer_.start();
}

bool ModalBoxCatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide && watched == last_) {
    watched->removeEventFilter(this);
    last_ = nullptr;
  }
  return false;
}

TempAppDir::TempAppDir(const QByteArray& iniContents) {
  if (!iniContents.isNull()) {
    QFile f(iniPath());
    if (f.open(QIODevice::WriteOnly)) f.write(iniContents);
  }
}

QString TempAppDir::path() const { return dir_.path() + QLatin1Char('/'); }

QString TempAppDir::dataPath() const { return data_.path() + QLatin1Char('/'); }

QString TempAppDir::iniPath() const { return path() + QStringLiteral("QRConfig.ini"); }

bool TempAppDir::iniExists() const { return QFileInfo(iniPath()).isFile(); }

QByteArray TempAppDir::iniBytes() const {
  QFile f(iniPath());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TWindowOptions TestWindowOptions(const TempAppDir& dir) {
  TWindowOptions options;
  options.folders = ProgramFolders::Portable(dir.path());
  options.folders.dataFolder = dir.dataPath();
  options.statusTime = std::chrono::milliseconds(kTestStatusMs);
  // The tests look at every status text a command shows; on a busy machine starting the decode
  // helper can take longer than the working text's delay. Tests of the working text set their own.
  options.decodeWorkingDelay = std::chrono::seconds(30);
  return options;
}

std::unique_ptr<TMainForm> MakeWindow(const TempAppDir& dir) { return MakeWindow(TestWindowOptions(dir)); }

std::unique_ptr<TMainForm> MakeWindow(TWindowOptions options) {
  return std::make_unique<TMainForm>(std::move(options));
}

OpenedUrls::OpenedUrls() {
  for (const char* scheme : {"http", "https", "file"})
    QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
}

OpenedUrls::~OpenedUrls() {
  for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void OpenedUrls::open(const QUrl& url) { urls_.append(url); }

void Soon(std::function<void()> fn, int ms) { QTimer::singleShot(ms, qApp, std::move(fn)); }

QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

bool ConfirmFileDialog(QWidget* dialog, const QString& path) {
  auto* fd = qobject_cast<QFileDialog*>(dialog);
  auto* nameBox = fd ? fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
  if (!nameBox) return false;
  nameBox->setText(path);
  static_cast<QDialog*>(fd)->accept();  // as the dialog's Open button does
  return true;
}

}  // namespace tessaro::test
