// The QR bitmap: version choice, pixel-exact module painting, and a real reader reading it back.
#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <span>
#include <vector>

#include "picture/qr_render.h"
#include "support/readers.h"

namespace tessaro {
namespace {

// A URL-like text of exactly n bytes (byte mode: lower-case letters and punctuation).
QByteArray TextOfLength(int n) {
  QByteArray text = "https://tessaro.app/s?q=";
  const char alphabet[] = "abcdefghijklmnopqrstuvwxyz-_.~/";
  for (int i = 0; text.size() < n; ++i) text += alphabet[(i * 7) % (sizeof alphabet - 1)];
  return text.left(n);
}

// The largest byte-mode texts at level L for versions 7..15.
const struct { int version; int capacity; } kCapacities[] = {
    {7, 154}, {8, 192}, {9, 230}, {10, 271}, {11, 321}, {12, 367}, {13, 425}, {14, 458}, {15, 520}};

TEST(GenerateCode, FirstVersionFromSevenThatHoldsTheText) {
  const struct { QByteArray text; int version; int side; } cases[] = {
      {QByteArray(154, 'a'), 7, 338}, {QByteArray(155, 'a'), 8, 324}, {QByteArray(520, 'a'), 15, 288},
      {"A", 7, 338}, {"0123456789", 7, 338}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    const GeneratedCode code = GenerateCode(c.text);
    EXPECT_EQ(code.version, c.version);
    EXPECT_EQ(code.symbolSize, 17 + 4 * c.version);
    EXPECT_EQ(code.bitmap.size(), QSize(c.side, c.side));
    EXPECT_EQ(code.bitmap.format(), QImage::Format_RGB32);
  }
  for (const auto& c : kCapacities) {
    EXPECT_EQ(GenerateCode(TextOfLength(c.capacity)).version, c.version) << c.capacity;
    if (c.version < 15) {
      EXPECT_EQ(GenerateCode(TextOfLength(c.capacity + 1)).version, c.version + 1) << c.capacity;
    }
  }
}

TEST(GenerateCode, NothingFitsGivesNoBitmap) {
  for (const QByteArray& text : {QByteArray(), QByteArray(521, 'a'), QByteArray(7090, '1')}) {
    SCOPED_TRACE(text.size());
    const GeneratedCode code = GenerateCode(text);
    EXPECT_EQ(code.version, 0);
    EXPECT_EQ(code.symbolSize, 0);
    EXPECT_TRUE(code.bitmap.isNull());
  }
}

// Pixel (x, y) belongs to module k when ScaledEdge(k + 15, f) <= x < ScaledEdge(k + 16, f);
// found here by a plain scan, independent of the renderer's edge table.
int ModuleOf(int pixel, int size, double f) {
  for (int k = 0; k < size; ++k)
    if (ScaledEdge(k + kQuietModules, f) <= pixel && pixel < ScaledEdge(k + kQuietModules + 1, f)) return k;
  return -1;
}

TEST(RenderSymbol, EveryPixelFollowsItsModuleForVersionsSevenToFifteen) {
  auto coder = std::make_unique<TQRCoder>();
  for (const auto& c : kCapacities) {
    SCOPED_TRACE(c.version);
    const QByteArray text = TextOfLength(c.capacity - 3);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.constData()), text.size());
    const int size = coder->MakeMatrix(bytes, c.version, 0);
    ASSERT_EQ(size, 17 + 4 * c.version);
    const double f = VersionScale(c.version);
    const QImage bitmap = RenderSymbol(*coder, size, f);
    ASSERT_EQ(bitmap.width(), BitmapSide(size, f));
    ASSERT_EQ(bitmap.height(), bitmap.width());
    ASSERT_EQ(bitmap.format(), QImage::Format_RGB32);
    std::vector<int> module(bitmap.width());
    for (int p = 0; p < bitmap.width(); ++p) module[p] = ModuleOf(p, size, f);
    int dark = 0;
    for (int y = 0; y < bitmap.height(); ++y)
      for (int x = 0; x < bitmap.width(); ++x) {
        const bool on = module[x] >= 0 && module[y] >= 0 &&
                        coder->SymbolPoint(static_cast<uint16_t>(module[x]), static_cast<uint16_t>(module[y]));
        const QRgb want = on ? 0xFF000000u : 0xFFFFFFFFu;
        ASSERT_EQ(bitmap.pixel(x, y), want) << x << "," << y;
        dark += on;
      }
    EXPECT_GT(dark, 0);
  }
}

TEST(RenderSymbol, VersionElevenColumnsFourAndFive) {
  // The top-left finder pattern: module row 0 is dark in columns 0..6, row 1 light in 1..5.
  // Column 4 (pixels 64..67) and column 5 (68..70) of row 1 are light, column 6 (71..) dark.
  auto coder = std::make_unique<TQRCoder>();
  const QByteArray text = TextOfLength(300);
  ASSERT_EQ(coder->MakeMatrix(std::span(reinterpret_cast<const uint8_t*>(text.constData()), text.size()), 11, 0), 61);
  const QImage bitmap = RenderSymbol(*coder, 61, VersionScale(11));
  const int row1 = ScaledEdge(16, 3.35);  // first pixel row of module row 1
  for (int x = 64; x <= 70; ++x) EXPECT_EQ(bitmap.pixel(x, row1), 0xFFFFFFFFu) << x;
  EXPECT_EQ(bitmap.pixel(63, row1), 0xFFFFFFFFu);  // column 3 is light too
  EXPECT_EQ(bitmap.pixel(71, row1), 0xFF000000u);  // column 6
  // Row 0 is dark across: columns 4 and 5 fill 64..70 without a gap.
  for (int x = 64; x <= 70; ++x) EXPECT_EQ(bitmap.pixel(x, ScaledEdge(15, 3.35)), 0xFF000000u) << x;
  EXPECT_EQ(bitmap.pixel(ScaledEdge(15, 3.35) - 1, ScaledEdge(15, 3.35)), 0xFFFFFFFFu);  // border
}

TEST(RenderSymbol, RefusesImpossibleSizes) {
  TQRCoder coder;
  EXPECT_TRUE(RenderSymbol(coder, 0, 4.5).isNull());
  EXPECT_TRUE(RenderSymbol(coder, 178, 4.5).isNull());
  EXPECT_TRUE(RenderSymbol(coder, 45, 0.0).isNull());
  EXPECT_TRUE(RenderSymbol(coder, 45, -1.0).isNull());
}

TEST(RenderSymbol, ReaderReadsTheBitmapOfEveryVersion) {
  for (const auto& c : kCapacities) {
    SCOPED_TRACE(c.version);
    const QByteArray text = TextOfLength(c.capacity);
    const GeneratedCode code = GenerateCode(text);
    ASSERT_EQ(code.version, c.version);
    const auto read = test::ReadWithZXing(code.bitmap);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->bytes, text);
    EXPECT_EQ(read->ecLevel, "L");
  }
  // Non-ASCII text: UTF-8 bytes as they are.
  const QByteArray utf8 = QString::fromUtf8("二维码 https://tessaro.app/测试 😀").toUtf8();
  const auto read = test::ReadWithZXing(GenerateCode(utf8).bitmap);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->bytes, utf8);
}

}  // namespace
}  // namespace tessaro
