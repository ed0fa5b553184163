// The screen captured through the desktop portal's Screenshot interface, against a stand-in
// portal (tessaro_test_portal) on a private session bus (ctest runs this under
// dbus-run-session): the picture it hands over is read and its file deleted at once; a
// cancelled, unanswered or odd answer, and no portal at all, are errors the window reports in
// its status bar.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QPainter>
#include <QProcess>

#include "decode/gui/decode_commands.h"
#include "decode/gui/screen_source.h"
#include "decode/screen_capture.h"
#include "history/history_store.h"
#include "support/gui_support.h"
#include "support/region_drag.h"
#include "support/test_pictures.h"

using namespace tessaro;
using namespace tessaro::test;

class PortalCaptureTest : public QObject {
  Q_OBJECT

 private:
  // Temporary directory holding desktop.png, the one picture every portal started by the slots is
  // told to hand over; it lives as long as the test object.
  QTemporaryDir dir_;
  QString picture_;
  QImage desktop_;
  // Null while no portal runs; StopPortal returns at once in that case, so cleanup may call it
  // whether or not the slot started one.
  std::unique_ptr<QProcess> portal_;
  // Paths the portal reported on its standard output as "handed <path>"; cleared at each start so
  // a slot sees only its own portal's reports.
  QStringList handed_;

  // Any earlier portal is stopped first, then the new one gets the picture path and the mode as
  // its arguments; the wait until the portal's service name is registered (up to 5000 ms) keeps a
  // capture from being tried before anyone answers on the bus.
  void StartPortal(const QString& mode) {
    StopPortal();
    handed_.clear();
    portal_ = std::make_unique<QProcess>();
    // Only standard output is read below; standard error goes straight through to the test's own.
    portal_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Lines arrive through the event loop, so handed_ fills only while a test spins it (as QTRY_*
    // does); "handed " is 7 characters long, so "handed /tmp/a.png" becomes "/tmp/a.png".
    connect(portal_.get(), &QProcess::readyReadStandardOutput, this, [this] {
      while (portal_->canReadLine()) {
        const QString line = QString::fromLocal8Bit(portal_->readLine()).trimmed();
        if (line.startsWith(QLatin1String("handed "))) handed_ << line.mid(7);
      }
    });
    portal_->start(QStringLiteral(TESSARO_TEST_PORTAL), {picture_, mode});
    QVERIFY(portal_->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                 QStringLiteral("org.freedesktop.portal.Desktop")),
                             5000);
  }
  // Waits until the service name has left the bus, so the next slot, and in particular one
  // expecting no portal, never meets the old instance.
  void StopPortal() {
    if (!portal_) return;
    portal_->terminate();
    portal_->waitForFinished(3000);
    portal_.reset();
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.portal.Desktop")));
  }
  // Forces the portal way whatever the desktop is; the short timeout passed by
  // refusedOddOrMissingAnswers keeps the unanswered case quick.
  static Result<ScreenCapture> ThroughPortal(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    CaptureOptions options;
    options.way = CaptureWay::Portal;
    options.portalTimeout = timeout;
    return CaptureScreens(options);
  }

 private slots:
  // An 800 x 600 white desktop with the code drawn at (500, 300), saved as PNG for the portal to
  // pass on.
  void initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (dbus-run-session)");
    desktop_ = QImage(800, 600, QImage::Format_RGB32);
    desktop_.fill(Qt::white);
    QPainter p(&desktop_);
    p.drawImage(QPoint(500, 300), QrPicture("handed by the portal"));
    p.end();
    picture_ = dir_.filePath(QStringLiteral("desktop.png"));
    WriteFile(picture_, Encoded(desktop_, "PNG"));
  }
  void cleanup() { StopPortal(); }

  // No slot before this one starts a portal, so on the private bus the capture finds none and
  // reports Unsupported.
  void noPortalIsUnsupported() {
    const Result<ScreenCapture> shot = ThroughPortal();
    QVERIFY(!shot.ok());
    QCOMPARE(shot.error().kind, ErrorKind::Unsupported);
  }

  // The capture must equal the written desktop pixel for pixel; handed_ is polled because the
  // portal's report comes in asynchronously, and the file it names must already be gone.
  void pictureIsReadAndItsFileDeleted() {
    StartPortal(QStringLiteral("ok"));
    const Result<ScreenCapture> shot = ThroughPortal();
    QVERIFY2(shot.ok(), qPrintable(shot.error().text()));
    QCOMPARE(shot->image.size(), desktop_.size());
    QCOMPARE(shot->image.convertToFormat(QImage::Format_RGB32).pixel(0, 0), desktop_.pixel(0, 0));
    QCOMPARE(shot->image.convertToFormat(QImage::Format_RGB32), desktop_);
    QTRY_COMPARE(handed_.size(), 1);
    QVERIFY2(!QFile::exists(handed_[0]), qPrintable(handed_[0]));
  }

  void refusedOddOrMissingAnswers() {
    struct Case {
      const char* mode;
      ErrorKind kind;
    };
    // A cancelled request and one left unanswered within 500 ms both end as NotConfigured; an odd
    // answer ends as BadReply.
    const Case cases[] = {{"cancel", ErrorKind::NotConfigured}, {"web", ErrorKind::BadReply}, {"silent", ErrorKind::NotConfigured}};
    for (const Case& c : cases) {
      StartPortal(QString::fromLatin1(c.mode));
      const Result<ScreenCapture> shot = ThroughPortal(std::chrono::milliseconds(500));
      QVERIFY2(!shot.ok(), c.mode);
      QCOMPARE(shot.error().kind, c.kind);
    }
  }

  // The drag from (450, 250) to (790, 590) encloses the code drawn at (500, 300) in initTestCase.
  void windowDecodesThePortalsPicture() {
    StartPortal(QStringLiteral("ok"));
    TempAppDir dir;
    TWindowOptions options = TestWindowOptions(dir);
    options.captureScreen = [] { return ThroughPortal(); };
    auto form = MakeWindow(std::move(options));
    OnRegionSelector([](QWidget* s) { DragOn(s, QPoint(450, 250), QPoint(790, 590)); });
    form->ScreenDecodeClick();
    QCOMPARE(form->FDataText(), QStringLiteral("handed by the portal"));
    QCOMPARE(form->History->Find()->front().source, HistorySource::Screen);
    QTRY_COMPARE(handed_.size(), 1);
    QVERIFY(!QFile::exists(handed_[0]));
  }

  // cleanup has stopped the last portal, so the capture fails at once: the status bar says so, no
  // area selector appears and the text box keeps its text.
  void windowWithoutPortalSaysSo() {
    TempAppDir dir;
    TWindowOptions options = TestWindowOptions(dir);
    options.captureScreen = [] { return ThroughPortal(); };
    auto form = MakeWindow(std::move(options));
    form->SetFDataText(QStringLiteral("kept"));
    StatusSampler status(form->RzStatusPane2);
    form->ScreenDecodeClick();
    QVERIFY(status.seen().contains(ScreenUnavailableStatus()));
    QVERIFY(!ShownRegionSelector());
    QCOMPARE(form->FDataText(), QStringLiteral("kept"));
  }
};

TESSARO_GUI_TEST_MAIN(PortalCaptureTest)
#include "portal_capture_test.moc"
