#pragma once
// The QR bitmap of the generate command: the symbol's dark modules as black rectangles on
// white, with a 15-module white border, at a fixed number of pixels per module per version.
#include <QByteArray>
#include <QImage>

#include "QRCoder.h"
#include "pixel_scale.h"

namespace tessaro {

// The bitmap of the symbol that coder holds (symbolSize modules a side, f pixels per module):
// BitmapSide(symbolSize, f) square, white, each dark module (column j, row i) filled black over
// [ScaledEdge(j + 15, f), ScaledEdge(j + 16, f)) x [ScaledEdge(i + 15, f), ScaledEdge(i + 16, f)).
// Format_RGB32. A null image for a symbolSize outside 1..177 or an f that is not positive.
QImage RenderSymbol(const TQRCoder& coder, int symbolSize, double f);

// First version of 7..15 at level L that holds the bytes.
struct GeneratedCode {
  int version = 0;     // 0 when nothing fits
  int symbolSize = 0;  // modules per side
  QImage bitmap;       // null when nothing fits
};

inline constexpr int kFirstVersion = 7;
inline constexpr int kLastVersion = 15;

// Encodes utf8 (already trimmed) with the first of versions 7..15 at level L that holds it
// and paints the bitmap. Empty or too long input gives version 0 and a null bitmap.
GeneratedCode GenerateCode(const QByteArray& utf8);

}  // namespace tessaro
