#pragma once
// What a file that is not a regular file is, in the words error texts use ("a folder", "a FIFO
// (named pipe)", ...). No Qt, header only: the Qt-free programs use it too.
#include <sys/stat.h>

namespace tessaro {

inline const char* SpecialFileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

}  // namespace tessaro
