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

// The sentence tessaro-qr prints when a picture does not read back (the window says it in its own words).
inline constexpr const char* kUnreadableAdvice =
    "the picture does not read back as the text (a logo covers too much of the code); choose a higher "
    "level (--level M, Q or H) or a smaller logo";

}  // namespace tessaro
