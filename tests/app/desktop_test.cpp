// The main window on a real X display with a window manager and a notification area (Xvfb and
// icewm, started by run_on_desktop.sh): the outer width and centring with the manager's frame,
// and the start-up balloon pointing at the tray icon.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSystemTrayIcon>

#include "support/gui_support.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Every balloon shown, with where it was and where the tray icon was at that moment.
class BalloonWatcher : public QObject {
 public:
  struct Seen {
    QString text;
    QRect balloon;
    QRect icon;
  };
  BalloonWatcher() { qApp->installEventFilter(this); }
  ~BalloonWatcher() override { qApp->removeEventFilter(this); }
  QList<Seen> seen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->inherits("QBalloonTip")) return false;
    auto* tip = static_cast<QWidget*>(watched);
    Seen s;
    for (QLabel* label : tip->findChildren<QLabel*>()) s.text += label->text();
    s.balloon = tip->frameGeometry();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("QSystemTrayIconSys")) s.icon = QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    seen << s;
    return false;
  }
};

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "run through run_on_desktop.sh");
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
  }

  void startUpBalloonPointsAtTheTrayIcon() {
    BalloonWatcher balloons;
    TempAppDir dir;
    auto form = MakeWindow(dir);
    QVERIFY(form->TrayAvailable);
    QVERIFY(form->RzTrayIcon1->isVisible());
    QCOMPARE(balloons.seen.size(), 1);
    const BalloonWatcher::Seen& start = balloons.seen.first();
    QVERIFY2(start.text.contains(QStringLiteral("程序启动，参数初始化中...")), qPrintable(start.text));
    // The icon had its place in the notification area before the balloon showed, and the
    // balloon points at it (it showed at the screen's top-left corner).
    QVERIFY2(start.icon.isValid() && start.icon.topLeft() != QPoint(0, 0),
             qPrintable(QStringLiteral("icon at %1,%2").arg(start.icon.x()).arg(start.icon.y())));
    const QPoint iconCentre = start.icon.center();
    const QRect near = start.balloon.adjusted(-40, -40, 40, 40);
    QVERIFY2(near.contains(iconCentre), qPrintable(QStringLiteral("balloon at %1,%2 %3x%4, icon at %5,%6")
                                                       .arg(start.balloon.x()).arg(start.balloon.y())
                                                       .arg(start.balloon.width()).arg(start.balloon.height())
                                                       .arg(iconCentre.x()).arg(iconCentre.y())));
  }

  void outerWidthAndCentreFromTheFirstFrame() {
    TempAppDir dir;
    auto form = MakeWindow(dir);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The window manager's frame, once it is there, is taken off the client width and the
    // window centred again, without the window being moved by anyone.
    QTRY_VERIFY_WITH_TIMEOUT(form->frameGeometry().width() > form->width(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(form->frameGeometry().width(), 451, 2000);
    const QRect desktop = form->screen()->availableGeometry();
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(form->frameGeometry().center().x() - desktop.center().x()) <= 1, 2000);
    QVERIFY(qAbs(form->frameGeometry().center().y() - desktop.center().y()) <= 1);
  }
};

TESSARO_GUI_TEST_MAIN(DesktopTest)
#include "desktop_test.moc"
