// tessaro-qr decode beyond one file and one symbol: several inputs, standard input, --all,
// --json read back by a JSON parser, --raw byte for byte, each --formats name on zint's
// pictures, --try-harder, and a picture's type taken from its content.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include "cli_run.h"
#include "support/test_pictures.h"

namespace tessaro::test {
namespace {

// Builds its pictures once for the whole suite. The folder lives in a static pointer from
// SetUpTestSuite until TearDownTestSuite deletes it, and files written by single tests land in the
// same folder.
class DecodeMore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    const QImage one = QrPicture("first code");
    WriteFile(Path("one.png"), Encoded(one, "png"));
    WriteFile(Path("two.png"), Encoded(QrPicture("second code"), "png"));
    QImage blank(120, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);
    WriteFile(Path("blank.png"), Encoded(blank, "png"));
    // Three codes in a row, used by the --all and JSON position tests.
    const QImage three = SideBySide(SideBySide(QrPicture("code A"), QrPicture("code B")), QrPicture("code C"));
    WriteFile(Path("three.png"), Encoded(three, "png"));
    WriteFile(Path("raw.png"), Encoded(QrPicture(RawPayload()), "png"));
  }
  static void TearDownTestSuite() { delete dir_; }
  static QString Path(const QString& name) { return dir_->filePath(name); }
  // The explicit length of 20 is needed because the bytes start with a NUL, where a plain char
  // pointer would end. The payload also holds bytes that are not valid UTF-8.
  static QByteArray RawPayload() { return QByteArray("\x00\x01\xfe\xff\x80 not UTF-8 \xc3\x28\n\r", 20); }

  static QTemporaryDir* dir_;
};
QTemporaryDir* DecodeMore::dir_ = nullptr;

TEST_F(DecodeMore, SeveralInputsAndStandardInput) {
  const QByteArray png = Encoded(QrPicture("from stdin"), "png");
  const QString one = Path("one.png"), two = Path("two.png"), blank = Path("blank.png");
  // Each case gives the arguments, the standard input bytes, and the expected exit code, stdout
  // and stderr fragment. With several inputs, each line is prefixed by its input, and standard
  // input shows as -. A missing file outranks a blank picture: the exit code is 2, and the
  // readable file after them is still printed.
  const struct { const char* what; QStringList args; QByteArray input; int exitCode; QByteArray out; const char* err; } cases[] = {
      {"two files", {one, two}, {}, 0, (one + ": first code\n" + two + ": second code\n").toUtf8(), ""},
      {"one file has no name prefix", {two}, {}, 0, "second code\n", ""},
      {"stdin", {"-"}, png, 0, "from stdin\n", ""},
      {"stdin among files", {one, "-"}, png, 0, (one + ": first code\n-: from stdin\n").toUtf8(), ""},
      {"a blank picture makes the call exit 1", {one, blank}, {}, 1, (one + ": first code\n").toUtf8(),
       "no barcode found in"},
      {"a missing file makes it exit 2", {Path("missing.png"), blank, one}, {}, 2, (one + ": first code\n").toUtf8(),
       "does not exist"},
      {"stdin that is no picture", {"-"}, "plain text", 2, "", "not a picture of a known type"},
      {"empty stdin", {"-"}, {}, 2, "", "standard input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QrRun r = RunTessaroQr(QStringList{"decode"} + c.args, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    // A fully successful run writes nothing to stderr.
    if (c.exitCode == 0) EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  }
}

TEST_F(DecodeMore, AllFindsEveryCodeOfAPicture) {
  const QString three = Path("three.png");
  for (const char* flag : {"--all", "-a"}) {
    const QrRun r = RunTessaroQr({"decode", flag, three});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    // Compared as sets, because the order of codes found in one picture is not fixed here.
    EXPECT_EQ(QSet<QByteArray>(lines.begin(), lines.end()), (QSet<QByteArray>{"code A", "code B", "code C"})) << r.out.toStdString();
  }
  const QrRun first = RunTessaroQr({"decode", three});
  EXPECT_EQ(first.exitCode, 0);
  // Without --all only one code is printed, though three are present.
  EXPECT_EQ(first.out.count('\n'), 1) << first.out.toStdString();
}

TEST_F(DecodeMore, JsonHasTextFormatPositionLevelAndBytes) {
  const QrRun r = RunTessaroQr({"decode", "--json", "--all", Path("three.png"), Path("raw.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QList<QByteArray> lines = r.out.trimmed().split('\n');
  // One JSON object per line and per code: three from three.png and one from raw.png.
  ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
  QSet<QString> texts;
  for (const QByteArray& line : lines) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    const QJsonObject o = doc.object();
    EXPECT_EQ(o.value("format").toString(), "QRCode");
    EXPECT_EQ(o.value("ecLevel").toString(), "M");  // QrPicture encodes at level M
    const QJsonArray corners = o.value("position").toArray();
    ASSERT_EQ(corners.size(), 4);
    for (const QJsonValue& p : corners) {
      ASSERT_EQ(p.toArray().size(), 2);
      // toInt(-1) turns a missing or non-integer coordinate into -1, so the check fails.
      EXPECT_GE(p.toArray()[0].toInt(-1), 0);
      EXPECT_GE(p.toArray()[1].toInt(-1), 0);
    }
    // The payload is carried as Base64, so binary content survives JSON.
    const QByteArray bytes = QByteArray::fromBase64(o.value("bytes").toString().toLatin1());
    if (o.value("input").toString() == Path("raw.png")) {
      // The raw payload is compared byte for byte, since it is not valid UTF-8 text.
      EXPECT_EQ(bytes, RawPayload());
    } else {
      EXPECT_EQ(o.value("input").toString(), Path("three.png"));
      EXPECT_EQ(QString::fromUtf8(bytes), o.value("text").toString());
      texts << o.value("text").toString();
      // Left to right: top-left corner left of top-right, above bottom-left.
      EXPECT_LT(corners[0].toArray()[0].toInt(), corners[1].toArray()[0].toInt());
      EXPECT_LT(corners[0].toArray()[1].toInt(), corners[3].toArray()[1].toInt());
    }
  }
  EXPECT_EQ(texts, (QSet<QString>{"code A", "code B", "code C"}));
}

TEST_F(DecodeMore, RawWritesTheExactBytes) {
  // Three spellings of the same option, each expected to give identical bytes.
  for (const char* flag : {"--raw", "--binary", "-r"}) {
    const QrRun r = RunTessaroQr({"decode", flag, Path("raw.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, RawPayload()) << flag;
  }
  const QrRun both = RunTessaroQr({"decode", "--raw", "--json", Path("raw.png")});
  EXPECT_EQ(both.exitCode, 2);
  // --raw and --json together are a usage error whose message contains exclude.
  EXPECT_TRUE(both.err.contains("exclude")) << both.err.toStdString();
}

// One picture per format from zint; each is read when its name is asked for, and the default
// ten leave the extra formats out.
TEST_F(DecodeMore, EachFormatOfFormats) {
  // Names are spelled in several ways that --formats accepts, and reported is the name the JSON
  // uses. The expected text can differ from the input: codabar loses its start and stop letters,
  // while ean8, UPC-A, upce and DataBar gain one digit, so 5512345 reads as 55123457. window marks
  // the ten formats found by default.
  const struct { const char* name; QStringList zint; const char* text; const char* reported; bool window; } cases[] = {
      {"QRCode", {"-b", "58", "-d", "qr text"}, "qr text", "QRCode", true},
      {"micro-qr-code", {"-b", "97", "-d", "MICRO"}, "MICRO", "MicroQRCode", false},
      {"DataMatrix", {"-b", "71", "-d", "Data Matrix"}, "Data Matrix", "DataMatrix", true},
      {"aztec", {"-b", "92", "-d", "AZTEC text"}, "AZTEC text", "Aztec", false},
      {"PDF417", {"-b", "55", "-d", "PDF text"}, "PDF text", "PDF417", false},
      {"code128", {"-b", "20", "-d", "Code-128"}, "Code-128", "Code128", true},
      {"Code39", {"-b", "8", "-d", "CODE39"}, "CODE39", "Code39", true},
      {"code93", {"-b", "25", "-d", "CODE93"}, "CODE93", "Code93", true},
      {"codabar", {"-b", "18", "-d", "A123456B"}, "123456", "Codabar", false},  // start and stop left out
      {"itf", {"-b", "3", "-d", "1234567890"}, "1234567890", "ITF", true},
      {"EAN-13", {"-b", "13", "-d", "5901234123457"}, "5901234123457", "EAN-13", true},
      {"ean8", {"-b", "13", "-d", "5512345"}, "55123457", "EAN-8", true},
      {"UPC-A", {"-b", "34", "-d", "72527273070"}, "725272730706", "UPC-A", true},
      {"upce", {"-b", "37", "-d", "0123456"}, "01234565", "UPC-E", true},
      {"DataBar", {"-b", "29", "-d", "0123456789012"}, "01234567890128", "DataBar", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = Path(QString("format-%1.png").arg(c.name));
    // Zint's picture at scale 3 is padded on every side and then encoded as PNG.
    WriteFile(file, Encoded(Padded(ZintPicture(c.zint + QStringList{"--scale=3"}), 30), "png"));
    const QrRun r = RunTessaroQr({"decode", "--json", QString("--formats=%1").arg(c.name), file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o.value("format").toString(), c.reported);
    EXPECT_EQ(o.value("text").toString(), c.text);
    const QrRun byDefault = RunTessaroQr({"decode", file});
    // Formats outside the default ten are not looked for, so the call finds nothing and exits 1.
    EXPECT_EQ(byDefault.exitCode, c.window ? 0 : 1) << byDefault.out.toStdString();
    // all widens the search to every format.
    const QrRun everything = RunTessaroQr({"decode", "-f", "all", file});
    EXPECT_EQ(everything.exitCode, 0) << everything.err.toStdString();
  }
  const QrRun unknown = RunTessaroQr({"decode", "--formats", "qrcode,nonsense", Path("one.png")});
  EXPECT_EQ(unknown.exitCode, 2);
  // One bad name fails the whole list with exit 2 and is quoted in the message.
  EXPECT_TRUE(unknown.err.contains("'nonsense'")) << unknown.err.toStdString();
  // A list without QR Code does not find the QR code.
  EXPECT_EQ(RunTessaroQr({"decode", "--formats", "aztec,pdf417", Path("one.png")}).exitCode, 1);
}

TEST_F(DecodeMore, TryHarderReadsInvertedAndRotated) {
  const QString inverted = Path("inverted.png");
  WriteFile(inverted, Encoded(QrPicture("light on dark", 4, 0xffffffff, 0xff000000), "png"));
  // A plain decode misses the inverted code and exits 1; only try-harder reads it.
  EXPECT_EQ(RunTessaroQr({"decode", inverted}).exitCode, 1);
  for (const char* flag : {"--try-harder", "-t"}) {
    const QrRun r = RunTessaroQr({"decode", flag, inverted});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "light on dark\n");
  }
  const QString vertical = Path("vertical.png");
  WriteFile(vertical, Encoded(Padded(ZintPicture({"-b", "20", "-d", "Turned-128", "--scale=2", "--rotate=90"}), 30), "png"));
  // The Code 128 turned by 90 degrees is likewise found only with --try-harder.
  EXPECT_EQ(RunTessaroQr({"decode", vertical}).exitCode, 1);
  const QrRun turned = RunTessaroQr({"decode", "--try-harder", vertical});
  EXPECT_EQ(turned.exitCode, 0) << turned.err.toStdString();
  EXPECT_EQ(turned.out, "Turned-128\n");
}

// The type comes from the content: any name, no name extension, and the types Qt's plugins add.
TEST_F(DecodeMore, TypeByContent) {
  const QImage code = QrPicture("typed by content");
  // The names and extensions are misleading on purpose, so only the content can decide the type.
  const struct { const char* file; QByteArray data; } cases[] = {
      {"png-named.jpg", Encoded(code, "png")},
      {"no-extension", Encoded(code, "png")},
      {"jpeg-named.gif", Encoded(code, "jpg")},
      {"code.webp", Encoded(code, "webp")},
      {"code.tif", Encoded(code, "tiff")},
      {"code.pgm", Encoded(code.convertToFormat(QImage::Format_Grayscale8), "pgm")},
      {"code.ppm", Encoded(code, "ppm")},
      {"code", Encoded(code, "bmp")},
      {"gif-named.png", ZintFile({"-b", "58", "-d", "typed by content", "--scale=4", "--quietzones", "--filetype=GIF"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The ASSERT ends the test if a type produced no bytes, so that is not mistaken for a decode
    // failure.
    ASSERT_FALSE(c.data.isEmpty());
    WriteFile(Path(c.file), c.data);
    const QrRun r = RunTessaroQr({"decode", Path(c.file)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "typed by content\n");
  }
  // Plain text named .png is refused with exit 2, since the name alone does not make it a picture.
  WriteFile(Path("notes.png"), "just some words");
  const QrRun text = RunTessaroQr({"decode", Path("notes.png")});
  EXPECT_EQ(text.exitCode, 2);
  EXPECT_TRUE(text.err.contains("not a picture of a known type")) << text.err.toStdString();
}

// A grey TIFF header announcing width × height pixels, with a few bytes of strip data.
QByteArray TiffAnnouncing(quint32 width, quint32 height) {
  // Each lambda copies a value's bytes as they lie in memory; the II mark declares little-endian
  // order.
  auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
  auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  // Each entry holds a tag, a type and one value, and type 3 values take 2 bytes plus 2 of
  // padding. 8 + 2 + 9 * 12 + 4 = 122 is where the filler starts: an 8-byte header, a 2-byte
  // count, nine 12-byte entries and a 4-byte end. width * height for 20000 × 20000 is 400,000,000,
  // which still fits in 32 bits.
  const struct { quint16 tag, type; quint32 value; } entries[] = {
      {256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
      {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 1}, {278, 4, height}, {279, 4, width * height},
  };
  // The header is followed right away by the directory at offset 8 and its count of nine entries.
  QByteArray tiff = QByteArray("II*\0", 4) + le32(8) + le16(9);
  for (const auto& e : entries) tiff += le16(e.tag) + le16(e.type) + le32(1) + (e.type == 3 ? le16(quint16(e.value)) + le16(0) : le32(e.value));
  // A zero next-directory offset ends the list. Only 4096 pixel bytes follow, far fewer than
  // announced, so only a check of the announced size can refuse the file before reading pixels.
  return tiff + le32(0) + QByteArray(4096, '\x7f');
}

// Every type is refused above 150 megapixels before its pixels are decoded.
TEST_F(DecodeMore, BombGuardForEveryType) {
  const QByteArray png = Encoded(QrPicture("bomb"), "png");
  // 20000 × 20000 is 400 megapixels, and the PPM's 13000 × 13000 is 169, just above the 150 limit.
  // Each file only announces its size; the data behind it is a few kilobytes.
  const struct { const char* file; QByteArray data; } cases[] = {
      {"bomb.png", WithAnnouncedSize(png, "png", 20000, 20000)},
      {"bomb.pgm", QByteArray("P5\n20000 20000\n255\n") + QByteArray(4096, '\x7f')},
      {"bomb.ppm", QByteArray("P6\n13000 13000\n255\n") + QByteArray(4096, '\x7f')},
      {"bomb.tif", TiffAnnouncing(20000, 20000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(Path(c.file), c.data);
    const QrRun r = RunTessaroQr({"decode", Path(c.file)});
    // A picture that is too large is an input error with exit 2, like other unreadable input.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("too large to decode")) << r.err.toStdString();
  }
}

}  // namespace
}  // namespace tessaro::test
