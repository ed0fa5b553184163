#pragma once
// PNG files written by us (zlib for the compression and the CRC): lossless, one IDAT, no
// interlace, no ancillary chunks, so the bytes depend only on the pixels. No Qt.
#include <cstdint>
#include <functional>
#include <string>

#include "picture/raster.h"

namespace tessaro {

// An RGB raster: a 1-bit palette when it holds two colours, an 8-bit palette up to 256 colours,
// 8-bit RGB above that. Rows equal to the row above use the Up filter, others None. Empty out
// for an empty raster.
void EncodePng(const RgbRaster& raster, std::string& out);

// The same from rows handed out one at a time (a picture too large to hold whole need not be):
// row(y) gives width * 3 bytes of row y, valid until the next call; sameAsAbove(y) tells (for
// y > 0) that row y equals row y - 1 byte for byte, and must say so exactly when it does, so the
// bytes equal EncodePng's for the same pixels. Rows are asked for in order, twice over.
void EncodePngRows(int width, int height, const std::function<const uint8_t*(int)>& row,
                   const std::function<bool(int)>& sameAsAbove, std::string& out);

// A straight-alpha picture as 8-bit RGBA (filter None); for logos embedded in SVG.
void EncodePngRgba(const RgbaPicture& picture, std::string& out);

}  // namespace tessaro
