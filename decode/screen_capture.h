#pragma once
// Capturing the whole desktop as one picture, without widgets: on X11 (and wherever Qt can read
// the screens) through QScreen::grabWindow; on Wayland through the desktop portal's Screenshot
// interface over D-Bus. The picture stays in memory; a file the portal hands over is read and
// deleted at once.
#include <QDBusConnection>
#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>

#include "base/error.h"

namespace tessaro {

enum class CaptureWay {
  Auto,    // the portal on Wayland, Qt's screens elsewhere
  Qt,      // QScreen::grabWindow of every screen
  Portal,  // org.freedesktop.portal.Screenshot
};

struct ScreenCapture {
  QImage image;    // the desktop in device pixels (devicePixelRatio set to `scale`)
  QRect desktop;   // the desktop's area in logical pixels (the union of the screens)
  qreal scale = 1; // device pixels per logical pixel of `image`
};

struct CaptureOptions {
  CaptureWay way = CaptureWay::Auto;
  // The bus the portal is reached on (the session bus unless a test gives its own).
  QDBusConnection bus = QDBusConnection::sessionBus();
  // How long the portal may take to answer (it may ask the user first).
  std::chrono::milliseconds portalTimeout{60'000};
};

// The way Auto stands for on this platform.
CaptureWay ResolveCaptureWay(CaptureWay way);

// Every screen of the desktop in one picture, each at its device pixel ratio (a desktop of
// mixed ratios is laid out at the largest). Errors: Unsupported where neither way is available
// (no screens Qt can read, no portal), NotConfigured when the portal refused or the user
// cancelled, BadReply for an answer without a readable picture. Needs a QGuiApplication.
Result<ScreenCapture> CaptureScreens(const CaptureOptions& options = {});

// The portal's part alone: asks for a screenshot, reads the file it names into memory and
// deletes it. The portal's files only (a local file named by a file: URI).
Result<QImage> CaptureThroughPortal(QDBusConnection bus, std::chrono::milliseconds timeout);

}  // namespace tessaro
