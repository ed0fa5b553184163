// Reading a file a user named: regular files only, never blocking, up to a cap; names by their bytes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include "picture/input_file.h"
#include "picture/logo_picture.h"
#include "support/special_files.h"

namespace tessaro {
namespace {

void WriteAll(const QByteArray& nativePath, const QByteArray& bytes) {
  const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
  ::close(fd);
}

// A FIFO without a writer once hung the reader for ever, a link to /dev/zero grew without end:
// each special file is refused at once (in a child that is killed after 20 s otherwise).
TEST(ReadInputFile, SpecialFilesAreRefusedWithoutBlocking) {
  QTemporaryDir dir;
  const auto specials = test::MakeSpecialFiles(dir.path(), ".png");
  ASSERT_FALSE(specials.empty()) << "cannot make the special files (mknod needs root)";
  for (const test::SpecialFile& f : specials) {
    SCOPED_TRACE(f.what);
    EXPECT_TRUE(test::InChildWithin(20, [&] {
      const Result<QByteArray> read = ReadInputFile(f.path, 1 << 20);
      return read.error().kind == ErrorKind::NotAFile && read.error().text().contains(f.mentions) &&
             read.error().text().contains(f.path);
    }));
    // The logo loader reads through it.
    EXPECT_TRUE(test::InChildWithin(20, [&] { return LoadLogoPicture(f.path).error().kind == ErrorKind::NotAFile; }));
  }
}

TEST(ReadInputFile, ReadsUpToTheCapAndNoFurther) {
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.filePath("data.bin"));
  WriteAll(path, QByteArray(1000, 'x'));
  const struct { qint64 cap; bool ok; } cases[] = {{1000, true}, {4096, true}, {999, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    const Result<QByteArray> read = ReadInputFile(path, c.cap, "data.bin");
    EXPECT_EQ(read.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(read.value(), QByteArray(1000, 'x'));
    } else {
      EXPECT_EQ(read.error().kind, ErrorKind::TooLarge);
      EXPECT_TRUE(read.error().detail.contains(QString::number(c.cap))) << read.error().detail.toStdString();
    }
  }
  // A sparse file just over the pictures' cap is refused from its size, not read.
  const QByteArray huge = QFile::encodeName(dir.filePath("huge.png"));
  WriteAll(huge, "x");
  ASSERT_EQ(::truncate(huge.constData(), kMaxInputPictureBytes + 1), 0);
  EXPECT_EQ(ReadInputFile(huge, kMaxInputPictureBytes, "huge.png").error().kind, ErrorKind::TooLarge);
  EXPECT_EQ(LoadLogoPicture(QFile::decodeName(huge)).error().kind, ErrorKind::TooLarge);
}

// A name that is not valid UTF-8 does not survive a round trip through text: it is opened by its bytes.
TEST(ReadInputFile, NameThatIsNotUtf8IsOpenedByItsBytes) {
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.path()) + "/code\xff.png";
  WriteAll(path, "content");
  ASSERT_NE(QFile::encodeName(QFile::decodeName(path)), path);  // what made it "does not exist"
  const Result<QByteArray> read = ReadInputFile(path, 100, ShownFileName(path));
  ASSERT_TRUE(read.ok()) << read.error().text().toStdString();
  EXPECT_EQ(read.value(), QByteArray("content"));
  EXPECT_EQ(ReadInputFile(QByteArray(path).replace("\xff", "\xfe"), 100, "x").error().kind, ErrorKind::NotFound);
}

TEST(ReadInputFile, FoldersAndMissingFiles) {
  QTemporaryDir dir;
  EXPECT_EQ(ReadInputFile(dir.path(), 100).error().kind, ErrorKind::NotAFile);
  EXPECT_TRUE(ReadInputFile(dir.path(), 100).error().detail.contains("folder"));
  EXPECT_EQ(ReadInputFile(dir.filePath("missing.png"), 100).error().kind, ErrorKind::NotFound);
  EXPECT_EQ(ReadInputFile(dir.filePath("missing/x.png"), 100).error().kind, ErrorKind::NotFound);
}

}  // namespace
}  // namespace tessaro
