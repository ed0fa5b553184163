// The luminance raster: the weights, compositing over black, every pixel format the loader
// hands over, and tight row packing.
#include <gtest/gtest.h>

#include <QImage>

#include "decode/decode_step.h"

namespace {

using tessaro::Luminance;

// Tests Luminance, which turns a QImage of any pixel format into one byte per pixel. The bytes run
// row after row with no padding, and width and height come back through reference arguments. Alpha
// is composited over black before the weighted sum is taken. A parameterised test runs ten colours
// through several formats. Further tests cover grey levels, row packing, a null image, and the
// line-break handling of TextForTextBox.
struct ColourCase {
  const char* name;
  QRgb argb;  // non-premultiplied
  // The formula value; exact, except one step of slack for premultiplied pictures with partial
  // alpha.
  int expected;
};

// Y = (3482·R + 11721·G + 1181·B) >> 14, alpha composited over black first.
const ColourCase kColours[] = {
    {"white", 0xffffffff, 255},
    {"black", 0xff000000, 0},
    {"pure red", 0xffff0000, 54},
    {"pure green", 0xff00ff00, 182},
    {"pure blue", 0xff0000ff, 18},
    {"grey 128", 0xff808080, 128},
    {"mixed", 0xff102030, (3482 * 0x10 + 11721 * 0x20 + 1181 * 0x30) >> 14},
    {"transparent white", 0x00ffffff, 0},
    {"half-transparent white", 0x80ffffff, 128},
    {"quarter-opaque green", 0x4000ff00, (11721 * 64) >> 14},
};

class LuminanceColour : public ::testing::TestWithParam<ColourCase> {};

// The weights add up to 16384, so white gives 255 and grey 128 gives 128. Pure red gives 3482·255
// >> 14 = 54. Quarter-opaque green, composited to 64, gives 11721·64 >> 14 = 45.
TEST_P(LuminanceColour, SamePixelInEveryFormatGivesTheFormulaValue) {
  const ColourCase& c = GetParam();
  QImage argb(1, 1, QImage::Format_ARGB32);
  argb.setPixel(0, 0, c.argb);

  // The alpha-carrying formats hold every case; the premultiplied copy stores colours already
  // scaled by alpha.
  std::vector<QImage> pictures = {argb, argb.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                  argb.convertToFormat(QImage::Format_RGBA8888)};
  QImage indexed(1, 1, QImage::Format_Indexed8);
  // Entry 0 is a green decoy worth 182, so reading the wrong index would show; the pixel uses
  // entry 1, the tested colour.
  indexed.setColorTable({0xff00ff00, c.argb});
  indexed.setPixel(0, 0, 1);
  pictures.push_back(indexed);
  // These formats carry no alpha, so a transparent case cannot be expressed in them; only opaque
  // colours are added.
  if (qAlpha(c.argb) == 255) {
    pictures.push_back(argb.convertToFormat(QImage::Format_RGB32));
    pictures.push_back(argb.convertToFormat(QImage::Format_RGB888));
    // Formats without a path of their own go through 32-bit ARGB.
    pictures.push_back(argb.convertToFormat(QImage::Format_BGR888));
    pictures.push_back(argb.convertToFormat(QImage::Format_RGBX8888));
  }
  for (const QImage& picture : pictures) {
    // Both start at -1, so a call that left them unset fails the checks below.
    int width = -1, height = -1;
    const std::vector<uint8_t> y = Luminance(picture, width, height);
    ASSERT_EQ(width, 1) << "format " << picture.format();
    ASSERT_EQ(height, 1);
    ASSERT_EQ(y.size(), 1u);
    // Premultiplying rounds differently from our compositing by at most one step.
    const int tolerance = picture.format() == QImage::Format_ARGB32_Premultiplied && qAlpha(c.argb) != 255 ? 1 : 0;
    EXPECT_NEAR(int(y[0]), c.expected, tolerance) << c.name << " in format " << picture.format();
  }
}

INSTANTIATE_TEST_SUITE_P(Colours, LuminanceColour, ::testing::ValuesIn(kColours),
                         [](const auto& info) {
                           // gtest parameter names allow only letters, digits and underscores, so
                           // "half-transparent white" becomes "half_transparent_white".
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(Luminance, GreyLevelsAreTheirOwnLuminance) {
  QImage grey(256, 1, QImage::Format_Grayscale8);
  for (int x = 0; x < 256; ++x) grey.scanLine(0)[x] = uchar(x);
  int width = 0, height = 0;
  const std::vector<uint8_t> y = Luminance(grey, width, height);
  ASSERT_EQ(width, 256);
  // With weights summing to 16384, equal R, G and B of g give g·16384 >> 14 = g, so each grey
  // level maps to itself.
  for (int x = 0; x < 256; ++x) EXPECT_EQ(y[size_t(x)], x);
}

TEST(Luminance, RowsAreTightlyPackedTopToBottomLeftToRight) {
  // Width 3 in RGB888 and Grayscale8 leaves padding at the end of each stored row.
  for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_Grayscale8, QImage::Format_Indexed8,
                                QImage::Format_RGB32, QImage::Format_Mono}) {
    // Built in RGB32 and then converted, so every format holds the same pattern; only pure black
    // and white are used, so Mono can keep it.
    QImage source(3, 2, QImage::Format_RGB32);
    const QRgb colours[2][3] = {{0xffffffff, 0xff000000, 0xffffffff}, {0xff000000, 0xff000000, 0xffffffff}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) source.setPixel(x, y, colours[y][x]);
    const QImage picture = source.convertToFormat(format);
    int width = 0, height = 0;
    const std::vector<uint8_t> lum = Luminance(picture, width, height);
    ASSERT_EQ(width, 3);
    ASSERT_EQ(height, 2);
    // Six bytes in row order without padding: row 0 is white, black, white, and row 1 is black,
    // black, white.
    EXPECT_EQ(lum, (std::vector<uint8_t>{255, 0, 255, 0, 0, 255})) << "format " << format;
  }
}

TEST(Luminance, NullPictureIsAnEmptyRasterAndFindsNothing) {
  // Preset to 7, so the test sees that a null image resets both to 0.
  int width = 7, height = 7;
  EXPECT_TRUE(Luminance(QImage(), width, height).empty());
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  const tessaro::DecodeOutcome outcome = tessaro::DecodePicture(QImage());
  EXPECT_FALSE(outcome.found);
  EXPECT_TRUE(!outcome.failed());
}

TEST(TextForTextBox, EachKindOfLineBreakStartsOneNewLine) {
  // A CR LF pair is one break, and a lone CR or LF is one each; LF followed by CR gives two, since
  // only the CR LF order forms a pair.
  const std::pair<QString, QString> cases[] = {
      {"a\r\nb", "a\nb"},       {"a\rb", "a\nb"},         {"a\nb", "a\nb"},
      {"a\r\rb", "a\n\nb"},     {"a\n\rb", "a\n\nb"},     {"a\r\n\r\nb", "a\n\nb"},
      {"\r\n", "\n"},           {"trail\r", "trail\n"},   {"no break", "no break"},
      {QString(), QString()},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(tessaro::TextForTextBox(in), out) << in.toStdString();
}

}  // namespace
