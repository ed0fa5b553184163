/*
 * Writes fetched picture bytes to a new file with a random numeric name in a given folder, hands
 * that file's native name to the picture loader, and deletes the file when the owning object goes
 * out of scope. The constructor claims a name with an exclusive create and writes the data. The
 * destructor unlinks only a path the constructor finished writing. LoadFetchedPicture checks the
 * type before any file exists and keeps the file alive for the load.
 */
#include "decode/fetched_picture_file.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tessaro {
namespace {

constexpr int kNameCount = 999;  // names 0 .. 998

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Loops because write may take fewer bytes than asked. A call interrupted by a signal is repeated;
// any other failure stores errno in error and stops. Empty data writes nothing and succeeds.
bool WriteAll(int fd, const QByteArray& data, int& error) {
  const char* p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

FetchedPictureFile::FetchedPictureFile(const QString& dir, const QByteArray& data, FetchedType type) {
  const QString extension = FetchedTypeExtension(type);
  if (extension.isEmpty()) {
    error_ = {ErrorKind::Unsupported, QStringLiteral("the fetched data is not a picture (BMP, PNG, GIF or JPEG)"), {}};
    return;
  }
  QString folder = dir;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');

  // Start at a random number and walk through all the others, so a taken name costs one
  // more try, never an overwrite.
  const int start = static_cast<int>(QRandomGenerator::global()->bounded(kNameCount));
  for (int i = 0; i < kNameCount; ++i) {
    // Example: with start 997 the names tried are 997, 998, 0, 1 and so on up to 996, each number
    // once.
    const QString candidate = folder + QString::number((start + i) % kNameCount) + extension;
    const QByteArray native = QFile::encodeName(candidate);
    // O_EXCL makes the create fail with EEXIST when the name exists, so an existing file is never
    // opened or truncated. O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (errno == EINTR) {
        // Cancels the loop's increment, so the same name is tried again rather than skipped.
        --i;
        continue;
      }
      error_ = {ErrorKind::Unwritable, QStringLiteral("Cannot create the temporary picture file (%1)").arg(ErrnoText(errno)),
                QDir::toNativeSeparators(candidate)};
      return;
    }
    int writeError = 0;
    const bool written = WriteAll(fd, data, writeError);
    int closeError = 0;
    if (::close(fd) != 0) closeError = errno;
    if (!written || closeError != 0) {
      // A write error wins over a close error. The partly written file is removed so none is left
      // behind.
      const int why = written ? closeError : writeError;
      ::unlink(native.constData());
      error_ = {ErrorKind::Unwritable, QStringLiteral("cannot write the temporary picture file (%1)").arg(ErrnoText(why)),
                QDir::toNativeSeparators(candidate)};
      return;
    }
    path_ = candidate;
    nativePath_ = native;
    return;
  }
  error_ = {ErrorKind::Unwritable,
            QStringLiteral("Cannot create a temporary picture file: all names from 0%1 to 998%1 are taken").arg(extension),
            QDir::toNativeSeparators(dir)};
}

FetchedPictureFile::~FetchedPictureFile() {
  // path_ is set only after a successful write and close, so a failed constructor deletes nothing.
  if (!path_.isEmpty()) ::unlink(nativePath_.constData());
}

LoadedPicture LoadFetchedPicture(const QByteArray& data, const QString& dir) {
  const FetchedType type = DetectFetchedType(data);
  PictureFormat format;
  if (!PictureFormatFromFetchedType(type, format))
    return LoadedPicture::Fail(ErrorKind::Unsupported, QStringLiteral("the fetched data is not a picture (BMP, PNG, GIF or JPEG)"));
  const FetchedPictureFile file(dir, data, type);
  if (!file.created()) return file.error();
  // Loaded by the very bytes it was created under.
  return LoadPictureFromNativePath(file.nativePath());
}

}  // namespace tessaro
