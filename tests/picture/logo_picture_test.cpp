// Logo files are decoded by their extension, any letter case; wrong or damaged ones fail clearly.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "picture/logo_picture.h"

namespace tessaro {
namespace {

// Two frames, 4 x 3: the first all red, the second all blue.
const unsigned char kTwoFrameGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x04, 0x00, 0x03, 0x00, 0x81, 0x00, 0x00, 0xff, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xff, 0x0b, 0x4e, 0x45, 0x54, 0x53,
    0x43, 0x41, 0x50, 0x45, 0x32, 0x2e, 0x30, 0x03, 0x01, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00,
    0x0a, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x00, 0x00, 0x08, 0x08,
    0x00, 0x01, 0x08, 0x1c, 0x48, 0x50, 0x60, 0x40, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x0a, 0x00, 0x00,
    0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x00, 0x81, 0x00, 0x00, 0xff, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x08, 0x00, 0x01, 0x08, 0x1c, 0x48, 0x50, 0x60,
    0x40, 0x00, 0x3b};

// ASSERT_TRUE returns only from this helper, so a failed open does not stop the calling test.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Returns whatever save wrote to the in-memory buffer; the result of save is not checked.
QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Opaque green with a fully transparent top-left pixel, so PNG cases can check alpha at (0, 0)
// while the centre stays green.
QImage Sample() {
  QImage image(16, 8, QImage::Format_ARGB32);
  image.fill(qRgba(0, 160, 0, 255));
  image.setPixel(0, 0, qRgba(0, 0, 0, 0));
  return image;
}

TEST(LoadLogoPicture, EachTypeByItsExtensionInAnyCase) {
  QTemporaryDir dir;
  const QByteArray gif(reinterpret_cast<const char*>(kTwoFrameGif), sizeof kTwoFrameGif);
  const struct { const char* name; QByteArray bytes; QSize size; QRgb centre; bool alpha; } cases[] = {
      {"logo.png", Encoded(Sample(), "PNG"), {16, 8}, qRgb(0, 160, 0), true},
      {"LOGO.PNG", Encoded(Sample(), "PNG"), {16, 8}, qRgb(0, 160, 0), true},
      {"logo.bmp", Encoded(Sample().convertToFormat(QImage::Format_RGB32), "BMP"), {16, 8}, qRgb(0, 160, 0), false},
      {"logo.Bmp", Encoded(Sample().convertToFormat(QImage::Format_RGB32), "BMP"), {16, 8}, qRgb(0, 160, 0), false},
      {"logo.jpg", Encoded(Sample().convertToFormat(QImage::Format_RGB32), "JPEG"), {16, 8}, qRgb(0, 160, 0), false},
      {"logo.JPEG", Encoded(Sample().convertToFormat(QImage::Format_RGB32), "JPEG"), {16, 8}, qRgb(0, 160, 0), false},
      {"logo.gif", gif, {4, 3}, qRgb(255, 0, 0), false},  // the first frame
      {"LOGO.GIF", gif, {4, 3}, qRgb(255, 0, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(c.name);
    WriteAll(path, c.bytes);
    const Result<QImage> loaded = LoadLogoPicture(path);
    const QImage& image = loaded.value();
    // Asserted before ok() so a failed load stops the case and prints the error text.
    ASSERT_FALSE(image.isNull()) << loaded.error().text().toStdString();
    EXPECT_TRUE(loaded.ok());
    EXPECT_EQ(image.size(), c.size);
    // The centre is (8, 4) for the 16 x 8 pictures and (2, 1) for the 4 x 3 GIF; a tolerance of 3
    // per channel absorbs JPEG loss.
    const QRgb p = image.pixel(image.width() / 2, image.height() / 2);
    EXPECT_NEAR(qRed(p), qRed(c.centre), 3);
    EXPECT_NEAR(qGreen(p), qGreen(c.centre), 3);
    EXPECT_NEAR(qBlue(p), qBlue(c.centre), 3);
    if (c.alpha) {
      EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
  }
}

// The extension picks the decoder, so PNG bytes named .tif, .gif or with no extension fail like
// damaged or empty data; every error must mention the file name.
TEST(LoadLogoPicture, UnknownMissingOrDamagedFilesFail) {
  QTemporaryDir dir;
  const QByteArray png = Encoded(Sample(), "PNG");
  const struct { const char* what; const char* name; QByteArray bytes; } cases[] = {
      {"unknown extension", "logo.tif", png},
      {"no extension", "logo", png},
      {"damaged PNG", "bad.png", png.left(png.size() / 2) + QByteArray(40, 'x')},
      {"text named .jpg", "text.jpg", "this is not a picture"},
      {"PNG named .gif", "wrong.gif", png},
      {"empty file", "empty.bmp", QByteArray()},
      {"missing file", "missing.png", QByteArray()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath(c.name);
    // The missing-file case is picked by its description and never written.
    if (QByteArray(c.what) != "missing file") WriteAll(path, c.bytes);
    const Result<QImage> loaded = LoadLogoPicture(path);
    EXPECT_TRUE(loaded.value().isNull());
    EXPECT_TRUE(loaded.error().text().contains(c.name)) << loaded.error().text().toStdString();
  }
  // An empty path fails with NotConfigured and a non-empty detail instead of a file error.
  const Result<QImage> none = LoadLogoPicture(QString());
  EXPECT_TRUE(none.value().isNull());
  EXPECT_FALSE(none.error().detail.isEmpty());
  EXPECT_EQ(none.error().kind, ErrorKind::NotConfigured);
  // A folder path ending in a slash has no file name, and loading it must give a null image.
  EXPECT_TRUE(LoadLogoPicture(dir.path() + "/").value().isNull());
}

}  // namespace
}  // namespace tessaro
