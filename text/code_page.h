#pragma once
// Decoding text from a Windows code page number (936 = GBK, 65001 = UTF-8, 1252, ...).
#include <QByteArray>
#include <QString>

namespace tessaro {

// Invalid or truncated sequences become U+FFFD; an unknown code page is read as UTF-8.
QString DecodeCodePage(const QByteArray& bytes, int codePage);

// The text encoded in a code page (characters the code page lacks become '?').
QByteArray EncodeCodePage(const QString& text, int codePage);

}  // namespace tessaro
