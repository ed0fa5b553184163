#pragma once
// Writing a file whole or not at all. No Qt.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/code_picture.h"

namespace tessaro {

// Checks what lies at nativePath (a missing or regular file, or a symbolic link to one, in an
// existing folder), then calls make for the bytes and writes them to a temporary file beside the
// target, flushed to disk, renamed over the target, the folder flushed. make's error is
// returned as it is (its subject set to the path when empty). Details are lower-case reasons;
// the subject is the path.
PictureError WriteFileWith(const std::string& nativePath, const std::function<PictureError(std::string&)>& make);

// The same for many files with one flush for all of them (a flush per file costs two disk waits
// each): StageFile checks the path as WriteFileWith does and writes the bytes to a temporary file
// beside it, not yet flushed; CommitStaged flushes the file systems holding the staged files
// once (syncfs), then renames each over its target and flushes the folders. A file is whole or
// absent at its target at every moment, as with WriteFileWith. One error per staged file (a
// failed one's temporary file is removed).
struct StagedFile {
  std::string path;       // as given
  std::string target;     // the regular file the bytes replace
  std::string folder;
  std::string temporary;  // beside the target
};
PictureError StageFile(const std::string& nativePath, std::string_view bytes, StagedFile& staged);
std::vector<PictureError> CommitStaged(const std::vector<StagedFile>& staged);

}  // namespace tessaro
