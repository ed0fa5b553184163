#pragma once
// The temporary file a fetched picture passes through on its way to the loader.
#include <QByteArray>
#include <QString>

#include "decode/picture_loader.h"

namespace tessaro {

// A new file in `dir` named by a random number from 0 to 998 (no leading zeros) and the
// extension of the detected type, e.g. "417.png". It is created exclusively: an existing
// file of that name (a picture of the user's, say) is never overwritten or deleted; other
// numbers are tried instead, and creation fails once all 999 names are taken. The data is
// written whole. The object deletes the file it created, and only that file, when it
// goes out of scope.
class FetchedPictureFile {
 public:
  FetchedPictureFile(const QString& dir, const QByteArray& data, FetchedType type);
  ~FetchedPictureFile();
  FetchedPictureFile(const FetchedPictureFile&) = delete;
  FetchedPictureFile& operator=(const FetchedPictureFile&) = delete;

  bool created() const { return !path_.isEmpty(); }
  const QString& path() const { return path_; }  // empty when not created
  const QByteArray& nativePath() const { return nativePath_; }  // the name's bytes as created
  const Error& error() const { return error_; }

 private:
  QString path_;
  QByteArray nativePath_;
  Error error_;
};

// The loading half of a fetched picture's completion step: the type is taken from the
// first byte; the data goes through a FetchedPictureFile in `dir` and is loaded with
// that type's decoder; the file is gone again when this returns. Data of no known type
// gives an error and creates no file.
LoadedPicture LoadFetchedPicture(const QByteArray& data, const QString& dir);

}  // namespace tessaro
