/*
 * Checks that a picture reads back as a QR code carrying exactly the expected bytes; RGB rasters
 * and grey buffers with a row stride both go through one ZXing read in Matches.
 */
#include "decode/read_back.h"

#include <ZXing/ReadBarcode.h>

namespace tessaro {
namespace {

bool Matches(const ZXing::ImageView& view, std::string_view expected) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  // A harder search without rotation and without assuming a pure symbol, so a code inside a
  // larger, upright picture is still found.
  hints.setTryHarder(true);
  hints.setTryRotate(false);
  hints.setIsPure(false);
  const ZXing::Result result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) return false;
  const ZXing::ByteArray& bytes = result.bytes();
  return bytes.size() == expected.size() &&
         std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(expected.data()));
}

}  // namespace

bool ReadsBack(const RgbRaster& picture, std::string_view expected) {
  if (picture.empty()) return false;
  return Matches(ZXing::ImageView(picture.pixels.data(), picture.width, picture.height, ZXing::ImageFormat::RGB), expected);
}

bool ReadsBackGray(const uint8_t* pixels, int width, int height, int rowStride, std::string_view expected) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  return Matches(ZXing::ImageView(pixels, width, height, ZXing::ImageFormat::Lum, rowStride), expected);
}

}  // namespace tessaro
