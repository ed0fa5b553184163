// The picture loader: errors for every way a file can fail, oversized pictures refused before
// decoding, transparency rules, and typing of fetched data by its first byte.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <fcntl.h>
#include <unistd.h>

#include "decode/decode_step.h"
#include "decode/picture_loader.h"
#include "support/special_files.h"
#include "support/test_pictures.h"

namespace {

using namespace tessaro;
using namespace tessaro::test;

// Tests the picture loader. LoadPictureFile, LoadPictureFromNativePath and LoadPictureData each
// return a LoadedPicture: a decoded QImage, or an error whose text names the file and whose kind
// is checked for special files and oversized input. Failing files come from a parameter table that
// says how to build what lies at the path and which phrases the message must contain. Further
// suites cover pictures whose headers announce huge sizes, and how transparency turns into
// luminance. They also check that DetectFetchedType types data by its first byte before the
// matching decoder loads it.
QImage Small() {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(0xff336699);
  return image;
}

// One way a file can fail: prepare builds what lies at the path, and each entry of messageParts
// must appear in the error text.
struct FailureCase {
  const char* name;
  const char* fileName;
  std::function<void(const QString& path)> prepare;  // makes what lies at the path
  std::vector<const char*> messageParts;
};
// Makes gtest print the case name rather than the struct's bytes in failure messages.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LoaderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoaderFailure, GivesAnErrorNamingTheFile) {
  const FailureCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(c.fileName);
  c.prepare(path);
  const LoadedPicture picture = LoadPictureFile(path);
  EXPECT_FALSE(picture.ok());
  EXPECT_TRUE(picture.value().isNull());
  // The error names the path in native separators, the form shown to the user.
  EXPECT_TRUE(picture.error().text().contains(QDir::toNativeSeparators(path))) << picture.error().text().toStdString();
  for (const char* part : c.messageParts)
    EXPECT_TRUE(picture.error().text().contains(QString::fromUtf8(part))) << picture.error().text().toStdString() << " lacks " << part;
}

// Used for MissingFile: nothing is made, so nothing lies at the path.
void Nothing(const QString&) {}
// Wraps a byte maker into a prepare step that writes its result at the path.
auto Bytes(std::function<QByteArray()> make) {
  return [make](const QString& path) { WriteFile(path, make()); };
}

// The extension picks the decoder, so a picture of another format under that extension is refused
// with the expected type named, not decoded by its content.
const FailureCase kFailures[] = {
    {"UnknownExtension", "code.tif", Bytes([] { return Encoded(Small(), "png"); }),
     {"unknown picture file extension \".tif\"", ".png, .jpg, .jpeg, .gif, .bmp"}},
    {"NoExtension", "code", Bytes([] { return Encoded(Small(), "png"); }), {"no picture extension"}},
    {"DotInFolderOnly", "folder.png/code", [](const QString& path) { QDir().mkpath(QFileInfo(path).path()); },
     {"no picture extension"}},
    {"MissingFile", "missing.png", Nothing, {"does not exist"}},
    {"Folder", "folder.png", [](const QString& path) { QDir().mkpath(path); }, {"folder"}},
    {"EmptyFile", "empty.gif", Bytes([] { return QByteArray(); }), {"empty"}},
    {"DamagedJpeg", "damaged.jpg", Bytes([] { return QByteArray("\xff\xd8\xff\xe0garbage that is no JPEG", 27); }),
     {"JPEG"}},
    {"PngNamedJpg", "code.jpg", Bytes([] { return Encoded(Small(), "png"); }), {"not a valid JPEG picture"}},
    {"JpegNamedPng", "code.png", Bytes([] { return Encoded(Small(), "jpg"); }), {"not a valid PNG picture"}},
    {"BmpNamedGif", "code.gif", Bytes([] { return Encoded(Small(), "bmp"); }), {"not a valid GIF picture"}},
    // Found by fuzzing: Qt's GIF reader decodes a GIF whose signature is missing.
    {"GifWithoutSignature", "nosig.gif",
     Bytes([] {
       // The length 44 is passed because the data holds zero bytes that would end a plain C
       // string.
       return QByteArray("XYZ89a\x02\x00\x02\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01\x00\x00\x00\x00"
                         "\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x03\x44\x34\x05\x00\x3b",
                         44);
     }),
     {"not a valid GIF picture"}},
    {"TruncatedPng", "cut.png", Bytes([] { return Encoded(QrPicture("cut short"), "png").left(60); }), {"PNG"}},
    {"BadPngChecksum", "crc.png",
     Bytes([] {
       // Encoded yields a valid PNG; only one byte is then changed, so the checksum alone causes
       // the failure.
       QByteArray png = Encoded(Small(), "png");
       png[30] = char(png[30] ^ 0x55);  // inside the IHDR checksum
       return png;
     }),
     {"PNG"}},
};

INSTANTIATE_TEST_SUITE_P(Files, LoaderFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// `mkfifo x.png` once hung the decode for ever, a .png link to /dev/zero grew to gigabytes, a
// device node read as an empty picture: each is refused at once as no regular file (in a
// child killed after 20 s otherwise).
TEST(PictureLoader, SpecialFilesAreRefusedWithoutBlocking) {
  QTemporaryDir dir;
  const auto specials = MakeSpecialFiles(dir.path(), ".png");
  ASSERT_FALSE(specials.empty()) << "cannot make the special files (mknod needs root)";
  for (const SpecialFile& f : specials) {
    SCOPED_TRACE(f.what);
    // Each special file must give NotAFile, and the error text must name both its kind phrase and
    // its path.
    EXPECT_TRUE(InChildWithin(20, [&] {
      const LoadedPicture picture = LoadPictureFile(f.path);
      return picture.error().kind == ErrorKind::NotAFile && picture.error().text().contains(f.mentions) &&
             picture.error().text().contains(QDir::toNativeSeparators(f.path));
    }));
  }
}

TEST(PictureLoader, FileOverTheCapIsRefusedUnread) {
  QTemporaryDir dir;
  const QString path = dir.filePath("huge.png");
  WriteFile(path, Encoded(Small(), "png"));
  // 256LL << 20 is 268435456 bytes, or 256 MiB; the test expects TooLarge one byte past that. The
  // valid PNG at the start means only the size can cause the refusal.
  ASSERT_TRUE(QFile::resize(path, (256LL << 20) + 1));  // sparse
  const LoadedPicture picture = LoadPictureFile(path);
  EXPECT_EQ(picture.error().kind, ErrorKind::TooLarge);
  EXPECT_TRUE(picture.error().text().contains("larger than")) << picture.error().text().toStdString();
}

// A file name that is not valid UTF-8 (byte 0xff) is opened by its bytes, not "does not exist".
TEST(PictureLoader, NameThatIsNotUtf8IsOpenedByItsBytes) {
  QTemporaryDir dir;
  // encodeName gives the folder in the local 8-bit form, and the 0xff byte is appended raw, so the
  // name exists as these bytes.
  const QByteArray native = QFile::encodeName(dir.path()) + "/code\xff.png";
  const QByteArray png = Encoded(Small(), "png");
  {
    // POSIX open creates the file from the raw bytes; O_EXCL makes it fail if something already
    // lies there.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, png.constData(), size_t(png.size())), png.size());
    ::close(fd);
  }
  const LoadedPicture picture = LoadPictureFromNativePath(native);
  ASSERT_TRUE(picture.ok()) << picture.error().text().toStdString();
  EXPECT_EQ(picture.value().size(), QSize(16, 16));
}

TEST(PictureLoader, UnreadableFileIsAnError) {
  QTemporaryDir dir;
  const QString path = dir.filePath("locked.png");
  WriteFile(path, Encoded(Small(), "png"));
  // The owner may write but not read, and group and others get nothing.
  ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
  // The folder stays open to others, so only the file's own permissions refuse the read.
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                    QFile::ExeGroup));
  // Root reads anything: read as an ordinary user.
  const bool root = geteuid() == 0;
  if (root) {
    // Only the load runs between the two switches, so no assertion can end the test while it still
    // runs as the other user.
    ASSERT_EQ(seteuid(65534), 0);
  }
  const LoadedPicture picture = LoadPictureFile(path);
  if (root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_FALSE(picture.ok());
  EXPECT_TRUE(picture.error().text().startsWith("Cannot read")) << picture.error().text().toStdString();
  EXPECT_TRUE(picture.error().text().contains(path)) << picture.error().text().toStdString();
}

// A small file announcing a huge picture is refused from its header, before any pixel
// memory is taken.
class DecompressionBomb : public ::testing::TestWithParam<const char*> {};

// The GIF comes from ZintFile; the other formats encode a small QR picture through Encoded.
QByteArray SmallFile(const QByteArray& format) {
  if (format == "gif") return ZintFile({"-b", "58", "-d", "bomb", "--filetype=GIF"});
  return Encoded(QrPicture("bomb", 1), format == "jpg" ? "jpg" : format.constData());
}

TEST_P(DecompressionBomb, AnnouncedFiftyThousandSquareIsRefused) {
  const QByteArray format = GetParam();
  const QByteArray original = SmallFile(format);
  // The header claims 50000 × 50000, or 2.5 billion pixels, while the file stays under 20000
  // bytes, so only the announced size can cause the refusal.
  const QByteArray bomb = WithAnnouncedSize(original, format, 50000, 50000);
  ASSERT_LT(bomb.size(), 20000);
  QTemporaryDir dir;
  const QString path = dir.filePath("bomb." + QString::fromLatin1(format));
  WriteFile(path, bomb);
  const LoadedPicture picture = LoadPictureFile(path);
  EXPECT_FALSE(picture.ok());
  EXPECT_TRUE(picture.error().text().contains("too large to decode (50000 × 50000 pixels")) << picture.error().text().toStdString();

  // The same file with its own size loads.
  WriteFile(path, original);
  // The untouched file loads, so the refusal came from the rewritten size and not from the format
  // handling.
  EXPECT_TRUE(LoadPictureFile(path).ok());
}

// Each format stores its size in its own header layout, so each one is rewritten and checked
// separately.
INSTANTIATE_TEST_SUITE_P(Formats, DecompressionBomb, ::testing::Values("png", "bmp", "gif", "jpg"));

// How transparency becomes pixels: an alpha channel is composited over black (by the decode
// step), a single transparent colour keeps the stored colour.
struct TransparencyCase {
  const char* name;
  const char* fileName;
  std::function<QByteArray()> bytes;
  std::vector<int> luminance;  // of the pixels of the one row
};
void PrintTo(const TransparencyCase& c, std::ostream* os) { *os << c.name; }

class Transparency : public ::testing::TestWithParam<TransparencyCase> {};

TEST_P(Transparency, StoredColoursOrCompositedOverBlack) {
  const TransparencyCase& c = GetParam();
  QTemporaryDir dir;
  WriteFile(dir.filePath(c.fileName), c.bytes());
  const LoadedPicture picture = LoadPictureFile(dir.filePath(c.fileName));
  ASSERT_TRUE(picture.ok()) << picture.error().text().toStdString();
  int width = 0, height = 0;
  // Luminance composites alpha over black, so any transparency the loader kept shows in these
  // values.
  const std::vector<uint8_t> lum = Luminance(picture.value(), width, height);
  ASSERT_EQ(height, 1);
  EXPECT_EQ(std::vector<int>(lum.begin(), lum.end()), c.luminance);
}

// Uses the same weights as Luminance. Y(200, 100, 50) = (696400 + 1172100 + 59050) >> 14 = 117,
// and Y(10, 20, 30) = 304670 >> 14 = 18.
constexpr int Y(int r, int g, int b) { return (3482 * r + 11721 * g + 1181 * b) >> 14; }

// The alphas become the tRNS chunk, which PNG reads as one alpha per palette entry in order.
QByteArray PalettePng(const QByteArray& alphas) {
  // Entries: white, (10,20,30), (200,100,50); pixels use entries 0, 1, 2.
  const QByteArray palette("\xff\xff\xff\x0a\x14\x1e\xc8\x64\x32", 9);
  return PngFile(3, 1, 3, 1, QByteArray("\x00\x01\x02", 3), {{"PLTE", palette}, {"tRNS", alphas}});
}

// Key-colour cases expect stored colours even where alpha is zero; the grey pixel equal to the key
// still reads 77. With a partial alpha in the palette, the zero-alpha entry reads 0. The
// half-opaque entry reads Y(5, 10, 15), about half its colour.
const TransparencyCase kTransparency[] = {
    {"GreyKeyColourKept", "grey.png",
     [] { return PngFile(3, 1, 0, 1, QByteArray("\xff\x4d\x00", 3), {{"tRNS", QByteArray("\x00\x4d", 2)}}); },
     {255, 77, 0}},
    {"RgbKeyColourKept", "rgb.png",
     [] {
       return PngFile(2, 1, 2, 3, QByteArray("\xc8\x64\x32\x0a\x14\x1e", 6),
                      {{"tRNS", QByteArray("\x00\xc8\x00\x64\x00\x32", 6)}});
     },
     {Y(200, 100, 50), Y(10, 20, 30)}},
    {"PaletteKeyColourKept", "palette.png", [] { return PalettePng(QByteArray("\xff\xff\x00", 3)); },
     {255, Y(10, 20, 30), Y(200, 100, 50)}},
    {"PalettePartialAlphaComposited", "partial.png", [] { return PalettePng(QByteArray("\xff\x80\x00", 3)); },
     {255, Y(5, 10, 15), 0}},
    {"GreyAlphaChannelComposited", "greyalpha.png",
     [] { return PngFile(3, 1, 4, 2, QByteArray("\xff\x00\xff\x80\xff\xff", 6)); }, {0, 128, 255}},
    {"RgbaAlphaChannelComposited", "rgba.png",
     [] { return PngFile(2, 1, 6, 4, QByteArray("\xff\xff\xff\x00\x00\xff\x00\x80", 8)); }, {0, Y(0, 128, 0)}},
    {"BmpGivesStoredColours", "plain.bmp",
     [] {
       // Opaque red and blue give 54 and 18, the same values as in the luminance colour table.
       QImage image(2, 1, QImage::Format_RGB32);
       image.setPixel(0, 0, 0xffff0000);
       image.setPixel(1, 0, 0xff0000ff);
       return Encoded(image, "bmp");
     },
     {54, 18}},
};

INSTANTIATE_TEST_SUITE_P(Pictures, Transparency, ::testing::ValuesIn(kTransparency),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FetchedType, FirstByteAloneDecides) {
  const struct {
    QByteArray data;
    FetchedType type;
    const char* extension;
  } cases[] = {
      {QByteArray("BM\x36\x00", 4), FetchedType::Bmp, ".bmp"},
      {QByteArray("B"), FetchedType::Bmp, ".bmp"},
      {QByteArray("\x89PNG\r\n", 6), FetchedType::Png, ".png"},
      {QByteArray("\x89"), FetchedType::Png, ".png"},
      {QByteArray("GIF89a"), FetchedType::Gif, ".gif"},
      {QByteArray("Garbage"), FetchedType::Gif, ".gif"},
      {QByteArray("\xff\xd8\xff", 3), FetchedType::Jpeg, ".jpg"},
      {QByteArray("<html>"), FetchedType::None, ""},
      {QByteArray("bm"), FetchedType::None, ""},
      {QByteArray("g"), FetchedType::None, ""},
      {QByteArray("\x00PNG", 4), FetchedType::None, ""},
      {QByteArray(), FetchedType::None, ""},
  };
  // 'B', 0x89, 'G' and 0xff decide the type on their own, so "Garbage" is a GIF and a lone 0x89 a
  // PNG. Lowercase letters, a zero byte or an empty array give None with an empty extension.
  for (const auto& c : cases) {
    EXPECT_EQ(DetectFetchedType(c.data), c.type) << c.data.toHex().toStdString();
    EXPECT_EQ(FetchedTypeExtension(c.type), QString(c.extension));
  }
}

TEST(FetchedType, DataLoadsWithTheDecoderOfItsType) {
  const QImage code = QrPicture("from memory");
  for (const char* format : {"png", "jpg", "bmp"}) {
    const QByteArray data = Encoded(code, format);
    PictureFormat pictureFormat;
    // DetectFetchedType maps each encoded format back to its type, and
    // PictureFormatFromFetchedType fills pictureFormat and returns true.
    ASSERT_TRUE(PictureFormatFromFetchedType(DetectFetchedType(data), pictureFormat)) << format;
    const LoadedPicture picture = LoadPictureData(data, pictureFormat, "memory");
    ASSERT_TRUE(picture.ok()) << picture.error().text().toStdString();
    EXPECT_EQ(DecodePicture(picture.value()).text, "from memory") << format;
  }
  PictureFormat unused;
  // None has no decoder, so the call returns false and pictureFormat is not used.
  EXPECT_FALSE(PictureFormatFromFetchedType(FetchedType::None, unused));
  // A PNG handed to the JPEG decoder fails, as for a file.
  const LoadedPicture wrong = LoadPictureData(Encoded(code, "png"), PictureFormat::Jpeg, "memory");
  EXPECT_FALSE(wrong.ok());
  // The label "memory" stands in the error text where a file path would otherwise appear.
  EXPECT_TRUE(wrong.error().text().contains("memory")) << wrong.error().text().toStdString();
}

}  // namespace
