#pragma once
// The QR bitmap of the generate command: the symbol's dark modules as black rectangles on
// white, with a 15-module white border, at a fixed number of pixels per module per version.
#include <QByteArray>
#include <QImage>

#include "encoder/QRCoder.h"
#include "picture/code_picture.h"
#include "picture/pixel_scale.h"

namespace tessaro {

// The bitmap of the symbol that coder holds (symbolSize modules a side, f pixels per module):
// BitmapSide(symbolSize, f) square, white, each dark module (column j, row i) filled black over
// [ScaledEdge(j + 15, f), ScaledEdge(j + 16, f)) x [ScaledEdge(i + 15, f), ScaledEdge(i + 16, f)).
// Format_RGB32. A null image for a symbolSize outside 1..177 or an f that is not positive.
QImage RenderSymbol(const TQRCoder& coder, int symbolSize, double f);

// The generate rule, shared by the window and tessaro-qr: the first version of a range that
// holds the bytes at a level, and its bitmap.
struct GeneratedCode {
  int version = 0;     // 0 when nothing fits
  int symbolSize = 0;  // modules per side
  QImage bitmap;       // null when nothing fits
  CodeParts parts;     // what the writers take (picture/code_picture.h); no overlays
};

// The window's range and level: versions 7 to 15 at level L.
inline constexpr int kFirstVersion = 7;
inline constexpr int kLastVersion = 15;
inline constexpr int kLevelL = 0;  // levels 0..3 are L, M, Q, H

// Encodes utf8 (already trimmed) with the first version of firstVersion..lastVersion that
// holds it at the level (MakeCodeParts), and paints the bitmap at that version's scale in the
// box (BoxScale: VersionScale up to 15, 2 pixels per module for 16 to 20). Empty or too long
// input gives version 0 and a null bitmap. The window's range per level: WindowVersionRange.
GeneratedCode GenerateCode(const QByteArray& utf8, int level = kLevelL, int firstVersion = kFirstVersion,
                           int lastVersion = kLastVersion);

}  // namespace tessaro
