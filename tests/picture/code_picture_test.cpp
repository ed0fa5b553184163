// The Qt-free picture core against what the window did with Qt: the blend is QPainter's to the
// byte, the built-in logo table is what Qt decodes, the box and its JPEG are the window's; the
// version range per level; the print picture's size rule and exact module edges; formats and
// colours.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QPainter>

#include <zlib.h>

#include <set>

#include "picture/atomic_file.h"
#include "picture/code_picture.h"
#include "picture/code_picture_qt.h"
#include "picture/compose.h"
#include "picture/jpeg_writer.h"
#include "picture/pixel_scale.h"
#include "picture/png_writer.h"
#include "picture/qr_render.h"
#include "resources/embedded_resources.h"
#include "support/readers.h"

namespace tessaro {
namespace {

QByteArray Url(int n) {
  QByteArray text = "https://tessaro.app/p/";
  for (int i = 0; text.size() < n; ++i) text += "abcdefghijklmnopqrstuvwxyz0123456789"[(i * 7 + i / 5) % 36];
  return text.left(n);
}

CodeParts Parts(const QByteArray& text, int level = 0) {
  CodeParts parts;
  EXPECT_TRUE(MakeCodeParts(text.toStdString(), level, WindowVersionRange(level), parts)) << text.size();
  return parts;
}

const struct {
  BuiltInLogo logo;
  const char* resource;
} kBuiltIns[] = {{BuiltInLogo::Banner, "BGPNG"}, {BuiltInLogo::WeChat, "WXPNG"}, {BuiltInLogo::QQ, "QQPNG"}, {BuiltInLogo::Alipay, "ZFBPNG"}};

QImage Rgb888(const QImage& image) { return image.convertToFormat(QImage::Format_RGB888); }

TEST(BuiltInLogos, TableHoldsThePixelsQtDecodes) {
  for (const auto& b : kBuiltIns) {
    const RgbaPicture& table = BuiltInLogoPicture(b.logo);
    const RgbaPicture qt = ToRgbaPicture(EmbeddedPicture(b.resource));
    ASSERT_FALSE(table.empty()) << b.resource;
    EXPECT_EQ(table.width, qt.width) << b.resource;
    EXPECT_EQ(table.height, qt.height) << b.resource;
    EXPECT_EQ(table.pixels, qt.pixels) << b.resource;
    const CodeOverlay overlay = BuiltInLogoOverlay(b.logo);
    const Overlay window = BuiltInOverlay(b.resource);
    EXPECT_EQ(QPoint(overlay.x, overlay.y), window.topLeft) << b.resource;
  }
}

// Every alpha over every grey and colour value: BlendOver gives QPainter's bytes.
TEST(BlendOver, EqualsQPainterForEveryAlphaAndValue) {
  QImage source(256, 256, QImage::Format_ARGB32);
  RgbaPicture picture{256, 256, {}};
  picture.pixels.resize(256 * 256 * 4);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const QRgb c = qRgba(y, 255 - y, (x * 7 + y) & 255, x);
      source.setPixel(x, y, c);
      uint8_t* p = &picture.pixels[static_cast<size_t>(y * 256 + x) * 4];
      p[0] = static_cast<uint8_t>(qRed(c));
      p[1] = static_cast<uint8_t>(qGreen(c));
      p[2] = static_cast<uint8_t>(qBlue(c));
      p[3] = static_cast<uint8_t>(qAlpha(c));
    }
  for (QRgb ground : {0xff000000u, 0xffffffffu, 0xff808080u, 0xff3c91e6u, 0xfff0f0f0u}) {
    QImage painted(256, 256, QImage::Format_RGB32);
    painted.fill(ground);
    {
      QPainter painter(&painted);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter.drawImage(QPoint(0, 0), source);
    }
    RgbRaster raster(256, 256, {uint8_t(qRed(ground)), uint8_t(qGreen(ground)), uint8_t(qBlue(ground))});
    BlendOver(raster, picture, 0, 0);
    EXPECT_EQ(ToQImage(raster), Rgb888(painted)) << std::hex << ground;
  }
}

// The box the window composes with QPainter (compose.h) and the core's box are the same pixels
// and the same JPEG bytes, for every built-in logo, stacked both ways, nudged, and clipped.
TEST(ComposeBoxRaster, EqualsTheWindowsBoxAndJpegForEveryBuiltInLogo) {
  for (int length : {20, 154, 300, 520}) {
    const GeneratedCode code = GenerateCode(Url(length));
    ASSERT_NE(code.version, 0);
    for (const auto& bottom : kBuiltIns)
      for (const auto& top : kBuiltIns)
        for (const QPoint nudge : {QPoint(0, 0), QPoint(0, -7), QPoint(120, 150)}) {
          std::vector<Overlay> window = {BuiltInOverlay(bottom.resource), BuiltInOverlay(top.resource)};
          window[0].topLeft += nudge;
          CodeParts parts = code.parts;
          parts.overlays = {BuiltInLogoOverlay(bottom.logo), BuiltInLogoOverlay(top.logo)};
          parts.overlays[0].x += nudge.x();
          parts.overlays[0].y += nudge.y();
          const QImage box = ComposeBox(code.bitmap, window, Qt::white);
          ASSERT_EQ(ToQImage(ComposeBoxRaster(parts)), box) << length << bottom.resource << top.resource;
          QByteArray jpeg;
          ASSERT_TRUE(EncodeJpeg(box, 80, jpeg).ok());
          std::string core;
          ASSERT_TRUE(EncodeCodePicture(parts, CodeFormat::Jpeg, {}, core).ok());
          ASSERT_EQ(QByteArray::fromStdString(core), jpeg) << length << bottom.resource << top.resource;
        }
  }
}

// A custom logo (straight alpha, half transparent edge) blends as the window blends it.
TEST(ComposeBoxRaster, EqualsTheWindowsBoxForACustomLogo) {
  QImage logo(116, 23, QImage::Format_ARGB32);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 116; ++x) logo.setPixel(x, y, qRgba(x * 2, 200 - y * 5, 90, x < 10 ? x * 25 : 255));
  const GeneratedCode code = GenerateCode(Url(154), 3, 7, 20);
  CodeParts parts = code.parts;
  parts.overlays = {PictureOverlay(logo, kBannerPlace)};
  EXPECT_EQ(ToQImage(ComposeBoxRaster(parts)), ComposeBox(code.bitmap, {{logo, kBannerPlace}}, Qt::white));
}

TEST(WindowVersionRange, LevelLKeepsSevenToFifteenHigherLevelsReachTwenty) {
  EXPECT_EQ(WindowVersionRange(0).first, 7);
  EXPECT_EQ(WindowVersionRange(0).last, 15);
  for (int level : {1, 2, 3}) {
    EXPECT_EQ(WindowVersionRange(level).first, 7);
    EXPECT_EQ(WindowVersionRange(level).last, 20);
  }
  for (int v = 7; v <= 15; ++v) EXPECT_EQ(BoxScale(v), VersionScale(v));
  // 16..20: whole pixels per module, the symbol and a quiet zone of at least 4 modules in the box.
  for (int v = 16; v <= 20; ++v) {
    const double f = BoxScale(v);
    const int n = 17 + 4 * v;
    EXPECT_EQ(f, 2.0);
    const int symbolStart = BoxOffset(BitmapSide(n, f)) + ScaledEdge(kQuietModules, f);
    EXPECT_GE(symbolStart, 4 * 2) << v;
    EXPECT_LE(symbolStart + n * 2, kBoxSide - 4 * 2) << v;
  }
  // Version 21 would not keep the quiet zone: the range ends at 20.
  EXPECT_LT((kBoxSide - (17 + 4 * 21) * 2) / 2, 4 * 2);
}

// At M, Q and H the box reaches version 20 and stays readable; past it, too long as before.
TEST(WindowVersionRange, HigherLevelsReadBackUpToVersionTwenty) {
  const struct {
    int level;
    int capacity20;  // bytes version 20 holds at the level
  } cases[] = {{1, 666}, {2, 482}, {3, 382}};
  for (const auto& c : cases) {
    const GeneratedCode code = GenerateCode(Url(c.capacity20), c.level, 7, WindowVersionRange(c.level).last);
    ASSERT_EQ(code.version, 20) << c.level;
    const QImage box = ComposeBox(code.bitmap, {}, Qt::white);
    const auto read = test::ReadWithZXing(box);
    ASSERT_TRUE(read) << c.level;
    EXPECT_EQ(read->bytes, Url(c.capacity20));
    EXPECT_EQ(read->ecLevel, QString(LevelName(c.level)));
    EXPECT_EQ(GenerateCode(Url(c.capacity20 + 1), c.level, 7, WindowVersionRange(c.level).last).version, 0);
  }
}

TEST(PrintRaster, SizeRuleAndExactModuleEdges) {
  const CodeParts parts = Parts(Url(154));  // version 7, 45 modules
  const struct {
    int size, margin;
  } cases[] = {{1024, 4}, {53, 4}, {60, 0}, {999, 2}, {4096, 10}};
  for (const auto& c : cases) {
    OutputOptions o;
    o.size = c.size;
    o.margin = c.margin;
    o.dark = {10, 20, 90};
    o.light = {250, 240, 200};
    const RgbRaster raster = RenderPrintRaster(parts, o);
    ASSERT_EQ(raster.width, c.size);
    ASSERT_EQ(raster.height, c.size);
    const int s = PrintModulePixels(45, c.margin, c.size);
    ASSERT_EQ(s, c.size / (45 + 2 * c.margin));
    const int origin = (c.size - s * (45 + 2 * c.margin)) / 2 + c.margin * s;
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x) {
        const int mx = (x - origin) >= 0 ? (x - origin) / s : -1, my = (y - origin) >= 0 ? (y - origin) / s : -1;
        const bool dark = mx >= 0 && my >= 0 && mx < 45 && my < 45 && parts.modules.at(mx, my);
        ASSERT_EQ(raster.at(x, y), dark ? o.dark : o.light) << c.size << " at " << x << "," << y;
      }
  }
  OutputOptions tiny;
  tiny.size = 52;  // 53 modules with the margin do not fit
  EXPECT_TRUE(RenderPrintRaster(parts, tiny).empty());
  std::string bytes;
  EXPECT_EQ(EncodeCodePicture(parts, CodeFormat::Png, tiny, bytes).kind, PictureError::Kind::BadInput);
}

// Outside the logo's rectangle every pixel is the dark or the light colour; the logo keeps its
// place relative to the code; the PNG holds exactly the raster.
TEST(PrintRaster, LogoScaledInPlaceAndPngLossless) {
  CodeParts parts = Parts(Url(154));
  parts.overlays = {BuiltInLogoOverlay(BuiltInLogo::Banner), BuiltInLogoOverlay(BuiltInLogo::QQ)};
  OutputOptions o;
  const RgbRaster raster = RenderPrintRaster(parts, o);
  const int s = PrintModulePixels(45, 4, 1024);  // 19
  const int origin = (1024 - s * 53) / 2 + 4 * s;
  // The box shows the symbol from pixel (216 - 338) / 2 + ScaledEdge(15, 4.5) = -61 + 68 = 7;
  // the banner at x 46 is (46 - 7) / 4.5 modules right of the symbol's corner.
  const double k = s / 4.5;
  const int bx0 = origin + static_cast<int>(std::lround((46 - 7) * k)), bx1 = origin + static_cast<int>(std::lround((46 + 124 - 7) * k));
  const int by0 = origin + static_cast<int>(std::lround((89 - 7) * k)), by1 = origin + static_cast<int>(std::lround((89 + 38 - 7) * k));
  std::set<std::tuple<int, int, int>> colours;
  for (int y = 0; y < raster.height; ++y)
    for (int x = 0; x < raster.width; ++x) {
      const Rgb c = raster.at(x, y);
      if (x >= bx0 && x < bx1 && y >= by0 && y < by1) {
        colours.insert({c.r, c.g, c.b});
        continue;
      }
      ASSERT_TRUE(c == kBlack || c == kWhite) << x << "," << y;
    }
  EXPECT_GT(colours.size(), 10u);  // the logos are there, blended

  std::string png;
  ASSERT_TRUE(EncodeCodePicture(parts, CodeFormat::Png, o, png).ok());
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(QByteArray::fromStdString(png), "PNG"));
  EXPECT_EQ(Rgb888(decoded), ToQImage(raster));
  // Written row by row, the same bytes as from the whole raster (rows equal to the row above found exactly).
  std::string fromRaster;
  EncodePng(raster, fromRaster);
  EXPECT_EQ(fromRaster, png);
  // Without logos two colours: a 1-bit palette, still the same pixels.
  parts.overlays.clear();
  ASSERT_TRUE(EncodeCodePicture(parts, CodeFormat::Png, o, png).ok());
  ASSERT_TRUE(decoded.loadFromData(QByteArray::fromStdString(png), "PNG"));
  EXPECT_EQ(decoded.depth(), 1);
  EXPECT_EQ(Rgb888(decoded), ToQImage(RenderPrintRaster(parts, o)));
  for (int margin : {0, 1, 4}) {
    o.margin = margin;
    ASSERT_TRUE(EncodeCodePicture(parts, CodeFormat::Png, o, png).ok());
    EncodePng(RenderPrintRaster(parts, o), fromRaster);
    EXPECT_EQ(fromRaster, png) << margin;
  }
}

TEST(PngWriter, EveryColourDepthDecodesToTheSamePixels) {
  for (int colours : {1, 2, 200, 256, 257, 5000}) {
    RgbRaster raster(97, 31, kWhite);
    for (int y = 0; y < raster.height; ++y)
      for (int x = 0; x < raster.width; ++x) {
        const int i = (y * raster.width + x) % colours;
        uint8_t* p = raster.row(y) + x * 3;
        p[0] = static_cast<uint8_t>(i);
        p[1] = static_cast<uint8_t>(i >> 8);
        p[2] = static_cast<uint8_t>(y < 5 ? 0 : 77);
      }
    std::string png;
    EncodePng(raster, png);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(QByteArray::fromStdString(png), "PNG")) << colours;
    EXPECT_EQ(Rgb888(decoded), ToQImage(raster)) << colours;
  }
  RgbaPicture logo = BuiltInLogoPicture(BuiltInLogo::WeChat);
  std::string png;
  EncodePngRgba(logo, png);
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(QByteArray::fromStdString(png), "PNG"));
  EXPECT_EQ(ToRgbaPicture(decoded).pixels, logo.pixels);
}

// The IDAT data of a PNG written by EncodePng (one IDAT chunk), inflated by zlib, which checks
// the stream's Adler-32 too; empty when zlib refuses it.
std::string InflatedIdat(const std::string& png) {
  size_t at = 8;
  while (at + 8 <= png.size()) {
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(png[i])); };
    const size_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (png.compare(at + 4, 4, "IDAT") == 0) {
      std::string out(64u << 20, '\0');
      uLongf size = static_cast<uLongf>(out.size());
      if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(png.data() + at + 8),
                     static_cast<uLong>(length)) != Z_OK)
        return {};
      out.resize(size);
      return out;
    }
    at += length + 12;
  }
  return {};
}

// Rows equal to the row above are written as runs of zero lines beside zlib's own blocks: the
// stream must inflate (Adler-32 included) to the filtered lines and decode to the same pixels,
// for runs at the top, in the middle, at the bottom and over the whole picture, for every
// colour depth, and for line lengths around the longest copy (258 bytes).
TEST(PngWriter, RepeatedRowsInflateAndDecodeExactly) {
  struct Case {
    int width, colours;
    const char* rows;  // one letter per row: a row equal to the row above is the letter repeated
  } cases[] = {
      {97, 2, "abbbbcdddde"},   {97, 200, "aaaaabcccccc"}, {97, 5000, "abbbbbbbbc"}, {1, 2, "aaaa"},
      {86, 5000, "aabba"},      {259, 200, "abbbcd"},      {260, 200, "aaabba"},     {261, 2, "abbbbbb"},
      {2065, 2, "aaaaaaaaaaaa"}, {777, 5000, "abcabbbbbbbbbbbbbbbbc"},
  };
  for (const Case& c : cases) {
    const int height = static_cast<int>(std::strlen(c.rows));
    RgbRaster raster(c.width, height, kWhite);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const int i = (x * 31 + (c.rows[y] - 'a') * 17) % c.colours;
        uint8_t* p = raster.row(y) + x * 3;
        p[0] = static_cast<uint8_t>(i * 37);
        p[1] = static_cast<uint8_t>(i >> 8);
        p[2] = static_cast<uint8_t>(c.colours > 2 ? i : 0);
      }
    const std::string name = std::to_string(c.width) + " " + std::to_string(c.colours) + " " + c.rows;
    std::string png;
    EncodePng(raster, png);
    const std::string lines = InflatedIdat(png);
    ASSERT_FALSE(lines.empty()) << name;
    const size_t lineBytes = lines.size() / static_cast<size_t>(height);
    ASSERT_EQ(lines.size(), lineBytes * static_cast<size_t>(height)) << name;
    for (int y = 1; y < height; ++y) {
      if (c.rows[y] != c.rows[y - 1]) continue;
      EXPECT_EQ(lines.substr(static_cast<size_t>(y) * lineBytes, lineBytes), "\x02" + std::string(lineBytes - 1, '\0'))
          << name << " row " << y;
    }
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(QByteArray::fromStdString(png), "PNG")) << name;
    EXPECT_EQ(Rgb888(decoded), ToQImage(raster)) << name;
  }
}

TEST(ScalePicture, OpaqueStaysOpaqueUniformStaysUniformAndSameSizeIsCopy) {
  RgbaPicture flat{10, 6, std::vector<uint8_t>(10 * 6 * 4)};
  for (size_t i = 0; i < flat.pixels.size(); i += 4) {
    flat.pixels[i] = 200;
    flat.pixels[i + 1] = 30;
    flat.pixels[i + 2] = 9;
    flat.pixels[i + 3] = 255;
  }
  for (auto [w, h] : {std::pair{3, 2}, {10, 6}, {47, 13}, {1, 1}}) {
    const RgbaPicture scaled = ScalePicture(flat, w, h);
    ASSERT_EQ(scaled.width, w);
    ASSERT_EQ(scaled.height, h);
    for (size_t i = 0; i < scaled.pixels.size(); i += 4)
      ASSERT_EQ((std::vector<uint8_t>(scaled.pixels.begin() + i, scaled.pixels.begin() + i + 4)),
                (std::vector<uint8_t>{200, 30, 9, 255}));
  }
  const RgbaPicture& banner = BuiltInLogoPicture(BuiltInLogo::Banner);
  EXPECT_EQ(ScalePicture(banner, banner.width, banner.height).pixels, banner.pixels);
}

TEST(CodeFormat, FromPathAndName) {
  const struct {
    const char* path;
    CodeFormat format;
  } cases[] = {{"a.jpg", CodeFormat::Jpeg}, {"a.JPEG", CodeFormat::Jpeg}, {"a.png", CodeFormat::Png},
               {"dir.png/a", CodeFormat::Jpeg}, {"a.Svg", CodeFormat::Svg}, {"code", CodeFormat::Jpeg},
               {"a.txt", CodeFormat::Jpeg}, {"a.gif", CodeFormat::Jpeg}};
  for (const auto& c : cases) EXPECT_EQ(CodeFormatFromPath(std::string_view(c.path)), c.format) << c.path;
  for (const char* name : {"jpeg", "png", "svg", "utf8", "ansi"}) {
    CodeFormat f;
    ASSERT_TRUE(CodeFormatFromName(name, f));
    EXPECT_STREQ(CodeFormatName(f), name);
  }
  CodeFormat f;
  EXPECT_FALSE(CodeFormatFromName("jpg", f));
}

TEST(Colours, ParseAndContrast) {
  const struct {
    const char* text;
    bool ok;
    Rgb colour;
  } cases[] = {{"#000", true, {0, 0, 0}},     {"#FfF", true, {255, 255, 255}}, {"#1a2B3c", true, {0x1a, 0x2b, 0x3c}},
               {"navy", true, {0, 0, 128}},   {"Grey", true, {128, 128, 128}}, {"#12", false, {}},
               {"#12345g", false, {}},        {"", false, {}},                 {"chartreuse", false, {}}};
  for (const auto& c : cases) {
    Rgb colour{1, 2, 3};
    EXPECT_EQ(ParseColour(c.text, colour), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(colour, c.colour) << c.text;
    }
  }
  EXPECT_NEAR(ContrastRatio(kBlack, kWhite), 21.0, 1e-9);
  EXPECT_TRUE(ColourProblem(kBlack, kWhite).empty());
  EXPECT_TRUE(ColourProblem({0, 0, 128}, {255, 255, 0}).empty());
  EXPECT_NE(ColourProblem(kWhite, kBlack).find("lighter"), std::string::npos);
  EXPECT_NE(ColourProblem({128, 128, 128}, {169, 169, 169}).find("contrast"), std::string::npos);
}

}  // namespace
}  // namespace tessaro

// Many files with one flush: nothing takes its target's name before the commit, every file is
// whole after it, an old file is replaced, and paths that cannot take a picture fail at staging.
TEST(StagedFiles, TakeTheirNamesOnlyAtTheCommit) {
  using namespace tessaro;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = QFile::encodeName(dir.path()).toStdString();
  {
    QFile old(dir.filePath(QStringLiteral("b.png")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  std::vector<StagedFile> staged(2);
  ASSERT_TRUE(StageFile(folder + "/a.png", "first picture", staged[0]).ok());
  ASSERT_TRUE(StageFile(folder + "/b.png", "second picture", staged[1]).ok());
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a.png"))));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);  // b.png and two temporary files

  const std::vector<PictureError> errors = CommitStaged(staged);
  ASSERT_EQ(errors.size(), 2u);
  for (const PictureError& e : errors) EXPECT_TRUE(e.ok()) << e.detail;
  auto read = [&](const char* name) {
    QFile f(dir.filePath(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  EXPECT_EQ(read("a.png"), QByteArray("first picture"));
  EXPECT_EQ(read("b.png"), QByteArray("second picture"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"a.png", "b.png"}));

  StagedFile refused;
  EXPECT_EQ(StageFile(folder + "/missing/c.png", "x", refused).kind, PictureError::Kind::NotFound);
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d.png")));
  EXPECT_EQ(StageFile(folder + "/d.png", "x", refused).kind, PictureError::Kind::NotAFile);
  EXPECT_TRUE(CommitStaged({}).empty());
}
