// The saved JPEG: baseline JFIF at the chosen quality, written whole or not at all.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <unistd.h>

#include <map>
#include <vector>

#include "picture/jpeg_writer.h"
#include "support/special_files.h"

namespace tessaro {
namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one and differs from any encoded JPEG.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns only from this helper, so the calling test keeps running
// after a failed open.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// The marker segments before the scan, by marker code (several DQT segments are kept in order).
struct Segments {
  // Payloads without their two length bytes, keyed by marker code; a multimap keeps equal keys in
  // insertion order, so repeated DQT segments stay in file order.
  std::multimap<int, QByteArray> byMarker;
  // The earliest segment with that marker, or an empty array when there is none, so callers check
  // the size before indexing.
  QByteArray first(int marker) const {
    auto it = byMarker.find(marker);
    return it == byMarker.end() ? QByteArray() : it->second;
  }
};

// Each segment is FF, a marker byte and a big-endian length that counts its own two bytes, so the
// payload is length - 2 bytes at pos + 4 and the next marker is at pos + 2 + length; e.g. a length
// of 16 at pos 2 gives payload bytes 6..19 and the next marker at 20.
Segments ParseHeaders(const QByteArray& jpeg) {
  Segments s;
  // Anything not starting with the start-of-image marker FF D8 gives empty Segments, and every
  // later lookup then fails.
  if (jpeg.size() < 4 || uchar(jpeg[0]) != 0xFF || uchar(jpeg[1]) != 0xD8) return s;
  int pos = 2;
  while (pos + 4 <= jpeg.size()) {
    // A byte other than FF where a marker should be ends the walk instead of misreading data.
    if (uchar(jpeg[pos]) != 0xFF) break;
    const int marker = uchar(jpeg[pos + 1]);
    const int length = (uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]);
    // mid stops at the end of the array, so a length running past the data yields a short payload.
    s.byMarker.emplace(marker, jpeg.mid(pos + 4, length - 2));
    if (marker == 0xDA) break;  // start of scan: entropy-coded data follows
    pos += 2 + length;
  }
  return s;
}

// The 64 luminance quantisation values (table 0) of an 8-bit DQT segment, in zigzag order.
std::vector<int> LuminanceTable(const Segments& s) {
  // A DQT segment may hold several tables; with 8-bit precision each is 65 bytes, one precision/id
  // byte then 64 values, so the loop steps by 65 and the bound keeps a whole table in range.
  auto range = s.byMarker.equal_range(0xDB);
  for (auto it = range.first; it != range.second; ++it) {
    const QByteArray& d = it->second;
    for (int p = 0; p + 65 <= d.size(); p += 65)
      if (uchar(d[p]) == 0x00) {
        std::vector<int> t;
        for (int i = 0; i < 64; ++i) t.push_back(uchar(d[p + 1 + i]));
        return t;
      }
  }
  // Empty when no table 0 exists, which the size-64 assertions catch.
  return {};
}

// Checks of 6-pixel squares alternating white with a gradient: (0,0) has x/6 + y/6 = 0, giving
// qRgb(0, 40, 255), while (6,0) gives 1, odd, so white; the sharp edges and colour give the
// encoder real luminance and chroma content.
QImage TestPicture() {
  QImage image(216, 216, QImage::Format_RGB888);
  for (int y = 0; y < 216; ++y)
    for (int x = 0; x < 216; ++x)
      image.setPixel(x, y, ((x / 6 + y / 6) % 2) ? qRgb(255, 255, 255) : qRgb(x, 40, 255 - y));
  return image;
}

TEST(EncodeJpeg, BaselineJfifThreeComponents) {
  QByteArray jpeg;
  ASSERT_TRUE(EncodeJpeg(TestPicture(), 80, jpeg).ok());
  const Segments s = ParseHeaders(jpeg);
  const QByteArray app0 = s.first(0xE0);
  ASSERT_GE(app0.size(), 5);
  EXPECT_EQ(app0.left(5), QByteArray("JFIF\0", 5));
  const QByteArray sof0 = s.first(0xC0);
  // The SOF0 payload is 6 bytes (precision, height, width, component count) plus 3 per component:
  // 6 + 3 * 3 = 15.
  ASSERT_EQ(sof0.size(), 6 + 3 * 3);
  EXPECT_EQ(uchar(sof0[0]), 8);                                      // precision
  EXPECT_EQ((uchar(sof0[1]) << 8) | uchar(sof0[2]), 216);           // height
  EXPECT_EQ((uchar(sof0[3]) << 8) | uchar(sof0[4]), 216);           // width
  EXPECT_EQ(uchar(sof0[5]), 3);                                      // Y, Cb, Cr
  // These are the frame markers for extended sequential, progressive, lossless and
  // arithmetic-coded JPEG; none may appear beside SOF0.
  for (int marker : {0xC1, 0xC2, 0xC3, 0xC9, 0xCA}) EXPECT_EQ(s.byMarker.count(marker), 0u) << marker;
  EXPECT_TRUE(jpeg.endsWith("\xFF\xD9"));

  const QImage back = QImage::fromData(jpeg, "JPEG");
  ASSERT_EQ(back.size(), QSize(216, 216));
  // A colour decode confirms the three components survive.
  EXPECT_FALSE(back.isGrayscale());
}

TEST(EncodeJpeg, QualityScalesTheQuantisationTables) {
  const QImage picture = TestPicture();
  std::map<int, QByteArray> files;
  // files[q] creates the entry before EncodeJpeg fills it.
  for (int q : {50, 80, 100}) ASSERT_TRUE(EncodeJpeg(picture, q, files[q]).ok()) << q;
  const auto t50 = LuminanceTable(ParseHeaders(files[50]));
  const auto t80 = LuminanceTable(ParseHeaders(files[80]));
  const auto t100 = LuminanceTable(ParseHeaders(files[100]));
  ASSERT_EQ(t50.size(), 64u);
  ASSERT_EQ(t80.size(), 64u);
  ASSERT_EQ(t100.size(), 64u);
  // Quality 50 is the standard's luminance table unscaled; 100 is all ones; 80 is 2/5 of 50.
  EXPECT_EQ(t50[0], 16);
  EXPECT_EQ(t50[1], 11);
  // 16 * 2/5 = 6.4, stored as 6.
  EXPECT_EQ(t80[0], 6);
  EXPECT_EQ(t100, std::vector<int>(64, 1));
  // Higher quality means smaller divisors, so more coefficients survive and the file grows; the
  // strict order checks that the scaling reaches the coded data.
  EXPECT_LT(files[50].size(), files[80].size());
  EXPECT_LT(files[80].size(), files[100].size());
}

TEST(EncodeJpeg, DecodesBackCloseToTheOriginal) {
  const QImage picture = TestPicture();
  QByteArray jpeg;
  ASSERT_TRUE(EncodeJpeg(picture, 100, jpeg).ok());
  // Converting makes both images read through pixel() from the same format.
  const QImage back = QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(back.size(), picture.size());
  double error = 0;
  for (int y = 0; y < 216; ++y)
    for (int x = 0; x < 216; ++x) {
      const QRgb a = picture.pixel(x, y), b = back.pixel(x, y);
      error += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
  // The mean absolute difference per channel sample, 216 * 216 * 3 = 139968 samples; a total error
  // of 839808 would be exactly 6.0 and fail.
  EXPECT_LT(error / (216 * 216 * 3), 6.0);
}

TEST(EncodeJpeg, NullPictureIsRefused) {
  // Starting from a non-empty buffer makes the clearing on refusal visible.
  QByteArray jpeg = "x";
  EXPECT_FALSE(EncodeJpeg(QImage(), 80, jpeg).ok());
  EXPECT_TRUE(jpeg.isEmpty());
}

// Each name gets old content first, so the write must replace it; the bytes must equal EncodeJpeg
// at the same quality, and the folder listing afterwards shows no extension was appended.
TEST(WriteJpegFile, CreatesOrReplacesTheFileUnderTheNameAsTyped) {
  QTemporaryDir dir;
  for (const char* name : {"Temp.jpg", "no-extension", "picture.png", "two.dots.JPEG"}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(name);
    WriteAll(path, "old content");
    ASSERT_TRUE(WriteJpegFile(TestPicture(), path, 90).ok());
    const QByteArray written = ReadAll(path);
    QByteArray expected;
    ASSERT_TRUE(EncodeJpeg(TestPicture(), 90, expected).ok());
    EXPECT_EQ(written, expected);
  }
  // Nothing else was left in the folder (no temporary files, no added extension).
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
            QStringList({"Temp.jpg", "no-extension", "picture.png", "two.dots.JPEG"}));
}

TEST(WriteJpegFile, NewFileIsReadableByOthersAsUsual) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Temp.jpg");
  // umask returns the previous mask, restored right after the call so the rest of the run is
  // unaffected; 022 fixes the expected result whatever mask the runner uses.
  const mode_t old = umask(022);
  const QString error = WriteJpegFile(TestPicture(), path, 80).error().text();
  umask(old);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_TRUE(QFile::permissions(path) & QFile::ReadOther);
}

// The error must name the path in native separators; the empty path has no name to show, so only a
// non-empty error is required.
TEST(WriteJpegFile, FailuresNameTheFileAndLeaveNothing) {
  QTemporaryDir dir;
  const struct { const char* what; QString path; } cases[] = {
      {"missing folder", dir.filePath("missing/Temp.jpg")},
      {"path is a folder", dir.path()},
      {"empty path", QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString error = WriteJpegFile(TestPicture(), c.path, 80).error().text();
    EXPECT_FALSE(error.isEmpty());
    if (!c.path.isEmpty()) {
      EXPECT_TRUE(error.contains(QDir::toNativeSeparators(c.path))) << error.toStdString();
    }
  }
  // A failed write must not create the missing folder or leave any entry behind.
  EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(WriteJpegFile, ReadOnlyFolderKeepsTheExistingFileIntact) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Temp.jpg");
  WriteAll(path, "the old picture");
  // The file itself stays writable, so only the read-only folder can stop the save, and the old
  // content must survive untouched.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                        QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
  // Root ignores permissions: act as an ordinary user for the write.
  const bool root = geteuid() == 0;
  if (root) {
    // Effective uid switched so permission checks apply; it is restored before the folder is made
    // writable again.
    ASSERT_EQ(seteuid(65534), 0);
  }
  const QString error = WriteJpegFile(TestPicture(), path, 80).error().text();
  if (root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  // Owner write is given back so QTemporaryDir can remove the folder.
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_TRUE(error.contains("Temp.jpg")) << error.toStdString();
  EXPECT_EQ(ReadAll(path), QByteArray("the old picture"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Temp.jpg"}));
}

// A FIFO, device node or socket at the target is refused and stays what it was (saving over
// /dev/null once replaced the device with a JPEG file); a link to a device is refused too.
TEST(WriteJpegFile, SpecialFilesAreRefusedAndKept) {
  QTemporaryDir dir;
  // The fixed-index checks after the loop expect this list in the order FIFO, character device,
  // socket, link.
  const auto specials = test::MakeSpecialFiles(dir.path(), ".jpg");
  ASSERT_FALSE(specials.empty()) << "cannot make the special files (mknod needs root)";
  for (const test::SpecialFile& f : specials) {
    SCOPED_TRACE(f.what);
    const Status saved = WriteJpegFile(TestPicture(), f.path, 80);
    EXPECT_EQ(saved.error().kind, ErrorKind::NotAFile) << saved.error().text().toStdString();
    EXPECT_TRUE(saved.error().text().contains(f.mentions)) << saved.error().text().toStdString();
    EXPECT_TRUE(saved.error().text().contains(QDir::toNativeSeparators(f.path))) << saved.error().text().toStdString();
  }
  EXPECT_TRUE(test::IsFifo(specials[0].path));
  EXPECT_TRUE(test::IsCharacterDevice(specials[1].path));
  EXPECT_TRUE(test::IsSocket(specials[2].path));
  EXPECT_TRUE(test::IsSymbolicLink(specials[3].path));
  // A refused write must leave no regular file in the folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks), QStringList());  // no temporary file left
}

// A symbolic link to a picture is written through: the target gets the new picture, the link stays.
TEST(WriteJpegFile, LinkToARegularFileIsWrittenThrough) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("pictures"));
  const QString target = dir.filePath("pictures/code.jpg");
  const QString link = dir.filePath("link.jpg");
  WriteAll(target, "old picture");
  ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  // A relative link target is resolved against the link's own folder, here pictures/code.jpg
  // beside link.jpg.
  ASSERT_EQ(::symlink("pictures/code.jpg", QFile::encodeName(link).constData()), 0);

  const Status saved = WriteJpegFile(TestPicture(), link, 80);
  ASSERT_TRUE(saved.ok()) << saved.error().text().toStdString();
  QByteArray expected;
  ASSERT_TRUE(EncodeJpeg(TestPicture(), 80, expected).ok());
  EXPECT_TRUE(test::IsSymbolicLink(link));
  // canonicalFilePath resolves links in the temporary folder's own path, so both sides have the
  // same form.
  EXPECT_EQ(QFile::symLinkTarget(link), QFileInfo(target).canonicalFilePath());
  EXPECT_EQ(ReadAll(target), expected);
  // The target keeps the owner read/write and group read it had before the save.
  EXPECT_EQ(QFile::permissions(target) & QFileDevice::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  EXPECT_EQ(QDir(dir.filePath("pictures")).entryList(QDir::Files | QDir::Hidden), QStringList({"code.jpg"}));

  // A link to nothing is no place to save.
  ASSERT_EQ(::symlink("pictures/gone.jpg", QFile::encodeName(dir.filePath("dangling.jpg")).constData()), 0);
  // A link whose target does not exist gives NotFound rather than creating the target.
  EXPECT_EQ(WriteJpegFile(TestPicture(), dir.filePath("dangling.jpg"), 80).error().kind, ErrorKind::NotFound);
}

}  // namespace
}  // namespace tessaro
