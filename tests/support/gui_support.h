#pragma once
// Support for GUI tests of the main window (library tessaro_gui_test_support).
//
//   TESSARO_GUI_TEST_MAIN(TestClass)   QtTest main on a tessaro::TApplication.
//   ModalBoxCatcher catcher;           records and closes every modal box or dialog that
//                                      opens while it lives (message boxes: their default
//                                      button; other dialogs: a responder of yours, else reject).
//   TempAppDir dir("[Set]\r\nQuality=30\r\n");   a temporary AppDir, optionally with QRConfig.ini
//   auto form = MakeWindow(dir);       a TMainForm on that folder (FormCreate has run), its
//                                      status time cut to kTestStatusMs (Delay keeps its passes)
//   OpenedUrls urls;                   records the addresses the program asks the desktop to open
//
// Tests run with QT_QPA_PLATFORM=offscreen.
#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>

#include "widgets/application.h"
#include "app/main_window.h"
#include "widgets/status.h"

namespace tessaro::test {

// The status time the GUI tests run with (instead of 2000 ms).
inline constexpr int kTestStatusMs = 40;

// One modal box as it was seen.
struct ModalBox {
  QString className;   // e.g. "QMessageBox", "QFileDialog"
  QString objectName;  // "MsgBox" for Msg, "DefaultErrorBox" for the default error handling
  QString title;
  QString text;        // a message box's text; empty for other dialogs
  int icon = 0;        // QMessageBox::Icon of a message box
  int buttons = 0;     // number of buttons of a message box
};

class ModalBoxCatcher : public QObject {
  Q_OBJECT
 public:
  // Returns true when it closed (accepted or rejected) the dialog itself.
  using Responder = std::function<bool(QWidget* dialog)>;

  explicit ModalBoxCatcher(Responder responder = {});
  ~ModalBoxCatcher() override;

  const QList<ModalBox>& boxes() const { return boxes_; }
  int count() const { return boxes_.size(); }
  // Runs while a box is on screen, after it was recorded and before it is closed.
  void setOnBox(std::function<void(const ModalBox&)> hook) { onBox_ = std::move(hook); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void poll();

  Responder responder_;
  std::function<void(const ModalBox&)> onBox_;
  QList<ModalBox> boxes_;
  QTimer timer_;
  QPointer<QWidget> last_;  // the box handled last, while it is still open
  int retries_ = 0;
};

// A temporary folder to serve as AppDir; removed with the object.
class TempAppDir {
 public:
  // iniContents: the bytes of QRConfig.ini; a null QByteArray: no file.
  explicit TempAppDir(const QByteArray& iniContents = QByteArray());
  QString path() const;     // with a trailing '/'
  QString iniPath() const;  // path() + "QRConfig.ini"
  bool iniExists() const;
  QByteArray iniBytes() const;
  QString file(const QString& name) const { return path() + name; }
  // A second folder for the window's data (the history), with a trailing '/'.
  QString dataPath() const;

 private:
  QTemporaryDir dir_;
  QTemporaryDir data_;
};

// The options of a test window on dir: the short status time, the history in dir's data folder
// (so tests of the program folder's contents see only what their command leaves there),
// everything else as the program's.
TWindowOptions TestWindowOptions(const TempAppDir& dir);
// A main window on dir (its FormCreate has run).
std::unique_ptr<TMainForm> MakeWindow(const TempAppDir& dir);
std::unique_ptr<TMainForm> MakeWindow(TWindowOptions options);

// While alive, the addresses the program opens (OpenURL, QDesktopServices) for the http,
// https and file schemes are recorded here instead of reaching a browser.
class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  OpenedUrls();
  ~OpenedUrls() override;
  const QList<QUrl>& urls() const { return urls_; }

 public slots:
  void open(const QUrl& url);

 private:
  QList<QUrl> urls_;
};

// The distinct texts a status pane showed while a command ran, sampled from the event loop
// (which keeps running inside each status wait).
class StatusSampler {
 public:
  explicit StatusSampler(QLabel* pane) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this, pane] {
      if (!pane->text().isEmpty() && !seen_.contains(pane->text())) seen_ << pane->text();
    });
    timer_.start();
  }
  QStringList seen() const { return seen_; }

 private:
  QTimer timer_;
  QStringList seen_;
};

// Runs fn from the event loop once the current call reaches it (a zero timer); used to act
// while a command waits in Delay or in a modal box.
void Soon(std::function<void()> fn, int ms = 0);

// The widget painted as on screen (children included), as an RGB32 picture.
QImage Grab(QWidget* widget);

// Types path into an open file dialog's file-name box and confirms it, as a user does;
// false when the widget is not such a dialog.
bool ConfirmFileDialog(QWidget* dialog, const QString& path);

}  // namespace tessaro::test

#define TESSARO_GUI_TEST_MAIN(TestObject)                          \
  int main(int argc, char** argv) {                                \
    tessaro::TApplication app(argc, argv);                         \
    TestObject tc;                                                 \
    QTEST_SET_MAIN_SOURCE_PATH                                     \
    return QTest::qExec(&tc, argc, argv);                          \
  }
