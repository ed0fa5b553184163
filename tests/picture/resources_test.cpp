// Embedded pictures and change log: PNG headers, transparency, GBK bytes and line structure.
#include <gtest/gtest.h>

#include <QImage>
#include <QtEndian>

#include "text/code_page.h"
#include "resources/embedded_resources.h"

namespace tessaro {
namespace {

struct PictureCase {
  const char* name;
  int width;
  int height;
};

const PictureCase kPictures[] = {
    {"BGPNG", 124, 29}, {"WXPNG", 38, 38}, {"QQPNG", 38, 38}, {"ZFBPNG", 38, 38}};

class EmbeddedPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(EmbeddedPictureTest, IsEightBitRgbaPngOfItsSize) {
  const PictureCase c = GetParam();
  const QByteArray png = EmbeddedResource(c.name);
  ASSERT_GE(png.size(), 33);
  EXPECT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.mid(12, 4), QByteArray("IHDR"));
  const auto* ihdr = reinterpret_cast<const uchar*>(png.constData() + 16);
  EXPECT_EQ(qFromBigEndian<quint32>(ihdr), quint32(c.width));
  EXPECT_EQ(qFromBigEndian<quint32>(ihdr + 4), quint32(c.height));
  EXPECT_EQ(ihdr[8], 8) << "bit depth";
  EXPECT_EQ(ihdr[9], 6) << "colour type RGBA";

  const QImage image = EmbeddedPicture(c.name);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(c.width, c.height));
  EXPECT_TRUE(image.format() == QImage::Format_ARGB32 ||
              image.format() == QImage::Format_ARGB32_Premultiplied)
      << image.format();
  // Every picture lies over a code: its corners are clear so the modules show through.
  for (QPoint p : {QPoint(0, 0), QPoint(c.width - 1, 0), QPoint(0, c.height - 1),
                   QPoint(c.width - 1, c.height - 1)})
    EXPECT_EQ(qAlpha(image.pixel(p)), 0) << c.name << " at " << p.x() << "," << p.y();
}

INSTANTIATE_TEST_SUITE_P(All, EmbeddedPictureTest, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// The icons lie over the middle of the code, where versions 7 to 13 have their central
// alignment pattern: each is an opaque ring on clear corners with a see-through middle.
TEST(EmbeddedPicture, IconsAreRingsWithClearCornersAndSeeThroughMiddle) {
  for (const char* name : {"WXPNG", "QQPNG", "ZFBPNG"}) {
    SCOPED_TRACE(name);
    const QImage icon = EmbeddedPicture(name);
    ASSERT_EQ(icon.size(), QSize(38, 38));
    int corner = 0, band = 0, middle = 0;
    for (int y = 0; y < 38; ++y)
      for (int x = 0; x < 38; ++x) {
        const double dx = x + 0.5 - 19, dy = y + 0.5 - 19;
        const double r = std::sqrt(dx * dx + dy * dy);
        const int alpha = qAlpha(icon.pixel(x, y));
        if (r > 19.5) {
          ++corner;
          EXPECT_EQ(alpha, 0) << x << "," << y;
        } else if (r > 14.5 && r < 17.5) {
          ++band;
          EXPECT_EQ(alpha, 255) << x << "," << y;
        } else if (r < 11.5) {
          ++middle;
          EXPECT_LE(alpha, 64) << x << "," << y;
        }
      }
    EXPECT_GT(corner, 250);
    EXPECT_GT(band, 250);
    EXPECT_GT(middle, 350);
  }
}

TEST(EmbeddedPicture, BannerIsLetteringWithWhiteOutlineOnClearField) {
  const QImage banner = EmbeddedPicture("BGPNG");
  ASSERT_EQ(banner.size(), QSize(124, 29));
  int clear = 0, white = 0, dark = 0, maxAlpha = 0;
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 124; ++x) {
      const QRgb p = banner.pixel(x, y);
      maxAlpha = std::max(maxAlpha, qAlpha(p));
      if (qAlpha(p) == 0) ++clear;
      else if (qAlpha(p) >= 64 && qRed(p) >= 220 && qGreen(p) >= 220 && qBlue(p) >= 220) ++white;
      else if (qAlpha(p) >= 128 && qGray(p) < 80) ++dark;
    }
  // Mostly clear field, with both outline and letter pixels present.
  EXPECT_GT(clear, 124 * 29 / 2);
  EXPECT_GT(white, 200);
  EXPECT_GT(dark, 150);
  // The strokes are partly transparent, so the modules beneath keep their dark or light side.
  EXPECT_LE(maxAlpha, 200);
  EXPECT_GE(maxAlpha, 150);
  // The outline surrounds the letters: walking each row from the clear field, the first
  // drawn pixel is light, not letter-dark.
  for (int y = 0; y < 29; ++y) {
    for (int x = 1; x < 124; ++x) {
      if (qAlpha(banner.pixel(x - 1, y)) == 0 && qAlpha(banner.pixel(x, y)) > 0) {
        EXPECT_GT(qGray(banner.pixel(x, y)), 180) << x << "," << y;
      }
    }
  }
}

TEST(EmbeddedResource, UnknownNamesGiveNothing) {
  for (const char* name : {"", "bgpng", "History.txt", "PNG", "../BGPNG", "tessaro/BGPNG"}) {
    EXPECT_TRUE(EmbeddedResource(name).isEmpty()) << name;
    EXPECT_TRUE(EmbeddedPicture(name).isNull()) << name;
  }
  EXPECT_TRUE(EmbeddedPicture("History").isNull());
}

const char* const kHistory[] = {
    "▲Tessaro https://tessaro.app ▲定制分享",
    "//BUG、失效或建议等可到官网留言或联系客服Q，以便有效处理。",
    "一键将网址或文本生成二维码图并保存，可添加水印图，可解码二维码以及网址",
    "转短域名功能，站长/小编必备辅助工具软件。",
    "//2020.12.07 - Tessaro V1.1.0",
    "*内置解码引擎",
    " 支持拖放本地图片进软件自动解码；",
    " 支持网络图片网址解码；",
    "*内置微信、QQ、支付宝图标水印。",
    "//2020.10.28 - Tessaro V1.0.0",
    "*支持将网址或文本生成二维码图；",
    "*支持生成的二维码图片保存功能；",
    "*支持在二维码图上覆盖自定义水印图；",
    "*支持将网址转为短域名(自建短网址服务)。",
    "//https://tessaro.app Tessaro社区 版权所有 2020-2026",
};

TEST(ChangeLog, BytesAreGbkWithCrLfAndNoBomOrTrailingBreak) {
  const QByteArray bytes = EmbeddedResource("History");
  ASSERT_FALSE(bytes.isEmpty());
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_FALSE(bytes.endsWith('\n'));
  EXPECT_FALSE(bytes.endsWith('\r'));
  EXPECT_EQ(bytes.count("\r\n"), 14);
  EXPECT_EQ(bytes.count('\n'), 14) << "a bare LF";
  EXPECT_EQ(bytes.count('\r'), 14) << "a bare CR";
  // Not UTF-8: the first character ▲ is A1 F8 in GBK.
  EXPECT_EQ(bytes.left(2), QByteArray("\xA1\xF8"));

  QStringList expected;
  for (const char* line : kHistory) expected << QString::fromUtf8(line);
  EXPECT_EQ(bytes, EncodeCodePage(expected.join("\r\n"), 936));
}

TEST(ChangeLog, DecodesToFifteenLinesWithHeadingsAtTwoFiveTenFifteen) {
  const QStringList lines = ChangeLogLines();
  ASSERT_EQ(lines.size(), 15);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(lines[i], QString::fromUtf8(kHistory[i])) << "line " << i + 1;
    EXPECT_FALSE(lines[i].contains(QChar(0xFFFD))) << "line " << i + 1;
    const bool heading = lines[i].startsWith("//");
    EXPECT_EQ(heading, i + 1 == 2 || i + 1 == 5 || i + 1 == 10 || i + 1 == 15) << "line " << i + 1;
  }
}

}  // namespace
}  // namespace tessaro
