// Saved pictures stay readable with every built-in logo combination, at every version the
// generate command makes: each saved JPEG is read back by zxing-cpp and by zbar.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "picture/compose.h"
#include "picture/jpeg_writer.h"
#include "picture/qr_render.h"
#include "support/readers.h"

namespace tessaro {
namespace {

// A URL of exactly n bytes: the symbol is filled to its version's byte capacity.
QByteArray UrlOfLength(int n, int seed) {
  QByteArray text = "https://tessaro.app/p/";
  const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789-_";
  unsigned state = 2166136261u ^ static_cast<unsigned>(seed);
  while (text.size() < n) {
    state = state * 16777619u + 12345u;
    text += alphabet[(state >> 16) % (sizeof alphabet - 1)];
  }
  return text.left(n);
}

const struct { int version; int capacity; } kVersions[] = {
    {7, 154}, {8, 192}, {9, 230}, {10, 271}, {11, 321}, {12, 367}, {13, 425}, {14, 458}, {15, 520}};

struct LogoCase {
  const char* name;
  std::vector<const char*> bottomToTop;  // embedded picture names
};

// The banner alone, each icon alone, and each icon with the banner in both stacking orders
// (ticking an icon puts it on top; generating again puts the banner back on top).
const LogoCase kLogos[] = {
    {"banner", {"BGPNG"}},
    {"wechat", {"WXPNG"}},
    {"qq", {"QQPNG"}},
    {"alipay", {"ZFBPNG"}},
    {"banner_wechat", {"BGPNG", "WXPNG"}},
    {"wechat_banner", {"WXPNG", "BGPNG"}},
    {"banner_qq", {"BGPNG", "QQPNG"}},
    {"qq_banner", {"QQPNG", "BGPNG"}},
    {"banner_alipay", {"BGPNG", "ZFBPNG"}},
    {"alipay_banner", {"ZFBPNG", "BGPNG"}},
};

void PrintTo(const LogoCase& c, std::ostream* os) { *os << c.name; }

class Readability : public ::testing::TestWithParam<LogoCase> {};

TEST_P(Readability, EveryVersionReadsBackFromTheSavedJpeg) {
  const LogoCase& logo = GetParam();
  std::vector<Overlay> overlays;
  for (const char* name : logo.bottomToTop) overlays.push_back(BuiltInOverlay(name));
  QTemporaryDir dir;
  for (int quality : {50, 80}) {
    for (const auto& v : kVersions) {
      SCOPED_TRACE("version " + std::to_string(v.version) + " quality " + std::to_string(quality));
      const QByteArray text = UrlOfLength(v.capacity, v.version);
      const GeneratedCode code = GenerateCode(text);
      ASSERT_EQ(code.version, v.version);
      const QString path = dir.filePath(QStringLiteral("%1-%2-q%3.jpg").arg(logo.name).arg(v.version).arg(quality));
      ASSERT_TRUE(WriteJpegFile(ComposeBox(code.bitmap, overlays, Qt::white), path, quality).ok());

      const auto zxing = test::ReadWithZXing(QImage(path, "JPEG"));
      EXPECT_TRUE(zxing.has_value()) << "zxing-cpp cannot read " << path.toStdString();
      if (zxing) {
        EXPECT_EQ(zxing->bytes, text);
      }
      const auto zbar = test::ReadWithZbar(path);
      EXPECT_TRUE(zbar.has_value()) << "zbar cannot read " << path.toStdString();
      if (zbar) {
        EXPECT_EQ(*zbar, text);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BuiltInLogos, Readability, ::testing::ValuesIn(kLogos),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaro
