#pragma once
// Files that are not regular files, as fixtures for everything that opens a file a user named:
// a FIFO, a device node, a socket, a symbolic link to an endless device.
#include <QString>

#include <functional>
#include <vector>

namespace tessaro::test {

struct SpecialFile {
  const char* what;      // for SCOPED_TRACE
  QString path;
  const char* mentions;  // what an error about it names
};

// Makes, in `dir`, a FIFO, a character device node like /dev/null (mknod c 1 3: needs root, as
// the suite runs in CI), a socket and a symbolic link to /dev/zero, each named
// "<kind><suffix>" (suffix ".png", say). Returns an empty list if any cannot be made.
std::vector<SpecialFile> MakeSpecialFiles(const QString& dir, const QString& suffix);

// Runs `body` in a forked child that is killed after `seconds`: true when it returned true in
// time. For code that hangs or reads forever when it fails, so the test fails instead.
bool InChildWithin(int seconds, const std::function<bool()>& body);

// True when the path is (still) a FIFO, a character device, a socket or a symbolic link.
bool IsFifo(const QString& path);
bool IsCharacterDevice(const QString& path);
bool IsSocket(const QString& path);
bool IsSymbolicLink(const QString& path);

}  // namespace tessaro::test
