// Composing the 216 x 216 box: background, centred bitmap, overlays blended in stacking order.
#include <gtest/gtest.h>

#include <QImage>

#include "picture/compose.h"
#include "resources/embedded_resources.h"

namespace tessaro {
namespace {

// A bitmap whose every pixel tells its own coordinates, so any shift shows.
QImage CoordinateBitmap(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8)));
  return image;
}

QImage Filled(int w, int h, QRgb argb, QImage::Format format = QImage::Format_ARGB32) {
  QImage image(w, h, format);
  image.fill(argb);
  return image;
}

QRgb At(const QImage& box, int x, int y) { return box.pixel(x, y) & 0xFFFFFF; }

TEST(ComposeBox, FormatAndEmptyBox) {
  const QImage box = ComposeBox(QImage(), {}, QColor(240, 240, 240));
  ASSERT_EQ(box.size(), QSize(kBoxSide, kBoxSide));
  EXPECT_EQ(box.format(), QImage::Format_RGB888);
  for (int y = 0; y < kBoxSide; ++y)
    for (int x = 0; x < kBoxSide; ++x) ASSERT_EQ(At(box, x, y), 0xF0F0F0u) << x << "," << y;
}

TEST(ComposeBox, BitmapCentredAsTheBoxShowsIt) {
  // Sides of versions 7..15, odd sides around the box where truncation toward zero matters,
  // and sides smaller than the box (the background shows around them).
  for (int side : {338, 324, 320, 315, 305, 301, 294, 289, 288, 217, 216, 215, 100, 1}) {
    SCOPED_TRACE(side);
    const QImage bitmap = CoordinateBitmap(side);
    const QImage box = ComposeBox(bitmap, {}, QColor(1, 2, 3));
    const int off = BoxOffset(side);
    for (int y = 0; y < kBoxSide; ++y)
      for (int x = 0; x < kBoxSide; ++x) {
        const int bx = x - off, by = y - off;
        const QRgb want = (bx >= 0 && by >= 0 && bx < side && by < side) ? bitmap.pixel(bx, by) & 0xFFFFFF
                                                                          : 0x010203u;
        ASSERT_EQ(At(box, x, y), want) << x << "," << y;
      }
  }
}

TEST(ComposeBox, AlphaOverlayIsBlendedOverTheCode) {
  // Half-transparent red over a black-and-white split bitmap.
  QImage bitmap(216, 216, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  for (int y = 0; y < 216; ++y)
    for (int x = 0; x < 108; ++x) bitmap.setPixel(x, y, qRgb(0, 0, 0));
  const struct { int alpha; } cases[] = {{0}, {64}, {128}, {200}, {255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alpha);
    const QImage overlay = Filled(20, 10, qRgba(255, 0, 0, c.alpha));
    const QImage box = ComposeBox(bitmap, {{overlay, QPoint(98, 50)}}, Qt::white);
    const double a = c.alpha / 255.0;
    for (int x : {98, 107, 108, 117}) {
      const int under = x < 108 ? 0 : 255;
      const QRgb p = At(box, x, 55);
      EXPECT_NEAR(qRed(p), 255 * a + under * (1 - a), 1.0) << x;
      EXPECT_NEAR(qGreen(p), under * (1 - a), 1.0) << x;
      EXPECT_NEAR(qBlue(p), under * (1 - a), 1.0) << x;
    }
    EXPECT_EQ(At(box, 97, 55), 0u);          // left of the overlay: the code as it was
    EXPECT_EQ(At(box, 118, 55), 0xFFFFFFu);  // right of it
    EXPECT_EQ(At(box, 100, 49), 0u);         // above it
    EXPECT_EQ(At(box, 100, 60), 0u);         // below it
  }
}

TEST(ComposeBox, OpaquePictureCoversItsRectangleAndLargeOnesAreClipped) {
  const QImage bitmap = CoordinateBitmap(305);
  // A custom picture larger than the rest of the box, at the banner's place.
  QImage custom(300, 200, QImage::Format_RGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) custom.setPixel(x, y, qRgb(x % 256, 255 - y, 77));
  const QImage box = ComposeBox(bitmap, {{custom, kBannerPlace}}, Qt::white);
  const int off = BoxOffset(305);
  for (int y = 0; y < kBoxSide; ++y)
    for (int x = 0; x < kBoxSide; ++x) {
      const bool covered = x >= kBannerPlace.x() && y >= kBannerPlace.y();
      const QRgb want = covered ? custom.pixel(x - kBannerPlace.x(), y - kBannerPlace.y()) & 0xFFFFFF
                                : bitmap.pixel(x - off, y - off) & 0xFFFFFF;
      ASSERT_EQ(At(box, x, y), want) << x << "," << y;
    }
}

TEST(ComposeBox, LaterOverlaysLieOnTop) {
  QImage bitmap(288, 288, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  const QImage red = Filled(40, 20, qRgba(255, 0, 0, 255));
  const QImage blue = Filled(20, 40, qRgba(0, 0, 255, 128));
  const QImage redBelow = ComposeBox(bitmap, {{red, QPoint(50, 50)}, {blue, QPoint(60, 40)}}, Qt::white);
  const QImage redAbove = ComposeBox(bitmap, {{blue, QPoint(60, 40)}, {red, QPoint(50, 50)}}, Qt::white);
  // Overlap (60..79, 50..69): blue blended over red, or red covering blue.
  const QRgb mixed = At(redBelow, 70, 60);
  EXPECT_NEAR(qRed(mixed), 127, 1);
  EXPECT_EQ(qGreen(mixed), 0);
  EXPECT_NEAR(qBlue(mixed), 128, 1);
  EXPECT_EQ(At(redAbove, 70, 60), 0xFF0000u);
  // Outside the overlap the order makes no difference.
  for (QPoint p : {QPoint(55, 60), QPoint(70, 45), QPoint(70, 75), QPoint(85, 60)})
    EXPECT_EQ(At(redBelow, p.x(), p.y()), At(redAbove, p.x(), p.y())) << p.x() << "," << p.y();

  // The built-in banner and icon overlap in the icon's square; the order shows there only.
  const QImage banner = EmbeddedPicture("BGPNG");
  const QImage icon = EmbeddedPicture("ZFBPNG");
  const QImage bannerOnTop = ComposeBox(bitmap, {{icon, kIconPlace}, {banner, kBannerPlace}}, Qt::white);
  const QImage iconOnTop = ComposeBox(bitmap, {{banner, kBannerPlace}, {icon, kIconPlace}}, Qt::white);
  int differing = 0;
  for (int y = 0; y < kBoxSide; ++y)
    for (int x = 0; x < kBoxSide; ++x) {
      if (bannerOnTop.pixel(x, y) == iconOnTop.pixel(x, y)) continue;
      ++differing;
      ASSERT_TRUE(x >= 89 && x < 127 && y >= 89 && y < 118) << x << "," << y;
    }
  EXPECT_GT(differing, 20);
}

TEST(ComposeBox, BuiltInPlacesCentreTheBannerAndTheIcon) {
  EXPECT_EQ(kBannerPlace.x() * 2 + 124, kBoxSide);
  EXPECT_EQ(kIconPlace.x() * 2 + 38, kBoxSide);
  EXPECT_EQ(kIconPlace.y() * 2 + 38, kBoxSide);
  // The banner covers rows 89..117 of the box and nothing else.
  const QImage banner = EmbeddedPicture("BGPNG");
  const QImage white = ComposeBox(QImage(), {}, Qt::white);
  const QImage box = ComposeBox(QImage(), {{banner, kBannerPlace}}, Qt::white);
  int changedMin = kBoxSide, changedMax = -1;
  for (int y = 0; y < kBoxSide; ++y)
    for (int x = 0; x < kBoxSide; ++x)
      if (box.pixel(x, y) != white.pixel(x, y)) {
        changedMin = std::min(changedMin, y);
        changedMax = std::max(changedMax, y);
        ASSERT_GE(x, 46);
        ASSERT_LT(x, 46 + 124);
      }
  EXPECT_GE(changedMin, 89);
  EXPECT_LE(changedMax, 117);
  EXPECT_LT(changedMin, changedMax);
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

TEST(BuiltInOverlay, PicturesAtTheirPlaces) {
  const struct { const char* name; QPoint place; QSize size; } cases[] = {
      {"BGPNG", kBannerPlace, {124, 29}}, {"WXPNG", kIconPlace, {38, 38}},
      {"QQPNG", kIconPlace, {38, 38}}, {"ZFBPNG", kIconPlace, {38, 38}}};
  for (const auto& c : cases) {
    const Overlay overlay = BuiltInOverlay(c.name);
    EXPECT_EQ(overlay.topLeft, c.place) << c.name;
    EXPECT_EQ(overlay.picture.size(), c.size) << c.name;
    EXPECT_EQ(overlay.picture, EmbeddedPicture(c.name)) << c.name;
  }
  EXPECT_TRUE(BuiltInOverlay("History").picture.isNull());
  EXPECT_TRUE(BuiltInOverlay("wechat").picture.isNull());
}

}  // namespace
}  // namespace tessaro
