// Every version and level against independent implementations of the standard:
// - zxing-cpp reads a rendered picture of the symbol and must give back the input bytes;
// - qrcodegen, given the same segments and the mask this encoder chose, must draw the very
//   same modules (so no error that a reader would silently correct can hide).
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>
#include <qrcodegen.hpp>

#include <memory>
#include <string>
#include <vector>

#include "qrcoder_access.h"
#include "test_util.h"

namespace {

using A = TQRCoderTestAccess;

// The longest prefix of `data` that fits the version and level (found by bisection).
size_t LongestFit(TQRCoder& q, const std::vector<uint8_t>& data, int version, int level) {
  size_t lo = 1, hi = data.size();
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (q.MakeMatrix(std::span(data.data(), mid), version, level) != 0) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// Grey picture of the symbol: `scale` pixels per module, a quiet zone of 4 modules.
std::vector<uint8_t> Render(const TQRCoder& q, int n, int scale, int& side) {
  side = (n + 8) * scale;
  std::vector<uint8_t> img(static_cast<size_t>(side) * side, 255);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (q.SymbolPoint(static_cast<uint16_t>(x), static_cast<uint16_t>(y)))
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx)
            img[static_cast<size_t>((y + 4) * scale + dy) * side + (x + 4) * scale + dx] = 0;
  return img;
}

qrcodegen::QrCode OracleSymbol(const TQRCoder& q, const std::vector<uint8_t>& input, int version,
                               int level) {
  std::vector<qrcodegen::QrSegment> segs;
  size_t p = 0;
  for (const auto& [mode, length] : A::Segments(q)) {
    const std::string text(input.begin() + p, input.begin() + p + length);
    if (mode == 0) segs.push_back(qrcodegen::QrSegment::makeNumeric(text.c_str()));
    else if (mode == 1) segs.push_back(qrcodegen::QrSegment::makeAlphanumeric(text.c_str()));
    else segs.push_back(qrcodegen::QrSegment::makeBytes(
             std::vector<uint8_t>(input.begin() + p, input.begin() + p + length)));
    p += length;
  }
  static constexpr qrcodegen::QrCode::Ecc kEcc[4] = {
      qrcodegen::QrCode::Ecc::LOW, qrcodegen::QrCode::Ecc::MEDIUM, qrcodegen::QrCode::Ecc::QUARTILE,
      qrcodegen::QrCode::Ecc::HIGH};
  return qrcodegen::QrCode::encodeSegments(segs, kEcc[level], version, version, q.Masktype(), false);
}

class RoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(RoundTrip, EveryLevelOfTheVersion) {
  const int version = GetParam();
  auto q = std::make_unique<TQRCoder>();
  static const char* kLevelNames[4] = {"L", "M", "Q", "H"};
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE(std::string("level ") + kLevelNames[level]);
    const auto pool = enc_test::MixedBytes(7089, static_cast<uint32_t>(version * 4 + level));
    const size_t length = LongestFit(*q, pool, version, level);
    const std::vector<uint8_t> input(pool.begin(), pool.begin() + length);
    const int n = q->MakeMatrix(input, version, level);
    ASSERT_EQ(n, 17 + 4 * version);
    // Nearly full, so that every block carries data.
    EXPECT_GE(length * 10, static_cast<size_t>(A::Record(*q, version).levels[level].capacity[2]) * 9);

    int side = 0;
    const auto img = Render(*q, n, version <= 10 ? 3 : 2, side);
    const auto result = ZXing::ReadBarcode(
        ZXing::ImageView(img.data(), side, side, ZXing::ImageFormat::Lum),
        ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setIsPure(true));
    ASSERT_TRUE(result.isValid()) << "not read, " << length << " bytes";
    const auto& bytes = result.bytes();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), input);
    EXPECT_EQ(result.ecLevel(), kLevelNames[level]);

    const auto oracle = OracleSymbol(*q, input, version, level);
    ASSERT_EQ(oracle.getSize(), n);
    int differing = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        differing += oracle.getModule(x, y) != q->SymbolPoint(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    EXPECT_EQ(differing, 0) << "modules differ from the other encoder's symbol (mask " << q->Masktype() << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, RoundTrip, ::testing::Range(1, 41),
                         [](const auto& info) { return "V" + std::to_string(info.param); });

// The generate command's everyday input: a URL, versions 7 to 15 at level L, first fit wins.
TEST(RoundTripEveryday, UrlAtTheFirstVersionThatFits) {
  auto q = std::make_unique<TQRCoder>();
  const std::string url = "https://www.example.com/articles/2024/qr-codes?utm_source=tessaro&id=42";
  const std::vector<uint8_t> input(url.begin(), url.end());
  int n = 0;
  for (int version = 7; version <= 15 && n == 0; ++version) n = q->MakeMatrix(input, version, 0);
  ASSERT_EQ(n, 45);
  int side = 0;
  const auto img = Render(*q, n, 4, side);
  const auto result = ZXing::ReadBarcode(ZXing::ImageView(img.data(), side, side, ZXing::ImageFormat::Lum),
                                         ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
  ASSERT_TRUE(result.isValid());
  EXPECT_EQ(result.text(), url);
}

}  // namespace
