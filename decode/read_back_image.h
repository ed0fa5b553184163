#pragma once
// The read-back check (decode/read_back.h) for a QImage, for the window.
#include <QByteArray>
#include <QImage>

namespace tessaro {

// True when a QR code in picture (any format) reads back to expected byte for byte.
bool ReadsBack(const QImage& picture, const QByteArray& expected);

}  // namespace tessaro
