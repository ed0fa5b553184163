// tessaro-qr encode, run as a program: the same bytes as the picture pipeline, clear failures.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "picture/code_picture.h"
#include "picture/code_picture_qt.h"
#include "picture/compose.h"
#include "picture/jpeg_writer.h"
#include "picture/qr_render.h"
#include "support/readers.h"
#include "support/special_files.h"

namespace tessaro {
namespace {

// Outcome of one run of the command. When the run times out or does not end normally, exitCode
// stays -1 and both streams stay empty, so any check on the exit code fails.
struct RunResult {
  int exitCode = -1;
  QByteArray out, err;
};

// Runs the encode subcommand with the given arguments and feeds input to its standard input. The
// working folder is set so that relative output names, and the default Temp.jpg, land inside the
// test's temporary folder.
RunResult Encode(const QStringList& args, const QString& folder, const QByteArray& input = {}) {
  QProcess p;
  p.setWorkingDirectory(folder);
  p.start(TESSARO_QR_PROGRAM, QStringList{"encode"} + args);
  p.write(input);
  // Closing the write channel gives the program end of input, so a run that reads its text from
  // standard input ("-") finishes instead of waiting.
  p.closeWriteChannel();
  RunResult r;
  // Waits up to 60000 ms. A hang or a crash returns the default result with exit code -1.
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return r;
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty file look
// the same. Callers check for emptiness before comparing.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the window saves for the same text and overlays (white where no code is).
QByteArray Expected(const QByteArray& utf8, const std::vector<Overlay>& overlays, int quality) {
  QByteArray jpeg;
  // The picture the command should write: the code composed into the box on white, then encoded as
  // a JPEG at the given quality. The command's file is compared with this byte for byte.
  EncodeJpeg(ComposeBox(GenerateCode(utf8).bitmap, overlays, Qt::white), quality, jpeg);
  return jpeg;
}

// A 60 x 12 fully opaque picture, used as a logo file the command loads from disk.
QImage LogoFixture() {
  QImage image(60, 12, QImage::Format_ARGB32);
  image.fill(qRgba(200, 30, 30, 255));
  return image;
}

TEST(EncodeCommand, WritesThePipelinesBytesForEachLogo) {
  QTemporaryDir dir;
  ASSERT_TRUE(LogoFixture().save(dir.filePath("Mark.PNG"), "PNG"));
  // Reloaded from the saved PNG so the expected overlay holds the decoded picture, the same one
  // the program reads, not the in-memory original.
  const QImage fixture = QImage(dir.filePath("Mark.PNG"), "PNG");
  const QByteArray text = "https://tessaro.app/a/b?c=1";
  // No arguments means Temp.jpg at quality 80 with the banner. "-o w" shows that a name without an
  // extension still gets a JPEG. A comma list keeps its order as the stacking order, and a path is
  // placed at the banner's place.
  const struct { QStringList args; QString file; std::vector<Overlay> overlays; int quality; } cases[] = {
      {{}, "Temp.jpg", {BuiltInOverlay("BGPNG")}, 80},
      {{"--logo", "banner", "--quality", "100", "-o", "b.jpg"}, "b.jpg", {BuiltInOverlay("BGPNG")}, 100},
      {{"--logo", "none", "--quality", "50", "-o", "n.jpg"}, "n.jpg", {}, 50},
      {{"--logo", "wechat", "-o", "w"}, "w", {BuiltInOverlay("WXPNG")}, 80},
      {{"--logo", "qq", "-o", "q.jpg"}, "q.jpg", {BuiltInOverlay("QQPNG")}, 80},
      {{"--logo", "alipay", "-o", "a.jpg"}, "a.jpg", {BuiltInOverlay("ZFBPNG")}, 80},
      {{"--logo", "banner,alipay", "-o", "ba.jpg"}, "ba.jpg", {BuiltInOverlay("BGPNG"), BuiltInOverlay("ZFBPNG")}, 80},
      {{"--logo", "qq,banner", "-o", "qb.jpg"}, "qb.jpg", {BuiltInOverlay("QQPNG"), BuiltInOverlay("BGPNG")}, 80},
      {{"--logo", dir.filePath("Mark.PNG"), "-o", "m.jpg"}, "m.jpg", {{fixture, kBannerPlace}}, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    // The text is always the last argument.
    const RunResult r = Encode(c.args + QStringList{QString::fromUtf8(text)}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QByteArray written = ReadAll(dir.filePath(c.file));
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written, Expected(text, c.overlays, c.quality));
    const QImage picture = QImage::fromData(written, "JPEG");
    // Whatever the logo or quality, the JPEG decodes to the 216 x 216 box.
    EXPECT_EQ(picture.size(), QSize(216, 216));
  }
}

TEST(EncodeCommand, TrimsTheTextAndEncodesUtf8) {
  QTemporaryDir dir;
  // Leading " \r\n\t" and trailing "  \n" are expected to be trimmed, while the inner "\r\n" stays
  // part of the text.
  const QString typed = QString::fromUtf8(" \r\n\t二维码\r\nhttps://tessaro.app  \n");
  const QByteArray trimmed = QString::fromUtf8("二维码\r\nhttps://tessaro.app").toUtf8();
  const RunResult r = Encode({"--logo", "none", typed}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QImage picture(dir.filePath("Temp.jpg"), "JPEG");
  // Decoding the written picture and comparing the raw bytes checks both the trimming and that the
  // text went in as UTF-8.
  const auto read = test::ReadWithZXing(picture);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->bytes, trimmed);
}

TEST(EncodeCommand, BadUsageExitsTwoAndWritesNothing) {
  QTemporaryDir dir;
  // Cases: no text, two texts, quality just outside 50..100 (both 50 and 100 pass in the first
  // test), "8O" with a letter O, an empty quality, an unknown option, an empty output name, and
  // --logo with no value.
  const QStringList cases[] = {
      {},
      {"one", "two"},
      {"--quality", "49", "x"},
      {"--quality", "101", "x"},
      {"--quality", "8O", "x"},
      {"--quality", "", "x"},
      {"--colour", "red", "x"},
      {"-o", "", "x"},
      {"x", "--logo"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const RunResult r = Encode(args, dir.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.startsWith("tessaro-qr encode: ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Usage: tessaro-qr encode")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
  // The folder must stay empty, hidden entries included, so a usage error leaves no output and no
  // partial or temporary file.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(EncodeCommand, FailuresExitOneWithOneLineAndKeepTheOldFile) {
  QTemporaryDir dir;
  {
    // A .png file whose content is text, for the damaged-logo case.
    QFile f(dir.filePath("bad.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
  }
  // Each case names what the single error line must mention. The whitespace-only text is empty
  // after trimming, and the 521-character text is expected to be too long.
  const struct { const char* what; QStringList args; const char* mentions; } cases[] = {
      {"empty text", {"  \r\n "}, "empty"},
      {"too long", {QString(521, 'a')}, "too long"},
      {"missing logo", {"--logo", dir.filePath("none.png"), "x"}, "none.png"},
      {"unknown logo type", {"--logo", dir.filePath("bad.tiff"), "x"}, "bad.tiff"},
      {"damaged logo", {"--logo", dir.filePath("bad.png"), "x"}, "bad.png"},
      {"missing folder", {"-o", dir.filePath("no/Temp.jpg"), "x"}, "no/Temp.jpg"},
  };
  // An existing Temp.jpg, the default output, must come through every failure unchanged, so no
  // failure truncates or replaces it.
  QFile old(dir.filePath("Temp.jpg"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old picture");
  old.close();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = Encode(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("tessaro-qr encode: ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.mentions)) << r.err.toStdString();
    // Exactly one newline: the failure is reported on a single line.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_EQ(ReadAll(dir.filePath("Temp.jpg")), QByteArray("old picture"));
  }
  // Only the two files made here remain, so no failing run leaves a temporary or partial file.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({"Temp.jpg", "bad.png"}));
}


// `encode -o /dev/null` once replaced the device with a JPEG file, a FIFO named f.jpg became a
// regular file, and a FIFO logo hung the command: special files are refused and stay as they were.
TEST(EncodeCommand, SpecialFilesAreRefusedAndKept) {
  QTemporaryDir dir;
  // The later checks index this list as FIFO, character device, socket and symbolic link, in that
  // order.
  const auto outputs = test::MakeSpecialFiles(dir.path(), ".jpg");
  // An empty list means the special files could not be made here.
  ASSERT_FALSE(outputs.empty()) << "cannot make the special files (mknod needs root)";
  for (const test::SpecialFile& f : outputs) {
    SCOPED_TRACE(f.what);
    const RunResult r = Encode({"-o", f.path, "x"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(f.mentions)) << r.err.toStdString();
  }
  // After the refused writes each special file must still be the same kind of file, not a regular
  // file.
  EXPECT_TRUE(test::IsFifo(outputs[0].path));
  EXPECT_TRUE(test::IsCharacterDevice(outputs[1].path));
  EXPECT_TRUE(test::IsSocket(outputs[2].path));
  EXPECT_TRUE(test::IsSymbolicLink(outputs[3].path));

  QTemporaryDir logos;
  // The same kinds of special files, this time named as logos.
  const auto logoFiles = test::MakeSpecialFiles(logos.path(), ".png");
  ASSERT_FALSE(logoFiles.empty());
  for (const test::SpecialFile& f : logoFiles) {
    SCOPED_TRACE(f.what);
    const RunResult r = Encode({"--logo", f.path, "-o", dir.filePath("out.jpg"), "x"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(f.mentions)) << r.err.toStdString();
  }
  // A logo that is refused must stop the run before any output file is created.
  EXPECT_FALSE(QFile::exists(dir.filePath("out.jpg")));
}

// The library's write for the same inputs: what the window writes through WriteCodePicture.
QByteArray LibraryBytes(const QByteArray& text, int level, std::vector<CodeOverlay> overlays, CodeFormat format,
                        const OutputOptions& o) {
  // Builds the code parts as the library does for the window, with that level's version range,
  // then swaps in the overlays and encodes them. It returns an empty array on any failure, and the
  // caller treats that as a failed test rather than an expected empty output.
  CodeParts parts;
  if (!MakeCodeParts(text.toStdString(), level, WindowVersionRange(level), parts)) return {};
  parts.overlays = std::move(overlays);
  std::string bytes;
  if (!EncodeCodePicture(parts, format, o, bytes).ok()) return {};
  return QByteArray::fromStdString(bytes);
}

TEST(EncodeCommand, EveryFormatWritesTheLibrarysBytes) {
  QTemporaryDir dir;
  ASSERT_TRUE(LogoFixture().save(dir.filePath("Mark.png"), "PNG"));
  const QImage fixture = QImage(dir.filePath("Mark.png"), "PNG");
  const QByteArray text = "https://tessaro.app/print?x=1";
  // Defaults: black on white, JPEG quality 80. The cases pass the size and margin, which default
  // to 1024 and 4 on the command line.
  auto options = [](int size, int margin, Rgb dark = kBlack, Rgb light = kWhite, int quality = 80) {
    OutputOptions o;
    o.size = size;
    o.margin = margin;
    o.dark = dark;
    o.light = light;
    o.jpegQuality = quality;
    return o;
  };
  // Level numbers map as default 0, M 1, Q 2 (lowercase "q" is accepted) and H 3. The format comes
  // from the extension in any case, or from --format, and falls back to JPEG for ".txt". Colours:
  // "navy" gives {0,0,128}, "#ffe" gives {255,255,238}, and "darkgreen" gives {0,100,0}.
  const struct {
    QStringList args;
    // "-o -" and text formats without -o both write to standard output.
    QString file;  // empty: standard output
    int level;
    std::vector<CodeOverlay> overlays;
    CodeFormat format;
    OutputOptions o;
  } cases[] = {
      {{"-o", "a.png"}, "a.png", 0, {BuiltInLogoOverlay(BuiltInLogo::Banner)}, CodeFormat::Png, options(1024, 4)},
      {{"--level=H", "--size=300", "--margin=2", "-o", "b.PNG"}, "b.PNG", 3, {BuiltInLogoOverlay(BuiltInLogo::Banner)}, CodeFormat::Png, options(300, 2)},
      {{"--format", "png", "--logo", "qq,banner", "-o", "c"}, "c", 0,
       {BuiltInLogoOverlay(BuiltInLogo::QQ), BuiltInLogoOverlay(BuiltInLogo::Banner)}, CodeFormat::Png, options(1024, 4)},
      {{"--logo", dir.filePath("Mark.png"), "--level", "q", "-o", "d.png"}, "d.png", 2,
       {PictureOverlay(fixture, kBannerPlace)}, CodeFormat::Png, options(1024, 4)},
      {{"--fg", "navy", "--bg", "#ffe", "-o", "e.svg"}, "e.svg", 0, {BuiltInLogoOverlay(BuiltInLogo::Banner)}, CodeFormat::Svg,
       options(1024, 4, {0, 0, 128}, {255, 255, 238})},
      {{"--logo", dir.filePath("Mark.png"), "--format=svg", "-o", "f.txt"}, "f.txt", 0, {PictureOverlay(fixture, kBannerPlace)},
       CodeFormat::Svg, options(1024, 4)},
      {{"--level", "M", "--fg", "#800000", "-o", "g.jpeg", "--quality", "90"}, "g.jpeg", 1,
       {BuiltInLogoOverlay(BuiltInLogo::Banner)}, CodeFormat::Jpeg, options(1024, 4, {128, 0, 0}, kWhite, 90)},
      {{"--logo", "none", "--format", "utf8", "-o", "h.txt"}, "h.txt", 0, {}, CodeFormat::Utf8, options(1024, 4)},
      {{"--logo", "none", "-o", "i.txt"}, "i.txt", 0, {}, CodeFormat::Jpeg, options(1024, 4)},
      {{"--format", "utf8", "--margin", "1"}, "", 0, {BuiltInLogoOverlay(BuiltInLogo::Banner)}, CodeFormat::Utf8, options(1024, 1)},
      {{"--format", "ansi", "--level", "H", "--fg", "darkgreen"}, "", 3, {BuiltInLogoOverlay(BuiltInLogo::Banner)},
       CodeFormat::Ansi, options(1024, 4, {0, 100, 0})},
      {{"--format", "png", "--size", "500", "-o", "-"}, "", 0, {BuiltInLogoOverlay(BuiltInLogo::Banner)}, CodeFormat::Png, options(500, 4)},
      {{"-o", "-"}, "", 0, {BuiltInLogoOverlay(BuiltInLogo::Banner)}, CodeFormat::Jpeg, options(1024, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    // The "-" argument makes the program read its text from standard input, which is padded with
    // spaces and a newline that must be trimmed.
    const RunResult r = Encode(c.args + QStringList{"-"}, dir.path(), "  " + text + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QByteArray expected = LibraryBytes(text, c.level, c.overlays, c.format, c.o);
    ASSERT_FALSE(expected.isEmpty());
    if (c.file.isEmpty()) {
      EXPECT_EQ(r.out, expected);
    } else {
      EXPECT_EQ(ReadAll(dir.filePath(c.file)), expected);
      // When writing to a file, standard output carries a line that begins with the file name and
      // ": version ". When writing to standard output, it carries only the picture bytes.
      EXPECT_TRUE(r.out.startsWith(c.file.toUtf8() + ": version ")) << r.out.toStdString();
    }
  }
}

// A logo that hides too much of the code: exit 1 with the reason and no file, unless --force;
// a higher level carries it.
TEST(EncodeCommand, UnreadablePictureIsRefusedUnlessForced) {
  QTemporaryDir dir;
  // An opaque 116 x 23 block at the banner's place, expected to hide too much of the code for this
  // text at the default level.
  QImage logo(116, 23, QImage::Format_RGB32);
  logo.fill(qRgb(30, 90, 200));
  ASSERT_TRUE(logo.save(dir.filePath("opaque.png"), "PNG"));
  const QString text = "https://tessaro.app/a/fairly/long/path?with=query&and=more";
  for (const QString& out : {QString("x.jpg"), QString("x.png"), QString("x.svg")}) {
    SCOPED_TRACE(out.toStdString());
    RunResult r = Encode({"--logo", dir.filePath("opaque.png"), "-o", out, text}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("does not read back")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("--level")) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(out)));
    // --force writes the picture anyway and reports a warning on standard error.
    r = Encode({"--logo", dir.filePath("opaque.png"), "--force", "-o", out, text}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(out)));
    EXPECT_TRUE(r.err.contains("warning")) << r.err.toStdString();
    // Removed so that the next check sees a file written by the --level H run itself.
    ASSERT_TRUE(QFile::remove(dir.filePath(out)));
    // The highest level carries the same logo without --force.
    r = Encode({"--logo", dir.filePath("opaque.png"), "--level", "H", "-o", out, text}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(out)));
  }
}

TEST(EncodeCommand, BadPictureOptionsExitTwoWithTheReason) {
  QTemporaryDir dir;
  const struct {
    QStringList args;
    const char* mentions;
  } cases[] = {
      {{"--format", "gif", "x"}, "format"},
      {{"--level", "X", "x"}, "level"},
      {{"--level", "LM", "x"}, "level"},
      {{"--size", "0", "-o", "a.png", "x"}, "size"},
      {{"--size", "12px", "-o", "a.png", "x"}, "size"},
      {{"--margin", "-1", "-o", "a.png", "x"}, "margin"},
      {{"--fg", "nope", "x"}, "--fg"},
      {{"--bg", "#12345", "x"}, "--bg"},
      {{"--fg", "white", "--bg", "black", "x"}, "lighter"},
      {{"--fg", "#999", "--bg", "#bbb", "x"}, "contrast"},
      {{"--size", "600", "-o", "a.jpg", "x"}, "--size"},
      {{"--margin", "2", "x"}, "--margin"},
  };
  // Option errors exit 2 and name the offending option or rule. Examples: white on black is
  // refused as a foreground lighter than the background, #999 on #bbb for too little contrast, and
  // --size or --margin with a JPEG output, which is the default.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const RunResult r = Encode(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.startsWith("tessaro-qr encode: ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.mentions)) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
  // Too small a picture for the code is a failure of this text, not of the usage.
  const RunResult small = Encode({"--size", "40", "-o", "s.png", "https://tessaro.app"}, dir.path());
  // A size of 40 passes option checks but cannot hold this code, so it is a failure of this run
  // (exit 1) rather than of the usage.
  EXPECT_EQ(small.exitCode, 1);
  EXPECT_TRUE(small.err.contains("too small")) << small.err.toStdString();
  // None of the runs, the failing small-size run included, may leave anything in the folder.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// tessaro-qr-encode loads no Qt (start-up of a script's many calls); the logo-file program does.
TEST(EncodeCommand, EncodeProgramLinksNoQt) {
  // readelf -d lists each shared library a program needs as a NEEDED entry. The encode program
  // must need no libQt6 library, and the logo-file program must need one.
  for (const auto& [program, qt] : {std::pair{TESSARO_QR_ENCODE_PROGRAM, false}, std::pair{TESSARO_QR_ENCODE_LOGO_PROGRAM, true}}) {
    QProcess readelf;
    readelf.start("readelf", {"-d", program});
    ASSERT_TRUE(readelf.waitForFinished(60000));
    const QByteArray needed = readelf.readAllStandardOutput();
    // Requiring a NEEDED entry makes sure readelf actually ran on a dynamic program, so a missing
    // libQt6 is not just empty output.
    ASSERT_TRUE(needed.contains("NEEDED")) << program;
    EXPECT_EQ(needed.contains("libQt6"), qt) << program << "\n" << needed.toStdString();
  }
}

}  // namespace
}  // namespace tessaro
