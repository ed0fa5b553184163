// The logo overlay driven through the window: every row of the check boxes' state table with
// their mutual exclusion and nested handlers, the stacking of banner and icon, the custom
// picture (each type, any letter case, its place), the browse button with the real file
// dialog, the failure path, and the nudge buttons.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>

#include "resources/embedded_resources.h"
#include "support/gui_support.h"
#include "settings/settings_file.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Two frames, 6 x 4: the first all (0, 128, 255), the second all yellow.
const unsigned char kTwoFrameGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x06, 0x00, 0x04, 0x00, 0x81, 0x00, 0x00, 0x00, 0x80, 0xff, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xff, 0x0b, 0x4e, 0x45, 0x54, 0x53, 0x43, 0x41, 0x50, 0x45,
    0x32, 0x2e, 0x30, 0x03, 0x01, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x2c, 0x00,
    0x00, 0x00, 0x00, 0x06, 0x00, 0x04, 0x00, 0x00, 0x08, 0x0b, 0x00, 0x01, 0x08, 0x1c, 0x48, 0xb0, 0xa0, 0xc1,
    0x81, 0x01, 0x01, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x06,
    0x00, 0x04, 0x00, 0x81, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x0b,
    0x00, 0x01, 0x08, 0x1c, 0x48, 0xb0, 0xa0, 0xc1, 0x81, 0x01, 0x01, 0x00, 0x3b};

// Converts both pictures to ARGB32 before comparing, so a BMP decoded as RGB32 and the ARGB32
// picture built here count as equal when their pixels match. Without the conversion, QImage
// equality would also compare the storage format.
bool SamePixels(const QImage& a, const QImage& b) {
  return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

// Encodes the picture into an in-memory byte array in the named format, such as "PNG" or "JPEG",
// so the data rows can write the same bytes under any file name. The result of save is not
// checked, so a failed encode returns an empty array.
QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Returns true only when the file opens for writing and every byte lands. An empty array gives a
// zero-length file and true.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The recommended size, opaque magenta with a transparent first column.
QImage CustomPicture() {
  // 116 x 23 is the size that the geometry checks and the pixel probes elsewhere expect. For
  // example, probes at columns 47..161 and rows 89..111 cover the picture placed at 46, 89 inside
  // the QR box.
  QImage image(116, 23, QImage::Format_ARGB32);
  image.fill(qRgba(200, 0, 160, 255));
  // The transparent column at x = 0 lets the top-left corner test read the code bitmap through the
  // logo at box column 46.
  for (int y = 0; y < image.height(); ++y) image.setPixel(0, y, qRgba(0, 0, 0, 0));
  return image;
}

// Another picture, for the browse button.
QImage BrowsedPicture() {
  // Its size, colour and lack of alpha all differ from the banner and the custom picture, so
  // image1Content can name it as "browsed".
  QImage image(30, 12, QImage::Format_RGB32);
  image.fill(qRgb(20, 160, 40));
  return image;
}

QString Setting(const TempAppDir& dir, const char* key) {
  return SettingsFile(dir.iniPath()).readString(QStringLiteral("Set"), QLatin1String(key), QStringLiteral("<none>"));
}

// Counts only caught boxes of class QMessageBox, so the file dialogs that run's catcher also
// catches are ignored. Each comparison adds a bool, 0 or 1.
int MessageBoxes(const ModalBoxCatcher& catcher) {
  int n = 0;
  for (const ModalBox& b : catcher.boxes()) n += b.className == QLatin1String("QMessageBox");
  return n;
}

}  // namespace

// Drives one window per test function or data row through its check boxes, buttons and file
// dialog, then inspects the two picture boxes, their stacking order and the written settings.
// initTestCase writes the two shared picture files once. init builds a fresh settings directory
// and a shown window. cleanup destroys the window before its directory.
class WatermarkTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void stateTable_data();
  void stateTable();
  void nestedHandlersRunInOrder_data();
  void nestedHandlersRunInOrder();
  void eachPictureTypeInAnyCase_data();
  void eachPictureTypeInAnyCase();
  void customPictureKeepsItsTopLeftCorner();
  void largeLogoLiesBeneathTheControlsAndTakesNoClicks();
  void failedLoadKeepsTheStates_data();
  void failedLoadKeepsTheStates();
  void browseTakesTitleFilterAndCancel();
  void failedBrowseKeepsThePath();
  void nudgeButtonsMoveTheBanner_data();
  void nudgeButtonsMoveTheBanner();

 private:
  // Runs a script of user actions: "c1".."c5" click a check box, "gen" the generate button,
  // "browse" the browse button (the dialog answers with browsedPath_).
  void run(const QStringList& script);
  // Gives CheckBox1..CheckBox5 as '1' and '0'. For example, only CheckBox2 ticked gives "01000".
  QString checks() const;
  QString image1Content() const;
  QString image2Content() const;
  // True when Image1 paints above Image2 on TabSheet1.
  bool image1Above2() const;
  // n is 1-based and must lie in 1..5.
  QCheckBox* box(int n) const;

  // Lives for the whole test case. It holds the two pictures from initTestCase and the per-row
  // files, which the tests remove themselves.
  QTemporaryDir files_;
  QString customPath_, browsedPath_;
  // Held by pointer so init can make a fresh settings directory for each row and cleanup can drop
  // it after the window.
  std::unique_ptr<TempAppDir> dir_;
  std::unique_ptr<TMainForm> form_;
};

void WatermarkTest::initTestCase() {
  // The space in the name means a path containing spaces goes through the load and through the
  // dialog.
  customPath_ = files_.filePath(QStringLiteral("custom logo.png"));
  browsedPath_ = files_.filePath(QStringLiteral("browsed.bmp"));
  QVERIFY(CustomPicture().save(customPath_, "PNG"));
  QVERIFY(BrowsedPicture().save(browsedPath_, "BMP"));
}

// The window is shown and the test waits until it is exposed, because isVisible, Grab and mouse
// clicks all need a mapped window. A child of a hidden window never reports itself visible.
void WatermarkTest::init() {
  dir_ = std::make_unique<TempAppDir>();
  form_ = MakeWindow(*dir_);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// The window goes first, so it never outlives the directory it was made on.
void WatermarkTest::cleanup() {
  form_.reset();
  dir_.reset();
}

// Maps 1..5 to the form's five check boxes.
QCheckBox* WatermarkTest::box(int n) const {
  QCheckBox* boxes[] = {form_->CheckBox1, form_->CheckBox2, form_->CheckBox3, form_->CheckBox4, form_->CheckBox5};
  return boxes[n - 1];
}

void WatermarkTest::run(const QStringList& script) {
  // Any file dialog that opens during the script is answered with browsedPath_.
  ModalBoxCatcher dialogs([&](QWidget* w) { return ConfirmFileDialog(w, browsedPath_); });
  for (const QString& step : script) {
    if (step == QLatin1String("gen")) {
      QTest::mouseClick(form_->BtnDraw, Qt::LeftButton);
    } else if (step == QLatin1String("browse")) {
      QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    } else {
      // A step such as "c3" gives 3.
      QCheckBox* b = box(step.mid(1).toInt());
      const bool before = b->isChecked();
      QTest::mouseClick(b, Qt::LeftButton);
      // Fails if the click left the box unchanged, for example because a handler reverted it or
      // something covered it. A failure here returns only from run, which is why callers check
      // currentTestFailed afterwards.
      QVERIFY2(b->isChecked() != before, qPrintable(step));
    }
  }
  // Checked once after all steps, so a message box in any step fails the row. The catcher ends
  // with run, so boxes opened later are not seen here.
  QCOMPARE(MessageBoxes(dialogs), 0);
}

QString WatermarkTest::checks() const {
  QString s;
  for (int n = 1; n <= 5; ++n) s += box(n)->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
  return s;
}

QString WatermarkTest::image1Content() const {
  // A null picture reads as "empty". The known pictures are tried in turn, and anything else reads
  // as "other".
  const QImage p = form_->Image1->picture();
  if (p.isNull()) return QStringLiteral("empty");
  if (SamePixels(p, EmbeddedPicture(QStringLiteral("BGPNG")))) return QStringLiteral("banner");
  if (SamePixels(p, CustomPicture())) return QStringLiteral("custom");
  if (SamePixels(p, BrowsedPicture())) return QStringLiteral("browsed");
  return QStringLiteral("other");
}

QString WatermarkTest::image2Content() const {
  // Tries the three embedded icons in turn. There is no "empty" case, so a null Image2 picture
  // also reads as "other".
  for (const char* name : {"WXPNG", "QQPNG", "ZFBPNG"})
    if (SamePixels(form_->Image2->picture(), EmbeddedPicture(QLatin1String(name)))) return QLatin1String(name);
  return QStringLiteral("other");
}

bool WatermarkTest::image1Above2() const {
  // Sibling order in the children list is the stacking order, and raise() moves a widget to the
  // end of that list. A higher index therefore means painted on top.
  const QObjectList stack = form_->TabSheet1->children();
  return stack.indexOf(form_->Image1) > stack.indexOf(form_->Image2);
}

void WatermarkTest::stateTable_data() {
  QTest::addColumn<QStringList>("script");
  QTest::addColumn<QString>("checks");  // CheckBox1..CheckBox5 afterwards
  QTest::addColumn<QString>("image1");
  QTest::addColumn<bool>("image1Shown");
  QTest::addColumn<QString>("image2");
  QTest::addColumn<bool>("image2Shown");
  QTest::addColumn<bool>("image1OnTop");  // Image1 above Image2 in the stack
  QTest::addColumn<QString>("markB");

  using L = QStringList;
  const QString none = QStringLiteral("<none>");
  // clang-format off
  QTest::newRow("start-up")                    << L{}                          << "00000" << "banner"  << true  << "WXPNG"  << false << false << none;
  // Ticking box 1 only hides Image1. Its picture stays the banner.
  QTest::newRow("tick 1 hides the banner")     << L{"c1"}                      << "10000" << "banner"  << false << "WXPNG"  << false << false << none;
  QTest::newRow("untick 1 keeps it hidden")    << L{"c1", "c1"}                << "00000" << "banner"  << false << "WXPNG"  << false << false << none;
  // Generating shows the banner again and raises it above Image2, even though box 1 stays
  // unticked.
  QTest::newRow("... until a generate")        << L{"c1", "c1", "gen"}         << "00000" << "banner"  << true  << "WXPNG"  << false << true  << none;
  // Ticking box 2 loads the path that stateTable typed into LabeledEdit2, writes MarkB=1 and
  // raises Image1.
  QTest::newRow("tick 2")                      << L{"c2"}                      << "01000" << "custom"  << true  << "WXPNG"  << false << true  << "1";
  QTest::newRow("tick 2 while 1 ticked")       << L{"c1", "c2"}                << "01000" << "custom"  << true  << "WXPNG"  << false << true  << "1";
  QTest::newRow("untick 2 empties Image1")     << L{"c2", "c2"}                << "00000" << "empty"   << true  << "WXPNG"  << false << true  << "0";
  QTest::newRow("... until a generate")        << L{"c2", "c2", "gen"}         << "00000" << "banner"  << true  << "WXPNG"  << false << true  << "0";
  // Box 1 and box 2 exclude each other. Ticking 1 unticks 2, which empties Image1 and writes
  // MarkB=0, and ticking 1 then hides the emptied box.
  QTest::newRow("tick 1 while 2 ticked")       << L{"c2", "c1"}                << "10000" << "empty"   << false << "WXPNG"  << false << true  << "0";
  QTest::newRow("... untick 1: nothing shows") << L{"c2", "c1", "c1"}          << "00000" << "empty"   << false << "WXPNG"  << false << true  << "0";
  QTest::newRow("... generate: the banner")    << L{"c2", "c1", "c1", "gen"}   << "00000" << "banner"  << true  << "WXPNG"  << false << true  << "0";
  // Boxes 3, 4 and 5 exclude each other. Each one puts its own icon into Image2 and shows it, and
  // Image2 stays on top until a generate.
  QTest::newRow("tick 3")                      << L{"c3"}                      << "00100" << "banner"  << true  << "WXPNG"  << true  << false << none;
  QTest::newRow("tick 4")                      << L{"c4"}                      << "00010" << "banner"  << true  << "QQPNG"  << true  << false << none;
  QTest::newRow("tick 5")                      << L{"c5"}                      << "00001" << "banner"  << true  << "ZFBPNG" << true  << false << none;
  QTest::newRow("tick 4 while 3 ticked")       << L{"c3", "c4"}                << "00010" << "banner"  << true  << "QQPNG"  << true  << false << none;
  QTest::newRow("tick 3 while 5 ticked")       << L{"c5", "c3"}                << "00100" << "banner"  << true  << "WXPNG"  << true  << false << none;
  QTest::newRow("tick 5 while 4 ticked")       << L{"c4", "c5"}                << "00001" << "banner"  << true  << "ZFBPNG" << true  << false << none;
  // Unticking an icon box hides Image2 but keeps its last icon.
  QTest::newRow("untick the ticked icon box")  << L{"c4", "c4"}                << "00000" << "banner"  << true  << "QQPNG"  << false << false << none;
  QTest::newRow("icon ticked after generate")  << L{"gen", "c3"}               << "00100" << "banner"  << true  << "WXPNG"  << true  << false << none;
  // A generate after an icon is shown raises Image1 above it.
  QTest::newRow("generate after icon ticked")  << L{"c3", "gen"}               << "00100" << "banner"  << true  << "WXPNG"  << true  << true  << none;
  QTest::newRow("icon, generate, icon again")  << L{"c3", "gen", "c4"}         << "00010" << "banner"  << true  << "QQPNG"  << true  << false << none;
  QTest::newRow("generate with 1 ticked")      << L{"c1", "gen"}               << "10000" << "banner"  << false << "WXPNG"  << false << false << none;
  QTest::newRow("generate with 2 ticked")      << L{"c3", "c2", "gen"}         << "01100" << "custom"  << true  << "WXPNG"  << true  << true  << "1";
  QTest::newRow("custom picture and icon")     << L{"c2", "c5"}                << "01001" << "custom"  << true  << "ZFBPNG" << true  << false << "1";
  // Browsing replaces Image1's picture and the path, but touches neither the check boxes nor
  // MarkB.
  QTest::newRow("browse, banner showing")      << L{"browse"}                  << "00000" << "browsed" << true  << "WXPNG"  << false << false << none;
  QTest::newRow("browse, Image1 hidden")       << L{"c1", "browse"}            << "10000" << "browsed" << false << "WXPNG"  << false << false << none;
  QTest::newRow("browse, then generate")       << L{"browse", "gen"}           << "00000" << "banner"  << true  << "WXPNG"  << false << true  << none;
  // With box 2 ticked, the generate keeps the browsed picture instead of restoring the banner.
  QTest::newRow("browse with 2 ticked, gen")   << L{"c2", "browse", "gen"}     << "01000" << "browsed" << true  << "WXPNG"  << false << true  << "1";
  // clang-format on
}

void WatermarkTest::stateTable() {
  QFETCH(QStringList, script);
  QFETCH(QString, checks);
  QFETCH(QString, image1);
  QFETCH(bool, image1Shown);
  QFETCH(QString, image2);
  QFETCH(bool, image2Shown);
  QFETCH(bool, image1OnTop);
  QFETCH(QString, markB);

  // Typed before the script, so any "c2" step loads the custom picture.
  form_->LabeledEdit2->setText(customPath_);
  run(script);
  // Stops the row when run has already failed, because its failed check only returned from run.
  if (QTest::currentTestFailed()) return;

  QCOMPARE(this->checks(), checks);
  QCOMPARE(image1Content(), image1);
  QCOMPARE(form_->Image1->isVisible(), image1Shown);
  QCOMPARE(image2Content(), image2);
  QCOMPARE(form_->Image2->isVisible(), image2Shown);
  QCOMPARE(image1Above2(), image1OnTop);
  QCOMPARE(Setting(*dir_, "MarkB"), markB);
  // The browse button leaves its path in the box and in Mark; otherwise the typed path stays.
  const QString path = script.contains(QStringLiteral("browse")) ? browsedPath_ : customPath_;
  QCOMPARE(form_->LabeledEdit2->text(), path);
  QCOMPARE(Setting(*dir_, "Mark"), path);
  // The boxes keep their top-left corners and take the size of their picture.
  QCOMPARE(form_->Image1->pos(), QPoint(157, 210));
  QCOMPARE(form_->Image2->geometry(), QRect(200, 210, 38, 38));
  // Checked only when Image1 holds a picture. An emptied box keeps whatever size it had.
  if (form_->Image1->hasPicture()) QCOMPARE(form_->Image1->size(), form_->Image1->picture().size());
}

void WatermarkTest::nestedHandlersRunInOrder_data() {
  // What the watched box goes through during the second click, with the check boxes and
  // MarkB as they are at that moment.
  QTest::addColumn<QStringList>("first");
  QTest::addColumn<QString>("second");
  // Each row's first script sets up the state, and only the second click is logged.
  QTest::addColumn<int>("watched");  // 1: Image1, 2: Image2
  QTest::addColumn<QStringList>("events");
  // The generate puts the banner on top first, so raising the icon box is a real change.
  QTest::newRow("tick 4 while 3 ticked") << QStringList{"c3", "gen"} << "c4" << 2
                                          << QStringList{"hide 00010", "QQPNG 00010", "show 00010", "raise 00010"};
  QTest::newRow("tick 3 while 5 ticked") << QStringList{"c5", "gen"} << "c3" << 2
                                          << QStringList{"hide 00100", "WXPNG 00100", "show 00100", "raise 00100"};
  QTest::newRow("tick 1 while 2 ticked") << QStringList{"c2"} << "c1" << 1
                                          << QStringList{"empty 10000 MarkB=0", "hide 10000 MarkB=0"};
  QTest::newRow("tick 2 while 1 ticked") << QStringList{"c3", "c1"} << "c2" << 1
                                          << QStringList{"custom 01100 MarkB=1", "show 01100 MarkB=1", "raise 01100 MarkB=1"};
}

// The event filter logs each hide, show and z-order change, and pictureChanged logs the new
// picture's name. Each entry carries the check boxes, and for Image1 the MarkB value, as they are
// at that moment. The log order therefore shows which handler step ran before which. For example,
// in "tick 1 while 2 ticked" Image1 is emptied with MarkB already 0 and the checks already
// "10000", and only then hidden.
void WatermarkTest::nestedHandlersRunInOrder() {
  QFETCH(QStringList, first);
  QFETCH(QString, second);
  QFETCH(int, watched);
  QFETCH(QStringList, events);
  form_->LabeledEdit2->setText(customPath_);
  run(first);
  // 1 watches Image1. Any other value watches Image2.
  TPictureBox* target = watched == 1 ? form_->Image1 : form_->Image2;
  QStringList log;
  auto state = [&] {
    QString s = QLatin1Char(' ') + checks();
    if (watched == 1) s += QStringLiteral(" MarkB=") + Setting(*dir_, "MarkB");
    return s;
  };
  // Returns false, so every event still reaches the watched box.
  struct Watcher : QObject {
    std::function<void(const QString&)> note;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Hide) note(QStringLiteral("hide"));
      if (e->type() == QEvent::Show) note(QStringLiteral("show"));
      if (e->type() == QEvent::ZOrderChange) note(QStringLiteral("raise"));
      return false;
    }
  } watcher;
  watcher.note = [&](const QString& what) { log << what + state(); };
  target->installEventFilter(&watcher);
  // Using the watcher as the context object ends the connection when the watcher leaves scope at
  // the end of this function.
  QObject::connect(target, &TPictureBox::pictureChanged, &watcher,
                   [&] { log << (watched == 1 ? image1Content() : image2Content()) + state(); });
  // run opens a new catcher, so this click must also raise no message box.
  run({second});
  // Removed before the comparison, so later events cannot add to the log.
  target->removeEventFilter(&watcher);
  QCOMPARE(log, events);
}

void WatermarkTest::eachPictureTypeInAnyCase_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QColor>("centre");
  // JPEG cannot store alpha, so these rows use an opaque copy. The centre pixel, (58, 11), lies
  // away from the transparent column either way.
  const QImage opaque = CustomPicture().convertToFormat(QImage::Format_RGB32);
  const QByteArray gif(reinterpret_cast<const char*>(kTwoFrameGif), sizeof kTwoFrameGif);
  const QColor magenta(200, 0, 160);
  // The rows mix letter cases in the extension to show that matching ignores case.
  QTest::newRow("png") << "w.png" << Encoded(CustomPicture(), "PNG") << QSize(116, 23) << magenta;
  QTest::newRow("PNG") << "W.PNG" << Encoded(CustomPicture(), "PNG") << QSize(116, 23) << magenta;
  QTest::newRow("jpg") << "w.jpg" << Encoded(opaque, "JPEG") << QSize(116, 23) << magenta;
  QTest::newRow("Jpeg") << "w.Jpeg" << Encoded(opaque, "JPEG") << QSize(116, 23) << magenta;
  QTest::newRow("bmp") << "w.bmp" << Encoded(opaque, "BMP") << QSize(116, 23) << magenta;
  QTest::newRow("gif: its first frame") << "w.gif" << gif << QSize(6, 4) << QColor(0, 128, 255);
  QTest::newRow("GIF: its first frame") << "W.GIF" << gif << QSize(6, 4) << QColor(0, 128, 255);
}

void WatermarkTest::eachPictureTypeInAnyCase() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(QSize, size);
  QFETCH(QColor, centre);
  const QString path = files_.filePath(name);
  QVERIFY(WriteFile(path, bytes));
  ModalBoxCatcher boxes;
  form_->LabeledEdit2->setText(path);
  QTest::mouseClick(form_->CheckBox2, Qt::LeftButton);
  QCOMPARE(boxes.count(), 0);
  // The corner is fixed, and the size comes from the decoded picture. For the GIF it comes from
  // the first frame, 6 x 4.
  QCOMPARE(form_->Image1->geometry(), QRect(QPoint(157, 210), size));
  const QColor shown = form_->Image1->picture().pixelColor(size.width() / 2, size.height() / 2);
  // A tolerance of 6 per channel absorbs JPEG's lossy colour shift.
  QVERIFY2(qAbs(shown.red() - centre.red()) <= 6 && qAbs(shown.green() - centre.green()) <= 6 &&
               qAbs(shown.blue() - centre.blue()) <= 6,
           qPrintable(shown.name()));
  QVERIFY(form_->Image1->isVisible());
  QFile::remove(path);
}

void WatermarkTest::customPictureKeepsItsTopLeftCorner() {
  // 116 x 23 is not re-centred: its top-left stays at 46, 89 inside the QR box, on screen
  // and in the picture the save command writes.
  QTest::mouseClick(form_->BtnDraw, Qt::LeftButton);
  form_->LabeledEdit2->setText(customPath_);
  QTest::mouseClick(form_->CheckBox2, Qt::LeftButton);
  QCOMPARE(form_->Image1->geometry(), QRect(157, 210, 116, 23));
  QCOMPARE(form_->Image1->pos() - form_->QRImage->pos(), QPoint(46, 89));
  const QImage onScreen = Grab(form_->TabSheet1).copy(form_->QRImage->geometry());
  const QImage saved = form_->ShownQRBox().convertToFormat(QImage::Format_RGB32);
  // The same probes run on the grabbed screen and on the picture the save command writes. Columns
  // 47..161 are picture columns 1..115 (46 + 115 = 161), and rows 89..111 are picture rows 0..22.
  // Column 162 is one past the right edge, row 112 is one below and row 88 is one above.
  for (const QImage& box : {onScreen, saved}) {
    QCOMPARE(box.pixelColor(47, 89), QColor(200, 0, 160));
    QCOMPARE(box.pixelColor(161, 111), QColor(200, 0, 160));
    QVERIFY(box.pixelColor(162, 111) != QColor(200, 0, 160));  // right of the picture
    QVERIFY(box.pixelColor(100, 112) != QColor(200, 0, 160));  // below it
    QVERIFY(box.pixelColor(100, 88) != QColor(200, 0, 160));   // above it
    // The transparent first column shows the code beneath (version 7: the box shows the
    // bitmap from 61, 61).
    const QImage bitmap = form_->QRImage->picture();
    QCOMPARE(bitmap.width(), 338);
    // The column at box x = 46 must match the bitmap pixel 61 further in on each axis. The OR
    // forces full alpha, because the grab and the converted RGB32 box are opaque.
    for (int y = 89; y < 112; ++y) QCOMPARE(box.pixel(46, y), bitmap.pixel(61 + 46, 61 + y) | 0xff000000u);
  }
}

void WatermarkTest::largeLogoLiesBeneathTheControlsAndTakesNoClicks() {
  // 300 x 200 from the banner's corner (157, 210) reaches over the quality box, the save path
  // box and both browse buttons.
  QImage large(300, 200, QImage::Format_ARGB32);
  large.fill(QColor(0, 200, 0));
  const QString path = files_.filePath(QStringLiteral("large.png"));
  QVERIFY(large.save(path, "PNG"));
  QTest::mouseClick(form_->BtnDraw, Qt::LeftButton);
  form_->LabeledEdit2->setText(path);
  QTest::mouseClick(form_->CheckBox2, Qt::LeftButton);
  // The logo keeps its full size and is not clipped to the QR box.
  QCOMPARE(form_->Image1->geometry(), QRect(157, 210, 300, 200));
  const QList<QWidget*> covered = {form_->SpinEdit3, form_->LabeledEdit1, form_->SpeedButton2, form_->SpeedButton1};
  for (QWidget* control : covered) QVERIFY(form_->Image1->geometry().intersects(control->geometry()));

  for (bool ticked : {true, false}) {
    // The emptied box keeps its old geometry, so the overlap is checked again with nothing in it.
    if (!ticked) QTest::mouseClick(form_->CheckBox2, Qt::LeftButton);  // the emptied box stays
    QCOMPARE(form_->CheckBox2->isChecked(), ticked);
    // What lies under the pointer is the control, never a picture box.
    for (QWidget* control : covered) {
      QWidget* hit = form_->TabSheet1->childAt(control->geometry().center());
      // The hit may be the control or a child of it, such as the spin box's inner line edit.
      QVERIFY2(hit == control || control->isAncestorOf(hit), control->objectName().toLatin1());
    }
    // Two clicks on the quality box's up arrow step it twice.
    const int before = form_->SpinEdit3->value();
    // The up arrow sits in the spin box's top-right corner, so the click lands 6 px in from that
    // corner.
    const QPoint up(form_->SpinEdit3->width() - 6, 6);
    QTest::mouseClick(form_->SpinEdit3, Qt::LeftButton, {}, up);
    QTest::mouseClick(form_->SpinEdit3, Qt::LeftButton, {}, up);
    // The expected value is capped at 100.
    QCOMPARE(form_->SpinEdit3->value(), std::min(before + 2, 100));
    // Resetting to 80 gives the second pass room to step twice.
    form_->SpinEdit3->setValue(80);
    // Nothing of the logo shows outside the code box, over the controls or beside them.
    const QImage page = Grab(form_->TabSheet1);
    const QRect code = form_->QRImage->geometry();
    for (const QPoint at : {QPoint(code.right() + 5, 300), QPoint(200, code.bottom() + 5), QPoint(430, 395),
                            form_->SpinEdit3->geometry().center(), form_->SpeedButton2->geometry().center()})
      QVERIFY2(page.pixelColor(at) != QColor(0, 200, 0), qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    // Inside the code box, the logo paints over the code.
    if (ticked) QCOMPARE(page.pixelColor(code.right() - 2, code.bottom() - 2), QColor(0, 200, 0));  // inside: shown
  }
}

void WatermarkTest::failedLoadKeepsTheStates_data() {
  QTest::addColumn<QString>("name");      // "" for an empty path box
  // The "<dir>" marker makes the row create a folder at the path instead of a file.
  QTest::addColumn<QByteArray>("bytes");  // null: no such file; "<dir>": a folder
  QTest::addColumn<bool>("bannerOff");    // CheckBox1 ticked first
  QTest::addColumn<QString>("reason");
  const QByteArray png = Encoded(CustomPicture(), "PNG");
  QTest::newRow("empty path") << "" << QByteArray() << false << "未设置水印文件路径";
  QTest::newRow("empty path, banner off") << "" << QByteArray() << true << "未设置水印文件路径";
  QTest::newRow("missing file") << "gone.png" << QByteArray() << false << "文件不存在";
  QTest::newRow("unknown extension") << "logo.txt" << png << false << "不支持的文件类型";
  QTest::newRow("no extension, banner off") << "logo" << png << true << "不支持的文件类型";
  // Half of a valid PNG, so the extension check passes and decoding fails.
  QTest::newRow("damaged data") << "bad.png" << png.left(png.size() / 2) << false << "已损坏";
  QTest::newRow("PNG named .jpg") << "wrong.jpg" << png << false << "内容与扩展名不符";
  QTest::newRow("a folder") << "folder.png" << QByteArray("<dir>") << false << "文件夹";
}

void WatermarkTest::failedLoadKeepsTheStates() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(bool, bannerOff);
  QFETCH(QString, reason);
  // An empty name gives a null path, so the path box is left empty.
  const QString path = name.isEmpty() ? QString() : files_.filePath(name);
  if (bytes == "<dir>")
    QVERIFY(QDir().mkpath(path));
  else if (!bytes.isNull())
    QVERIFY(WriteFile(path, bytes));
  form_->LabeledEdit2->setText(path);
  // Run before the catcher exists, so the script's own check of no message boxes still applies.
  if (bannerOff) run({"c1"});

  ModalBoxCatcher boxes;
  QTest::mouseClick(form_->CheckBox2, Qt::LeftButton);
  // Exactly one box, even though the load fails during nested handlers.
  QCOMPARE(boxes.count(), 1);
  const ModalBox error = boxes.boxes().first();
  // The object name tells this error box apart from the Msg information box.
  QCOMPARE(error.objectName, QStringLiteral("DefaultErrorBox"));
  QVERIFY2(error.text.contains(reason), qPrintable(error.text));
  QVERIFY2(error.text.contains(QDir::toNativeSeparators(path)), qPrintable(error.text));
  // The steps before the load happened, those after it did not.
  QCOMPARE(checks(), QStringLiteral("01000"));
  QCOMPARE(Setting(*dir_, "MarkB"), QStringLiteral("1"));
  QCOMPARE(image1Content(), QStringLiteral("banner"));
  // Ticking 2 unticks 1, but Image1 stays hidden if it was already hidden.
  QCOMPARE(form_->Image1->isVisible(), !bannerOff);
  // Unticking works as usual afterwards.
  QTest::mouseClick(form_->CheckBox2, Qt::LeftButton);
  // Unticking after a failed load loads nothing, so no further box appears.
  QCOMPARE(boxes.count(), 1);
  QCOMPARE(Setting(*dir_, "MarkB"), QStringLiteral("0"));
  QCOMPARE(image1Content(), QStringLiteral("empty"));
  // Each row removes what it created, so leftovers cannot change other rows.
  if (bytes == "<dir>") QDir(path).removeRecursively();
  else if (!path.isEmpty()) QFile::remove(path);
}

void WatermarkTest::browseTakesTitleFilterAndCancel() {
  QString title;
  QStringList filters;
  bool accept = false;
  ModalBoxCatcher dialogs([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    if (!fd) return false;
    title = fd->windowTitle();
    filters = fd->nameFilters();
    if (!accept) return false;  // the catcher rejects it: cancelled
    return ConfirmFileDialog(fd, customPath_);
  });
  QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
  // The cancelled dialog is still counted.
  QCOMPARE(dialogs.count(), 1);
  QCOMPARE(title, QStringLiteral("请选择水印文件"));
  QCOMPARE(filters, QStringList{QStringLiteral(
                        "支持文件类型(*.png;*.jpg;*.jpeg;*.gif;*.bmp) (*.png *.jpg *.jpeg *.gif *.bmp)")});
  // Cancelled: nothing changed.
  QCOMPARE(form_->LabeledEdit2->text(), QString());
  QCOMPARE(Setting(*dir_, "Mark"), QStringLiteral("<none>"));
  QCOMPARE(image1Content(), QStringLiteral("banner"));

  accept = true;
  // This time the catcher confirms the dialog with the custom picture.
  QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
  QCOMPARE(dialogs.count(), 2);
  QCOMPARE(form_->LabeledEdit2->text(), customPath_);
  QCOMPARE(Setting(*dir_, "Mark"), customPath_);
  QCOMPARE(image1Content(), QStringLiteral("custom"));
  // Browsing ticks nothing.
  QCOMPARE(checks(), QStringLiteral("00000"));
}

void WatermarkTest::failedBrowseKeepsThePath() {
  const QString damaged = files_.filePath(QStringLiteral("damaged.GIF"));
  // Starts with the GIF signature under an upper-case extension, so the extension check passes and
  // only decoding can fail.
  QVERIFY(WriteFile(damaged, QByteArray("GIF89a not really")));
  ModalBoxCatcher boxes([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    if (!fd) return false;
    return ConfirmFileDialog(fd, damaged);
  });
  QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
  // The dialog is caught first, then exactly one error box.
  QCOMPARE(boxes.count(), 2);  // the dialog, then one error box
  QCOMPARE(boxes.boxes()[1].objectName, QStringLiteral("DefaultErrorBox"));
  QVERIFY2(boxes.boxes()[1].text.contains(damaged), qPrintable(boxes.boxes()[1].text));
  // The chosen path is kept in the box and in Mark even though loading failed.
  QCOMPARE(form_->LabeledEdit2->text(), damaged);
  QCOMPARE(Setting(*dir_, "Mark"), damaged);
  // The banner stays in place and stays shown.
  QCOMPARE(image1Content(), QStringLiteral("banner"));
  QVERIFY(form_->Image1->isVisible());
  QFile::remove(damaged);
}

void WatermarkTest::nudgeButtonsMoveTheBanner_data() {
  QTest::addColumn<QString>("stepText");  // SpinEdit2's text
  QTest::addColumn<bool>("up");
  QTest::addColumn<int>("top");
  // 210 - 5 = 205.
  QTest::newRow("up by the default 5") << "5" << true << 205;
  // 210 + 10 = 220.
  QTest::newRow("down by 10") << "10" << false << 220;
  QTest::newRow("up by 1") << "1" << true << 209;
  // An empty step counts as 1, so 210 + 1 = 211.
  QTest::newRow("not a number counts as 1") << "" << false << 211;
}

void WatermarkTest::nudgeButtonsMoveTheBanner() {
  QFETCH(QString, stepText);
  QFETCH(bool, up);
  QFETCH(int, top);
  // Captured before the move, so its banner area is the reference.
  const QImage before = form_->ShownQRBox();
  // The buttons lie in the cut-off strip, out of the mouse's reach: clicked from code.
  form_->SpinEdit2->findChild<QLineEdit*>()->setText(stepText);
  (up ? form_->Button1 : form_->Button2)->click();
  // Only the top changes. 124 x 29 is the banner's size.
  QCOMPARE(form_->Image1->geometry(), QRect(157, top, 124, 29));
  QCOMPARE(form_->Image2->pos(), QPoint(200, 210));
  // The saved picture follows the banner: the same pixels, moved (no code drawn yet, so the
  // page around the banner is plain).
  const QImage after = form_->ShownQRBox();
  // The banner's area in box coordinates, from its 46, 89 offset and its size.
  const QRect banner(46, 89, 124, 29);
  // Moved by top - 210. For example, a top of 205 shifts the area up by 5 px.
  QCOMPARE(after.copy(banner.translated(0, top - 210)), before.copy(banner));
  // Fails if the saved picture did not follow the banner.
  QVERIFY(after.copy(banner) != before.copy(banner));
}

TESSARO_GUI_TEST_MAIN(WatermarkTest)
#include "watermark_test.moc"
