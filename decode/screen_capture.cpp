/*
 * Captures the whole desktop as one QImage, either from Qt's per-screen grabs or from the desktop
 * portal's Screenshot call over D-Bus. CaptureScreens turns Auto into a concrete way using the
 * platform name. The Qt way paints each screen's grab into one canvas at the largest device pixel
 * ratio. The portal way waits in a local event loop for the request's Response signal, reads the
 * named file into memory, deletes it and decodes it. For a portal picture, the desktop rectangle
 * and scale are rebuilt from the screens and the picture's width, and failures come back as Result
 * errors.
 */
#include "decode/screen_capture.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <cmath>

#include "decode/picture_loader.h"
#include "picture/input_file.h"

namespace tessaro {
namespace {

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kScreenshotInterface[] = "org.freedesktop.portal.Screenshot";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
constexpr qint64 kMaxPortalFile = 256LL * 1024 * 1024;

// The canvas covers the bounding rectangle of all screen geometries at the largest ratio: a
// 1920x1080 screen at ratio 1 beside a 2560x1440 screen at ratio 2 gives a 4480x1440 logical
// desktop and an 8960x2880 canvas.
Result<ScreenCapture> CaptureWithQt() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) return Result<ScreenCapture>::Fail(ErrorKind::Unsupported, QStringLiteral("no screen to capture"));
  ScreenCapture out;
  for (QScreen* s : screens) {
    out.desktop |= s->geometry();
    out.scale = std::max(out.scale, s->devicePixelRatio());
  }
  const QSize size(int(std::ceil(out.desktop.width() * out.scale)), int(std::ceil(out.desktop.height() * out.scale)));
  out.image = QImage(size, QImage::Format_RGB32);
  // The black fill leaves any part of the bounding rectangle that no screen covers dark.
  out.image.fill(Qt::black);
  QPainter painter(&out.image);
  for (QScreen* s : screens) {
    // grabWindow(0) takes the whole screen at its own ratio.
    const QPixmap shot = s->grabWindow(0);
    // One unreadable screen fails the whole capture, with that screen's name as the detail.
    if (shot.isNull())
      return Result<ScreenCapture>::Fail(ErrorKind::Unsupported, QStringLiteral("the screen cannot be read"), s->name());
    // Geometry is made relative to the desktop's top-left, since a screen may sit at negative
    // coordinates, and is then scaled to device pixels; the grab is stretched to that target
    // whatever its own ratio.
    const QRect at = s->geometry().translated(-out.desktop.topLeft());
    const QRectF target(at.x() * out.scale, at.y() * out.scale, at.width() * out.scale, at.height() * out.scale);
    painter.drawImage(target, shot.toImage(), QRectF(QPointF(0, 0), QSizeF(shot.size())));
  }
  painter.end();
  out.image.setDevicePixelRatio(out.scale);
  return out;
}

// Waits for the Response signal of one portal request.
class PortalRequest : public QObject {
  Q_OBJECT
 public:
  bool answered = false;
  // Starts non-zero, so it reads as not granted until Response sets it.
  uint response = 2;
  QVariantMap results;
  QEventLoop loop;

 public slots:
  // Connected by signature over D-Bus; stores the code and results, then ends the wait in
  // CaptureThroughPortal's loop.
  void Response(uint code, const QVariantMap& res) {
    answered = true;
    response = code;
    results = res;
    loop.quit();
  }
};

}  // namespace

CaptureWay ResolveCaptureWay(CaptureWay way) {
  if (way != CaptureWay::Auto) return way;
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? CaptureWay::Portal : CaptureWay::Qt;
}

Result<QImage> CaptureThroughPortal(QDBusConnection bus, std::chrono::milliseconds timeout) {
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(QLatin1String(kPortalService)))
    return Result<QImage>::Fail(ErrorKind::Unsupported, QStringLiteral("no desktop portal on the session bus"));
  // The request's object path is known from our name and a token before the call, so the
  // answer cannot come before we listen for it.
  const QString token = QStringLiteral("tessaro%1").arg(QRandomGenerator::global()->generate());
  // The request path uses the unique bus name without its leading colon and with dots turned into
  // underscores, so :1.42 becomes 1_42.
  QString sender = bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  PortalRequest request;
  const auto listen = [&](const QString& path) {
    return bus.connect(QLatin1String(kPortalService), path, QLatin1String(kRequestInterface), QStringLiteral("Response"),
                       &request, SLOT(Response(uint, QVariantMap)));
  };
  listen(handle);

  QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                     QLatin1String(kScreenshotInterface), QStringLiteral("Screenshot"));
  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("interactive"), false);
  options.insert(QStringLiteral("modal"), true);
  // The arguments are an empty parent window identifier and the options; interactive false asks
  // for no selection dialog.
  call << QString() << options;
  // The method call blocks for at most 10 seconds and only returns the request path; the picture
  // comes later through Response.
  const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, 10'000);
  if (!reply.isValid())
    return Result<QImage>::Fail(ErrorKind::Unsupported, QStringLiteral("the portal cannot take screenshots (%1)").arg(reply.error().message()));
  if (reply.value().path() != handle) {  // an older portal names its own path
    bus.disconnect(QLatin1String(kPortalService), handle, QLatin1String(kRequestInterface), QStringLiteral("Response"),
                   &request, SLOT(Response(uint, QVariantMap)));
    handle = reply.value().path();
    listen(handle);
  }
  // The wait is skipped when answered is already set; otherwise the loop runs until Response quits
  // it, or the single-shot timer does after timeout.
  if (!request.answered) {
    QTimer::singleShot(timeout, &request.loop, &QEventLoop::quit);
    request.loop.exec();
  }
  // Disconnecting on every path keeps a late answer away from the request object, which is
  // destroyed on return.
  bus.disconnect(QLatin1String(kPortalService), handle, QLatin1String(kRequestInterface), QStringLiteral("Response"),
                 &request, SLOT(Response(uint, QVariantMap)));
  if (!request.answered) return Result<QImage>::Fail(ErrorKind::NotConfigured, QStringLiteral("the portal did not answer in time"));
  // Only response code 0 counts as success.
  if (request.response != 0)
    return Result<QImage>::Fail(ErrorKind::NotConfigured, QStringLiteral("the screenshot was refused or cancelled"));
  const QUrl uri(request.results.value(QStringLiteral("uri")).toString());
  if (!uri.isLocalFile())
    return Result<QImage>::Fail(ErrorKind::BadReply, QStringLiteral("the portal named no local file"), uri.toString());
  // Read into memory, then the file goes at once, whatever it held.
  const QString path = uri.toLocalFile();
  const Result<QByteArray> bytes = ReadInputFile(path, kMaxPortalFile);
  QFile::remove(path);
  if (!bytes.ok()) return bytes.error();
  PictureFormat format;
  // The picture type is detected from the bytes, not from the file name.
  if (!PictureFormatFromFetchedType(DetectFetchedType(*bytes), format))
    return Result<QImage>::Fail(ErrorKind::Unsupported, QStringLiteral("the portal's file is not a picture"), path);
  return LoadPictureData(*bytes, format, path);
}

Result<ScreenCapture> CaptureScreens(const CaptureOptions& options) {
  if (ResolveCaptureWay(options.way) == CaptureWay::Qt) return CaptureWithQt();
  const Result<QImage> shot = CaptureThroughPortal(options.bus, options.portalTimeout);
  if (!shot.ok()) return shot.error();
  // The portal's picture is the whole desktop in device pixels; its ratio is the screens' own.
  ScreenCapture out;
  for (QScreen* s : QGuiApplication::screens()) {
    out.desktop |= s->geometry();
    out.scale = std::max(out.scale, s->devicePixelRatio());
  }
  out.image = *shot;
  // When no screens are known, or the picture is narrower than the logical desktop, the picture
  // becomes its own desktop at scale 1. Otherwise the scale is the width ratio: a 3840-wide
  // picture of a 1920-wide desktop gives 2.
  if (out.desktop.isEmpty() || out.image.width() < out.desktop.width()) {
    out.scale = 1;
    out.desktop = QRect(QPoint(0, 0), out.image.size());
  } else {
    out.scale = qreal(out.image.width()) / out.desktop.width();
  }
  out.image.setDevicePixelRatio(out.scale);
  return out;
}

}  // namespace tessaro

#include "screen_capture.moc"
