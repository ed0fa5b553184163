// Print-ready output driven through the window: the level box (its range of versions, the
// setting kept over a restart), saving PNG and SVG by the path's extension (read back by
// zxing-cpp and zbarimg, SVG through rsvg-convert), the copied picture on the real
// clipboard, the read-back check of logos, and the keyboard shortcuts and context menu.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QImageReader>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

#include "picture/code_picture.h"
#include "settings/settings_file.h"
#include "support/gui_support.h"
#include "support/readers.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

const QString kUrl = QStringLiteral("https://tessaro.app/print?id=1234");

QString Setting(const TempAppDir& dir, const char* key) {
  return SettingsFile(dir.iniPath()).readString(QStringLiteral("Set"), QLatin1String(key), QStringLiteral("<none>"));
}

// An opaque logo of the recommended size: over a level-L code it hides too much.
QString WriteOpaqueLogo(const QTemporaryDir& dir) {
  QImage logo(116, 23, QImage::Format_RGB32);
  logo.fill(qRgb(200, 0, 160));
  const QString path = dir.filePath(QStringLiteral("opaque.png"));
  return logo.save(path) ? path : QString();
}

}  // namespace

class PrintWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void levelSetsTheVersionRange_data();
  void levelSetsTheVersionRange();
  void levelAndSizeSurviveARestart();
  void savesEachFormatByExtension_data();
  void savesEachFormatByExtension();
  void otherExtensionsStayJpeg();
  void copiesThePictureAtThePngSize();
  void logoCheckWarnsAndStillSaves();
  void shortcutsAndContextMenu();

 private:
  QStringList generate();
  QStringList save(const QString& path);

  std::unique_ptr<TempAppDir> dir_;
  std::unique_ptr<TMainForm> form_;
  QTemporaryDir files_;
};

void PrintWindowTest::init() {
  dir_ = std::make_unique<TempAppDir>();
  form_ = MakeWindow(*dir_);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void PrintWindowTest::cleanup() {
  form_.reset();
  dir_.reset();
}

QStringList PrintWindowTest::generate() {
  StatusSampler sampler(form_->RzStatusPane2);
  QTest::mouseClick(form_->BtnDraw, Qt::LeftButton);
  return sampler.seen();
}

QStringList PrintWindowTest::save(const QString& path) {
  form_->LabeledEdit1->setText(path);
  StatusSampler sampler(form_->RzStatusPane2);
  QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
  return sampler.seen();
}

void PrintWindowTest::levelSetsTheVersionRange_data() {
  QTest::addColumn<int>("level");
  QTest::addColumn<int>("length");   // of the text, 'z's (byte mode)
  QTest::addColumn<int>("version");  // 0: too long
  QTest::newRow("L holds 520 bytes at 15") << 0 << 520 << 15;
  QTest::newRow("L stops at 15") << 0 << 600 << 0;
  QTest::newRow("M goes past 15") << 1 << 520 << 18;
  QTest::newRow("Q small text") << 2 << 20 << 7;
  QTest::newRow("H up to 20") << 3 << 382 << 20;
  QTest::newRow("H stops at 20") << 3 << 383 << 0;
}

void PrintWindowTest::levelSetsTheVersionRange() {
  QFETCH(int, level);
  QFETCH(int, length);
  QFETCH(int, version);
  const QString text(length, QLatin1Char('z'));
  ModalBoxCatcher boxes;  // the too-long message
  form_->LevelBox->setCurrentIndex(level);
  form_->CheckBox1->setChecked(true);  // no banner: only the code is read
  form_->SetFDataText(text);
  const QStringList said = generate();
  if (version == 0) {
    QVERIFY(!form_->QRImage->hasPicture());
    QCOMPARE(boxes.count(), 1);
    return;
  }
  QCOMPARE(form_->Label2->text(), QString::number(version));
  QVERIFY2(said.contains(QStringLiteral("二维码已生成！")), qPrintable(said.join(QLatin1Char('|'))));
  // The box shows every module at whole pixels and reads back at the chosen level.
  const std::optional<ZXingReading> read = ReadWithZXing(form_->ShownQRBox());
  QVERIFY(read);
  QCOMPARE(read->bytes, text.toUtf8());
  QCOMPARE(read->ecLevel, QString(QLatin1Char("LMQH"[level])));
}

void PrintWindowTest::levelAndSizeSurviveARestart() {
  form_->LevelBox->setCurrentIndex(3);
  form_->PngSizeBox->setValue(640);
  QCOMPARE(Setting(*dir_, "Level"), QStringLiteral("H"));
  QCOMPARE(Setting(*dir_, "PngSize"), QStringLiteral("640"));
  form_ = MakeWindow(*dir_);
  QCOMPARE(form_->LevelBox->currentIndex(), 3);
  QCOMPARE(form_->PngSizeBox->value(), 640);

  // A setting out of range or unknown falls back to the defaults' neighbours.
  QVERIFY(SettingsFile(dir_->iniPath()).writeString(QStringLiteral("Set"), QStringLiteral("Level"), QStringLiteral("X")).ok());
  QVERIFY(SettingsFile(dir_->iniPath())
              .writeString(QStringLiteral("Set"), QStringLiteral("PngSize"), QStringLiteral("99999"))
              .ok());
  form_ = MakeWindow(*dir_);
  QCOMPARE(form_->LevelBox->currentIndex(), 0);
  QCOMPARE(form_->PngSizeBox->value(), form_->PngSizeBox->maximum());
}

void PrintWindowTest::savesEachFormatByExtension_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("level");
  QTest::addColumn<QString>("icon");  // check box of a built-in icon, or empty
  QTest::newRow("png, banner") << "code.png" << 0 << "";
  QTest::newRow("PNG upper case, wechat, H") << "CODE.PNG" << 3 << "CheckBox3";
  QTest::newRow("svg, banner, M") << "code.svg" << 1 << "";
  QTest::newRow("svg, alipay, Q") << "code.svg" << 2 << "CheckBox5";
}

void PrintWindowTest::savesEachFormatByExtension() {
  QFETCH(QString, name);
  QFETCH(int, level);
  QFETCH(QString, icon);
  form_->LevelBox->setCurrentIndex(level);
  form_->PngSizeBox->setValue(600);
  form_->SetFDataText(kUrl);
  generate();
  if (!icon.isEmpty()) form_->findChild<QCheckBox*>(icon)->setChecked(true);
  const QString path = files_.filePath(name);
  QFile::remove(path);
  QCOMPARE(save(path), QStringList{QStringLiteral("二维码已保存成功！")});

  QString picturePath = path;
  if (name.endsWith(QLatin1String(".svg"))) {
    QFile svg(path);
    QVERIFY(svg.open(QIODevice::ReadOnly));
    QVERIFY(svg.readAll().contains("<svg"));
    picturePath = files_.filePath(QStringLiteral("rendered.png"));
    QProcess rsvg;
    rsvg.start(QStringLiteral("rsvg-convert"), {QStringLiteral("-o"), picturePath, path});
    QVERIFY(rsvg.waitForFinished(30000));
    QCOMPARE(rsvg.exitCode(), 0);
  }
  QImageReader reader(picturePath);
  QCOMPARE(reader.format(), QByteArray("png"));
  const QImage picture = reader.read();
  QCOMPARE(picture.size(), QSize(600, 600));
  const std::optional<ZXingReading> read = ReadWithZXing(picture);
  QVERIFY(read);
  QCOMPARE(read->bytes, kUrl.toUtf8());
  QCOMPARE(read->ecLevel, QString(QLatin1Char("LMQH"[level])));
  QCOMPARE(ReadWithZbar(picturePath).value_or(QByteArray()), kUrl.toUtf8());
}

void PrintWindowTest::otherExtensionsStayJpeg() {
  form_->SetFDataText(kUrl);
  generate();
  for (const QString& name : {QStringLiteral("code.txt"), QStringLiteral("code"), QStringLiteral("code.jpeg")}) {
    const QString path = files_.filePath(name);
    QCOMPARE(save(path), QStringList{QStringLiteral("二维码已保存成功！")});
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), QSize(216, 216));
  }
  // PNG and SVG need a code; a JPEG of the empty box is what the save always wrote.
  form_ = MakeWindow(*dir_);
  QCOMPARE(save(files_.filePath(QStringLiteral("none.png"))), QStringList{QStringLiteral("请先生成二维码。")});
  QVERIFY(!QFile::exists(files_.filePath(QStringLiteral("none.png"))));
}

void PrintWindowTest::copiesThePictureAtThePngSize() {
  QGuiApplication::clipboard()->clear();
  form_->PngSizeBox->setValue(512);
  // Nothing to copy before a code is made.
  form_->CopyPictureAction->trigger();
  QVERIFY(QGuiApplication::clipboard()->image().isNull());
  form_->SetFDataText(kUrl);
  generate();
  form_->FData->setFocus();
  QTest::keyClick(form_->FData, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  const QImage copied = QGuiApplication::clipboard()->image();
  QCOMPARE(copied.size(), QSize(512, 512));
  const std::optional<ZXingReading> read = ReadWithZXing(copied);
  QVERIFY(read);
  QCOMPARE(read->bytes, kUrl.toUtf8());
  // Module edges are exact: outside the banner every pixel is black or white.
  int grey = 0;
  for (int y = 0; y < copied.height(); ++y)
    for (int x = 0; x < copied.width(); ++x) {
      const QRgb p = copied.pixel(x, y);
      const bool pure = p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255);
      if (!pure && (y < 180 || y > 330)) ++grey;  // the banner lies across the middle rows
    }
  QCOMPARE(grey, 0);
}

void PrintWindowTest::logoCheckWarnsAndStillSaves() {
  const QString logo = WriteOpaqueLogo(files_);
  QVERIFY(!logo.isEmpty());
  form_->LabeledEdit2->setText(logo);
  form_->SetFDataText(kUrl);
  QVERIFY(generate().contains(QStringLiteral("二维码已生成！")));  // the banner leaves it readable

  // Switching to the opaque logo is a logo change: checked once the change is complete.
  StatusSampler sampler(form_->RzStatusPane2);
  form_->CheckBox2->setChecked(true);
  QTRY_VERIFY(sampler.seen().contains(UnreadableStatus()));
  QVERIFY(!form_->ShownCodeReads());
  // Generate again says so instead of success, and the save still writes, saying so too.
  const QStringList said = generate();
  QVERIFY(said.contains(UnreadableStatus()));
  QVERIFY(!said.contains(QStringLiteral("二维码已生成！")));
  const QString path = files_.filePath(QStringLiteral("unreadable.jpg"));
  QCOMPARE(save(path), QStringList{SavedUnreadableStatus()});
  QVERIFY(QFile::exists(path));
  QVERIFY(!ReadWithZXing(QImage(path)));

  // Level H makes it readable again: the level change makes the code again.
  const QStringList atH = [&] {
    StatusSampler s(form_->RzStatusPane2);
    form_->LevelBox->setCurrentIndex(3);
    return s.seen();
  }();
  QVERIFY2(atH.contains(QStringLiteral("二维码已生成！")), qPrintable(atH.join(QLatin1Char('|'))));
  QVERIFY(form_->ShownCodeReads());
  QCOMPARE(save(path), QStringList{QStringLiteral("二维码已保存成功！")});
  QCOMPARE(ReadWithZbar(path).value_or(QByteArray()), kUrl.toUtf8());
}

void PrintWindowTest::shortcutsAndContextMenu() {
  form_->SetFDataText(kUrl);
  form_->FData->setFocus();
  QTest::keyClick(form_->FData, Qt::Key_Return, Qt::ControlModifier);
  QTRY_VERIFY(form_->QRImage->hasPicture());
  QCOMPARE(form_->FDataText(), kUrl);  // no line break typed into the text

  const QString path = files_.filePath(QStringLiteral("shortcut.png"));
  form_->LabeledEdit1->setText(path);
  form_->FData->setFocus();
  QTest::keyClick(form_->FData, Qt::Key_S, Qt::ControlModifier);
  QTRY_VERIFY(QFile::exists(path));

  // The level and size boxes lie outside the Tab cycle; Alt with their labels' letters reaches them.
  QApplication::setActiveWindow(form_.get());
  QTest::keyClick(form_->FData, Qt::Key_L, Qt::AltModifier);
  QTRY_VERIFY(form_->LevelBox->hasFocus());
  QTest::keyClick(form_->LevelBox, Qt::Key_P, Qt::AltModifier);
  QTRY_VERIFY(form_->PngSizeBox->hasFocus());

  // A right click on the code opens the picture menu with its copy entry.
  bool shown = false;
  Soon([&] {
    QMenu* menu = form_->PicturePopup;
    shown = menu->isVisible() && menu->actions().contains(form_->CopyPictureAction) &&
            form_->CopyPictureAction->isEnabled();
    menu->close();
  }, 50);
  const QPoint centre = form_->QRImage->geometry().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, centre, form_->TabSheet1->mapToGlobal(centre));
  QApplication::sendEvent(form_->TabSheet1, &event);
  QTRY_VERIFY(shown);
}

TESSARO_GUI_TEST_MAIN(PrintWindowTest)
#include "print_window_test.moc"
