// A stand-in for the desktop portal's Screenshot interface, for tests on a private session bus
// (dbus-run-session). It owns org.freedesktop.portal.Desktop and answers every Screenshot call
// the way the portal does: the request's object path at once, then a Response signal on it.
//   tessaro_test_portal PICTURE MODE
// MODE: ok (a fresh copy of PICTURE in a folder of its own, as a file: URI), cancel (response 1),
// web (an http: URI), silent (no Response). Each handed-over file's path is printed on a line of
// its own on standard output as "handed PATH".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>

class ScreenshotPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

 public:
  ScreenshotPortal(QString picture, QString mode) : picture_(std::move(picture)), mode_(std::move(mode)) {}

 public slots:
  QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message) {
    QString sender = message.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                               .arg(sender, options.value(QStringLiteral("handle_token")).toString());
    QTimer::singleShot(50, this, [this, handle] { Answer(handle); });
    return QDBusObjectPath(handle);
  }

 private:
  void Answer(const QString& handle) {
    if (mode_ == QLatin1String("silent")) return;
    uint response = 0;
    QVariantMap results;
    if (mode_ == QLatin1String("cancel")) {
      response = 1;
    } else if (mode_ == QLatin1String("web")) {
      results.insert(QStringLiteral("uri"), QStringLiteral("http://127.0.0.1:9/shot.png"));
    } else {
      const QString copy = folder_.filePath(QStringLiteral("Screenshot-%1.png").arg(++count_));
      QFile::copy(picture_, copy);
      std::printf("handed %s\n", qPrintable(copy));
      std::fflush(stdout);
      results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(copy).toString());
    }
    QDBusMessage signal = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                     QStringLiteral("Response"));
    signal << response << results;
    QDBusConnection::sessionBus().send(signal);
  }

  QString picture_;
  QString mode_;
  QTemporaryDir folder_;
  int count_ = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) return 2;
  QDBusConnection bus = QDBusConnection::sessionBus();
  ScreenshotPortal portal(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots))
    return 1;
  if (!bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) return 1;
  return app.exec();
}

#include "portal_stand_in.moc"
