#pragma once
// The read-back check, one rule for the window and tessaro-qr: a picture we made is read by
// zxing-cpp (QR only, pure picture off, as a camera sees it) and must give back exactly the
// bytes it was made from. No Qt.
#include <string_view>

#include "picture/raster.h"

namespace tessaro {

// True when a QR code in picture reads back to expected byte for byte (the payload's raw
// bytes, no character-set conversion).
bool ReadsBack(const RgbRaster& picture, std::string_view expected);

// The same for an 8-bit grey picture (rowStride bytes per row).
bool ReadsBackGray(const uint8_t* pixels, int width, int height, int rowStride, std::string_view expected);

}  // namespace tessaro
