// The decode step on real pictures: which symbols are read and which are not, the text that
// comes back, every loader format, and the order in which the formats are tried.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include <ZXing/ReadBarcode.h>

#include <functional>

#include "decode/decode_step.h"
#include "decode/picture_loader.h"
#include "support/test_pictures.h"

namespace {

using namespace tessaro;
using namespace tessaro::test;

// Passes the symbology number, the data and a fixed scale of 2 to ZintPicture, appends any extra
// options (such as a rotation) after them, and runs the result through Padded with 30, so every
// kSymbols case built here gets the same margin.
QImage Zint(int symbology, const QString& data, QStringList extra = {}) {
  return Padded(ZintPicture(QStringList{"-b", QString::number(symbology), "-d", data, "--scale=2"} + extra), 30);
}

// An independent look with every format the library knows and every retry switched on, to
// show that a symbol our settings must not read is nevertheless a readable picture.
bool ReadableByAnyFormat(const QImage& picture) {
  // Luminance fills width and height, so they are read only after this call; lum must outlive both
  // ReadBarcode calls because each ImageView only points at its buffer.
  int width = 0, height = 0;
  const std::vector<uint8_t> lum = Luminance(picture, width, height);
  ZXing::DecodeHints hints;  // the library's defaults: all formats, try harder, rotations
  const ZXing::ImageView view(lum.data(), width, height, ZXing::ImageFormat::Lum);
  // A valid read of the picture as given ends the check; only otherwise is the inverted copy
  // tried, so a light-on-dark symbol still counts as readable.
  if (ZXing::ReadBarcode(view, hints).isValid()) return true;
  // The library of this edition has no inversion switch: invert by hand.
  std::vector<uint8_t> inverted(lum);
  // Each luminance becomes 255 minus itself, e.g. black 0 becomes 255 and a grey of 200 becomes
  // 55.
  for (uint8_t& v : inverted) v = uint8_t(255 - v);
  return ZXing::ReadBarcode(ZXing::ImageView(inverted.data(), width, height, ZXing::ImageFormat::Lum), hints)
      .isValid();
}

// One row of the symbol table: how to build the picture, whether DecodePicture must find it, and
// the exact text it must return; readableAs is consulted only when found is false.
struct SymbolCase {
  const char* name;
  std::function<QImage()> picture;
  bool found;
  QString text;  // when found
  // For a case that must not be found: the picture as a reader with every format and retry
  // sees it readable (default: as it is).
  std::function<QImage(const QImage&)> readableAs = nullptr;
};
// Lets gtest name a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const SymbolCase& c, std::ostream* os) { *os << c.name; }

class DecodeSymbol : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(DecodeSymbol, ReadsExactlyTheListedFormats) {
  const SymbolCase& c = GetParam();
  // The picture is built inside the test, so a generator that yields a null image fails only its
  // own case at the assertion below.
  const QImage picture = c.picture();
  ASSERT_FALSE(picture.isNull());
  const DecodeOutcome outcome = DecodePicture(picture);
  // Finding nothing is not a failure: every case, found or not, must come back without an error.
  EXPECT_TRUE(!outcome.failed()) << outcome.error.text().toStdString();
  EXPECT_EQ(outcome.found, c.found) << "text: " << outcome.text.toStdString();
  if (c.found) {
    EXPECT_EQ(outcome.text, c.text);
  } else {
    EXPECT_TRUE(outcome.text.isEmpty());
    // For a case that must not be found, this control proves the miss comes from the step's own
    // settings and not from an unreadable picture; readableAs turns a picture the control cannot
    // see as meant (a transparent one) into one it can.
    const QImage control = c.readableAs ? c.readableAs(picture) : picture;
    EXPECT_TRUE(ReadableByAnyFormat(control)) << "the picture is not readable at all, so the case shows nothing";
  }
}

// Only pixels that are exactly opaque white (0xffffffff) become fully transparent white
// (0x00ffffff); the colour bits stay, and dark pixels and every other shade keep their alpha.
QImage Transparent(const QImage& opaque) {
  QImage out = opaque.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      if (out.pixel(x, y) == 0xffffffff) out.setPixel(x, y, 0x00ffffff);
  return out;
}

// Found cases must yield exactly the listed text; each NotListed, rotated, inverted or transparent
// case must be missed by the step yet pass ReadableByAnyFormat.
const SymbolCase kSymbols[] = {
    {"QrCode", [] { return QrPicture("https://tessaro.app/decode?x=1"); }, true, "https://tessaro.app/decode?x=1"},
    {"QrUtf8ChineseWithoutEci", [] { return QrPicture(QString("中文二维码：解码测试").toUtf8()); }, true,
     "中文二维码：解码测试"},
    {"QrLatin1WithoutEciGuessed", [] { return QrPicture("caf\xe9 cr\xe8me"); }, true, "café crème"},
    {"QrEciDeclaredCharacterSet",
     [] { return Padded(ZintPicture({"-b", "58", "--eci=7", "-d", "Привет", "--scale=4"}), 20); }, true, "Привет"},
    {"QrCrLf", [] { return QrPicture("a\r\nb"); }, true, "a\r\nb"},
    {"Code128", [] { return Zint(20, "Tessaro-128"); }, true, "Tessaro-128"},
    {"Ean13AddOnIgnored", [] { return Zint(13, "5901234123457+12345"); }, true, "5901234123457"},
    {"Ean8", [] { return Zint(13, "5512345"); }, true, "55123457"},
    {"UpcA", [] { return Zint(34, "72527273070"); }, true, "725272730706"},
    {"UpcE", [] { return Zint(37, "0123456"); }, true, "01234565"},
    {"Code93", [] { return Zint(25, "CODE93"); }, true, "CODE93"},
    {"Itf", [] { return Zint(3, "1234567890"); }, true, "1234567890"},
    // "N" would be the check character of "CODE3": a reader testing it would refuse this.
    {"Code39NoCheckDigit", [] { return Zint(8, "CODE39"); }, true, "CODE39"},
    // Full-ASCII Code 39 is read as its plain characters.
    {"Code39NoExtendedMode", [] { return Zint(9, "Tessaro"); }, true, "T+E+S+S+A+R+O"},
    {"DataMatrix", [] { return Zint(71, "Data Matrix 2D"); }, true, "Data Matrix 2D"},
    {"CodabarNotListed", [] { return Zint(18, "A123456B"); }, false, {}},
    {"DataBarNotListed", [] { return Zint(29, "0123456789012"); }, false, {}},
    {"Pdf417NotListed", [] { return Zint(55, "PDF417"); }, false, {}},
    {"AztecNotListed", [] { return Zint(92, "AZTEC"); }, false, {}},
    {"MicroQrNotListed", [] { return Zint(97, "MICRO"); }, false, {}},
    {"VerticalCode128", [] { return Zint(20, "Tessaro-128", {"--rotate=90"}); }, false, {}},
    {"WhiteOnBlackQr", [] { return QrPicture("inverted", 4, 0xffffffff, 0xff000000); }, false, {}},
    {"DarkQrOnTransparentBackground", [] { return Transparent(QrPicture("transparent")); }, false, {},
     [](const QImage& p) {
       // Paints the transparent picture over white, so the control sees dark modules on white; the
       // temporary QPainter ends its painting at the end of its statement, before the image is
       // returned.
       QImage overWhite(p.size(), QImage::Format_RGB32);
       overWhite.fill(Qt::white);
       QPainter(&overWhite).drawImage(0, 0, p);
       return overWhite;
     }},
    {"DarkQrOnHalfTransparentBackground",
     [] {
       // The background starts fully transparent and is then given alpha 0xb0, leaving it partly
       // opaque white; unlike the fully transparent case, this one must be found.
       QImage p = Transparent(QrPicture("half"));
       for (int y = 0; y < p.height(); ++y)
         for (int x = 0; x < p.width(); ++x)
           if (qAlpha(p.pixel(x, y)) == 0) p.setPixel(x, y, 0xb0ffffff);
       return p;
     },
     true, "half"},
};

// Case names are all letters and digits, so they serve as gtest test names unchanged.
INSTANTIATE_TEST_SUITE_P(Symbols, DecodeSymbol, ::testing::ValuesIn(kSymbols),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeStep, LineBreaksReachTheTextBoxAsNewLines) {
  const DecodeOutcome outcome = DecodePicture(QrPicture("a\r\nb"));
  ASSERT_TRUE(outcome.found);
  // TextForTextBox must turn the symbol's CR LF into one '\n': a stray '\r' would leave "a\r" as
  // the first element.
  EXPECT_EQ(TextForTextBox(outcome.text).split('\n'), QStringList({"a", "b"}));
}

// Every loader format, and extensions in any case, through a file and the loader.
struct FileCase {
  const char* fileName;
  std::function<QByteArray()> bytes;
  QString text;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.fileName; }

class DecodeFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(DecodeFile, LoadsByExtensionAndDecodes) {
  const FileCase& c = GetParam();
  // Each case writes into its own temporary folder, which is removed when dir goes out of scope.
  QTemporaryDir dir;
  const QString path = dir.filePath(c.fileName);
  WriteFile(path, c.bytes());
  const LoadedPicture picture = LoadPictureFile(path);
  // A failed load ends the case here and prints the loader's error text.
  ASSERT_TRUE(picture.ok()) << picture.error().text().toStdString();
  const DecodeOutcome outcome = DecodePicture(picture.value());
  EXPECT_TRUE(outcome.found);
  EXPECT_EQ(outcome.text, c.text);
}

// Every file case uses a QR picture at scale 5.
QImage Code(const char* text) { return QrPicture(text, 5); }

// A grey PNG whose white is its single transparent colour: the stored white stays.
QByteArray GreyKeyColourPng(const char* text) {
  // Eight-bit grey gives one byte per pixel; rows are copied width bytes at a time because a scan
  // line may be padded beyond the width.
  const QImage grey = Code(text).convertToFormat(QImage::Format_Grayscale8);
  QByteArray samples;
  for (int y = 0; y < grey.height(); ++y) samples.append(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
  // The tRNS chunk is what makes one grey value a key colour; the case expects the loader to keep
  // the stored white, so the symbol still reads.
  return PngFile(grey.width(), grey.height(), 0, 1, samples, {{"tRNS", QByteArray("\x00\xff", 2)}});
}

// A palette PNG whose white entry is fully transparent.
QByteArray PaletteKeyColourPng(const char* text) {
  // Converting to Indexed8 yields a colour table; only the exact opaque white entry is changed, so
  // pixel indices stay and only that colour turns transparent.
  QImage indexed = Code(text).convertToFormat(QImage::Format_Indexed8);
  QList<QRgb> table = indexed.colorTable();
  for (QRgb& c : table)
    if (c == 0xffffffff) c = 0x00ffffff;
  indexed.setColorTable(table);
  return Encoded(indexed, "png");
}

// Extensions come in lower, upper and mixed case; the GIF rows are written by ZintFile with
// --filetype=GIF.
const FileCase kFiles[] = {
    {"code.png", [] { return Encoded(Code("png"), "png"); }, "png"},
    {"code.PNG", [] { return Encoded(Code("PNG upper"), "png"); }, "PNG upper"},
    {"code.Png", [] { return Encoded(Code("Png mixed"), "png"); }, "Png mixed"},
    {"palette.png", [] { return Encoded(Code("palette").convertToFormat(QImage::Format_Indexed8), "png"); }, "palette"},
    {"grey.png", [] { return Encoded(Code("grey").convertToFormat(QImage::Format_Grayscale8), "png"); }, "grey"},
    {"grey-key.png", [] { return GreyKeyColourPng("grey key colour"); }, "grey key colour"},
    {"palette-key.png", [] { return PaletteKeyColourPng("palette key colour"); }, "palette key colour"},
    {"code.jpg", [] { return Encoded(Code("jpg"), "jpg"); }, "jpg"},
    {"code.JPG", [] { return Encoded(Code("JPG upper"), "jpg"); }, "JPG upper"},
    {"code.jpeg", [] { return Encoded(Code("jpeg"), "jpg"); }, "jpeg"},
    {"code.JPEG", [] { return Encoded(Code("JPEG upper"), "jpg"); }, "JPEG upper"},
    {"grey.jpg", [] { return Encoded(Code("grey jpeg").convertToFormat(QImage::Format_Grayscale8), "jpg"); },
     "grey jpeg"},
    {"code.bmp", [] { return Encoded(Code("bmp"), "bmp"); }, "bmp"},
    {"code.BMP", [] { return Encoded(Code("BMP upper"), "bmp"); }, "BMP upper"},
    {"mono.bmp", [] { return Encoded(Code("mono").convertToFormat(QImage::Format_Mono), "bmp"); }, "mono"},
    {"code.gif", [] { return ZintFile({"-b", "58", "-d", "gif", "--scale=4", "--quietzones", "--filetype=GIF"}); },
     "gif"},
    {"code.GIF", [] { return ZintFile({"-b", "58", "-d", "GIF upper", "--scale=4", "--quietzones", "--filetype=GIF"}); },
     "GIF upper"},
    // A transparent GIF background is its single transparent colour: the stored white stays.
    {"transparent.gif",
     [] {
       return ZintFile({"-b", "58", "-d", "transparent gif", "--scale=4", "--quietzones", "--nobackground",
                        "--filetype=GIF"});
     },
     "transparent gif"},
};

INSTANTIATE_TEST_SUITE_P(Files, DecodeFile, ::testing::ValuesIn(kFiles), [](const auto& info) {
  std::string name = info.param.fileName;
  // Test names may hold only letters, digits and '_', so e.g. "grey-key.png" becomes
  // "grey_key_png"; the cast avoids passing a negative char to isalnum.
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(DecodeStep, AlphaChannelPngOverBlackIsNotFoundButTheSameCodeOpaqueIs) {
  QTemporaryDir dir;
  const QImage opaque = Code("alpha");
  // The same symbol is saved twice, once with its white made transparent and once opaque, so the
  // only difference between the two loads is the alpha channel.
  WriteFile(dir.filePath("alpha.png"), Encoded(Transparent(opaque), "png"));
  WriteFile(dir.filePath("opaque.png"), Encoded(opaque, "png"));
  const LoadedPicture alpha = LoadPictureFile(dir.filePath("alpha.png"));
  const LoadedPicture control = LoadPictureFile(dir.filePath("opaque.png"));
  ASSERT_TRUE(alpha.ok() && control.ok());
  // Confirms the loader kept the alpha channel, so the miss below comes from transparency and not
  // from a flattened picture.
  ASSERT_TRUE(alpha.value().hasAlphaChannel());
  EXPECT_FALSE(DecodePicture(alpha.value()).found);
  EXPECT_TRUE(DecodePicture(control.value()).found);
}

// Two symbols in one picture: the format listed first wins, wherever it stands.
struct OrderCase {
  const char* name;
  std::function<QImage()> picture;
  QString text;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class TrialOrder : public ::testing::TestWithParam<OrderCase> {};

// Each picture holds two symbols with different texts, so the returned text shows which format the
// step tried first, whatever their placement.
TEST_P(TrialOrder, FirstListedFormatWins) {
  const DecodeOutcome outcome = DecodePicture(GetParam().picture());
  ASSERT_TRUE(outcome.found);
  EXPECT_EQ(outcome.text, GetParam().text);
}

// These builders add no padding, unlike Dm, which is padded by 20 after a scale of 4.
QImage Bars128() { return ZintPicture({"-b", "20", "-d", "LINEAR-128", "--scale=2"}); }
QImage Bars39() { return ZintPicture({"-b", "8", "-d", "LINEAR39", "--scale=2"}); }
QImage Ean13() { return ZintPicture({"-b", "13", "-d", "5901234123457", "--scale=2"}); }
QImage Qr() { return QrPicture("MATRIX-QR", 4); }
QImage Dm() { return Padded(ZintPicture({"-b", "71", "-d", "MATRIX-DM", "--scale=4"}), 20); }

// Read from the expected texts: Code 128 beats QR, Code 39 and EAN-13; QR beats Data Matrix; Code
// 39 beats Data Matrix; EAN-13 beats Code 39.
const OrderCase kOrders[] = {
    {"Code128LeftOfQr", [] { return SideBySide(Bars128(), Qr()); }, "LINEAR-128"},
    {"QrLeftOfCode128", [] { return SideBySide(Qr(), Bars128()); }, "LINEAR-128"},
    {"QrAboveCode128", [] { return Stacked(Qr(), Bars128()); }, "LINEAR-128"},
    {"DataMatrixLeftOfQr", [] { return SideBySide(Dm(), Qr()); }, "MATRIX-QR"},
    {"QrLeftOfDataMatrix", [] { return SideBySide(Qr(), Dm()); }, "MATRIX-QR"},
    {"DataMatrixLeftOfCode39", [] { return SideBySide(Dm(), Bars39()); }, "LINEAR39"},
    // Same scan rows: the library meets Code 39 first; Code 128 is listed first.
    {"Code128LeftOfCode39", [] { return SideBySide(Bars128(), Bars39()); }, "LINEAR-128"},
    {"Code39LeftOfCode128", [] { return SideBySide(Bars39(), Bars128()); }, "LINEAR-128"},
    {"Ean13AboveCode128", [] { return Stacked(Ean13(), Bars128()); }, "LINEAR-128"},
    {"Code128AboveEan13", [] { return Stacked(Bars128(), Ean13()); }, "LINEAR-128"},
    {"Ean13AboveCode39", [] { return Stacked(Ean13(), Bars39()); }, "5901234123457"},
    {"Code39AboveEan13", [] { return Stacked(Bars39(), Ean13()); }, "5901234123457"},
};

INSTANTIATE_TEST_SUITE_P(Pictures, TrialOrder, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeStep, EmptyRasterFindsNothingWithoutError) {
  const uint8_t pixel = 255;
  // Three degenerate rasters: zero by zero, one by zero, and a null data pointer claiming 5 by 5;
  // each must give not found without an error, so DecodeLuminance must reject them before reading
  // data.
  for (auto [data, w, h] : {std::tuple{&pixel, 0, 0}, std::tuple{&pixel, 1, 0}, std::tuple{(const uint8_t*)nullptr, 5, 5}}) {
    const DecodeOutcome outcome = DecodeLuminance(data, w, h);
    EXPECT_FALSE(outcome.found);
    EXPECT_TRUE(!outcome.failed());
  }
  // The image is never filled, so only found is checked here.
  EXPECT_FALSE(DecodePicture(QImage(200, 200, QImage::Format_RGB32)).found);
}

TEST(DecodeStep, EachDecodeStandsAlone) {
  // A new reader per call: a found symbol leaves nothing behind for a blank picture.
  QImage blank(300, 300, QImage::Format_RGB32);
  blank.fill(Qt::white);
  EXPECT_TRUE(DecodePicture(QrPicture("first")).found);
  // A blank decode between two found ones shows that nothing carries over: the last call must
  // return "second", not a leftover "first".
  EXPECT_FALSE(DecodePicture(blank).found);
  EXPECT_EQ(DecodePicture(QrPicture("second")).text, "second");
}

}  // namespace
