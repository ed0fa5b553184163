#pragma once
// The saved picture: what the 216 x 216 QR box shows, composed without reading the screen.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <vector>

namespace tessaro {

// A picture laid over the box: pictures with alpha are blended over what lies beneath,
// opaque pictures cover their whole rectangle. topLeft is inside the 216 x 216 box.
struct Overlay {
  QImage picture;
  QPoint topLeft;
};

inline constexpr int kBoxSide = 216;

// Built-in places inside the box: the banner (or a custom picture) keeps its top-left corner
// at (46, 89), so the 124 x 29 banner is centred horizontally; the 38 x 38 icons are centred.
inline constexpr QPoint kBannerPlace{46, 89};
inline constexpr QPoint kIconPlace{89, 89};

// A built-in picture at its place: "BGPNG" at kBannerPlace, "WXPNG", "QQPNG" and "ZFBPNG" at
// kIconPlace. A null picture for any other name.
Overlay BuiltInOverlay(const QString& resourceName);

// Offset at which the box draws a picture of the given side: centred, (216 - side) / 2
// truncated toward zero (negative for a picture larger than the box).
int BoxOffset(int side);

// The box's visible content, 216 x 216 Format_RGB888: background where no bitmap pixel is,
// the bitmap centred as the box shows it (a null bitmap shows only the background), then the
// overlays from bottom to top, clipped to the box. Null overlay pictures are skipped.
QImage ComposeBox(const QImage& qrBitmap, const std::vector<Overlay>& bottomToTop, QColor background);

}  // namespace tessaro
