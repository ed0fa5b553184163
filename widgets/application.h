#pragma once
// The application object and the default error handling.
//
// Every handler of the window runs as a Qt event or signal. An error that a handler does
// not handle itself is shown in a message box with the error's text, and the program goes
// on with the next event. QtGui and QtWidgets are built without exception support, so an
// exception must never unwind through their frames: handlers connected to widget signals
// are wrapped with Guarded(), which catches at the handler's edge and reports here.
// TApplication::notify is the last net for anything thrown straight out of an event.
#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

namespace tessaro {

// An error raised by this program; its text is shown to the user as it is.
class TError : public std::runtime_error {
 public:
  explicit TError(const QString& text);
  QString text() const;
};

// The default error handling: a modal box with the caption "Tessaro", the error icon and
// the text. Runs on the GUI thread (calls from other threads are carried over to it).
void ShowDefaultError(const QString& text);

// Shows the error held by `error` through ShowDefaultError.
void HandleError(std::exception_ptr error);

// Wraps a handler so that an error it raises goes to the default error handling instead of
// unwinding into Qt. The wrapper accepts and ignores any signal arguments it is not given.
template <class F>
auto Guarded(F handler) {
  return [handler = std::move(handler)](auto&&... args) {
    try {
      if constexpr (std::is_invocable_v<F&, decltype(args)...>)
        std::invoke(handler, std::forward<decltype(args)>(args)...);
      else
        std::invoke(handler);
    } catch (...) {
      HandleError(std::current_exception());
    }
  };
}

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Runs the message loop (process entry step 4) unless the end was already asked for.
  int run();

  // Asks the application to end: the message loop ends after the current message, or
  // does not start when it is not running yet.
  static void Terminate();
  static bool TerminateRequested();
  // Forgets an earlier Terminate(): a new main window starts a new run.
  static void ClearTerminate();
};

}  // namespace tessaro
