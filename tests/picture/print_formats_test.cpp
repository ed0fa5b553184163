// Every output format at every level, with every built-in logo and a custom one, read back by
// zbarimg and by our own read-back check (SVG through rsvg-convert, terminal text drawn back
// into a picture from its characters).
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "decode/read_back.h"
#include "decode/read_back_image.h"
#include "picture/code_picture.h"
#include "picture/code_picture_qt.h"
#include "support/readers.h"

namespace tessaro {
namespace {

// A cell of terminal text: the colour of its top and bottom half (true = dark).
struct Cell {
  bool topDark, bottomDark;
};

// The module rows of utf8 text: light modules are drawn, dark ones are blank.
std::vector<std::vector<bool>> RowsFromUtf8(const QString& text) {
  std::vector<std::vector<bool>> rows;
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
    std::vector<bool> top, bottom;
    for (const QChar c : line) {
      top.push_back(!(c == QChar(0x2588) || c == QChar(0x2580)));
      bottom.push_back(!(c == QChar(0x2588) || c == QChar(0x2584)));
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

// The module rows of ansi text: every cell is an upper half block whose text colour is the top
// module's and whose ground colour is the bottom module's (24-bit escapes; 49 = terminal's own).
std::vector<std::vector<bool>> RowsFromAnsi(const QByteArray& text, Rgb dark) {
  std::vector<std::vector<bool>> rows;
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty()) continue;
    std::vector<bool> top, bottom;
    bool fgDark = false, bgDark = true;
    for (qsizetype i = 0; i < line.size();) {
      if (line[i] == '\x1b') {
        const qsizetype m = line.indexOf('m', i);
        const QList<QByteArray> p = line.mid(i + 2, m - i - 2).split(';');
        if (p.size() == 5) {
          const Rgb c{uint8_t(p[2].toInt()), uint8_t(p[3].toInt()), uint8_t(p[4].toInt())};
          (p[0] == "38" ? fgDark : bgDark) = c == dark;
        } else if (p[0] == "49") {
          bgDark = true;  // past the last module row: the (dark) terminal ground
        }
        i = m + 1;
      } else if (line.mid(i, 3) == "\xe2\x96\x80") {
        top.push_back(fgDark);
        bottom.push_back(bgDark);
        i += 3;
      } else {
        ADD_FAILURE() << "unexpected byte in ansi text";
        return {};
      }
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

QImage PictureOfRows(const std::vector<std::vector<bool>>& rows, int scale = 6) {
  const int h = static_cast<int>(rows.size()), w = h ? static_cast<int>(rows[0].size()) : 0;
  QImage image(w * scale + 8 * scale, h * scale + 8 * scale, QImage::Format_RGB32);
  image.fill(Qt::white);  // a light ground around, as a light terminal border shows
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < static_cast<int>(rows[static_cast<size_t>(y)].size()); ++x)
      if (rows[static_cast<size_t>(y)][static_cast<size_t>(x)])
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) image.setPixel((x + 4) * scale + dx, (y + 4) * scale + dy, 0xff000000u);
  return image;
}

// What a format's bytes look like as a picture: decoded, rendered by rsvg-convert, or drawn
// back from the terminal's characters. Written to a PNG for zbarimg.
QImage AsPicture(CodeFormat format, const std::string& bytes, const QString& folder, Rgb dark) {
  const QByteArray data = QByteArray::fromStdString(bytes);
  switch (format) {
    case CodeFormat::Jpeg: return QImage::fromData(data, "JPEG");
    case CodeFormat::Png: return QImage::fromData(data, "PNG");
    case CodeFormat::Svg: {
      QFile svg(folder + "/code.svg");
      if (!svg.open(QIODevice::WriteOnly) || svg.write(data) != data.size()) return {};
      svg.close();
      QProcess rsvg;
      rsvg.start("rsvg-convert", {"-o", folder + "/svg.png", folder + "/code.svg"});
      if (!rsvg.waitForFinished(60000) || rsvg.exitCode() != 0) return {};
      return QImage(folder + "/svg.png", "PNG");
    }
    case CodeFormat::Utf8: return PictureOfRows(RowsFromUtf8(QString::fromUtf8(data)));
    case CodeFormat::Ansi: return PictureOfRows(RowsFromAnsi(data, dark));
  }
  return {};
}

QImage CustomLogo() {
  QImage logo(64, 14, QImage::Format_ARGB32);
  for (int y = 0; y < logo.height(); ++y)
    for (int x = 0; x < logo.width(); ++x) logo.setPixel(x, y, qRgba(220, 40 + x, 40, y == 0 || y == 13 ? 128 : 255));
  return logo;
}

TEST(PrintFormats, EveryFormatLevelAndLogoReadsBackWithBothReaders) {
  QTemporaryDir dir;
  const std::string text = "https://tessaro.app/print?poster=2026&size=A2";
  const struct {
    const char* name;
    std::vector<CodeOverlay> overlays;
  } logos[] = {
      {"none", {}},
      {"banner", {BuiltInLogoOverlay(BuiltInLogo::Banner)}},
      {"wechat", {BuiltInLogoOverlay(BuiltInLogo::WeChat)}},
      {"qq+banner", {BuiltInLogoOverlay(BuiltInLogo::QQ), BuiltInLogoOverlay(BuiltInLogo::Banner)}},
      {"banner+alipay", {BuiltInLogoOverlay(BuiltInLogo::Banner), BuiltInLogoOverlay(BuiltInLogo::Alipay)}},
      {"custom", {PictureOverlay(CustomLogo(), QPoint(46, 89))}},
  };
  const CodeFormat formats[] = {CodeFormat::Jpeg, CodeFormat::Png, CodeFormat::Svg, CodeFormat::Utf8, CodeFormat::Ansi};
  OutputOptions o;
  o.size = 600;
  for (int level = 0; level < kLevelCount; ++level)
    for (const auto& logo : logos)
      for (CodeFormat format : formats) {
        SCOPED_TRACE(std::string(CodeFormatName(format)) + " level " + LevelName(level) + " logo " + logo.name);
        CodeParts parts;
        ASSERT_TRUE(MakeCodeParts(text, level, WindowVersionRange(level), parts));
        parts.overlays = logo.overlays;
        std::string bytes;
        ASSERT_TRUE(EncodeCodePicture(parts, format, o, bytes).ok());
        const QImage picture = AsPicture(format, bytes, dir.path(), o.dark);
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(ReadsBack(picture, QByteArray::fromStdString(text)));
        ASSERT_TRUE(picture.save(dir.filePath("read.png"), "PNG"));
        const auto zbar = test::ReadWithZbar(dir.filePath("read.png"));
        ASSERT_TRUE(zbar.has_value());
        EXPECT_EQ(*zbar, QByteArray::fromStdString(text));
      }
}

// An opaque custom logo of the recommended 116 x 23 hides too much of a level-L code: the check
// says so, with both readers agreeing; level H carries it.
TEST(PrintFormats, ReadBackRefusesAnOpaqueLogoAtLevelLAndTakesItAtH) {
  QImage logo(116, 23, QImage::Format_RGB32);
  logo.fill(qRgb(30, 90, 200));
  const std::string text = "https://tessaro.app/a/fairly/long/path?with=query&and=more";
  for (const auto& [level, readable] : {std::pair{0, false}, std::pair{3, true}}) {
    CodeParts parts;
    ASSERT_TRUE(MakeCodeParts(text, level, WindowVersionRange(level), parts));
    parts.overlays = {PictureOverlay(logo, QPoint(46, 89))};
    const RgbRaster box = ComposeBoxRaster(parts);
    EXPECT_EQ(ReadsBack(box, text), readable) << level;
    EXPECT_EQ(ReadsBack(ToQImage(box), QByteArray::fromStdString(text)), readable) << level;
    QTemporaryDir dir;
    ASSERT_TRUE(ToQImage(box).save(dir.filePath("box.png")));
    EXPECT_EQ(test::ReadWithZbar(dir.filePath("box.png")).has_value(), readable) << level;
  }
  // Bytes that are not what the code holds do not read back.
  CodeParts parts;
  ASSERT_TRUE(MakeCodeParts(text, 0, WindowVersionRange(0), parts));
  EXPECT_TRUE(ReadsBack(ComposeBoxRaster(parts), text));
  EXPECT_FALSE(ReadsBack(ComposeBoxRaster(parts), text + "x"));
  EXPECT_FALSE(ReadsBack(RgbRaster(100, 100, kWhite), text));
}

// The SVG's modules are one path of horizontal runs; a version-7 code stays small.
TEST(PrintFormats, SvgIsOnePathAndSmall) {
  CodeParts parts;
  std::string text = "https://tessaro.app/p/";
  while (text.size() < 154) text += "x";
  ASSERT_TRUE(MakeCodeParts(text, 0, WindowVersionRange(0), parts));
  ASSERT_EQ(parts.version, 7);
  std::string svg;
  ASSERT_TRUE(EncodeCodePicture(parts, CodeFormat::Svg, {}, svg).ok());
  EXPECT_LT(svg.size(), 10u * 1024) << "no logo";
  EXPECT_EQ(QByteArray::fromStdString(svg).count("<path"), 1);
  parts.overlays = {BuiltInLogoOverlay(BuiltInLogo::Banner), BuiltInLogoOverlay(BuiltInLogo::WeChat)};
  ASSERT_TRUE(EncodeCodePicture(parts, CodeFormat::Svg, {}, svg).ok());
  EXPECT_LT(svg.size(), 16u * 1024) << "banner and icon";
  EXPECT_EQ(QByteArray::fromStdString(svg).count("data:image/png;base64,"), 2);
}

}  // namespace
}  // namespace tessaro
