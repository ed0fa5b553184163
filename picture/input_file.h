#pragma once
// Reading a file the user named (a picture to decode, a logo, data to encode): opened without
// blocking, so a FIFO with no writer cannot hang the caller; accepted only when it is a regular
// file (a symbolic link to one is followed); read up to a cap, so an endless or huge file
// cannot exhaust memory.
#include <QByteArray>
#include <QString>

#include "base/error.h"

namespace tessaro {

// The cap of the picture loaders (decode and logo).
inline constexpr qint64 kMaxInputPictureBytes = 256LL << 20;

// Reads the whole file at nativePath, the file name's bytes as the system takes them (a name
// that is not valid UTF-8 is opened as it is). Errors, with `shown` as subject: NotFound,
// NotAFile (a folder, FIFO, device or socket), Unreadable, TooLarge (more than cap bytes).
// The details are lower-case reasons ("the file does not exist") for the caller to prefix.
Result<QByteArray> ReadInputFile(const QByteArray& nativePath, qint64 cap, const QString& shown);

// The same for a path held as text (QFile::encodeName gives its bytes).
Result<QByteArray> ReadInputFile(const QString& path, qint64 cap);

// A file name's bytes as text for messages and extensions (QFile::decodeName).
QString ShownFileName(const QByteArray& nativePath);

}  // namespace tessaro
