// The save command driven through the window: the file is the 216 x 216 box as the window
// draws it (code, logos in their stacking order, the page where no code is), a baseline JPEG
// at the quality box's value; files are replaced whole or not at all; the path is used as
// typed and picked with the real file dialog; and the window writes the same bytes as
// tessaro-qr encode for the same text, logos and quality.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>

#include <unistd.h>

#include <array>

#include "picture/compose.h"
#include "resources/embedded_resources.h"
#include "support/gui_support.h"
#include "picture/jpeg_writer.h"
#include "settings/settings_file.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty one look
// the same to callers; the command-line comparison guards against that by checking its file is not
// empty.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the open succeeded and every byte went out; a short write counts as failure. The
// tests use it to plant "the old picture" so they can later tell whether a save replaced it.
bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString Setting(const TempAppDir& dir, const char* key) {
  return SettingsFile(dir.iniPath()).readString(QStringLiteral("Set"), QLatin1String(key), QStringLiteral("<none>"));
}

// What a JPEG file's headers say about it.
struct JpegHeaders {
  // Set only when an APP0 segment's data begins with "JFIF" followed by a zero byte.
  bool jfif = false;
  int sofMarker = 0;  // 0xC0 for baseline
  // These stay 0 unless a frame header with at least six data bytes comes before the scan.
  int width = 0, height = 0, components = 0, precision = 0;
  std::vector<int> luminance;  // quantisation table 0 in file (zigzag) order
};

// Walks the segments after SOI: each is FF, a marker byte, then a big-endian length that counts
// its own two bytes, so the data is length - 2 bytes from pos + 4 and the next segment starts at
// pos + 2 + length. It stops at the first byte that is not 0xFF, when fewer than four bytes
// remain, or at the scan.
JpegHeaders ParseJpeg(const QByteArray& jpeg) {
  JpegHeaders h;
  // Input shorter than four bytes or not opening with FF D8 yields all-default headers, so checks
  // such as h.jfif fail instead of reading past the end.
  if (jpeg.size() < 4 || uchar(jpeg[0]) != 0xFF || uchar(jpeg[1]) != 0xD8) return h;
  for (int pos = 2; pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF;) {
    const int marker = uchar(jpeg[pos + 1]);
    // For example, length bytes 00 11 give 17: 15 data bytes, and the next marker at pos + 19.
    const int length = (uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]);
    const QByteArray d = jpeg.mid(pos + 4, length - 2);
    if (marker == 0xE0 && d.startsWith(QByteArray("JFIF\0", 5))) h.jfif = true;
    // Frame headers are C0 to CF except C4, C8 and CC; their data is precision, height and width
    // (two bytes each, big-endian), then the component count.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC && d.size() >= 6) {
      h.sofMarker = marker;
      h.precision = uchar(d[0]);
      h.height = (uchar(d[1]) << 8) | uchar(d[2]);
      h.width = (uchar(d[3]) << 8) | uchar(d[4]);
      h.components = uchar(d[5]);
    }
    // A quantisation segment may hold several 65-byte tables (one id byte plus 64 values); only id
    // byte 0x00 is kept, and a later table 0 replaces an earlier one.
    if (marker == 0xDB)
      for (int p = 0; p + 65 <= d.size(); p += 65)
        if (uchar(d[p]) == 0x00) {
          h.luminance.clear();
          for (int i = 1; i <= 64; ++i) h.luminance.push_back(uchar(d[p + i]));
        }
    // Entropy-coded data follows the scan header, so no further segments are read.
    if (marker == 0xDA) break;
    pos += 2 + length;
  }
  return h;
}

// The luminance table the JPEG standard suggests (natural order), scaled for a quality the
// way the IJG library scales it with baseline limits, listed in zigzag order.
std::vector<int> ExpectedLuminance(int quality) {
  // kBase is in natural row order; kZigzag gives, for each zigzag position, the natural index, so
  // out[i] is the scaled kBase[kZigzag[i]], the order the file stores.
  static constexpr std::array<int, 64> kBase = {
      16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40, 57,
      69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
      81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  static constexpr std::array<int, 64> kZigzag = {
      0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
      41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
      30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  // Quality must be above zero; the tests pass 50 to 100. Quality 50 gives scale 100 (table
  // unchanged), 80 gives 40, 67 gives 66, 100 gives 0.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<int> out;
  // Rounded to nearest and kept within 1..255 for 8-bit tables: at quality 80 the first entry is
  // (16 * 40 + 50) / 100 = 6; at quality 100 every entry is 50 / 100 = 0, clamped to 1.
  for (int natural : kZigzag) out.push_back(std::clamp((kBase[natural] * scale + 50) / 100, 1, 255));
  return out;
}

// Mean absolute difference per channel between two pictures of the same size.
double MeanError(const QImage& a, const QImage& b) {
  // Both are converted to RGB32 so alpha and storage format play no part; a size mismatch returns
  // 1e9, which fails every threshold the tests use.
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  if (x.size() != y.size()) return 1e9;
  double sum = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) {
      const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  // Average per channel per pixel, from 0 to 255: one channel off by 12 in every pixel gives 12 /
  // 3 = 4.0.
  return sum / (3.0 * x.width() * x.height());
}

// i ends at the length of the common prefix, which equals the shorter size when one array starts
// the other; the text is only for QVERIFY2 failure output.
QString FirstDifference(const QByteArray& a, const QByteArray& b) {
  qsizetype i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return QStringLiteral("sizes %1 and %2, first difference at byte %3").arg(a.size()).arg(b.size()).arg(i);
}

// The recommended size with an alpha gradient, so blending shows.
QImage HalfTransparentPicture() {
  // Alpha rises from 0 at x = 0 to 255 at x = 115 (115 * 255 / 115), so the picture holds clear,
  // opaque and every partly blended column.
  QImage image(116, 23, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(230, 40, 0, x * 255 / 115));
  return image;
}

}  // namespace

// Each test gets a fresh app folder and window from init, while files_ and customPath_ last for
// the whole run; status texts are gathered by sampling the status pane around each click.
class SaveTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void savedFileIsTheBoxAsShown_data();
  void savedFileIsTheBoxAsShown();
  void saveBeforeAnyGenerateWritesTheEmptyBoxWithTheBanner();
  void anotherWindowOverTheBoxStaysOutOfTheFile();
  void pathIsUsedAsTypedAndReplaced_data();
  void pathIsUsedAsTypedAndReplaced();
  void failedSaveLeavesNoFileAndNoSuccessText_data();
  void failedSaveLeavesNoFileAndNoSuccessText();
  void failedSaveSaysWhyInTheWindowsWords();
  void typedQualityIsClampedWhenTheButtonTakesTheFocus();
  void browseForTheSavePath();
  void windowAndCommandLineWriteTheSameBytes_data();
  void windowAndCommandLineWriteTheSameBytes();

 private:
  // "c1".."c5" click a check box, "gen" the generate button.
  void run(const QStringList& script);
  // Sets the path box, clicks the save button; the status texts seen meanwhile.
  QStringList save(const QString& path);
  // Clicks save with whatever path the box already holds; used directly where the path must be set
  // before an effective-user switch.
  QStringList clickSave();
  // The window's own drawing of the QR box's area.
  QImage boxOnScreen() const;

  // Holds half.png for every test; the other test files go to per-test folders or the app folder.
  QTemporaryDir files_;
  // Filled once by initTestCase and handed to the window as the custom logo path.
  QString customPath_;
  std::unique_ptr<TempAppDir> dir_;
  std::unique_ptr<TMainForm> form_;
};

// Written once before any test, so every window can load the same half-transparent picture.
void SaveTest::initTestCase() {
  customPath_ = files_.filePath(QStringLiteral("half.png"));
  QVERIFY(HalfTransparentPicture().save(customPath_, "PNG"));
}

// Showing the window and waiting for exposure lets clicks land and lets Grab read a painted
// window.
void SaveTest::init() {
  dir_ = std::make_unique<TempAppDir>();
  form_ = MakeWindow(*dir_);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// The window goes first so it is gone before the folder holding its settings is removed.
void SaveTest::cleanup() {
  form_.reset();
  dir_.reset();
}

// Steps must be "gen" or "c1" to "c5": "c4" takes mid(1) = "4" and clicks boxes[3]. The order
// matters, since clicking a logo box before or after generating decides which logo is drawn on
// top.
void SaveTest::run(const QStringList& script) {
  QCheckBox* boxes[] = {form_->CheckBox1, form_->CheckBox2, form_->CheckBox3, form_->CheckBox4, form_->CheckBox5};
  for (const QString& step : script) {
    if (step == QLatin1String("gen"))
      QTest::mouseClick(form_->BtnDraw, Qt::LeftButton);
    else
      QTest::mouseClick(boxes[step.mid(1).toInt() - 1], Qt::LeftButton);
  }
}

QStringList SaveTest::save(const QString& path) {
  form_->LabeledEdit1->setText(path);
  return clickSave();
}

QStringList SaveTest::clickSave() {
  StatusSampler sampler(form_->RzStatusPane2);
  QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
  return sampler.seen();
}

// Maps the box's origin into window coordinates and cuts a 216 x 216 square from a grab of the
// whole window.
QImage SaveTest::boxOnScreen() const {
  const QRect box(form_->QRImage->mapTo(form_.get(), QPoint(0, 0)), QSize(216, 216));
  return Grab(form_.get()).copy(box);
}

// A script with no "gen" saves the box before any code exists; "c2", "c2" turns the custom logo on
// and off again.
void SaveTest::savedFileIsTheBoxAsShown_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("script");
  QTest::addColumn<bool>("custom");  // the half-transparent picture as the custom logo
  QTest::addColumn<int>("quality");
  const QString url = QStringLiteral("http://tessaro.app");
  QTest::newRow("before any generate") << url << QStringList{} << false << 80;
  QTest::newRow("v7 with the banner, quality 50") << url << QStringList{"gen"} << false << 50;
  QTest::newRow("v15, icon over the banner, 100") << QString(520, QLatin1Char('a')) << QStringList{"gen", "c4"} << false
                                                   << 100;
  QTest::newRow("banner over the icon, 67") << QString(200, QLatin1Char('b')) << QStringList{"c5", "gen"} << false << 67;
  QTest::newRow("banner off, 90") << url << QStringList{"c1", "gen"} << false << 90;
  QTest::newRow("half-transparent custom picture") << url << QStringList{"gen", "c2", "c3"} << true << 80;
  QTest::newRow("custom picture emptied") << url << QStringList{"gen", "c2", "c2"} << true << 80;
}

// Sets text and logo, runs the script, then sets the quality, so the file must use the box's value
// at save time; the composed picture must match the screen, the file must match EncodeJpeg byte
// for byte, and the decoded file must be close to the screen.
void SaveTest::savedFileIsTheBoxAsShown() {
  QFETCH(QString, text);
  QFETCH(QStringList, script);
  QFETCH(bool, custom);
  QFETCH(int, quality);
  form_->SetFDataText(text);
  if (custom) form_->LabeledEdit2->setText(customPath_);
  run(script);
  form_->SpinEdit3->setValue(quality);

  // The composed picture is what the window draws in the box.
  const QImage composed = form_->ShownQRBox();
  QCOMPARE(composed.size(), QSize(216, 216));
  const QImage onScreen = boxOnScreen();
  // The grab is RGB32, so the composed picture is converted first; exact equality means the box is
  // drawn without scaling or smoothing.
  QCOMPARE(composed.convertToFormat(QImage::Format_RGB32), onScreen);

  // Counts every modal box that opens; a successful save must open none.
  ModalBoxCatcher boxes;
  const QString path = dir_->file(QStringLiteral("Temp.jpg"));
  QCOMPARE(save(path), QStringList{QStringLiteral("二维码已保存成功！")});
  QCOMPARE(boxes.count(), 0);
  // The success text was seen during the click, yet the pane is empty afterwards.
  QCOMPARE(form_->RzStatusPane2->text(), QString());

  const QByteArray file = ReadAll(path);
  const JpegHeaders h = ParseJpeg(file);
  QVERIFY(h.jfif);
  QCOMPARE(h.sofMarker, 0xC0);  // baseline
  QCOMPARE(h.precision, 8);
  QCOMPARE(QSize(h.width, h.height), QSize(216, 216));
  QCOMPARE(h.components, 3);  // YCbCr
  // The scaled table proves the quality box's value reached the encoder.
  QCOMPARE(h.luminance, ExpectedLuminance(quality));
  QVERIFY(file.endsWith("\xFF\xD9"));
  // The file holds exactly that picture at that quality.
  QByteArray expected;
  // Byte equality ties the file to the composed picture and the quality, not to anything read from
  // the screen.
  QVERIFY(EncodeJpeg(composed, quality, expected).ok());
  QVERIFY2(file == expected, qPrintable(FirstDifference(file, expected)));
  const QImage back = QImage::fromData(file, "JPEG");
  QCOMPARE(back.size(), QSize(216, 216));
  // Lower qualities lose more detail, so the allowed mean error doubles from 4 to 8 below quality
  // 80.
  QVERIFY2(MeanError(back, onScreen) < (quality >= 80 ? 4.0 : 8.0), qPrintable(QString::number(MeanError(back, onScreen))));
}

// The points checked lie outside the banner drawn at 46, 89 and must equal the page colour read
// from the screen at 5, 5.
void SaveTest::saveBeforeAnyGenerateWritesTheEmptyBoxWithTheBanner() {
  const QString path = dir_->file(QStringLiteral("empty.jpg"));
  QCOMPARE(save(path), QStringList{QStringLiteral("二维码已保存成功！")});
  const QImage saved = form_->ShownQRBox().convertToFormat(QImage::Format_RGB32);
  // Around the banner at 46, 89: the colour the page shows there on screen.
  const QRgb page = boxOnScreen().pixel(5, 5);
  QVERIFY(page != qRgb(255, 255, 255));  // not a white that merely looks right
  for (QPoint p : {QPoint(0, 0), QPoint(215, 215), QPoint(45, 100), QPoint(170, 100), QPoint(100, 88), QPoint(100, 118)})
    QCOMPARE(saved.pixel(p), page);
  // The banner is blended over the page by its alpha.
  const QImage banner = EmbeddedPicture(QStringLiteral("BGPNG")).convertToFormat(QImage::Format_ARGB32);
  // Rounded integer blend: src 230, dst 240, alpha 128 gives (29440 + 30480 + 127) / 255 = 235;
  // each channel may differ by 1.
  auto blend = [](int src, int dst, int alpha) { return (src * alpha + dst * (255 - alpha) + 127) / 255; };
  int covered = 0;
  for (int y = 0; y < banner.height(); ++y)
    for (int x = 0; x < banner.width(); ++x) {
      const QRgb b = banner.pixel(x, y), s = saved.pixel(46 + x, 89 + y);
      const int a = qAlpha(b);
      covered += a > 0;
      QVERIFY(std::abs(qRed(s) - blend(qRed(b), qRed(page), a)) <= 1);
      QVERIFY(std::abs(qGreen(s) - blend(qGreen(b), qGreen(page), a)) <= 1);
      QVERIFY(std::abs(qBlue(s) - blend(qBlue(b), qBlue(page), a)) <= 1);
    }
  // Over 100 visible banner pixels, so the blend checks above tested real coverage.
  QVERIFY(covered > 100);
  const QImage back = QImage::fromData(ReadAll(path), "JPEG");
  QVERIFY(MeanError(back, saved) < 4.0);
}

// A red, frameless, always-on-top window sits exactly over the box; a save that read the screen
// would carry red into the file, so none may appear and the file must match the composed box.
void SaveTest::anotherWindowOverTheBoxStaysOutOfTheFile() {
  run({"gen"});
  QWidget cover;
  cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  cover.setAutoFillBackground(true);
  QPalette pal = cover.palette();
  pal.setColor(QPalette::Window, Qt::red);
  cover.setPalette(pal);
  cover.setGeometry(QRect(form_->QRImage->mapToGlobal(QPoint(0, 0)), QSize(216, 216)));
  cover.show();
  QVERIFY(QTest::qWaitForWindowExposed(&cover));
  const QString path = dir_->file(QStringLiteral("covered.jpg"));
  save(path);
  const QImage back = QImage::fromData(ReadAll(path), "JPEG").convertToFormat(QImage::Format_RGB32);
  QCOMPARE(back.size(), QSize(216, 216));
  int red = 0;
  for (int y = 0; y < 216; ++y)
    for (int x = 0; x < 216; ++x) {
      const QRgb p = back.pixel(x, y);
      // Loose thresholds leave room for JPEG colour shifts while still catching the cover's red.
      red += qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80;
    }
  QCOMPARE(red, 0);
  QVERIFY(MeanError(back, form_->ShownQRBox()) < 4.0);
}

// "existing" plants a file first; the BMP name still gets a JPEG, as the decode below requires.
void SaveTest::pathIsUsedAsTypedAndReplaced_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("existing");
  QTest::newRow("new file") << "new.jpg" << false;
  QTest::newRow("existing file replaced without a question") << "Temp.jpg" << true;
  QTest::newRow("no extension") << "saved" << false;
  QTest::newRow("another extension") << "saved.bmp" << true;  // .png and .svg choose those formats
  QTest::newRow("blanks and Chinese") << " 二维码 图.JPG" << false;
}

void SaveTest::pathIsUsedAsTypedAndReplaced() {
  QFETCH(QString, name);
  QFETCH(bool, existing);
  QTemporaryDir folder;
  const QString path = folder.filePath(name);
  if (existing) QVERIFY(WriteAll(path, QByteArray("the old picture")));
  run({"gen"});
  ModalBoxCatcher boxes;
  QCOMPARE(save(path), QStringList{QStringLiteral("二维码已保存成功！")});
  QCOMPARE(boxes.count(), 0);
  // Exactly the named file remains: no extension added, blanks and characters kept, and no
  // temporary or backup file left behind.
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
  const QImage back = QImage::fromData(ReadAll(path), "JPEG");
  QCOMPARE(back.size(), QSize(216, 216));
  // The path is kept in the settings as typed.
  QCOMPARE(Setting(*dir_, "Save"), path);
}

void SaveTest::failedSaveLeavesNoFileAndNoSuccessText_data() {
  QTest::addColumn<bool>("missingFolder");  // else: a read-only folder holding the target
  QTest::newRow("missing folder") << true;
  QTest::newRow("read-only folder, existing target") << false;
}

void SaveTest::failedSaveLeavesNoFileAndNoSuccessText() {
  QFETCH(bool, missingFolder);
  QTemporaryDir root;
  const QString folder = root.filePath(QStringLiteral("out"));
  const QString path = folder + QStringLiteral("/Temp.jpg");
  if (!missingFolder) {
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(WriteAll(path, QByteArray("the old picture")));
    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(folder, readOnly));
    // The parent keeps owner write so the temporary folder can still be removed afterwards.
    QVERIFY(QFile::setPermissions(root.path(), readOnly | QFile::WriteOwner));
  }
  run({"gen"});
  form_->LabeledEdit1->setText(path);
  ModalBoxCatcher boxes;
  // Root may write anywhere: save as an ordinary user.
  const bool asRoot = !missingFolder && geteuid() == 0;
  // The effective user id changes to 65534 only around the click and returns to 0 right after.
  if (asRoot) QCOMPARE(seteuid(65534), 0);
  const QStringList seen = clickSave();
  if (asRoot) QCOMPARE(seteuid(0), 0);
  // Restores owner write before any check can fail, so QTemporaryDir can still delete the folder
  // and its file.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // No success text: the reason, in the window's words, in the status bar; and no message box.
  QCOMPARE(seen, QStringList{missingFolder ? QStringLiteral("二维码保存失败：保存的文件夹不存在。")
                                           : QStringLiteral("二维码保存失败：文件无法写入（文件夹不存在、只读或磁盘已满）。")});
  QCOMPARE(boxes.count(), 0);
  if (missingFolder) {
    QVERIFY(!QFileInfo::exists(folder));
  } else {
    QCOMPARE(ReadAll(path), QByteArray("the old picture"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Temp.jpg")});
  }
}

// First the text of two error kinds, then a real save whose target is a folder.
void SaveTest::failedSaveSaysWhyInTheWindowsWords() {
  // A folder or special file as the target is refused, in a sentence of its own.
  QCOMPARE(SaveFailedStatus({ErrorKind::NotAFile, QStringLiteral("not a regular file"), QStringLiteral("/dev/null")}),
           QStringLiteral("二维码保存失败：目标是文件夹或特殊文件（设备、管道等），不能保存到这里。"));
  QCOMPARE(SaveFailedStatus({ErrorKind::Unwritable, QStringLiteral("cannot write"), QStringLiteral("/x/y.jpg")}),
           QStringLiteral("二维码保存失败：文件无法写入（文件夹不存在、只读或磁盘已满）。"));
  // A folder named as the target: nothing is written, and the window says why.
  QTemporaryDir root;
  const QString folder = root.filePath(QStringLiteral("a folder.jpg"));
  QVERIFY(QDir().mkpath(folder));
  run({"gen"});
  ModalBoxCatcher boxes;
  const QStringList seen = save(folder);
  // Exactly one status text, the failure prefix, no box, and the folder is left a folder.
  QCOMPARE(seen.size(), 1);
  QVERIFY2(seen.first().startsWith(QStringLiteral("二维码保存失败：")), qPrintable(seen.first()));
  QCOMPARE(boxes.count(), 0);
  QVERIFY(QFileInfo(folder).isDir());
}

// The window must be active for typed keys to reach the spin box; Ctrl+A selects the old value
// before "30" replaces it.
void SaveTest::typedQualityIsClampedWhenTheButtonTakesTheFocus() {
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  run({"gen"});
  form_->LabeledEdit1->setText(dir_->file(QStringLiteral("q.jpg")));
  QTest::mouseClick(form_->SpinEdit3, Qt::LeftButton);
  QVERIFY(form_->SpinEdit3->hasFocus());
  QTest::keyClick(form_->SpinEdit3, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(form_->SpinEdit3, QStringLiteral("30"));
  QCOMPARE(form_->SpinEdit3->text(), QStringLiteral("30"));
  QCOMPARE(Setting(*dir_, "Quality"), QStringLiteral("30"));  // written while typing, not yet clamped
  StatusSampler sampler(form_->RzStatusPane2);
  // Clicking the button takes the focus from the spin box, which brings 30 up to 50 before the
  // save; the setting and the file's table both follow the clamped value.
  QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
  QCOMPARE(sampler.seen(), QStringList{QStringLiteral("二维码已保存成功！")});
  QCOMPARE(form_->SpinEdit3->text(), QStringLiteral("50"));
  QCOMPARE(Setting(*dir_, "Quality"), QStringLiteral("50"));
  QCOMPARE(ParseJpeg(ReadAll(dir_->file(QStringLiteral("q.jpg")))).luminance, ExpectedLuminance(50));
}

void SaveTest::browseForTheSavePath() {
  QTemporaryDir folder;
  const QString existing = folder.filePath(QStringLiteral("old.jpg"));
  QVERIFY(WriteAll(existing, QByteArray("x")));
  QString answer;  // empty: cancel
  QString title;
  QStringList filters;
  // Sees every modal widget; for the file dialog it records title and filters, and returns false
  // while answer is empty, which makes the catcher reject the dialog as a cancel.
  ModalBoxCatcher boxes([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    if (!fd) return false;
    title = fd->windowTitle();
    filters = fd->nameFilters();
    if (answer.isEmpty()) return false;  // rejected by the catcher
    return ConfirmFileDialog(fd, answer);
  });
  const QString before = form_->LabeledEdit1->text();
  QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
  QCOMPARE(boxes.count(), 1);
  QCOMPARE(title, QStringLiteral("请选择二维码保存路径并输入文件名"));
  QCOMPARE(filters, (QStringList{QStringLiteral("支持文件类型(*.jpg)"), QStringLiteral("PNG 图片(*.png)"),
                                  QStringLiteral("SVG 矢量图(*.svg)")}));
  QCOMPARE(form_->LabeledEdit1->text(), before);  // cancelled

  // A new name gets no extension added; an existing file is taken without a question.
  for (const QString& chosen : {folder.filePath(QStringLiteral("fresh name")), existing}) {
    answer = chosen;
    const int seen = boxes.count();
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    QCOMPARE(boxes.count(), seen + 1);  // the dialog only
    QCOMPARE(boxes.boxes().last().className, QStringLiteral("QFileDialog"));
    QCOMPARE(form_->LabeledEdit1->text(), chosen);
    QCOMPARE(Setting(*dir_, "Save"), chosen);
  }
  QCOMPARE(ReadAll(existing), QByteArray("x"));  // choosing it does not touch it
}

void SaveTest::windowAndCommandLineWriteTheSameBytes_data() {
  QTest::addColumn<QString>("text");
  // A comma-separated list in stacking order, last on top; the script clicks the same boxes in the
  // same order.
  QTest::addColumn<QString>("logo");          // tessaro-qr encode --logo
  QTest::addColumn<QStringList>("script");    // the same in the window
  QTest::addColumn<int>("quality");           // 0: neither side sets it (80)
  QTest::addColumn<QString>("extension");     // of both files: the format
  QTest::addColumn<QString>("level");         // tessaro-qr encode --level, the window's level box
  const QString url = QStringLiteral("http://tessaro.app/some/page?id=42");
  const QString v15 = QString(520, QLatin1Char('z'));
  QTest::newRow("banner, default quality") << url << "banner" << QStringList{"gen"} << 0 << "jpg" << "L";
  QTest::newRow("banner, quality 95") << url << "banner" << QStringList{"gen"} << 95 << "jpg" << "L";
  QTest::newRow("no logo") << url << "none" << QStringList{"c1", "gen"} << 0 << "jpg" << "L";
  QTest::newRow("wechat") << url << "wechat" << QStringList{"c1", "c3", "gen"} << 0 << "jpg" << "L";
  QTest::newRow("qq, quality 60") << url << "qq" << QStringList{"c1", "c4", "gen"} << 60 << "jpg" << "L";
  QTest::newRow("alipay, version 15, quality 100") << v15 << "alipay" << QStringList{"c1", "c5", "gen"} << 100
                                                    << "jpg" << "L";
  QTest::newRow("wechat over the banner") << url << "banner,wechat" << QStringList{"gen", "c3"} << 0 << "jpg" << "L";
  QTest::newRow("banner over alipay, quality 50") << url << "alipay,banner" << QStringList{"c5", "gen"} << 50
                                                  << "jpg" << "L";
  QTest::newRow("custom file, quality 70") << QStringLiteral("中文 text") << "<custom>" << QStringList{"c2", "gen"}
                                          << 70 << "jpg" << "L";
  // Other levels and formats: the same bytes again.
  QTest::newRow("banner, level H") << url << "banner" << QStringList{"gen"} << 0 << "jpg" << "H";
  QTest::newRow("version 16+ at level M") << v15 << "none" << QStringList{"c1", "gen"} << 0 << "jpg" << "M";
  QTest::newRow("banner, png") << url << "banner" << QStringList{"gen"} << 0 << "png" << "L";
  QTest::newRow("wechat over the banner, png, level Q") << url << "banner,wechat" << QStringList{"gen", "c3"} << 0
                                                        << "png" << "Q";
  QTest::newRow("custom file, png, level H") << QStringLiteral("中文 text") << "<custom>"
                                             << QStringList{"c2", "gen"} << 0 << "png" << "H";
  QTest::newRow("alipay, svg") << url << "alipay" << QStringList{"c1", "c5", "gen"} << 0 << "svg" << "L";
  QTest::newRow("banner, svg, level M") << v15 << "banner" << QStringList{"gen"} << 0 << "svg" << "M";
}

void SaveTest::windowAndCommandLineWriteTheSameBytes() {
  QFETCH(QString, text);
  QFETCH(QString, logo);
  QFETCH(QStringList, script);
  QFETCH(int, quality);
  QFETCH(QString, extension);
  QFETCH(QString, level);
  // The custom picture's path is known only after initTestCase, so the marker is replaced here.
  if (logo == QLatin1String("<custom>")) logo = customPath_;
  QTemporaryDir out;
  const QString cliFile = out.filePath(QStringLiteral("cli.") + extension);
  const QString windowFile = out.filePath(QStringLiteral("window.") + extension);

  QStringList args{QStringLiteral("encode"), QStringLiteral("--logo"), logo, QStringLiteral("-o"), cliFile,
                   QStringLiteral("--level"), level, QStringLiteral("--force")};
  if (quality) args << QStringLiteral("--quality") << QString::number(quality);
  args << text;
  QProcess cli;
  // The program's path comes from the build; on failure its error output becomes the message.
  cli.start(QStringLiteral(TESSARO_QR_PROGRAM), args);
  QVERIFY(cli.waitForFinished(60000));
  QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0, cli.readAllStandardError().constData());

  form_->SetFDataText(text);
  // Always set, but it matters only when the script ticks c2.
  form_->LabeledEdit2->setText(customPath_);
  // "L", "M", "Q" and "H" map to indexes 0 to 3, the level box's order.
  form_->LevelBox->setCurrentIndex(QStringLiteral("LMQH").indexOf(level));
  run(script);
  if (quality) form_->SpinEdit3->setValue(quality);
  const QStringList said = save(windowFile);
  // Some logo combinations hide too much of the code, so the unreadable-but-saved text is accepted
  // too; the bytes must match either way.
  QVERIFY2(said == QStringList{QStringLiteral("二维码已保存成功！")} || said == QStringList{SavedUnreadableStatus()},
           qPrintable(said.join(QLatin1Char('|'))));

  const QByteArray a = ReadAll(cliFile), b = ReadAll(windowFile);
  QVERIFY(!a.isEmpty());
  // The whole file must match, not just the picture it decodes to.
  QVERIFY2(a == b, qPrintable(FirstDifference(a, b)));
}

TESSARO_GUI_TEST_MAIN(SaveTest)
#include "save_test.moc"
