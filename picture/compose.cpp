/*
 * Composes the window's 216 x 216 box into an image. It fills the background, draws the QR bitmap
 * centred, then draws the overlays in order with source-over, so their alpha blends over what is
 * beneath.
 */
#include "picture/compose.h"

#include <QPainter>

#include "resources/embedded_resources.h"

namespace tessaro {

Overlay BuiltInOverlay(const QString& resourceName) {
  const QPoint place = resourceName == QLatin1String("BGPNG") ? kBannerPlace : kIconPlace;
  return {EmbeddedPicture(resourceName), place};
}

// A side of 100 gives 58, and a side of 217 gives -1 / 2 = 0.
int BoxOffset(int side) { return (kBoxSide - side) / 2; }  // C++ division truncates toward zero

QImage ComposeBox(const QImage& qrBitmap, const std::vector<Overlay>& bottomToTop, QColor background) {
  QImage box(kBoxSide, kBoxSide, QImage::Format_RGB32);
  // An invalid colour falls back to white.
  box.fill(background.isValid() ? background.rgb() : QColor(Qt::white).rgb());
  {
    QPainter painter(&box);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!qrBitmap.isNull()) {
      painter.drawImage(QPoint(BoxOffset(qrBitmap.width()), BoxOffset(qrBitmap.height())), qrBitmap);
    }
    for (const Overlay& overlay : bottomToTop) {
      if (overlay.picture.isNull()) continue;
      painter.drawImage(overlay.topLeft, overlay.picture);
    }
  }
  return box.convertToFormat(QImage::Format_RGB888);
}

}  // namespace tessaro
