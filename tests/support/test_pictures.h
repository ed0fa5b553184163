#pragma once
// Real pictures for the decode tests, made at test time: QR codes from our encoder,
// other symbologies from zint, and hand-assembled files for odd cases.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace tessaro::test {

// A QR code of `data` from TQRCoder (smallest version that fits at level M), `scale`
// pixels per module, a 4-module quiet zone, dark modules on a light background.
QImage QrPicture(const QByteArray& data, int scale = 4, QRgb dark = 0xff000000, QRgb light = 0xffffffff);

// zint's PNG (or other --filetype) output for `args`; an empty array when zint fails
// (the failure is recorded in the running test).
QByteArray ZintFile(const QStringList& args);
QImage ZintPicture(const QStringList& args);

// A side × side picture tiled with tiny finder-like squares (7 × 7 pixels: a dark ring, a light
// ring, a dark 3 × 3 centre) every 8 pixels. The barcode reader of zxing-cpp 1.4 spends minutes
// on it (the 600 × 600 one: about five minutes), which makes it the fixture of the decode's time limit.
QImage FinderGridPicture(int side = 600);

// White canvas compositions.
QImage Padded(const QImage& image, int margin);
QImage SideBySide(const QImage& left, const QImage& right, int gap = 60);
QImage Stacked(const QImage& top, const QImage& bottom, int gap = 60);

// Encoded with Qt's writers ("png", "jpg", "bmp").
QByteArray Encoded(const QImage& image, const char* format);

void WriteFile(const QString& path, const QByteArray& data);

// A PNG assembled chunk by chunk: IHDR, the extra chunks in order, IDAT with the rows
// (8-bit samples, `channels` per pixel, filter type 0), IEND.
QByteArray PngFile(int width, int height, int colourType, int channels, const QByteArray& samples,
                   const std::vector<std::pair<QByteArray, QByteArray>>& extraChunks = {});
QByteArray PngChunk(const QByteArray& type, const QByteArray& data);

// The same small file with the dimensions in its header replaced by width × height
// (for pictures that announce more than they hold).
QByteArray WithAnnouncedSize(const QByteArray& file, const char* format, quint32 width, quint32 height);

QByteArray BigEndian32(quint32 v);

}  // namespace tessaro::test
