/*
 * Shows errors to the user and ties the message loop's start and end to Terminate. Errors from any
 * thread reach one modal box on the GUI thread, and HandleError turns any caught exception into
 * its text. notify catches what escapes an event. Terminate and run share two flags, so an end
 * asked for before the loop starts keeps it from starting.
 */
#include "widgets/application.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace tessaro {
namespace {

bool g_terminateRequested = false;
bool g_inRun = false;

bool OnGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

TError::TError(const QString& text) : std::runtime_error(text.toStdString()) {}

QString TError::text() const { return QString::fromUtf8(what()); }

void ShowDefaultError(const QString& text) {
  if (!QCoreApplication::instance()) return;
  if (!OnGuiThread()) {
    // Another thread waits here until the GUI thread has shown and closed the box.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [text] { ShowDefaultError(text); },
                              Qt::BlockingQueuedConnection);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tessaro"), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("DefaultErrorBox"));
  box.exec();
}

void HandleError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ShowDefaultError(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowDefaultError(QCoreApplication::translate("TApplication", "未知错误"));
  }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The main window ends the program when it closes; a hidden main window (in the tray)
  // must not end it when some other window closes.
  setQuitOnLastWindowClosed(false);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleError(std::current_exception());
    // The event counts as unhandled, and the loop goes on with the next one.
    return false;
  }
}

int TApplication::run() {
  if (g_terminateRequested) return 0;
  g_inRun = true;
  const int rc = exec();
  g_inRun = false;
  return rc;
}

void TApplication::Terminate() {
  g_terminateRequested = true;
  // Outside run() there is no loop to quit, so the flag alone keeps run() from starting it.
  if (g_inRun) QCoreApplication::quit();
}

bool TApplication::TerminateRequested() { return g_terminateRequested; }

void TApplication::ClearTerminate() { g_terminateRequested = false; }

}  // namespace tessaro
