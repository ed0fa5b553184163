// The temporary file of a fetched picture: a new file with a number name, never one of the
// user's, gone afterwards.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include "decode/decode_step.h"
#include "decode/fetched_picture_file.h"
#include "support/test_pictures.h"

namespace {

using namespace tessaro;
using namespace tessaro::test;

// Tests the temporary file for fetched picture bytes. FetchedPictureFile writes the data into a
// given folder under a free name numbered 0 to 998 with its type's extension. It reports failure
// through created() and error(), and removes the file when it goes out of scope. Each test keeps
// the object inside a block, so the file is gone before the folder is inspected. User files fill
// the folder to prove that taken names are skipped and left as they were. LoadFetchedPicture is
// checked from bytes in to decoded picture out, with no file left behind.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists files and folders but not . and .., so a leftover temporary file or folder of any kind
// makes the list non-empty.
QStringList Entries(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

// Fills the folder with the user's own pictures 0.png .. 998.png except `free`, each holding
// its own name.
void TakeAllNamesBut(const QString& dir, int free) {
  // Names run 0 to 998, the same range the fetched file must use; passing -1 as free matches no n,
  // so all 999 names are taken.
  for (int n = 0; n < 999; ++n)
    if (n != free) WriteFile(dir + "/" + QString::number(n) + ".png", "user " + QByteArray::number(n));
}

// Reads every user file back; ReadAll gives an empty array for a missing file, so a deleted user
// file fails here as well as an overwritten one.
void ExpectUserFilesIntact(const QString& dir, int free) {
  for (int n = 0; n < 999; ++n) {
    if (n == free) continue;
    const QString path = dir + "/" + QString::number(n) + ".png";
    ASSERT_EQ(ReadAll(path), "user " + QByteArray::number(n)) << path.toStdString();
  }
}

TEST(FetchedPictureFile, NumberNameWithTypeExtensionWrittenWholeAndDeleted) {
  QTemporaryDir dir;
  // The pattern accepts 0 to 999 without leading zeros and one of four extensions; the EXPECT_LE
  // below narrows the number to 0..998.
  const QRegularExpression name(R"(^(0|[1-9][0-9]{0,2})\.(png|jpg|gif|bmp)$)");
  // A PNG-like head followed by 100000 bytes, so a partial write shows up in the byte comparison.
  const QByteArray data = QByteArray("\x89PNG") + QByteArray(100000, 'x');
  for (FetchedType type : {FetchedType::Png, FetchedType::Jpeg, FetchedType::Gif, FetchedType::Bmp}) {
    // Twenty files per type, 80 in all, each deleted before the next is made, so the folder must
    // end empty.
    for (int round = 0; round < 20; ++round) {
      QString path;
      {
        // The object lives only in this block, so its destructor has run by the time the path is
        // checked for existence after it.
        const FetchedPictureFile file(dir.path(), data, type);
        ASSERT_TRUE(file.created()) << file.error().text().toStdString();
        path = file.path();
        const QString fileName = QFileInfo(path).fileName();
        const auto match = name.match(fileName);
        ASSERT_TRUE(match.hasMatch()) << fileName.toStdString();
        EXPECT_LE(match.captured(1).toInt(), 998);
        EXPECT_TRUE(fileName.endsWith(FetchedTypeExtension(type)));
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(dir.path()).absolutePath());
        EXPECT_EQ(ReadAll(path), data);
      }
      // The path was copied out of the object so it can still be checked after the object is gone.
      EXPECT_FALSE(QFile::exists(path));
    }
  }
  EXPECT_TRUE(Entries(dir.path()).isEmpty());
}

TEST(FetchedPictureFile, TakenNamesAreSkippedNeverOverwrittenOrDeleted) {
  // The free name sits in the middle, at 0 and at 998, so the name search is tested at both ends
  // of the range and away from them.
  for (int free : {5, 0, 998, 417}) {
    QTemporaryDir dir;
    TakeAllNamesBut(dir.path(), free);
    QString path;
    {
      const FetchedPictureFile file(dir.path(), "fetched", FetchedType::Png);
      ASSERT_TRUE(file.created()) << file.error().text().toStdString();
      path = file.path();
      EXPECT_EQ(QFileInfo(path).fileName(), QString::number(free) + ".png");
      EXPECT_EQ(ReadAll(path), "fetched");
    }
    EXPECT_FALSE(QFile::exists(path));
    ExpectUserFilesIntact(dir.path(), free);
    // 999 user names minus the free one leave 998 entries, so the fetched file is gone and nothing
    // was added.
    EXPECT_EQ(Entries(dir.path()).size(), 998);
  }
}

TEST(FetchedPictureFile, AllNamesTakenIsAnErrorAndTouchesNothing) {
  QTemporaryDir dir;
  // With -1 as the free number, every name from 0.png to 998.png is already a user's file.
  TakeAllNamesBut(dir.path(), -1);
  {
    const FetchedPictureFile file(dir.path(), "fetched", FetchedType::Png);
    EXPECT_FALSE(file.created());
    EXPECT_TRUE(file.path().isEmpty());
    EXPECT_TRUE(file.error().text().contains("all names")) << file.error().text().toStdString();
  }
  ExpectUserFilesIntact(dir.path(), -1);
  // All 999 user files remain and no extra entry appeared.
  EXPECT_EQ(Entries(dir.path()).size(), 999);
  // The names are per extension: a GIF still finds one.
  const FetchedPictureFile gif(dir.path(), "GIF", FetchedType::Gif);
  EXPECT_TRUE(gif.created()) << gif.error().text().toStdString();
}

TEST(FetchedPictureFile, UnwritableOrMissingFolderIsAnError) {
  QTemporaryDir dir;
  // Neither the folder nor its parents exist; the error text must name the whole missing path.
  const QString missing = dir.filePath("no/such/folder");
  const FetchedPictureFile none(missing, "x", FetchedType::Png);
  EXPECT_FALSE(none.created());
  EXPECT_TRUE(none.error().text().contains(missing)) << none.error().text().toStdString();

  const QString locked = dir.filePath("locked");
  ASSERT_TRUE(QDir().mkdir(locked));
  // Only the inner folder refuses writing; the way to it stays open to others.
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                    QFile::ExeGroup));
  ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
  const bool root = geteuid() == 0;  // root writes anywhere: act as an ordinary user
  if (root) {
    // seteuid returns 0 on success; only EXPECT checks run until the switch back, so no failed
    // assertion returns early with the effective user still changed.
    ASSERT_EQ(seteuid(65534), 0);
  }
  QString error;
  {
    const FetchedPictureFile file(locked, "x", FetchedType::Jpeg);
    EXPECT_FALSE(file.created());
    // The text is copied out so the checks below run after root is restored.
    error = file.error().text();
  }
  if (root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_TRUE(error.startsWith("Cannot create")) << error.toStdString();
  // A refused create leaves no partial file in the locked folder.
  EXPECT_TRUE(Entries(locked).isEmpty());
}

TEST(FetchedPictureFile, UnknownTypeCreatesNothing) {
  QTemporaryDir dir;
  const FetchedPictureFile file(dir.path(), "<html>", FetchedType::None);
  EXPECT_FALSE(file.created());
  EXPECT_FALSE(file.error().text().isEmpty());
  EXPECT_TRUE(Entries(dir.path()).isEmpty());
}

TEST(LoadFetchedPicture, TypedByFirstByteLoadedAndLeavesNoFile) {
  QTemporaryDir dir;
  // A user file under a name the fetched file could take; it must survive every load unchanged.
  WriteFile(dir.filePath("5.png"), "the user's picture");
  const QImage code = QrPicture("fetched picture");
  for (const char* format : {"png", "jpg", "bmp"}) {
    const LoadedPicture picture = LoadFetchedPicture(Encoded(code, format), dir.path());
    ASSERT_TRUE(picture.ok()) << picture.error().text().toStdString();
    EXPECT_EQ(DecodePicture(picture.value()).text, "fetched picture") << format;
    // Only the user's file remains after each load, so the temporary file was deleted while the
    // decoded picture is still held.
    EXPECT_EQ(Entries(dir.path()), QStringList{"5.png"});
  }
  const QByteArray gif = ZintFile({"-b", "58", "-d", "fetched gif", "--scale=4", "--quietzones", "--filetype=GIF"});
  const LoadedPicture fromGif = LoadFetchedPicture(gif, dir.path());
  ASSERT_TRUE(fromGif.ok()) << fromGif.error().text().toStdString();
  EXPECT_EQ(DecodePicture(fromGif.value()).text, "fetched gif");

  // Each of the three fails at a different stage. "<!DOCTYPE" begins with a byte no type claims,
  // and the empty array has no first byte. The last begins with 0x89, so it is typed PNG and
  // refused by the PNG decoder. None of them may leave a file behind.
  for (const QByteArray& notAPicture : {QByteArray("<!DOCTYPE html><p>hi"), QByteArray(), QByteArray("\x89 broken", 9)}) {
    const LoadedPicture picture = LoadFetchedPicture(notAPicture, dir.path());
    EXPECT_FALSE(picture.ok());
    EXPECT_TRUE(picture.value().isNull());
  }
  EXPECT_EQ(Entries(dir.path()), QStringList{"5.png"});
  EXPECT_EQ(ReadAll(dir.filePath("5.png")), "the user's picture");
}

}  // namespace
