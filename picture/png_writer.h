#pragma once
// PNG files written by us (zlib for the compression and the CRC): lossless, one IDAT, no
// interlace, no ancillary chunks, so the bytes depend only on the pixels. No Qt.
#include <string>

#include "picture/raster.h"

namespace tessaro {

// An RGB raster: a 1-bit palette when it holds two colours, an 8-bit palette up to 256 colours,
// 8-bit RGB above that. Rows equal to the row above use the Up filter, others None. Empty out
// for an empty raster.
void EncodePng(const RgbRaster& raster, std::string& out);

// A straight-alpha picture as 8-bit RGBA (filter None); for logos embedded in SVG.
void EncodePngRgba(const RgbaPicture& picture, std::string& out);

}  // namespace tessaro
