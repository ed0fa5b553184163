#include "status.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <thread>

#include "main_window.h"

namespace tessaro {
namespace {

constexpr int kStatusMilliseconds = 2000;
constexpr int kPassMilliseconds = 50;

// Length of one Delay pass in microseconds (50 ms unless a test shortened the status time).
std::chrono::microseconds g_pass{kPassMilliseconds * 1000};

bool OnGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

void SetStatusDurationForTests(int ms) {
  g_pass = std::chrono::microseconds(static_cast<long long>(ms > 0 ? ms : 0) * 1000 * kPassMilliseconds /
                                     kStatusMilliseconds);
}

void PM() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

int Delay(int Milliseconds) {
  int passes = 0;
  for (int counter = 0; counter < Milliseconds; counter += kPassMilliseconds) {
    std::this_thread::sleep_for(g_pass);
    ++passes;
    PM();
  }
  return passes;
}

void SetBarText(const QString& Str) {
  // The pane may go away while we wait (the window is closed during the wait).
  QPointer<QLabel> pane = MainForm ? MainForm->RzStatusPane2 : nullptr;
  if (pane) pane->setText(Str);
  Delay(kStatusMilliseconds);
  if (pane) pane->setText(QString());
}

void Msg(const QString& S, int H) {
  if (!QCoreApplication::instance()) return;
  if (!OnGuiThread()) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [S, H] { Msg(S, H); }, Qt::BlockingQueuedConnection);
    return;
  }
  QWidget* owner = (H >= 0 && MainForm) ? MainForm : nullptr;
  QString text = S;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));  // CR LF in a message is one line break
  QMessageBox box(QMessageBox::Information, QString::fromUtf16(kMsgCaption), text, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.setObjectName(QStringLiteral("MsgBox"));
  box.exec();
}

void OpenURL(const QString& URL) {
  if (URL.isEmpty()) return;
  QDesktopServices::openUrl(QUrl(URL, QUrl::TolerantMode));
}

}  // namespace tessaro
