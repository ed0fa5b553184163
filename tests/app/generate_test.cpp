// The generate command driven through the window: version choice, bitmap sides and pixel
// boundaries, the centred 216 x 216 box, trimming and the content length, the banner
// refresh, the status text and nesting; every bitmap is read back by zxing-cpp.
#include <QMessageBox>

#include <ZXing/ReadBarcode.h>

#include <optional>

#include "resources/embedded_resources.h"
#include "support/gui_support.h"
#include "picture/qr_render.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// The bytes of the one QR code in a picture, read by zxing-cpp; nothing when unreadable.
std::optional<QByteArray> ReadQr(const QImage& picture) {
  // zxing-cpp's Lum view takes one byte per pixel; bytesPerLine is passed as the row stride
  // because Qt pads each row to 32 bits.
  const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                        static_cast<int>(grey.bytesPerLine()));
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  // Only QR codes are looked for; result.bytes() is the raw payload, compared by callers with the
  // text's UTF-8.
  const ZXing::Result result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) return std::nullopt;
  const auto& bytes = result.bytes();
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

bool SamePixels(const QImage& a, const QImage& b) {
  // Both sides go to ARGB32 first, so a different storage format alone does not make two pictures
  // unequal.
  return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

bool IsBlack(const QImage& img, int x, int y) { return img.pixelColor(x, y) == QColor(Qt::black); }
bool IsWhite(const QImage& img, int x, int y) { return img.pixelColor(x, y) == QColor(Qt::white); }

// Byte-mode capacity at level L of versions 7..15 (ISO/IEC 18004 table 7).
constexpr int kCapacity[] = {154, 192, 230, 271, 321, 367, 425, 458, 520};
// The bitmap side in pixels for the same versions, paired with kCapacity by index.
constexpr int kSide[] = {338, 324, 320, 315, 305, 301, 294, 289, 288};

// A text of n bytes that stays in byte mode and differs from version to version.
QString MixedText(int n) {
  QString s = QStringLiteral("https://tessaro.app/p?");
  // After the 22-character URL prefix, letters follow with a step of 7 that starts at n, so two
  // lengths give different texts. For n = 154 the first letter is 'y' (154 mod 26 = 24). The
  // lower-case letters keep the text in byte mode.
  for (int i = 0; s.size() < n; ++i) s += QChar(u'a' + (i * 7 + n) % 26);
  return s.left(n);
}

}  // namespace

class GenerateTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every test function and every data row, so each one gets a fresh window in the
  // same temporary directory.
  void init() {
    form_ = MakeWindow(dir_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  // Drops the window before the next init makes another.
  void cleanup() { form_.reset(); }

  void versionAndBitmapByLength_data();
  void versionAndBitmapByLength();
  void everyVersionReadsBackAsTheText_data();
  void everyVersionReadsBackAsTheText();
  void tooLongTextShowsMessageAndEmptyPicture();
  void emptyTextSaysThereIsNothingToEncode();
  void moduleBoundariesFollowTheExactProduct();
  void trimmingAndContentLength_data();
  void trimmingAndContentLength();
  void contentLengthFollowsTyping();
  void bannerRefresh_data();
  void bannerRefresh();
  void statusTextShowsWhileTheNewCodeIsOnScreen();
  void secondGenerateDuringTheWaitWins();

 private:
  // mouseClick returns only once the click handler has finished, including its wait with the
  // status text shown.
  void generate(const QString& text) {
    form_->SetFDataText(text);
    QTest::mouseClick(form_->BtnDraw, Qt::LeftButton);
  }

  TempAppDir dir_;
  std::unique_ptr<TMainForm> form_;
};

void GenerateTest::versionAndBitmapByLength_data() {
  QTest::addColumn<int>("letters");
  QTest::addColumn<int>("version");
  QTest::addColumn<int>("side");
  // Each row fills a version exactly: version 7 takes 154 letters at side 338, up to version 15
  // with 520 letters at side 288.
  for (int i = 0; i < 9; ++i) {
    const int v = 7 + i;
    QTest::addRow("v%d full: %d letters", v, kCapacity[i]) << kCapacity[i] << v << kSide[i];
  }
  // One letter more than version 7 holds moves the text to version 8.
  QTest::newRow("155 letters: version 8") << 155 << 8 << 324;
}

void GenerateTest::versionAndBitmapByLength() {
  QFETCH(int, letters);
  QFETCH(int, version);
  QFETCH(int, side);
  ModalBoxCatcher boxes;
  const QString text(letters, QLatin1Char('a'));
  generate(text);
  QCOMPARE(boxes.count(), 0);
  QCOMPARE(form_->Label2->text(), QString::number(version));
  QCOMPARE(form_->Label1->text(), QString::number(letters));
  const QImage bitmap = form_->QRImage->picture();
  QCOMPARE(bitmap.size(), QSize(side, side));
  // The window and the command line draw the same bitmap.
  QVERIFY(SamePixels(bitmap, GenerateCode(text.toUtf8()).bitmap));
  // Unscaled and centred in the 216 x 216 box: it shows the bitmap from (side - 216) / 2.
  const int offset = (side - 216) / 2;
  // For side 338 the offset is (338 - 216) / 2 = 61, so the box shows pixels 61 to 276 in each
  // direction.
  QCOMPARE(form_->QRImage->centreOffset(), QPoint(-offset, -offset));
  QVERIFY(SamePixels(Grab(form_->QRImage), bitmap.copy(offset, offset, 216, 216)));
  // The whole symbol and a white margin lie inside the box.
  const int symbolFirst = ScaledEdge(15, VersionScale(version));
  const int symbolEnd = ScaledEdge(15 + 17 + 4 * version, VersionScale(version));
  QVERIFY(symbolFirst - offset >= 4 && offset + 216 - symbolEnd >= 4);
  // The top-left finder's corner module is dark, and the pixel just before it is white.
  QVERIFY(IsBlack(bitmap, symbolFirst, symbolFirst) && IsWhite(bitmap, symbolFirst - 1, symbolFirst));
  QCOMPARE(ReadQr(bitmap), std::optional<QByteArray>(text.toUtf8()));
}

void GenerateTest::everyVersionReadsBackAsTheText_data() {
  QTest::addColumn<int>("length");
  for (int i = 0; i < 9; ++i) QTest::addRow("v%d", 7 + i) << kCapacity[i];
}

void GenerateTest::everyVersionReadsBackAsTheText() {
  QFETCH(int, length);
  const QString text = MixedText(length);
  // Leading blanks and the trailing line break are trimmed, so only the text itself is expected
  // back.
  generate(QStringLiteral(" \t") + text + QStringLiteral("\r\n"));
  QVERIFY(form_->QRImage->hasPicture());
  QCOMPARE(ReadQr(form_->QRImage->picture()), std::optional<QByteArray>(text.toUtf8()));
  // Reading the grabbed box as well shows that the 216 × 216 crop still holds the whole symbol.
  QCOMPARE(ReadQr(Grab(form_->QRImage)), std::optional<QByteArray>(text.toUtf8()));  // as the box shows it
}

void GenerateTest::tooLongTextShowsMessageAndEmptyPicture() {
  ModalBoxCatcher boxes;
  generate(QStringLiteral("short"));
  QCOMPARE(form_->Label2->text(), QStringLiteral("7"));
  bool pictureWhileBox = true;
  // Runs while the box is open and records whether the old picture was already gone at that
  // moment.
  boxes.setOnBox([&](const ModalBox&) { pictureWhileBox = form_->QRImage->hasPicture(); });
  // 521 letters is one more than version 15's 520.
  generate(QString(521, QLatin1Char('a')));
  QCOMPARE(boxes.count(), 1);
  QCOMPARE(boxes.boxes()[0].objectName, QStringLiteral("MsgBox"));
  QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Tessaro1.1.0 提醒您"));
  QCOMPARE(boxes.boxes()[0].text, QStringLiteral("内容太长，无法生成二维码，请转短网址再生成。"));
  QVERIFY(!pictureWhileBox);
  QVERIFY(!form_->QRImage->hasPicture());
  QCOMPARE(form_->Label1->text(), QStringLiteral("521"));
  QCOMPARE(form_->Label2->text(), QStringLiteral("7"));  // keeps the last version made
  QCOMPARE(form_->RzStatusPane2->text(), QString());
}

void GenerateTest::emptyTextSaysThereIsNothingToEncode() {
  ModalBoxCatcher boxes;
  generate(QStringLiteral("x"));
  QVERIFY(form_->QRImage->hasPicture());
  // Only blanks and line breaks, so nothing is left after trimming. The version label keeps the 7
  // set by the earlier "x".
  generate(QStringLiteral(" \r\n\t "));
  QCOMPARE(boxes.count(), 1);
  QCOMPARE(boxes.boxes()[0].text, QStringLiteral("没有可生成二维码的内容，请先输入网址或文本。"));
  QVERIFY(!form_->QRImage->hasPicture());
  QCOMPARE(form_->Label1->text(), QStringLiteral("0"));
  QCOMPARE(form_->Label2->text(), QStringLiteral("7"));
}

void GenerateTest::moduleBoundariesFollowTheExactProduct() {
  // Version 11 (f = 3.35): 20 x 3.35 is a hair above 67 as a double, so module column 4
  // (n = 19..20) covers pixels 64..67 and column 5 starts at 68; rows alike. The top-left
  // finder's row 2 is dark at column 4 and light at column 5; its column 2 is dark at row 4
  // and light at row 5.
  generate(QString(321, QLatin1Char('a')));
  // 321 letters fill version 11 exactly (kCapacity[4]).
  QCOMPARE(form_->Label2->text(), QStringLiteral("11"));
  const QImage bmp = form_->QRImage->picture();
  const int row2 = 58, col2 = 58;  // inside module row 2 (57..60) and column 2 (57..60)
  for (int x : {64, 65, 66, 67}) QVERIFY2(IsBlack(bmp, x, row2), qPrintable(QString::number(x)));
  for (int x : {68, 69, 70}) QVERIFY2(IsWhite(bmp, x, row2), qPrintable(QString::number(x)));
  QVERIFY(IsBlack(bmp, col2, 67) && IsWhite(bmp, col2, 68));
  QVERIFY(IsBlack(bmp, 71, row2) && IsBlack(bmp, 73, row2) && IsWhite(bmp, 74, row2));  // column 6, then the separator
  QVERIFY(IsWhite(bmp, 50, 50) && IsBlack(bmp, 51, 51));  // the border ends at ceil(15 x 3.35) = 51
}

void GenerateTest::trimmingAndContentLength_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("length");  // UTF-16 code units after trimming, line breaks as CR LF
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("blanks around") << "  abc  " << 3 << QByteArray("abc");
  QTest::newRow("line breaks and tabs around") << "\r\n\t abc \n\n" << 3 << QByteArray("abc");
  QTest::newRow("inner line break is CR LF") << "a\nb" << 4 << QByteArray("a\r\nb");
  QTest::newRow("inner blanks stay") << " a  b " << 4 << QByteArray("a  b");
  QTest::newRow("outside the BMP") << QString::fromUtf8("\xF0\x9F\x98\x80") << 2 << QByteArray("\xF0\x9F\x98\x80");
  QTest::newRow("Chinese") << QString::fromUtf8("中文") << 2 << QByteArray("\xE4\xB8\xAD\xE6\x96\x87");
  QTest::newRow("no-break space stays") << QString::fromUtf8("a\xC2\xA0") << 2 << QByteArray("a\xC2\xA0");
}

void GenerateTest::trimmingAndContentLength() {
  QFETCH(QString, text);
  QFETCH(int, length);
  QFETCH(QByteArray, bytes);
  form_->SetFDataText(text);
  // Setting the text fires the change handler, which already counts. E.g. "a\nb" becomes a, CR,
  // LF, b: 4 units. The emoji is 2 UTF-16 units and 4 UTF-8 bytes.
  QCOMPARE(form_->Label1->text(), QString::number(length));  // the change handler
  // "stale" shows whether the click itself counts again rather than leaving the change handler's
  // number.
  form_->Label1->setText(QStringLiteral("stale"));
  QTest::mouseClick(form_->BtnDraw, Qt::LeftButton);
  QCOMPARE(form_->Label1->text(), QString::number(length));  // the generate command
  QCOMPARE(ReadQr(form_->QRImage->picture()), std::optional<QByteArray>(bytes));
}

void GenerateTest::contentLengthFollowsTyping() {
  form_->FData->clear();
  QCOMPARE(form_->Label1->text(), QStringLiteral("0"));
  QTest::keyClicks(form_->FData, QStringLiteral(" ab"));
  // The leading blank is left out of the count.
  QCOMPARE(form_->Label1->text(), QStringLiteral("2"));
  QTest::keyClick(form_->FData, Qt::Key_Return);
  QTest::keyClicks(form_->FData, QStringLiteral("c"));
  QCOMPARE(form_->Label1->text(), QStringLiteral("5"));  // "ab" CR LF "c"
  QTest::keyClick(form_->FData, Qt::Key_Backspace);
  // After Backspace the trailing line break is trimmed too, leaving "ab".
  QCOMPARE(form_->Label1->text(), QStringLiteral("2"));
}

void GenerateTest::bannerRefresh_data() {
  QTest::addColumn<bool>("box1");
  QTest::addColumn<bool>("box2");
  QTest::addColumn<bool>("bannerBack");
  QTest::newRow("both unticked") << false << false << true;
  QTest::newRow("banner off") << true << false << false;
  QTest::newRow("custom picture") << false << true << false;
}

void GenerateTest::bannerRefresh() {
  QFETCH(bool, box1);
  QFETCH(bool, box2);
  QFETCH(bool, bannerBack);
  ModalBoxCatcher boxes;
  // A custom picture to tick CheckBox2 with.
  QImage custom(116, 23, QImage::Format_ARGB32);
  custom.fill(Qt::blue);
  const QString customPath = dir_.file(QStringLiteral("custom.png"));
  QVERIFY(custom.save(customPath));
  form_->LabeledEdit2->setText(customPath);
  form_->CheckBox1->setChecked(box1);
  form_->CheckBox2->setChecked(box2);
  // Then Image1 holds something else, hidden, below the icon box.
  QImage other(30, 10, QImage::Format_ARGB32);
  other.fill(Qt::green);
  // Image1 is changed and hidden and Image2 raised, so only a refresh by the command can bring the
  // banner back.
  form_->Image1->setPicture(other);
  form_->Image1->hide();
  form_->Image2->show();
  form_->Image2->raise();
  generate(QStringLiteral("banner"));
  QVERIFY(form_->QRImage->hasPicture());
  // children() order is stacking order: a later index is drawn on top.
  const QObjectList stack = form_->TabSheet1->children();
  // The banner comes back only when neither box is ticked; otherwise Image1 keeps the green
  // picture, hidden and below Image2.
  if (bannerBack) {
    QVERIFY(SamePixels(form_->Image1->picture(), EmbeddedPicture(QStringLiteral("BGPNG"))));
    QCOMPARE(form_->Image1->size(), QSize(124, 29));
    QCOMPARE(form_->Image1->pos(), QPoint(157, 210));
    QVERIFY(form_->Image1->isVisible());
    QVERIFY(stack.indexOf(form_->Image1) > stack.indexOf(form_->Image2));  // on top
  } else {
    QVERIFY(SamePixels(form_->Image1->picture(), other));
    QVERIFY(!form_->Image1->isVisible());
    QVERIFY(stack.indexOf(form_->Image1) < stack.indexOf(form_->Image2));
  }
  QCOMPARE(boxes.count(), 0);
}

void GenerateTest::statusTextShowsWhileTheNewCodeIsOnScreen() {
  bool seenWithPicture = false;
  QTimer sampler;
  sampler.setInterval(0);
  // With interval 0 the timer fires whenever the event loop runs, including inside the command's
  // wait, so it sees the status and the picture together.
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (form_->RzStatusPane2->text() == QStringLiteral("二维码已生成！") && form_->QRImage->hasPicture())
      seenWithPicture = true;
  });
  sampler.start();
  generate(QStringLiteral("http://tessaro.app"));
  sampler.stop();
  QVERIFY(seenWithPicture);
  // Once the click returns, the status has been cleared again.
  QCOMPARE(form_->RzStatusPane2->text(), QString());
}

void GenerateTest::secondGenerateDuringTheWaitWins() {
  const QString first(10, QLatin1Char('f'));
  // 200 letters is more than version 8's 192 and within version 9's 230.
  const QString second(200, QLatin1Char('s'));  // version 9
  bool secondStarted = false;
  QTimer sampler;
  sampler.setInterval(0);
  // The first time the status shows, a second generate is scheduled through Soon while the first
  // command is still waiting.
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (!secondStarted && form_->RzStatusPane2->text() == QStringLiteral("二维码已生成！")) {
      secondStarted = true;
      Soon([&] { generate(second); });
    }
  });
  sampler.start();
  generate(first);
  sampler.stop();
  QVERIFY(secondStarted);
  // At the end the second code is on screen rather than the first, and the status is cleared.
  QCOMPARE(form_->Label2->text(), QStringLiteral("9"));
  QCOMPARE(ReadQr(form_->QRImage->picture()), std::optional<QByteArray>(second.toUtf8()));
  QCOMPARE(form_->RzStatusPane2->text(), QString());
}

TESSARO_GUI_TEST_MAIN(GenerateTest)
#include "generate_test.moc"
