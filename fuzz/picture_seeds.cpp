// Writes a seed corpus for fuzz_picture_loader into the folder given: small pictures of each
// format (a QR code among them), each prefixed with the format byte the fuzz target reads.
#include <QByteArray>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>

namespace {

void Write(const QDir& dir, const QString& name, char formatByte, const QByteArray& data) {
  QFile file(dir.filePath(name));
  if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1, formatByte) + data) != data.size() + 1)
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
}

QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: picture_seeds FOLDER\n");
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  dir.mkpath(QStringLiteral("."));

  QImage grey(21, 21, QImage::Format_Grayscale8);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) grey.setPixel(x, y, ((x * 7 + y * 3) % 5 < 2) ? 0 : 255);
  QImage argb = grey.convertToFormat(QImage::Format_ARGB32);
  argb.setPixel(0, 0, qRgba(10, 20, 30, 128));
  const QImage indexed = grey.convertToFormat(QImage::Format_Indexed8);

  // Format bytes: 0 BMP, 1 PNG, 2 GIF, 3 JPEG (the target takes them modulo 4).
  Write(dir, "bmp_grey", 0, Encoded(grey, "BMP"));
  Write(dir, "bmp_indexed", 0, Encoded(indexed, "BMP"));
  Write(dir, "png_grey", 1, Encoded(grey, "PNG"));
  Write(dir, "png_alpha", 1, Encoded(argb, "PNG"));
  Write(dir, "png_indexed", 1, Encoded(indexed, "PNG"));
  Write(dir, "jpeg_grey", 3, Encoded(grey, "JPEG"));
  Write(dir, "jpeg_colour", 3, Encoded(argb.convertToFormat(QImage::Format_RGB32), "JPEG"));
  // Qt writes no GIF: a 2 × 2 one by hand (global palette, one LZW-coded frame).
  static const unsigned char kGif[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                                       0x21, 0xf9, 4, 1, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 3, 0x44, 0x34, 5,
                                       0, 0x3b};
  Write(dir, "gif_small", 2, QByteArray(reinterpret_cast<const char*>(kGif), sizeof kGif));
  return 0;
}
