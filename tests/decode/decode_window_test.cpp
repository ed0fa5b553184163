// The decode step and its three sources driven through the main window: the holder and the
// text box, the file dialog, files dropped on the window, and picture URLs served by a real
// HTTP server on 127.0.0.1. Every picture is a real file made by our encoder or by zint.
#include <QDir>
#include <QElapsedTimer>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>

#include <future>
#include <map>
#include <memory>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "decode/gui/GetPvodeThread.h"
#include "decode/decode_step.h"
#include "decode/gui/decode_commands.h"
#include "support/gui_support.h"
#include "support/test_pictures.h"
#include "support/net_servers.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

const QString kDone = QStringLiteral("解码二维码完毕！");
const QString kFailed = QStringLiteral("解码失败，请用手机识别。");
const QString kNotAUrl = QStringLiteral("错误：请输入图片的网址！");
const QString kWorking = QStringLiteral("正在解码…");

// Processes whose parent is this one (a decode helper not yet reaped counts too).
int ChildProcesses() {
  int children = 0;
  const QByteArray self = QByteArray::number(::getpid());
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[1] == self) ++children;
  }
  return children;
}

// Every text the right status pane showed, in order, sampled from the event loop (which runs
// inside each status wait).
class StatusRecorder {
 public:
  explicit StatusRecorder(TMainForm* form) : form_(form) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Sample(); });
    timer_.start();
  }
  QStringList texts;
  // Runs on the first sample of each new text.
  std::function<void(const QString&)> onShown;

 private:
  void Sample() {
    if (!form_) return;
    const QString text = form_->RzStatusPane2->text();
    if (text == last_) return;
    last_ = text;
    if (text.isEmpty()) return;
    texts << text;
    if (onShown) onShown(text);
  }
  QPointer<TMainForm> form_;
  QString last_;
  QTimer timer_;
};

// Counts the times a window is made the active one.
class ActivationCounter : public QObject {
 public:
  explicit ActivationCounter(QWidget* window) : window_(window) { window->installEventFilter(this); }
  ~ActivationCounter() override {
    if (window_) window_->removeEventFilter(this);
  }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) ++count;
    return false;
  }

 private:
  QPointer<QWidget> window_;
};

QByteArray QrPng(const QByteArray& text, int scale = 4) { return Encoded(QrPicture(text, scale), "png"); }

QByteArray QrGif(const QByteArray& text) {
  return ZintFile({QStringLiteral("-b"), QStringLiteral("58"), QStringLiteral("-d"), QString::fromUtf8(text),
                   QStringLiteral("--scale=4"), QStringLiteral("--quietzones"), QStringLiteral("--filetype=GIF")});
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Names and contents of the files in a folder.
std::map<QString, QByteArray> FolderContents(const QString& path) {
  std::map<QString, QByteArray> out;
  const QDir dir(path);
  for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    out[name] = FileBytes(dir.filePath(name));
  return out;
}

// The widget a drop at `pos` (in `window`'s coordinates) is delivered to: the widget under the
// pointer, or its nearest ancestor that accepts drops.
QWidget* DropReceiverAt(QWidget* window, const QPoint& pos) {
  QWidget* w = window->childAt(pos);
  while (w && !w->acceptDrops()) w = w->parentWidget();
  return w ? w : window;
}

// Drags `mime` into `target`, moves over it and drops it there, as the window system delivers
// a drop. Returns whether the drop was accepted.
bool SendDrop(QWidget* target, QMimeData* mime) {
  const QPoint pos = target->rect().center();
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &move);
  if (!move.isAccepted()) return false;
  QDropEvent drop(QPointF(pos), actions, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

bool SendFileDrop(QWidget* target, const QStringList& paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  mime.setUrls(urls);
  return SendDrop(target, &mime);
}

}  // namespace

class DecodeWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void decodeStep_data();
  void decodeStep();
  void decodeKeepsThePictureForTheNextDecode();
  void decodeShowsItIsWorkingThenTheTextThenTheStatus();
  void decodeIsStoppedAtTheTimeLimitWhileTheWindowAnswers();

  void fileExtB_data();
  void fileExtB();

  void dialogSource_data();
  void dialogSource();
  void cancelledDialogDoesNothing();

  void dropSource_data();
  void dropSource();
  void textDragOverTheTextBoxStaysText();

  void urlSource_data();
  void urlSource();
  void closingTheWindowDuringAFetch();
  void programEndingDuringAFetch();  // last: it runs the application's event loop to its end

 private:
  QString file(const QString& name) const { return files_.filePath(name); }
  QString write(const QString& name, const QByteArray& bytes) const {
    WriteFile(file(name), bytes);
    return file(name);
  }
  // Puts a known picture in the holder, so a failed load can be seen to keep it.
  void holdPrevious() {
    form_->LoadDecodePicture(file(QStringLiteral("previous.png")));
    previousKey_ = form_->image->picture().cacheKey();
  }
  bool holderKeptPrevious() const {
    return form_->image->hasPicture() && form_->image->picture().cacheKey() == previousKey_;
  }
  // Routes of the picture server; /hold/ replies wait until the gate opens.
  std::optional<std::string> serve(const std::string& request);

  QTemporaryDir files_;
  std::unique_ptr<TempAppDir> dir_;
  std::unique_ptr<TMainForm> form_;
  qint64 previousKey_ = 0;
  std::map<std::string, std::string> routes_;
  std::unique_ptr<tessaro::testing::RawServer> server_;
  std::promise<void> gate_;
  std::shared_future<void> gateOpen_;
  bool gateOpened_ = false;
};

void DecodeWindowTest::initTestCase() {
  QVERIFY(files_.isValid());
  const QByteArray previous = QrPng("previous");
  QVERIFY(!previous.isEmpty());
  write(QStringLiteral("previous.png"), previous);

  // The picture server's routes: the type of a reply is in its bytes, never in its name.
  const auto reply = [](const QByteArray& body, const char* type) {
    return tessaro::testing::HttpResponse(200, body.toStdString(), {std::string("Content-Type: ") + type});
  };
  const QByteArray gif = QrGif("gif from the web");
  QVERIFY(!gif.isEmpty());
  routes_["/code.jpg"] = reply(QrPng("png under a jpg name"), "image/jpeg");
  routes_["/code.gif"] = reply(gif, "image/gif");
  routes_["/code.bmp"] = reply(Encoded(QrPicture("bitmap from the web"), "bmp"), "image/bmp");
  routes_["/real.jpg"] = reply(Encoded(QrPicture("jpeg from the web", 6), "jpg"), "image/jpeg");
  routes_["/page.html"] = reply("<!DOCTYPE html><html><body><img src=\"code.jpg\"></body></html>", "text/html");
  routes_["/empty.png"] = reply(QByteArray(), "image/png");
  routes_["/hold/code.png"] = reply(QrPng("held back"), "image/png");
  server_ = std::make_unique<tessaro::testing::RawServer>(
      [this](int, const std::string& request) { return serve(request); });
}

std::optional<std::string> DecodeWindowTest::serve(const std::string& request) {
  const size_t start = request.find(' ') + 1;
  const std::string path = request.substr(start, request.find(' ', start) - start);
  if (path.rfind("/hold/", 0) == 0) gateOpen_.wait();
  const auto it = routes_.find(path);
  if (it == routes_.end()) return tessaro::testing::HttpResponse(404, "not here");
  return it->second;
}

void DecodeWindowTest::init() {
  gate_ = std::promise<void>();
  gateOpen_ = gate_.get_future().share();
  gateOpened_ = false;
  dir_ = std::make_unique<TempAppDir>();
  form_ = MakeWindow(*dir_);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  form_->FData->setPlainText(QStringLiteral("before"));
}

void DecodeWindowTest::cleanup() {
  if (!gateOpened_) gate_.set_value();
  // No fetch may outlive its test.
  QTRY_COMPARE(TGetPvodeThread::Alive(), 0);
  form_.reset();
  dir_.reset();
}

// ---------------------------------------------------------------------------------------
// The decode step

void DecodeWindowTest::decodeStep_data() {
  QTest::addColumn<QImage>("picture");  // null: an empty holder
  QTest::addColumn<QString>("shown");   // the text box afterwards
  QTest::addColumn<QString>("status");

  QTest::newRow("empty holder") << QImage() << "before" << kFailed;
  QImage blank(200, 200, QImage::Format_RGB32);
  blank.fill(Qt::white);
  QTest::newRow("no symbol") << blank << "before" << kFailed;
  QTest::newRow("CR LF starts a line") << QrPicture("a\r\nb") << "a\nb" << kDone;
  QTest::newRow("lone CR and lone LF") << QrPicture("a\rb\nc") << "a\nb\nc" << kDone;
  QTest::newRow("UTF-8 Chinese without ECI")
      << QrPicture(QStringLiteral("二维码解码：你好，世界").toUtf8()) << QStringLiteral("二维码解码：你好，世界") << kDone;
  // Far smaller than the picture box shows it: only the full resolution holds the modules.
  const QString dense = QStringLiteral("https://tessaro.app/") + QString(500, QLatin1Char('d'));
  QTest::newRow("dense code at full resolution") << QrPicture(dense.toUtf8(), 2) << dense << kDone;
}

void DecodeWindowTest::decodeStep() {
  QFETCH(QImage, picture);
  QFETCH(QString, shown);
  QFETCH(QString, status);
  ModalBoxCatcher boxes;
  if (picture.isNull())
    form_->image->clearPicture();
  else
    form_->image->setPicture(picture);
  if (QTest::currentDataTag() == QByteArray("dense code at full resolution"))
    QVERIFY2(!DecodePicture(Grab(form_->image)).found, "the box's scaled view must not be readable");
  const qint64 heldKey = picture.cacheKey();

  StatusRecorder recorder(form_.get());
  QString textWhileStatus;
  recorder.onShown = [&](const QString&) { textWhileStatus = form_->FData->toPlainText(); };
  form_->JieMa();

  QCOMPARE(recorder.texts, QStringList{status});
  QCOMPARE(textWhileStatus, shown);  // the text is in place before the status shows
  QCOMPARE(form_->RzStatusPane2->text(), QString());
  QCOMPARE(form_->FData->toPlainText(), shown);
  QCOMPARE(form_->FData->document()->blockCount(), int(shown.count(QLatin1Char('\n')) + 1));
  // The content-length label follows the new text (line breaks counted as CR LF).
  if (status == kDone) QCOMPARE(form_->Label1->text(), QString::number(form_->FDataText().trimmed().size()));
  QCOMPARE(form_->image->picture().cacheKey(), heldKey);  // the step only reads the holder
  QCOMPARE(boxes.count(), 0);
}

void DecodeWindowTest::decodeKeepsThePictureForTheNextDecode() {
  form_->image->setPicture(QrPicture("again"));
  form_->JieMa();
  QCOMPARE(form_->FData->toPlainText(), QStringLiteral("again"));
  form_->FData->setPlainText(QStringLiteral("edited"));
  StatusRecorder recorder(form_.get());
  form_->JieMa();
  QCOMPARE(form_->FData->toPlainText(), QStringLiteral("again"));
  QCOMPARE(recorder.texts, QStringList{kDone});
  QCOMPARE(form_->Label1->text(), QStringLiteral("5"));
}

void DecodeWindowTest::decodeShowsItIsWorkingThenTheTextThenTheStatus() {
  // The working text at once (a quick decode normally shows none), then the step's own order.
  TWindowOptions options = TestWindowOptions(*dir_);
  options.decodeWorkingDelay = std::chrono::milliseconds(0);
  form_ = MakeWindow(options);
  form_->image->setPicture(QrPicture("worked on"));
  StatusRecorder recorder(form_.get());
  QString textWhileWorking, textWhileDone;
  recorder.onShown = [&](const QString& text) {
    (text == kWorking ? textWhileWorking : textWhileDone) = form_->FData->toPlainText();
  };
  form_->JieMa();
  QCOMPARE(recorder.texts, (QStringList{kWorking, kDone}));
  QCOMPARE(textWhileWorking, QStringLiteral("http://tessaro.app"));  // not yet replaced
  QCOMPARE(textWhileDone, QStringLiteral("worked on"));
  QCOMPARE(form_->RzStatusPane2->text(), QString());
}

void DecodeWindowTest::decodeIsStoppedAtTheTimeLimitWhileTheWindowAnswers() {
  // The limit comes from the settings, in seconds.
  form_.reset();
  dir_ = std::make_unique<TempAppDir>("[Set]\r\nDecodeTimeout=\"1\"\r\n");
  TWindowOptions options = TestWindowOptions(*dir_);
  options.decodeWorkingDelay = std::chrono::milliseconds(100);
  form_ = MakeWindow(options);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  QCOMPARE(form_->DecodeTimeout, std::chrono::milliseconds(1000));
  form_->FData->setPlainText(QStringLiteral("before"));
  form_->image->setPicture(FinderGridPicture());  // the reader would spend minutes on it

  ModalBoxCatcher boxes;
  StatusRecorder recorder(form_.get());
  bool decodeReturned = false;
  QString paneWhileRunning;
  bool clickAnswered = false;
  // Half-way through the limit: the pane says the decode is working, and keys and clicks are
  // handled by the window.
  Soon(
      [&] {
        paneWhileRunning = form_->RzStatusPane2->text();
        form_->FData->setFocus();
        form_->FData->moveCursor(QTextCursor::End);
        QTest::keyClicks(form_->FData, QStringLiteral(" typed"));
        QTest::mouseClick(form_->CheckBox3, Qt::LeftButton);
        clickAnswered = !decodeReturned && form_->CheckBox3->isChecked();
      },
      500);
  QElapsedTimer clock;
  clock.start();
  form_->JieMa();
  decodeReturned = true;
  const qint64 took = clock.elapsed();

  QCOMPARE(paneWhileRunning, kWorking);
  QVERIFY(clickAnswered);
  QCOMPARE(form_->FData->toPlainText(), QStringLiteral("before typed"));  // typed, not replaced
  QCOMPARE(recorder.texts, (QStringList{kWorking, DecodeTimedOutStatus(std::chrono::seconds(1))}));
  QVERIFY2(recorder.texts.last().contains(QStringLiteral("解码超时")), qPrintable(recorder.texts.last()));
  QCOMPARE(form_->RzStatusPane2->text(), QString());
  QCOMPARE(boxes.count(), 0);
  QVERIFY2(took >= 1000 && took < 30'000, qPrintable(QString::number(took)));
  QCOMPARE(ChildProcesses(), 0);  // the helper was killed and reaped

  // The window decodes again as before.
  form_->image->setPicture(QrPicture("next"));
  form_->JieMa();
  QCOMPARE(form_->FData->toPlainText(), QStringLiteral("next"));
}

// ---------------------------------------------------------------------------------------
// Accepted extensions of dropped files

void DecodeWindowTest::fileExtB_data() {
  QTest::addColumn<QString>("ext");
  QTest::addColumn<bool>("accepted");
  for (const char* ext : {".jpg", ".png", ".bmp", ".gif", ".jpeg"}) QTest::newRow(ext) << ext << true;
  for (const char* ext : {".JPG", ".Png", ".GIF", ".jpG", ".tif", ".webp", "", ".", "jpg", ".jpg ", ".png.txt"})
    QTest::addRow("refused '%s'", ext) << ext << false;
}

void DecodeWindowTest::fileExtB() {
  QFETCH(QString, ext);
  QFETCH(bool, accepted);
  QCOMPARE(TMainForm::FileExtB(ext), accepted);
}

// ---------------------------------------------------------------------------------------
// Local picture (SpeedButton3)

void DecodeWindowTest::dialogSource_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");  // null: no such file
  QTest::addColumn<QString>("decoded");   // empty: the load fails with an error box

  const QByteArray gif = QrGif("dialog gif");
  QVERIFY(!gif.isEmpty());
  QTest::newRow("PNG") << "code.png" << QrPng("dialog png") << "dialog png";
  QTest::newRow("GIF") << "code.gif" << gif << "dialog gif";
  QTest::newRow("JPEG, extension in capitals") << "CODE.JPEG" << Encoded(QrPicture("dialog jpeg", 6), "jpg")
                                               << "dialog jpeg";
  QTest::newRow("BMP") << "code.bmp" << Encoded(QrPicture("dialog bmp"), "bmp") << "dialog bmp";
  QTest::newRow("PNG named .jpg") << "png-inside.jpg" << QrPng("never shown") << "";
  QTest::newRow("file that does not exist") << "missing.png" << QByteArray() << "";
  QTest::newRow("extension the loader does not know") << "code.tif" << QrPng("never shown") << "";
}

void DecodeWindowTest::dialogSource() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, decoded);
  const QString path = file(name);
  QFile::remove(path);
  if (!bytes.isNull()) write(name, bytes);
  holdPrevious();

  QString title;
  QStringList filters;
  ModalBoxCatcher boxes([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    if (!fd) return false;
    title = fd->windowTitle();
    filters = fd->nameFilters();
    return ConfirmFileDialog(fd, path);
  });
  StatusRecorder recorder(form_.get());
  QTest::mouseClick(form_->SpeedButton3, Qt::LeftButton);

  QCOMPARE(title, QStringLiteral("请选择解码图片文件"));
  QCOMPARE(filters, QStringList{QStringLiteral(
                        "支持文件类型(*.png;*.jpg;*.jpeg;*.gif;*.bmp) (*.png *.jpg *.jpeg *.gif *.bmp)")});
  if (!decoded.isEmpty()) {
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(form_->FData->toPlainText(), decoded);
    QCOMPARE(recorder.texts, QStringList{kDone});
    QVERIFY(form_->image->hasPicture() && !holderKeptPrevious());
  } else {
    // One error box naming the file; the holder keeps its picture and nothing is decoded.
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(boxes.boxes()[1].objectName, QStringLiteral("DefaultErrorBox"));
    QVERIFY2(boxes.boxes()[1].text.contains(path), qPrintable(boxes.boxes()[1].text));
    QVERIFY(boxes.boxes()[1].text.startsWith(QStringLiteral("无法载入要解码的图片。")));
    QVERIFY(holderKeptPrevious());
    QCOMPARE(form_->FData->toPlainText(), QStringLiteral("before"));
    QCOMPARE(recorder.texts, QStringList());
  }
}

void DecodeWindowTest::cancelledDialogDoesNothing() {
  holdPrevious();
  ModalBoxCatcher boxes;  // rejects the dialog
  StatusRecorder recorder(form_.get());
  QTest::mouseClick(form_->SpeedButton3, Qt::LeftButton);
  QCOMPARE(boxes.count(), 1);
  QCOMPARE(boxes.boxes()[0].className, QStringLiteral("QFileDialog"));
  QVERIFY(holderKeptPrevious());
  QCOMPARE(form_->FData->toPlainText(), QStringLiteral("before"));
  QCOMPARE(recorder.texts, QStringList());
}

// ---------------------------------------------------------------------------------------
// Dropped files

void DecodeWindowTest::dropSource_data() {
  QTest::addColumn<QStringList>("dropped");  // names in the files folder; "{long}": a full name past 259 characters
  QTest::addColumn<bool>("overTextBox");     // dropped over FData instead of the window
  QTest::addColumn<QString>("decoded");      // empty: nothing decoded
  QTest::addColumn<bool>("error");           // an error box, and the window stays behind

  QTest::newRow("folder, then PNG") << QStringList{"folder.png", "one.png"} << false << "one" << false;
  QTest::newRow("upper-case .JPG") << QStringList{"upper.JPG"} << false << "" << false;
  QTest::newRow("two pictures: the first only") << QStringList{"one.png", "two.png"} << false << "one" << false;
  QTest::newRow("refused extension, then PNG") << QStringList{"notes.txt", "two.png"} << false << "two" << false;
  QTest::newRow("GIF") << QStringList{"three.gif"} << false << "three" << false;
  QTest::newRow("PNG named .jpg: error, no further file")
      << QStringList{"png-inside.jpg", "one.png"} << false << "" << true;
  QTest::newRow("missing file is not skipped") << QStringList{"gone.png", "one.png"} << false << "" << true;
  QTest::newRow("name longer than 259 characters") << QStringList{"{long}"} << false << "long" << false;
  QTest::newRow("over the text box") << QStringList{"two.png"} << true << "two" << false;
}

void DecodeWindowTest::dropSource() {
  QFETCH(QStringList, dropped);
  QFETCH(bool, overTextBox);
  QFETCH(QString, decoded);
  QFETCH(bool, error);

  QDir(files_.path()).mkpath(QStringLiteral("folder.png"));
  write(QStringLiteral("one.png"), QrPng("one"));
  write(QStringLiteral("two.png"), QrPng("two"));
  write(QStringLiteral("three.gif"), QrGif("three"));
  write(QStringLiteral("upper.JPG"), Encoded(QrPicture("upper", 6), "jpg"));
  write(QStringLiteral("png-inside.jpg"), QrPng("png inside"));
  write(QStringLiteral("notes.txt"), "not a picture");
  // A readable picture whose full name is longer than 259 characters decodes like any other.
  const QString longDir = QString(200, QLatin1Char('d'));
  QDir(files_.path()).mkpath(longDir);
  const QString longName = longDir + QLatin1Char('/') + QString(60, QLatin1Char('x')) + QStringLiteral(".png");
  write(longName, QrPng("long"));
  QVERIFY(file(longDir).size() + 1 < 259 && file(longName).size() > 263);

  QStringList paths;
  for (const QString& name : dropped) paths << file(name == QLatin1String("{long}") ? longName : name);
  holdPrevious();

  // Another window is in front when the files arrive.
  QWidget other;
  other.resize(100, 100);
  other.show();
  other.activateWindow();
  QTRY_VERIFY(other.isActiveWindow());

  ModalBoxCatcher boxes;
  StatusRecorder recorder(form_.get());
  ActivationCounter activations(form_.get());
  QWidget* target = form_.get();
  if (overTextBox) {
    target = DropReceiverAt(form_.get(), form_->FData->mapTo(form_.get(), form_->FData->rect().center()));
    QVERIFY(target == form_->FData || form_->FData->isAncestorOf(target));
  }
  QVERIFY(SendFileDrop(target, paths));

  if (error) {
    QTRY_COMPARE(boxes.count(), 1);
    QCOMPARE(boxes.boxes()[0].objectName, QStringLiteral("DefaultErrorBox"));
    QVERIFY2(boxes.boxes()[0].text.contains(paths[0]), qPrintable(boxes.boxes()[0].text));
    QVERIFY(holderKeptPrevious());
    QCOMPARE(form_->FData->toPlainText(), QStringLiteral("before"));
    QCOMPARE(recorder.texts, QStringList());
    // The box ran inside the handler, so the handler has returned by now.
    QCOMPARE(activations.count, 0);
    return;
  }
  // The window comes forward once the drop is handled (decoded or not).
  QTRY_VERIFY(form_->isActiveWindow());
  QCOMPARE(activations.count, 1);
  QCOMPARE(boxes.count(), 0);
  if (decoded.isEmpty()) {
    QCOMPARE(recorder.texts, QStringList());
    QCOMPARE(form_->FData->toPlainText(), QStringLiteral("before"));
    QVERIFY(holderKeptPrevious());
  } else {
    QCOMPARE(recorder.texts, QStringList{kDone});
    QCOMPARE(form_->FData->toPlainText(), decoded);
  }
}

void DecodeWindowTest::textDragOverTheTextBoxStaysText() {
  QWidget* target = DropReceiverAt(form_.get(), form_->FData->mapTo(form_.get(), form_->FData->rect().center()));
  form_->FData->clear();
  QMimeData mime;
  mime.setText(QStringLiteral("dragged words"));
  QVERIFY(SendDrop(target, &mime));
  // A web link is not a file either: it stays text for the box.
  QMimeData link;
  link.setUrls({QUrl(QStringLiteral("https://tessaro.app/x.png"))});
  QVERIFY(SendDrop(target, &link));
  QVERIFY2(form_->FData->toPlainText().contains(QStringLiteral("dragged words")), qPrintable(form_->FData->toPlainText()));
  QVERIFY2(form_->FData->toPlainText().contains(QStringLiteral("https://tessaro.app/x.png")),
           qPrintable(form_->FData->toPlainText()));
}

// ---------------------------------------------------------------------------------------
// Picture URL (SpeedButton4)

void DecodeWindowTest::urlSource_data() {
  QTest::addColumn<QString>("text");       // the text box; {server} and {dead} stand for host:port
  QTest::addColumn<QString>("status");     // empty: no status text at all
  QTest::addColumn<QString>("decoded");    // the text box afterwards; empty: unchanged
  QTest::addColumn<bool>("fetches");       // the server is asked

  QTest::newRow("PNG under a .jpg name, blanks around")
      << " \thttp://{server}/code.jpg\r\n" << kDone << "png under a jpg name" << true;
  QTest::newRow("GIF") << "http://{server}/code.gif" << kDone << "gif from the web" << true;
  QTest::newRow("BMP") << "http://{server}/code.bmp" << kDone << "bitmap from the web" << true;
  QTest::newRow("JPEG") << "http://{server}/real.jpg" << kDone << "jpeg from the web" << true;
  QTest::newRow("HTML page") << "http://{server}/page.html" << kFailed << "" << true;
  QTest::newRow("empty body") << "http://{server}/empty.png" << kFailed << "" << true;
  QTest::newRow("unreachable port") << "http://{dead}/code.png" << "" << "" << false;
  QTest::newRow("upper-case scheme") << "HTTP://{server}/CODE.JPG" << kNotAUrl << "" << false;
  QTest::newRow("no address at all") << "just words" << kNotAUrl << "" << false;
  // Only an explicit http:// or https:// makes an address; nothing else is fetched.
  QTest::newRow("no scheme") << "{server}/code.jpg#myhttp.png" << kNotAUrl << "" << false;
  QTest::newRow("address inside a text") << "see http://{server}/code.jpg" << kNotAUrl << "" << false;
  QTest::newRow("other scheme") << "ftp://{server}/code.jpg?http" << kNotAUrl << "" << false;
}

void DecodeWindowTest::urlSource() {
  QFETCH(QString, text);
  QFETCH(QString, status);
  QFETCH(QString, decoded);
  QFETCH(bool, fetches);
  text.replace(QLatin1String("{server}"), QStringLiteral("127.0.0.1:%1").arg(server_->port()));
  text.replace(QLatin1String("{dead}"), QStringLiteral("127.0.0.1:%1").arg(tessaro::testing::UnusedLoopbackPort()));
  const bool isUrl = status != kNotAUrl;

  // A picture of the user's whose name is one the temporary file could take.
  WriteFile(dir_->file(QStringLiteral("5.png")), QrPng("the user's own"));
  const auto before = FolderContents(dir_->path());
  const int requestsBefore = int(server_->requests().size());
  holdPrevious();
  form_->FData->setPlainText(text);
  const QString typed = form_->FData->toPlainText();

  ModalBoxCatcher boxes;
  StatusRecorder recorder(form_.get());
  bool enabledWhileStatus = false;
  recorder.onShown = [&](const QString&) { enabledWhileStatus = form_->SpeedButton4->isEnabled(); };
  form_->SpeedButton4->click();
  if (isUrl) {
    // The fetch is under way: the button is off and the holder empty.
    QVERIFY(!form_->SpeedButton4->isEnabled());
    QVERIFY(!form_->image->hasPicture());
  }
  QTRY_COMPARE(TGetPvodeThread::Alive(), 0);

  QVERIFY(form_->SpeedButton4->isEnabled());
  QCOMPARE(recorder.texts, status.isEmpty() ? QStringList() : QStringList{status});
  if (!status.isEmpty()) QVERIFY(enabledWhileStatus);  // enabled again before the decode's wait
  QCOMPARE(form_->FData->toPlainText(), decoded.isEmpty() ? typed : decoded);
  if (!isUrl)
    QVERIFY(holderKeptPrevious());
  else
    QCOMPARE(form_->image->hasPicture(), !decoded.isEmpty());
  QCOMPARE(int(server_->requests().size()) > requestsBefore, fetches);
  // No message box on any path, and the application folder is as it was.
  QCOMPARE(boxes.count(), 0);
  QVERIFY(FolderContents(dir_->path()) == before);
}

void DecodeWindowTest::closingTheWindowDuringAFetch() {
  const auto before = FolderContents(dir_->path());
  ModalBoxCatcher boxes;
  form_->FData->setPlainText(QStringLiteral("http://127.0.0.1:%1/hold/code.png").arg(server_->port()));
  form_->SpeedButton4->click();
  QCOMPARE(TGetPvodeThread::Alive(), 1);
  QPointer<TMainForm> gone(form_.get());
  form_.reset();
  QVERIFY(gone.isNull());
  // The reply arrives after the window is gone: the worker finishes without touching it.
  gate_.set_value();
  gateOpened_ = true;
  QTRY_COMPARE(TGetPvodeThread::Alive(), 0);
  QCOMPARE(boxes.count(), 0);
  QVERIFY(FolderContents(dir_->path()) == before);
  QVERIFY(server_->requests().back().find("/hold/code.png") != std::string::npos);
}

void DecodeWindowTest::programEndingDuringAFetch() {
  const auto before = FolderContents(dir_->path());
  const QString url = QStringLiteral("http://127.0.0.1:%1/hold/code.png").arg(server_->port());
  form_->FData->setPlainText(url);
  // The reply is let go as the program ends, before the fetcher hears of the end.
  const QMetaObject::Connection opener = connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    gate_.set_value();
    gateOpened_ = true;
  });
  ModalBoxCatcher boxes;
  StatusRecorder recorder(form_.get());
  form_->SpeedButton4->click();
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  disconnect(opener);
  QVERIFY(gateOpened_);
  QTRY_COMPARE(TGetPvodeThread::Alive(), 0);
  // Nothing of the window was touched once the program was ending.
  QVERIFY(!form_->image->hasPicture());
  QVERIFY(!form_->SpeedButton4->isEnabled());
  QCOMPARE(form_->FData->toPlainText(), url);
  QCOMPARE(recorder.texts, QStringList());
  QCOMPARE(boxes.count(), 0);
  QVERIFY(FolderContents(dir_->path()) == before);
}

TESSARO_GUI_TEST_MAIN(DecodeWindowTest)
#include "decode_window_test.moc"
