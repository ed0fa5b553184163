/*
 * Holds the information box, event pumping, the timed wait, and the status pane built on them. Msg
 * moves to the GUI thread and blocks its caller until the box closes. Delay sleeps in passes and
 * handles events between them, so handlers, including nested ShowStatus calls, run while a status
 * waits.
 */
#include "widgets/status.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <thread>

#include "base/version.h"

namespace tessaro {
namespace {

bool OnGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

QString MsgCaption() {
  //: The caption of every information box; %1 is the version.
  return QCoreApplication::translate("Msg", "Tessaro%1 提醒您").arg(QLatin1String(kVersion));
}

void PM() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

int Delay(int Milliseconds, std::chrono::microseconds pass) {
  constexpr int kPassMilliseconds = 50;
  int passes = 0;
  // One pass for each started 50 ms. For example, 120 gives passes at 0, 50 and 100, three in all,
  // whatever the pass length.
  for (int counter = 0; counter < Milliseconds; counter += kPassMilliseconds) {
    std::this_thread::sleep_for(pass);
    ++passes;
    PM();
  }
  return passes;
}

void Msg(const QString& S, int H) {
  if (!QCoreApplication::instance()) return;
  if (!OnGuiThread()) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [S, H] { Msg(S, H); }, Qt::BlockingQueuedConnection);
    return;
  }
  QWidget* owner = H >= 0 ? QApplication::activeWindow() : nullptr;
  QString text = S;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));  // CR LF in a message is one line break
  QMessageBox box(QMessageBox::Information, MsgCaption(), text, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.setObjectName(QStringLiteral("MsgBox"));
  box.exec();
}

TStatusPane::TStatusPane(QLabel* pane, std::chrono::milliseconds statusTime)
    : pane_(pane), pass_(std::chrono::duration_cast<std::chrono::microseconds>(statusTime) / 40) {}

void TStatusPane::ShowStatus(const QString& text) {
  // The pane may go away while we wait (the window is closed during the wait).
  QPointer<QLabel> pane = pane_;
  if (pane) pane->setText(text);
  Delay(2000);
  // After the wait the pane returns to the working text, which is empty when none is set.
  if (pane) pane->setText(working_);
}

void TStatusPane::ShowWorking(const QString& text) {
  working_ = text;
  if (pane_) pane_->setText(text);
}

int TStatusPane::Delay(int Milliseconds) const { return tessaro::Delay(Milliseconds, pass_); }

void OpenURL(const QString& URL) {
  if (URL.isEmpty()) return;
  QDesktopServices::openUrl(QUrl(URL, QUrl::TolerantMode));
}

}  // namespace tessaro
