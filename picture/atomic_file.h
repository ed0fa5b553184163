#pragma once
// Writing a file whole or not at all. No Qt.
#include <functional>
#include <string>

#include "picture/code_picture.h"

namespace tessaro {

// Checks what lies at nativePath (a missing or regular file, or a symbolic link to one, in an
// existing folder), then calls make for the bytes and writes them to a temporary file beside the
// target, flushed to disk, renamed over the target, the folder flushed. make's error is
// returned as it is (its subject set to the path when empty). Details are lower-case reasons;
// the subject is the path.
PictureError WriteFileWith(const std::string& nativePath, const std::function<PictureError(std::string&)>& make);

}  // namespace tessaro
