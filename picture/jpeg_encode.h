#pragma once
// Baseline JPEG of an RGB raster with libjpeg-turbo. No Qt.
#include <string>

#include "picture/raster.h"

namespace tessaro {

// Baseline JFIF, 24-bit YCbCr, libjpeg's defaults with the quantisation tables scaled for
// quality (limited to baseline values). False with a reason in error when libjpeg fails or the
// raster is empty or larger than JPEG allows.
bool EncodeJpegRaster(const RgbRaster& raster, int quality, std::string& out, std::string& error);

}  // namespace tessaro
