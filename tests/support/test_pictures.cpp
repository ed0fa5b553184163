/*
 * Builds pictures and image files for decoder tests: QR symbols from the project's encoder,
 * symbols drawn by the zint program, finder-pattern grids, compositions on white canvases, and
 * hand-assembled PNG files. Failures are reported with gtest's ADD_FAILURE, so the calling test
 * fails but keeps running while the builder returns an empty value. WithAnnouncedSize rewrites the
 * width and height fields in an encoded file's header and leaves the pixel data as it is.
 */
#include "support/test_pictures.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QProcess>

#include <array>
#include <cstring>
#include <span>

#include "encoder/QRCoder.h"

namespace tessaro::test {

QImage QrPicture(const QByteArray& data, int scale, QRgb dark, QRgb light) {
  static TQRCoder coder;  // large; one is enough for the test program
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
  int side = 0;
  // Tries versions from 1 upward and keeps the first one for which MakeMatrix gives a nonzero
  // side, which is the smallest version that worked.
  for (int version = 1; version <= 40 && side == 0; ++version) side = coder.MakeMatrix(bytes, version, 1);
  if (side == 0) {
    ADD_FAILURE() << "the encoder cannot hold " << data.size() << " bytes";
    return {};
  }
  const int quiet = 4;
  // Four light modules of quiet zone go on each side: a 21-module symbol at scale 3 gives a (21 +
  // 8) * 3 = 87-pixel square.
  QImage image((side + 2 * quiet) * scale, (side + 2 * quiet) * scale, QImage::Format_ARGB32);
  image.fill(light);
  // Each dark module becomes a scale-by-scale block of pixels, shifted by the quiet zone.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if (coder.SymbolPoint(uint16_t(x), uint16_t(y)))
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) image.setPixel((x + quiet) * scale + dx, (y + quiet) * scale + dy, dark);
  return image;
}

QByteArray ZintFile(const QStringList& args) {
  QProcess zint;
  QStringList all = args;
  // --direct makes zint write the picture to standard output, which is what this function returns.
  all << QStringLiteral("--direct");
  zint.start(QStringLiteral("zint"), all);
  if (!zint.waitForFinished(20000) || zint.exitStatus() != QProcess::NormalExit || zint.exitCode() != 0) {
    ADD_FAILURE() << "zint " << args.join(' ').toStdString() << " failed: " << zint.errorString().toStdString()
                  << " " << zint.readAllStandardError().toStdString();
    return {};
  }
  return zint.readAllStandardOutput();
}

QImage ZintPicture(const QStringList& args) {
  QImage image = QImage::fromData(ZintFile(args), "PNG");
  if (image.isNull()) ADD_FAILURE() << "zint gave no PNG for " << args.join(' ').toStdString();
  // When zint gave nothing, the null image converts to another null image, so the caller gets an
  // empty picture.
  return image.convertToFormat(QImage::Format_RGB32);
}

QImage FinderGridPicture(int side) {
  QImage image(side, side, QImage::Format_Grayscale8);
  for (int y = 0; y < side; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < side; ++x) {
      // The pattern repeats every 8 pixels. In each 7x7 cell, pixels at Chebyshev distance 3 from
      // (3,3) form the dark outer ring and those within 1 form the dark 3x3 centre. Row 7 and
      // column 7 stay light. For example, (0,0) has ring 3 and is dark, (1,1) has ring 2 and is
      // light, and (3,4) has ring 1 and is dark.
      const int cx = x % 8, cy = y % 8;
      const int ring = std::max(std::abs(cx - 3), std::abs(cy - 3));
      const bool dark = cx < 7 && cy < 7 && (ring == 3 || ring <= 1);
      row[x] = dark ? 0 : 255;
    }
  }
  return image;
}

QImage Padded(const QImage& image, int margin) {
  QImage canvas(image.width() + 2 * margin, image.height() + 2 * margin, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  painter.drawImage(margin, margin, image);
  return canvas;
}

QImage SideBySide(const QImage& left, const QImage& right, int gap) {
  // There is a 40-pixel white border on every side, hence the 80 added to each dimension; gap
  // separates the two pictures.
  QImage canvas(left.width() + right.width() + gap + 80, std::max(left.height(), right.height()) + 80,
                QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  painter.drawImage(40, 40, left);
  painter.drawImage(40 + left.width() + gap, 40, right);
  return canvas;
}

QImage Stacked(const QImage& top, const QImage& bottom, int gap) {
  QImage canvas(std::max(top.width(), bottom.width()) + 80, top.height() + bottom.height() + gap + 80,
                QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  painter.drawImage(40, 40, top);
  painter.drawImage(40, 40 + top.height() + gap, bottom);
  return canvas;
}

QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  // Quality 95 affects only lossy formats such as JPEG.
  if (!image.save(&buffer, format, 95)) ADD_FAILURE() << "Qt cannot write " << format;
  return out;
}

void WriteFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) ADD_FAILURE() << "cannot write " << path.toStdString();
}

QByteArray BigEndian32(quint32 v) {
  QByteArray out(4, '\0');
  // Most significant byte first: 0x01020304 becomes the bytes 01 02 03 04.
  for (int i = 0; i < 4; ++i) out[i] = char((v >> (24 - 8 * i)) & 0xff);
  return out;
}

namespace {

quint32 Crc32(const QByteArray& bytes) {
  static const auto table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      // Table-driven reflected CRC-32, the checksum PNG chunks carry over their type and data.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  quint32 c = 0xffffffffu;
  for (char ch : bytes) c = table[(c ^ quint8(ch)) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

void PutLittleEndian(QByteArray& file, int at, quint32 v, int bytes) {
  // Writes the low `bytes` bytes of v, least significant first, over existing bytes, so at + bytes
  // must lie within the file.
  for (int i = 0; i < bytes; ++i) file[at + i] = char((v >> (8 * i)) & 0xff);
}

void PutBigEndian16(QByteArray& file, qsizetype at, quint32 v) {
  file[at] = char((v >> 8) & 0xff);
  file[at + 1] = char(v & 0xff);
}

}  // namespace

QByteArray PngChunk(const QByteArray& type, const QByteArray& data) {
  return BigEndian32(quint32(data.size())) + type + data + BigEndian32(Crc32(type + data));
}

QByteArray PngFile(int width, int height, int colourType, int channels, const QByteArray& samples,
                   const std::vector<std::pair<QByteArray, QByteArray>>& extraChunks) {
  QByteArray ihdr = BigEndian32(quint32(width)) + BigEndian32(quint32(height));
  // IHDR gets bit depth 8 and the colour type, then zero compression, filter and interlace
  // methods, completing its 13 bytes.
  ihdr += char(8);
  ihdr += char(colourType);
  ihdr += QByteArray(3, '\0');
  QByteArray rows;
  const int rowBytes = width * channels;
  // Each row gets a filter byte 0 before its width * channels samples: a 2x1 picture with 3
  // channels takes 6 sample bytes and yields 7 row bytes.
  for (int y = 0; y < height; ++y) rows += '\0' + samples.mid(qsizetype(y) * rowBytes, rowBytes);
  const QByteArray zlib = qCompress(rows).mid(4);  // qCompress prefixes the length
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  png += PngChunk("IHDR", ihdr);
  for (const auto& [type, data] : extraChunks) png += PngChunk(type, data);
  png += PngChunk("IDAT", zlib);
  png += PngChunk("IEND", {});
  return png;
}

QByteArray WithAnnouncedSize(const QByteArray& file, const char* format, quint32 width, quint32 height) {
  QByteArray out = file;
  const QByteArray kind(format);
  if (kind == "png") {
    // IHDR is the first chunk: width and height at 16 and 20, its CRC at 29.
    out.replace(16, 4, BigEndian32(width));
    out.replace(20, 4, BigEndian32(height));
    // The CRC covers the chunk type and the 13 data bytes (17 bytes from offset 12), so it is
    // recomputed after the size changes.
    out.replace(29, 4, BigEndian32(Crc32(out.mid(12, 17))));
  } else if (kind == "bmp") {
    // These are 32-bit little-endian fields at offsets 18 and 22, after the 14-byte file header
    // and the info header's size field.
    PutLittleEndian(out, 18, width, 4);  // BITMAPINFOHEADER
    PutLittleEndian(out, 22, height, 4);
  } else if (kind == "gif") {
    PutLittleEndian(out, 6, width, 2);  // logical screen
    PutLittleEndian(out, 8, height, 2);
    // The first 0x2C byte after the 13-byte header is taken as the image descriptor; its width and
    // height sit 5 and 7 bytes in.
    const qsizetype descriptor = out.indexOf(char(0x2c), 13);
    if (descriptor > 0) {
      PutLittleEndian(out, int(descriptor) + 5, width, 2);
      PutLittleEndian(out, int(descriptor) + 7, height, 2);
    }
  } else if (kind == "jpg") {
    // Baseline frame header: FF C0, length, precision, height, width.
    const qsizetype sof = out.indexOf(QByteArray("\xff\xc0", 2));
    if (sof < 0) ADD_FAILURE() << "no SOF0 marker";
    else {
      // After FF C0 come a 2-byte length and a 1-byte precision, so height sits at +5 and width at
      // +7. Only the low 16 bits of each value are written.
      PutBigEndian16(out, sof + 5, height);
      PutBigEndian16(out, sof + 7, width);
    }
  } else {
    ADD_FAILURE() << "unknown format " << format;
  }
  return out;
}

}  // namespace tessaro::test
