// Start-up of the main window: layout, texts, keyboard order, FormCreate's settings steps with
// their edge cases, the TLS check, the change log, refused settings writes, and the real program.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QProcess>
#include <QScrollBar>
#include <QStyle>

#include "app/change_log.h"
#include "resources/embedded_resources.h"
#include "support/gui_support.h"
#include "widgets/app_icon.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

QString Ini(const TempAppDir& dir, const char* key) {
  return SettingsFile(dir.iniPath()).readString(QStringLiteral("Set"), QLatin1String(key), QStringLiteral("<none>"));
}

// Both images are converted to the same format first, so a difference in pixel format alone does
// not make them unequal.
bool SamePixels(const QImage& a, const QImage& b) {
  return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Unlike the command tests, each slot here builds its own temporary folder and window. Start-up
// writes therefore never carry over from one slot to the next.
class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void controlsHavePlacesAndSizes_data();
  void controlsHavePlacesAndSizes();
  void controlsHaveTextsAndHints_data();
  void controlsHaveTextsAndHints();
  void windowFrameAndCutOffStrip();
  void keyboardOrderOnFirstPage();
  void hintTimingForTheWholeApplication();
  void chineseTextsRender();
  void firstStartWritesOnlyTheSavePath();
  void settingsEdgeCases_data();
  void settingsEdgeCases();
  void pathAndQualityBoxesWriteEveryChange();
  void netSettingsAreReadAndNeverWritten();
  void missingTlsShowsMessageOpensHomePageAndEnds();
  void workingTlsShowsNothing();
  void changeLogShowsHeadingsWithoutSlashes();
  void refusedSettingsWriteShowsOneBoxPerWrite();
  void errorInHandlerReachesDefaultErrorHandling();
  void programStartsAndKeepsSettingsBesideItself();
  void windowAndTrayShowTheInstalledIcon();
};

void StartupTest::controlsHavePlacesAndSizes_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("parent");
  // The first two columns are matched with the widget's object name and the object name of its
  // parent.
  QTest::addColumn<QRect>("geometry");  // width/height -1: size not fixed by the design
  auto row = [](const char* name, const char* parent, int x, int y, int w, int h) {
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << QRect(x, y, w, h);
  };
  row("RzPageControl1", "ClientArea", 2, 2, 443, 479);
  row("LabelData", "TabSheet1", 5, 5, -1, -1);
  row("Label1", "TabSheet1", 398, 3, -1, -1);
  row("FData", "TabSheet1", 3, 22, 428, 57);
  row("BtnDraw", "TabSheet1", 3, 85, 74, 30);
  row("BitBtn1", "TabSheet1", 82, 85, 74, 30);
  row("Button3", "TabSheet1", 162, 85, 74, 30);
  row("SpeedButton3", "TabSheet1", 242, 85, 92, 30);
  row("SpeedButton4", "TabSheet1", 340, 85, 92, 30);
  row("QRImage", "TabSheet1", 111, 121, 216, 216);
  row("Image1", "TabSheet1", 157, 210, 124, 29);
  row("Image2", "TabSheet1", 200, 210, 38, 38);
  row("SpinEdit3", "TabSheet1", 380, 308, 53, 29);
  row("LabeledEdit1", "TabSheet1", 8, 364, 396, 21);
  row("SpeedButton2", "TabSheet1", 410, 364, 23, 21);
  row("CheckBox2", "TabSheet1", 8, 399, -1, -1);
  row("LabeledEdit2", "TabSheet1", 117, 397, 287, 21);
  row("SpeedButton1", "TabSheet1", 410, 397, 23, 21);
  row("CheckBox1", "TabSheet1", 8, 429, -1, -1);
  row("CheckBox3", "TabSheet1", 121, 429, -1, -1);
  row("CheckBox4", "TabSheet1", 227, 429, -1, -1);
  row("CheckBox5", "TabSheet1", 327, 429, -1, -1);
  row("RzListBox1", "TabSheet2", 3, 6, 433, 447);
  // The strip at x 479 and beyond lies outside the client area; windowFrameAndCutOffStrip checks
  // that it cannot be reached.
  row("Label2", "ClientArea", 483, 184, -1, -1);
  row("SpinEdit2", "ClientArea", 483, 215, 65, 29);
  row("Button1", "ClientArea", 479, 246, 30, 25);
  row("Button2", "ClientArea", 518, 246, 30, 25);
  row("Panel1", "ClientArea", 480, 277, 147, 136);
  row("image", "Panel1", 1, 1, 145, 134);
}

// The window is never shown here, so the places checked are the ones given when the window is
// created.
void StartupTest::controlsHavePlacesAndSizes() {
  QFETCH(QString, name);
  QFETCH(QString, parent);
  QFETCH(QRect, geometry);
  TempAppDir dir;
  auto form = MakeWindow(dir);
  auto* w = form->findChild<QWidget*>(name);
  QVERIFY2(w, qPrintable(name));
  QCOMPARE(w->parentWidget()->objectName(), parent);
  QCOMPARE(w->pos(), geometry.topLeft());
  // The size is compared only for rows with a non-negative width.
  if (geometry.width() >= 0) QCOMPARE(w->size(), geometry.size());
}

void StartupTest::controlsHaveTextsAndHints_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("hint");
  auto row = [](const char* name, const char* text, const char* hint) {
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(text) << QString::fromUtf8(hint);
  };
  row("LabelData", "网址/文本内容/图片地址：", "网址的话，请在前面输入http://或https://");
  // An empty text with a hint: the length label starts blank and has a hint of its own.
  row("Label1", "", "内容长度");
  row("BtnDraw", "生成二维码", "");
  row("BitBtn1", "保存二维码", "");
  row("Button3", "生成短网址", "");
  row("SpeedButton3", "解码二维码", "对【本地二维码图片】解码\n\n√支持拖放本地图片到软件中自动解码");
  row("SpeedButton4", "解码二维码", "对【二维码图片网址】解码");
  row("SpinEdit3", "80", "保存二维码图的品质 (80-100)");
  // The caption of LabeledEdit1 is a separate label, found by this object name.
  row("LabeledEdit1Label", "二维码保存路径：", "");
  row("SpeedButton2", "", "");
  row("CheckBox2", "使用自定义水印", "");
  row("LabeledEdit2", "", "设置水印文件路径\n\n推荐尺寸 116*23");
  row("SpeedButton1", "", "设置水印文件路径\n\n推荐尺寸 116*23");
  row("CheckBox1", "关闭Pelko水印", "");
  row("CheckBox3", "使用微信水印", "");
  row("CheckBox4", "使用QQ水印", "");
  row("CheckBox5", "使用支付宝水印", "");
  row("Label2", "", "二维码版本");
  row("SpinEdit2", "5", "");
  row("Button1", "上", "");
  row("Button2", "下", "");
  row("RzStatusPane1", "Ver1.1.0 2020.12.07 By RT.Vaal", "");
  row("RzStatusPane2", "", "");
}

void StartupTest::controlsHaveTextsAndHints() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  QFETCH(QString, hint);
  TempAppDir dir;
  auto form = MakeWindow(dir);
  auto* w = form->findChild<QWidget*>(name);
  QVERIFY2(w, qPrintable(name));
  QString shown;
  // The shown text is read from the first of these widget types that matches. For a widget of none
  // of them it stays empty, so such a row can only expect an empty text.
  if (auto* l = qobject_cast<QLabel*>(w))
    shown = l->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(w))
    shown = b->text();
  else if (auto* s = qobject_cast<QSpinBox*>(w))
    shown = s->text();
  else if (auto* e = qobject_cast<QLineEdit*>(w))
    shown = e->text();
  QCOMPARE(shown, text);
  QCOMPARE(w->toolTip(), hint);
  // Every widget with a hint keeps it shown for 10000 ms.
  if (!hint.isEmpty()) QCOMPARE(w->toolTipDuration(), 10000);
}

void StartupTest::windowFrameAndCutOffStrip() {
  TempAppDir dir;
  auto form = MakeWindow(dir);
  QCOMPARE(form->objectName(), QStringLiteral("MainForm"));
  QCOMPARE(form->windowTitle(), QStringLiteral("Tessaro"));
  QCOMPARE(form->font().families().value(0), QStringLiteral("Tahoma"));
  QCOMPARE(form->font().pixelSize(), 11);
  QCOMPARE(form->SpinEdit3->font().pixelSize(), 16);
  // Not resizable, no maximise box.
  QCOMPARE(form->minimumSize(), form->maximumSize());
  QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
  QCOMPARE(form->height(), 500);
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  // The frame width can only be measured once the window is shown and exposed.
  QCOMPARE(form->frameGeometry().width(), 451);
  // At the centre of the desktop.
  const QRect desktop = form->screen()->availableGeometry();
  // The window is centred on the screen's available area; a one-pixel tolerance allows for
  // rounding.
  QVERIFY(qAbs(form->frameGeometry().center().x() - desktop.center().x()) <= 1);
  QVERIFY(qAbs(form->frameGeometry().center().y() - desktop.center().y()) <= 1);
  // The page control is in reach; the strip is beyond the client area and takes no focus.
  const QRect client = form->centralWidget()->rect();
  QVERIFY(client.contains(form->RzPageControl1->geometry()));
  for (QWidget* w : {static_cast<QWidget*>(form->Label2), static_cast<QWidget*>(form->SpinEdit2),
                     static_cast<QWidget*>(form->Button1), static_cast<QWidget*>(form->Button2),
                     static_cast<QWidget*>(form->Panel1)}) {
    // Each strip widget starts at or beyond the client width, so it lies outside the visible
    // client area.
    QVERIFY2(w->x() >= client.width(), qPrintable(w->objectName()));
    // None of the strip widgets takes the focus by Tab.
    QCOMPARE(w->focusPolicy() & Qt::TabFocus, 0);
  }
  // The status bar: 19 high, the version pane 185 wide.
  QCOMPARE(form->RzStatusBar1->height(), 19);
  QCOMPARE(form->RzStatusPane1->width(), 185);
  // Picture boxes: the banner shows from the start, the icon box is hidden with WeChat in it.
  QVERIFY(SamePixels(form->Image1->picture(), EmbeddedPicture(QStringLiteral("BGPNG"))));
  QVERIFY(form->Image1->isVisible());
  QVERIFY(SamePixels(form->Image2->picture(), EmbeddedPicture(QStringLiteral("WXPNG"))));
  QVERIFY(!form->Image2->isVisible());
  QVERIFY(!form->QRImage->hasPicture());
  QCOMPARE(form->FData->toPlainText(), QStringLiteral("http://tessaro.app"));
  QVERIFY(form->acceptDrops());
}

void StartupTest::keyboardOrderOnFirstPage() {
  TempAppDir dir;
  auto form = MakeWindow(dir);
  form->show();
  QApplication::setActiveWindow(form.get());
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  form->FData->setFocus();
  QStringList seen{QApplication::focusWidget()->objectName()};
  // Eleven Tab presses from FData give twelve names in all; the last name being FData again shows
  // that the chain closes. The spin box and the speed buttons are not part of the chain.
  for (int i = 0; i < 11; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    seen << QApplication::focusWidget()->objectName();
  }
  const QStringList expected = {"FData",        "BtnDraw",   "BitBtn1",   "Button3",   "LabeledEdit1", "LabeledEdit2",
                                "CheckBox1",    "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5",    "FData"};
  QCOMPARE(seen, expected);
}

void StartupTest::hintTimingForTheWholeApplication() {
  TempAppDir dir;
  auto form = MakeWindow(dir);
  // A hint shows 60 ms after the pointer comes to rest; every hint stays 10 s (texts test).
  QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 60);
  // The spin box is asked through its own style too, so a style of its own would also have to
  // report the 60 ms delay.
  QCOMPARE(form->SpinEdit3->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, form->SpinEdit3), 60);
}

void StartupTest::chineseTextsRender() {
  // A CJK face is installed, and two different characters draw differently (missing glyphs
  // would all draw as the same box).
  QVERIFY(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
  TempAppDir dir;
  auto form = MakeWindow(dir);
  QImage a, b;
  // Each character is drawn in its own label with the window's font and then grabbed.
  for (auto [text, out] : {std::pair{u"网", &a}, std::pair{u"码", &b}}) {
    QLabel label(QString::fromUtf16(text));
    label.setFont(form->font());
    label.adjustSize();
    *out = Grab(&label);
  }
  QVERIFY(!a.isNull() && !b.isNull());
  QVERIFY(a != b);
}

void StartupTest::firstStartWritesOnlyTheSavePath() {
  TempAppDir dir;
  QVERIFY(!dir.iniExists());
  ModalBoxCatcher boxes;
  // No box may appear during a first start.
  auto form = MakeWindow(dir);
  QCOMPARE(boxes.count(), 0);
  QVERIFY(SamePixels(form->Image1->picture(), EmbeddedPicture(QStringLiteral("BGPNG"))));
  QCOMPARE(form->LabeledEdit2->text(), QString());
  QCOMPARE(form->LabeledEdit1->text(), dir.path() + "Temp.jpg");
  QCOMPARE(form->SpinEdit3->value(), 80);
  QCOMPARE(form->AppDir, dir.path());
  // The whole file, byte for byte: one Set section holding only Save, with CR LF line ends.
  QCOMPARE(dir.iniBytes(), ("[Set]\r\nSave=" + dir.path() + "Temp.jpg\r\n").toUtf8());
}

void StartupTest::settingsEdgeCases_data() {
  QTest::addColumn<QByteArray>("ini");
  QTest::addColumn<QString>("markShown");
  QTest::addColumn<QString>("saveShown");  // "<default>": AppDir + "Temp.jpg"
  QTest::addColumn<int>("quality");
  QTest::addColumn<QStringList>("after");  // Mark, Save, Quality, MarkB as the file holds them
  const QString d = QStringLiteral("<default>");
  // A Mark of one character is ignored for display but stays in the file; two characters ("ab")
  // already count as a path.
  QTest::newRow("one-character Mark stays unset and stays in the file")
      << QByteArray("[Set]\r\nMark=x\r\n") << "" << d << 80 << QStringList{"x", d, "<none>", "<none>"};
  QTest::newRow("two-character Mark is a path")
      << QByteArray("[Set]\r\nMark=ab\r\n") << "ab" << d << 80 << QStringList{"ab", d, "<none>", "<none>"};
  QTest::newRow("Mark path shown, MarkB kept")
      << QByteArray("[Set]\r\nMark=/p/w m.png\r\nMarkB=1\r\n") << "/p/w m.png" << d << 80
      << QStringList{"/p/w m.png", d, "<none>", "1"};
  // A Save of two characters is replaced by the default, and the default is written back; three
  // characters ("a.j") are kept.
  QTest::newRow("two-character Save replaced by the default")
      << QByteArray("[Set]\r\nSave=C:\r\n") << "" << d << 80 << QStringList{"<none>", d, "<none>", "<none>"};
  QTest::newRow("three-character Save kept")
      << QByteArray("[Set]\r\nSave=a.j\r\n") << "" << "a.j" << 80 << QStringList{"<none>", "a.j", "<none>", "<none>"};
  // Quality is clamped to 50..100 and the clamped value is written back. A value that is not a
  // number ("abc") shows 80 and is left in the file untouched.
  QTest::newRow("Quality 30 becomes 50")
      << QByteArray("[Set]\r\nQuality=30\r\n") << "" << d << 50 << QStringList{"<none>", d, "50", "<none>"};
  QTest::newRow("Quality 120 becomes 100")
      << QByteArray("[Set]\r\nQuality=120\r\n") << "" << d << 100 << QStringList{"<none>", d, "100", "<none>"};
  QTest::newRow("Quality abc shows 80 and stays")
      << QByteArray("[Set]\r\nQuality=abc\r\n") << "" << d << 80 << QStringList{"<none>", d, "abc", "<none>"};
  QTest::newRow("Quality 95 shown")
      << QByteArray("[Set]\r\nQuality=95\r\n") << "" << d << 95 << QStringList{"<none>", d, "95", "<none>"};
  QTest::newRow("Quality 80 stays without a write")
      << QByteArray("[Set]\r\nQuality=80\r\n") << "" << d << 80 << QStringList{"<none>", d, "80", "<none>"};
  // An empty file gets only the default Save written.
  QTest::newRow("empty file") << QByteArray("") << "" << d << 80 << QStringList{"<none>", d, "<none>", "<none>"};
}

void StartupTest::settingsEdgeCases() {
  QFETCH(QByteArray, ini);
  QFETCH(QString, markShown);
  QFETCH(QString, saveShown);
  QFETCH(int, quality);
  QFETCH(QStringList, after);
  // The folder starts with the row's bytes already written as its settings file.
  TempAppDir dir(ini);
  const QString def = dir.path() + "Temp.jpg";
  auto expand = [&](QString s) { return s == "<default>" ? def : s; };
  ModalBoxCatcher boxes;
  auto form = MakeWindow(dir);
  QCOMPARE(boxes.count(), 0);
  QCOMPARE(form->LabeledEdit2->text(), markShown);
  QCOMPARE(form->LabeledEdit1->text(), expand(saveShown));
  QCOMPARE(form->SpinEdit3->value(), quality);
  // The watermark check box starts unchecked even when MarkB=1 is in the file.
  QCOMPARE(form->CheckBox2->isChecked(), false);
  QVERIFY(SamePixels(form->Image1->picture(), EmbeddedPicture(QStringLiteral("BGPNG"))));
  QCOMPARE(Ini(dir, "Mark"), after[0]);
  QCOMPARE(Ini(dir, "Save"), expand(after[1]));
  QCOMPARE(Ini(dir, "Quality"), after[2]);
  QCOMPARE(Ini(dir, "MarkB"), after[3]);
}

void StartupTest::pathAndQualityBoxesWriteEveryChange() {
  TempAppDir dir;
  auto form = MakeWindow(dir);
  form->show();
  QApplication::setActiveWindow(form.get());
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  // Every keystroke in a path box writes the whole text.
  form->LabeledEdit2->setFocus();
  // Two keystrokes mean two writes; the file holds the whole text after each one.
  QTest::keyClicks(form->LabeledEdit2, "/m");
  QCOMPARE(Ini(dir, "Mark"), QStringLiteral("/m"));
  QTest::keyClick(form->LabeledEdit2, Qt::Key_Backspace);
  QCOMPARE(Ini(dir, "Mark"), QStringLiteral("/"));
  // Even a clear() done in code writes the now empty Save, so the write follows every change of
  // the text, not only typing.
  form->LabeledEdit1->clear();
  QCOMPARE(Ini(dir, "Save"), QString());
  QTest::keyClicks(form->LabeledEdit1, "/o.jpg");
  QCOMPARE(Ini(dir, "Save"), QStringLiteral("/o.jpg"));
  // The quality box writes what is typed, not yet clamped, and the clamped value when it
  // loses the focus.
  form->SpinEdit3->setFocus();
  form->SpinEdit3->selectAll();
  QTest::keyClicks(form->SpinEdit3, "95");
  // Typed values are written at once, before any clamping.
  QCOMPARE(Ini(dir, "Quality"), QStringLiteral("95"));
  form->SpinEdit3->selectAll();
  QTest::keyClicks(form->SpinEdit3, "30");
  QCOMPARE(form->SpinEdit3->text(), QStringLiteral("30"));
  QCOMPARE(Ini(dir, "Quality"), QStringLiteral("30"));
  form->LabeledEdit1->setFocus();  // the box loses the focus
  // When the focus leaves, 30 is clamped to 50 and the clamped value is written over the typed
  // one.
  QCOMPARE(form->SpinEdit3->value(), 50);
  QCOMPARE(Ini(dir, "Quality"), QStringLiteral("50"));
  // MarkB is never written by these boxes.
  QCOMPARE(Ini(dir, "MarkB"), QStringLiteral("<none>"));
}

void StartupTest::netSettingsAreReadAndNeverWritten() {
  const QByteArray ini =
      "[Net]\r\nUpdateHost=127.0.0.1:8081\r\nShortenHost=127.0.0.1:8443\r\nCAFile=/etc/ca.pem\r\n"
      "UpdateKey=AAAA\r\n[Set]\r\nSave=/x/y.jpg\r\n";
  TempAppDir dir(ini);
  auto form = MakeWindow(dir);
  QCOMPARE(form->NetSettings.UpdateHost, QStringLiteral("127.0.0.1:8081"));
  QCOMPARE(form->NetSettings.ShortenHost, QStringLiteral("127.0.0.1:8443"));
  // HomePage is missing from the Net section, so the built-in default is used instead.
  QCOMPARE(form->NetSettings.HomePage, QStringLiteral("https://tessaro.app"));  // the built-in default
  QCOMPARE(form->NetSettings.CAFile, QStringLiteral("/etc/ca.pem"));
  QCOMPARE(form->NetSettings.UpdateKey, QStringLiteral("AAAA"));
  QCOMPARE(dir.iniBytes(), ini);  // nothing changed

  TempAppDir bare;
  auto plain = MakeWindow(bare);
  QCOMPARE(plain->NetSettings.UpdateHost, QString());
  QCOMPARE(plain->NetSettings.ShortenHost, QString());
  QCOMPARE(plain->NetSettings.HomePage, QStringLiteral("https://tessaro.app"));
  // Without a Net section nothing is added; the defaults live only in memory.
  QVERIFY(!bare.iniBytes().contains("[Net]"));
}

void StartupTest::missingTlsShowsMessageOpensHomePageAndEnds() {
  TempAppDir dir("[Net]\r\nHomePage=http://127.0.0.1:9/home\r\n[Set]\r\nQuality=90\r\n");
  TWindowOptions options = TestWindowOptions(dir);
  // The TLS check is replaced by one that fails, so the failure path runs without changing the
  // system.
  options.tlsCheck = [] { return false; };
  OpenedUrls urls;
  ModalBoxCatcher boxes;
  // The home page is opened only after the box was closed.
  int urlsWhileBoxShown = -1;
  // The callback runs while the box is up, and it records how many addresses have been opened by
  // then.
  boxes.setOnBox([&](const ModalBox&) { urlsWhileBoxShown = urls.urls().size(); });
  auto form = MakeWindow(options);
  QCOMPARE(boxes.count(), 1);
  const ModalBox box = boxes.boxes().first();
  QCOMPARE(box.objectName, QStringLiteral("MsgBox"));
  QCOMPARE(box.title, QStringLiteral("Tessaro1.1.0 提醒您"));
  QCOMPARE(box.icon, int(QMessageBox::Information));
  QCOMPARE(box.buttons, 1);
  QCOMPARE(box.text, QStringLiteral("缺少程序运行必要的libeay32.dll或ssleay32.dll文件，\n请到Orlenta官网下载完整版。"));
  // No address had been opened while the box was up; the home page comes only after the box
  // closes.
  QCOMPARE(urlsWhileBoxShown, 0);
  QCOMPARE(urls.urls(), QList<QUrl>{QUrl("http://127.0.0.1:9/home")});
  QVERIFY(TApplication::TerminateRequested());
  // The following steps still ran.
  QCOMPARE(form->SpinEdit3->value(), 90);
  QCOMPARE(form->RzListBox1->count(), 15);
}

// The default options use the real check, so this passes only on a system whose network library
// supports TLS.
void StartupTest::workingTlsShowsNothing() {
  // The real check: the network library of this system speaks TLS.
  TempAppDir dir;
  OpenedUrls urls;
  ModalBoxCatcher boxes;
  auto form = MakeWindow(dir);
  QCOMPARE(boxes.count(), 0);
  QVERIFY(urls.urls().isEmpty());
  QVERIFY(!TApplication::TerminateRequested());
}

void StartupTest::changeLogShowsHeadingsWithoutSlashes() {
  TempAppDir dir;
  auto form = MakeWindow(dir);
  QListWidget* list = form->RzListBox1;
  const QStringList lines = ChangeLogLines();
  QCOMPARE(lines.size(), 15);
  QCOMPARE(list->count(), 15);
  // Indexes 1, 4, 9 and 14 are the heading rows.
  const QList<int> headings = {1, 4, 9, 14};  // rows 2, 5, 10 and 15
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    const bool heading = headings.contains(i);
    QCOMPARE(item->data(kGroupHeadingRole).toBool(), heading);
    QCOMPARE(item->data(kSourceLineRole).toString(), lines[i]);
    // A heading row shows its source line without the first two characters, while the unchanged
    // line is kept under kSourceLineRole. A plain row shows its line as it is.
    QCOMPARE(item->text(), heading ? lines[i].mid(2) : lines[i]);
    QCOMPARE(item->font().bold(), heading);
  }
  QCOMPARE(list->item(4)->text(), QStringLiteral("2020.12.07 - Tessaro V1.1.0"));
  QCOMPARE(list->item(5)->text(), QStringLiteral("*内置解码引擎"));

  // Drawn: a heading row lies on the group band, a plain row on the list's own background.
  form->RzPageControl1->setCurrentWidget(form->TabSheet2);
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  const QImage shot = Grab(list->viewport());
  const QRect headingRow = list->visualItemRect(list->item(4));
  const QRect plainRow = list->visualItemRect(list->item(5));
  // The colour is sampled 2 pixels inside the right edge at the row's vertical centre, away from
  // the text at the left.
  const QColor band = shot.pixelColor(headingRow.right() - 2, headingRow.center().y());
  const QColor plain = shot.pixelColor(plainRow.right() - 2, plainRow.center().y());
  QCOMPARE(band, QColor(0xE4, 0xEA, 0xF4));
  QVERIFY(plain != band);
  // A line longer than the list is wide brings the horizontal scroll bar.
  QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  // A line of 200 wide characters is wider than the list. QTRY waits for the scroll bar's range to
  // be updated.
  list->addItem(QString(200, QChar(u'长')));
  QTRY_VERIFY(list->horizontalScrollBar()->maximum() > 0);
}

void StartupTest::refusedSettingsWriteShowsOneBoxPerWrite() {
  // QRConfig.ini is a folder: no one, root included, can write it; reads give the defaults.
  TempAppDir dir;
  // A folder in place of the settings file makes every write fail.
  QVERIFY(QDir().mkdir(dir.iniPath()));
  ModalBoxCatcher boxes;
  auto form = MakeWindow(dir);
  // At start-up only the Save write fails, so exactly one box appears.
  QCOMPARE(boxes.count(), 1);  // the Save write of start-up
  const ModalBox box = boxes.boxes().first();
  QCOMPARE(box.objectName, QStringLiteral("DefaultErrorBox"));
  QCOMPARE(box.title, QStringLiteral("Tessaro"));
  QCOMPARE(box.icon, int(QMessageBox::Critical));
  QVERIFY2(box.text.contains(dir.iniPath()), qPrintable(box.text));
  // Start-up went on.
  QCOMPARE(form->LabeledEdit1->text(), dir.path() + "Temp.jpg");
  QCOMPARE(form->RzListBox1->count(), 15);

  // Every keystroke in a path box is one refused write and one box; the program goes on.
  form->show();
  QTest::keyClicks(form->LabeledEdit1, "ab");
  QTest::keyClicks(form->LabeledEdit2, "c");
  // "ab" is two writes and "c" is one, so 1 + 2 + 1 = 4 boxes.
  QCOMPARE(boxes.count(), 4);
  form->SpinEdit3->setFocus();
  form->SpinEdit3->selectAll();
  // Each of the two keystrokes writes once, which brings the count to 6.
  QTest::keyClicks(form->SpinEdit3, "90");  // "9", then "90"
  QCOMPARE(boxes.count(), 6);
  // The boxes keep their values despite the failed writes.
  QCOMPARE(form->SpinEdit3->value(), 90);
  QCOMPARE(form->LabeledEdit1->text(), dir.path() + "Temp.jpgab");
  QCOMPARE(form->LabeledEdit2->text(), QStringLiteral("c"));
  for (const ModalBox& b : boxes.boxes()) QVERIFY(b.text.contains(dir.iniPath()));
}

void StartupTest::errorInHandlerReachesDefaultErrorHandling() {
  TempAppDir dir;
  auto form = MakeWindow(dir);
  // The catcher is made after the window, so boxes from start-up are not counted.
  ModalBoxCatcher boxes;
  // An error raised in a handler connected through Guarded (as every window handler is).
  QPushButton button;
  int runs = 0;
  // Guarded turns a TError thrown by the handler into one box carrying its message, and each click
  // gives a box of its own.
  QObject::connect(&button, &QPushButton::clicked, &button, Guarded([&] {
                     ++runs;
                     throw TError(QStringLiteral("坏了 %1").arg(runs));
                   }));
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton);
  QTest::mouseClick(&button, Qt::LeftButton);
  QCOMPARE(runs, 2);
  QCOMPARE(boxes.count(), 2);
  QCOMPARE(boxes.boxes()[0].text, QStringLiteral("坏了 1"));
  QCOMPARE(boxes.boxes()[1].text, QStringLiteral("坏了 2"));

  // An error thrown straight out of an event reaches the application's notify.
  struct Thrower : QObject {
    bool event(QEvent* e) override {
      if (e->type() == QEvent::User) throw std::runtime_error("event failed");
      return QObject::event(e);
    }
  } thrower;
  // The event is posted, not sent, so the exception is thrown from inside the event loop. QTRY
  // then waits until it has been delivered and handled.
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  QTRY_COMPARE(boxes.count(), 3);
  // The box text is the exception's what() message.
  QCOMPARE(boxes.boxes()[2].text, QStringLiteral("event failed"));
}

void StartupTest::programStartsAndKeepsSettingsBesideItself() {
  // The real program, copied into a folder of its own: AppDir is the executable's folder.
  TempAppDir dir;
  const QString exe = dir.file(QStringLiteral("tessaro"));
  // The program is copied into the temporary folder, so its settings file can only appear there if
  // it is kept beside the executable.
  QVERIFY(QFile::copy(QStringLiteral(TESSARO_PROGRAM), exe));
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The offscreen platform lets the program create its window without a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(env);
  program.start(exe, {});
  QVERIFY(program.waitForStarted());
  // Up to 20 seconds are allowed for the program to start and write its default Save.
  QTRY_VERIFY_WITH_TIMEOUT(Ini(dir, "Save") == dir.path() + "Temp.jpg", 20000);
  QCOMPARE(program.state(), QProcess::Running);  // the window runs its message loop
  // The program is still running its loop, so it has to be terminated before the test ends.
  program.terminate();
  QVERIFY(program.waitForFinished(10000));
}

void StartupTest::windowAndTrayShowTheInstalledIcon() {
  // The icon files installed into the hicolor theme, not a picture drawn in code.
  TempAppDir dir;
  auto form = MakeWindow(dir);
  for (int side : kAppIconSizes) {
    const QString file = QStringLiteral(TESSARO_ICON_DIR "/%1x%1/apps/app.tessaro.Tessaro.png").arg(side);
    // Both sides are converted to premultiplied ARGB32, so only the pixels are compared.
    const QImage installed = QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY2(!installed.isNull(), qPrintable(file));
    QCOMPARE(installed.size(), QSize(side, side));
    // The window icon and the tray icon must each match the installed file at every listed size.
    for (const QIcon& icon : {form->windowIcon(), form->RzTrayIcon1->icon()})
      QCOMPARE(icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), installed);
  }
}

TESSARO_GUI_TEST_MAIN(StartupTest)
#include "window_startup_test.moc"
