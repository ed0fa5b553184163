// The screen source on a real X display (Xvfb): a code drawn in a window of its own is read
// back through QScreen::grabWindow, the area selector driven by simulated mouse and key input.
// ctest runs it at device pixel ratio 1 and 2 (QT_SCALE_FACTOR).
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QLabel>
#include <QScreen>

#include "decode/decode_step.h"
#include "decode/gui/decode_commands.h"
#include "decode/screen_capture.h"
#include "history/history_store.h"
#include "support/gui_support.h"
#include "support/region_drag.h"
#include "support/test_pictures.h"

using namespace tessaro;
using namespace tessaro::test;

class ScreenCaptureX11Test : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QLabel> code_;  // a window showing a code, at the screen's top left

  void ShowCode(const QByteArray& text, QPoint at) {
    code_ = std::make_unique<QLabel>();
    code_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    code_->setPixmap(QPixmap::fromImage(QrPicture(text, 4)));
    code_->setStyleSheet(QStringLiteral("background: white"));
    code_->setContentsMargins(0, 0, 0, 0);
    code_->adjustSize();
    code_->move(at);
    code_->show();
    QVERIFY(QTest::qWaitForWindowExposed(code_.get()));
    QTest::qWait(200);  // painted on the X server
  }

 private slots:
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(ResolveCaptureWay(CaptureWay::Auto), CaptureWay::Qt);
    // The ratio ctest asked for is the screen's.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
      QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
  }
  void cleanup() { code_.reset(); }

  void captureCoversEveryScreenAtItsRatio() {
    ShowCode("drawn on the screen", QPoint(20, 20));
    const Result<ScreenCapture> shot = CaptureScreens();
    QVERIFY2(shot.ok(), qPrintable(shot.error().text()));
    QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(shot->desktop, screen->virtualGeometry());
    QCOMPARE(shot->scale, screen->devicePixelRatio());
    QCOMPARE(shot->image.size(), screen->virtualGeometry().size() * screen->devicePixelRatio());
    // The code window's area of the picture reads back as the code.
    const qreal r = shot->scale;
    const QRect g = code_->frameGeometry();
    const QImage area = shot->image.copy(QRect(QPoint(int(g.x() * r), int(g.y() * r)), g.size() * r).adjusted(-8, -8, 8, 8));
    const DecodeOutcome read = DecodePicture(area);
    QVERIFY(read.found);
    QCOMPARE(read.text, QStringLiteral("drawn on the screen"));
  }

  void dragOverTheCodeWindowPutsItsTextInTheBox() {
    ShowCode("selected on the screen", QPoint(30, 40));
    TempAppDir dir;
    auto form = MakeWindow(dir);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(!form->frameGeometry().intersects(code_->frameGeometry()));
    const QRect around = code_->frameGeometry().adjusted(-10, -10, 10, 10);
    OnRegionSelector([around](QWidget* s) { DragOn(s, s->mapFromGlobal(around.topLeft()), s->mapFromGlobal(around.bottomRight())); });
    form->ScreenDecodeClick();
    QCOMPARE(form->FDataText(), QStringLiteral("selected on the screen"));
    QVERIFY(!ShownRegionSelector());
    QCOMPARE(form->History->Find()->front().source, HistorySource::Screen);

    // A click without a drag takes the whole screen.
    form->SetFDataText(QStringLiteral("before"));
    OnRegionSelector([](QWidget* s) { QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(5, 5)); });
    form->ScreenDecodeClick();
    QCOMPARE(form->FDataText(), QStringLiteral("selected on the screen"));
    QCOMPARE(form->image->picture().size(),
             QGuiApplication::primaryScreen()->virtualGeometry().size() * QGuiApplication::primaryScreen()->devicePixelRatio());

    // Esc cancels.
    form->SetFDataText(QStringLiteral("kept"));
    OnRegionSelector([](QWidget* s) { QTest::keyClick(s, Qt::Key_Escape); });
    form->ScreenDecodeClick();
    QCOMPARE(form->FDataText(), QStringLiteral("kept"));
    QVERIFY(!ShownRegionSelector());
  }

  void dragOverAnEmptyAreaFindsNothing() {
    ShowCode("not selected", QPoint(30, 40));
    TempAppDir dir;
    auto form = MakeWindow(dir);
    form->SetFDataText(QStringLiteral("kept"));
    StatusSampler status(form->RzStatusPane2);
    const QRect away = code_->frameGeometry().translated(code_->width() + 40, 0);
    OnRegionSelector([away](QWidget* s) { DragOn(s, s->mapFromGlobal(away.topLeft()), s->mapFromGlobal(away.bottomRight())); });
    form->ScreenDecodeClick();
    QCOMPARE(form->FDataText(), QStringLiteral("kept"));
    QVERIFY(status.seen().contains(QStringLiteral("解码失败，请用手机识别。")));
  }

  // tessaro-qr decode --screen / --clipboard, a program of its own on the same display; this
  // process owns the clipboard and answers its requests from the event loop meanwhile.
  void commandLineReadsTheScreenAndTheClipboard() {
    ShowCode("seen by tessaro-qr", QPoint(30, 40));
    QGuiApplication::clipboard()->setImage(QrPicture("pasted to tessaro-qr"));
    struct Case {
      QStringList args;
      int exitCode;
      QString out;
    };
    const Case cases[] = {
        {{"--screen"}, 0, "seen by tessaro-qr\n"},
        {{"--clipboard"}, 0, "pasted to tessaro-qr\n"},
        {{"--screen", "--clipboard", "--json"}, 0, "\"input\":\"clipboard\""},
    };
    for (const Case& c : cases) {
      QProcess cli;
      cli.start(QStringLiteral(TESSARO_QR), QStringList{"decode"} + c.args);
      QVERIFY(cli.waitForStarted());
      QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 30000);
      const QString out = QString::fromUtf8(cli.readAllStandardOutput());
      QCOMPARE(cli.exitCode(), c.exitCode);
      QVERIFY2(out.contains(c.out), qPrintable(out + QString::fromUtf8(cli.readAllStandardError())));
    }
    // Text on the clipboard is no picture.
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    QProcess cli;
    cli.start(QStringLiteral(TESSARO_QR), {"decode", "--clipboard"});
    QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 30000);
    QCOMPARE(cli.exitCode(), 1);
    QVERIFY(cli.readAllStandardError().contains("no picture on the clipboard"));
  }
};

TESSARO_GUI_TEST_MAIN(ScreenCaptureX11Test)
#include "screen_capture_x11_test.moc"
