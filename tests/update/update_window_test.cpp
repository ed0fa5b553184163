// The update check at start-up and the update window, on real widgets (offscreen) against
// real servers on 127.0.0.1: tessaro-server serving the update files, an in-process HTTP
// server for paced and odd replies, and an FTP server.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "update/gui/UpMainU.h"
#include "text/code_page.h"
#include "support/gui_support.h"
#include "support/server_process.h"
#include "support/update_servers.h"
#include "update/update_info.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

const QString kHyphens(54, QLatin1Char('-'));
const QString kStartupBalloon = QStringLiteral("程序启动，参数初始化中...");
const QString kRunBox = QStringLiteral("RunNewVersionBox");

QString Crlf(const QStringList& lines) { return lines.join(QLatin1String("\r\n")); }

QByteArray Pattern(int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 37 + (i >> 9)) & 0xFF);
  return bytes;
}

// A "new version" that leaves a marker beside itself when it runs.
const QByteArray kScript = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran.marker\"\n";

QStringList MemoLines(const TUpMain* w) { return w->Memo1->toPlainText().split(QLatin1Char('\n')); }

// Records each progress report that reaches the update window, before the window handles it.
class ProgressTap : public QObject {
 public:
  explicit ProgressTap(TUpMain* window) : window_(window) { window->installEventFilter(this); }
  QList<int> percents;
  QList<int> barBefore;       // the bar when the report arrived (shows the report before it)
  QList<bool> buttonEnabled;  // Button1 when the report arrived
  std::function<void(int)> onReport;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == window_ && e->type() == DownProgressEvent::eventType()) {
      const int p = static_cast<DownProgressEvent*>(e)->percent();
      percents << p;
      barBefore << window_->RzProgressBar1->value();
      buttonEnabled << window_->Button1->isEnabled();
      if (onReport) onReport(p);
    }
    return false;
  }

 private:
  QPointer<TUpMain> window_;
};

// Counts how often a widget of a given object name is shown anywhere in the application
// (boxes opened inside other boxes included, which a box catcher may never get to see).
class ShowCounter : public QObject {
 public:
  explicit ShowCounter(const QString& objectName) : name_(objectName) { qApp->installEventFilter(this); }
  ~ShowCounter() override { qApp->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show && watched->isWidgetType() && watched->objectName() == name_) ++count;
    return false;
  }

 private:
  QString name_;
};

// Serves body with its length in blocks of 500 bytes; every block after the first waits for
// the server's gate. failAfterFirst: once the gate opens after the first block, the
// connection is dropped instead.
void ServePaced(HttpServer& server, const std::string& path, const QByteArray& body, bool failAfterFirst = false) {
  server.routes().Get(path, [&server, body, failAfterFirst](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size_t(body.size()), "application/octet-stream",
                             [&server, body, failAfterFirst](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0 && (!server.gate().wait() || failAfterFirst)) return false;
                               const size_t n = std::min<size_t>(500, size_t(body.size()) - offset);
                               return sink.write(body.constData() + offset, n);
                             });
  });
}

}  // namespace

class UpdateWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void checkOpensTheWindowOnlyForAnotherVersion_data();
  void checkOpensTheWindowOnlyForAnotherVersion();
  void checkWithoutUpdateHostDoesNothing_data();
  void checkWithoutUpdateHostDoesNothing();
  void unreachableOrSilentServerShowsNothing_data();
  void unreachableOrSilentServerShowsNothing();
  void secondCheckKeepsTheOneWindow();
  void windowHasItsFrameAndControls_data();
  void windowHasItsFrameAndControls();
  void notesAndLineButtons_data();
  void notesAndLineButtons();
  void lineWithoutAddressAsksForAnotherLine_data();
  void lineWithoutAddressAsksForAnotherLine();
  void mainLineIsUsedUntilTheBackupIsChosen();
  void progressReportsThenOneQuestion();
  void okRunsTheNewVersionAndEndsTheProgram_data();
  void okRunsTheNewVersionAndEndsTheProgram();
  void installedProgramOpensOnlyAVerifiedDownload_data();
  void installedProgramOpensOnlyAVerifiedDownload();
  void failedDownloadShowsMessageAndEnablesButton_data();
  void failedDownloadShowsMessageAndEnablesButton();
  void ftpDownloadShowsItsSpeedInTheLabel();
  void fullDiskNamesTheFolder();
  void closingTheWindowDuringADownload_data();
  void closingTheWindowDuringADownload();
  void linkOpensTheHomePage();
  void programEndStopsARunningDownload();  // last: the application's end happens once

 private:
  // The update files served by tessaro-server.
  void Serve(const QString& path, const QByteArray& bytes);
  void Unserve(const QString& path);
  void Announce(const QStringList& lines) { Serve("Tessaro.txt", EncodeCodePage(Crlf(lines), 936)); }
  void Notes(const QString& text) { Serve("UpVKD.txt", EncodeCodePage(text, 936)); }
  QString Url(const QString& path) const { return server_->url(path); }
  // Announces version 1.2.0 with a main and a backup line, three lines of notes, and serves
  // the download under zq7/<name> (the marker is in the URLs).
  void Offer(const QString& name, const QByteArray& content, const QString& mainUrl = {},
             const QString& backupUrl = {});
  // A main window on a fresh AppDir whose Net section points at the server; its start-up
  // check has run. extraNet: more lines for the Net section.
  void Start(const QString& extraNet = {}, bool withHost = true, const QString& host = {});
  TUpMain* Window() const { return UpMain.data(); }
  // Clicks Button1 and returns the download it started.
  QPointer<TDownJDThr> ClickDownload();
  QList<ModalBox> Boxes(const QString& objectName) const;
  QStringList AppDirEntries() const;

  QTemporaryDir files_;
  QTemporaryDir dbDir_;
  std::unique_ptr<tessaro::testing::ServerProcess> server_;
  SigningKey key_;
  DownloadOptions downloadOptions_;
  NetOptions netOptions_;
  DownloadOptions nextDownloadOptions_;  // what the next window's download uses
  std::unique_ptr<TempAppDir> dir_;
  QString installedDownloads_;  // non-empty: Start() builds an installed program saving here
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<ModalBoxCatcher> catcher_;
  QList<QPointer<TDownJDThr>> downloads_;
  bool withUpdateKey_ = true;  // Start() puts the test key into the settings
};

void UpdateWindowTest::initTestCase() {
  // The servers are on 127.0.0.1: a proxy named in the environment must not take the requests.
  for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "FTP_PROXY", "ALL_PROXY"})
    ::unsetenv(name);
  QLocale::setDefault(QLocale::c());
  QVERIFY(files_.isValid());
  QVERIFY(dbDir_.isValid());
  server_ = std::make_unique<tessaro::testing::ServerProcess>(
      QStringList{"--listen", "127.0.0.1:0", "--db", dbDir_.filePath("links.db"), "--files", files_.path()});
  QVERIFY2(server_->listening(), qPrintable(server_->firstLine() + server_->errors()));
  // Short waits: the text fetches and the download give up quickly on a silent peer.
  netOptions_.connectTimeoutMs = 2000;
  netOptions_.readTimeoutMs = 1000;
  downloadOptions_.connectTimeout = std::chrono::milliseconds(2000);
  downloadOptions_.stallTimeout = std::chrono::milliseconds(5000);
  nextDownloadOptions_ = downloadOptions_;
}

void UpdateWindowTest::init() {
  catcher_ = std::make_unique<ModalBoxCatcher>();
  for (const QString& name : QDir(files_.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFileInfo info(files_.filePath(name));
    if (info.isDir())
      QDir(info.filePath()).removeRecursively();
    else
      QFile::remove(info.filePath());
  }
  DownloadDone.store(0);
  withUpdateKey_ = true;
}

void UpdateWindowTest::cleanup() {
  if (UpMain) {
    downloads_ << UpMain->Download();
    delete UpMain.data();
  }
  for (const QPointer<TDownJDThr>& d : downloads_) QVERIFY(WaitUntilGone(d));
  downloads_.clear();
  QCoreApplication::processEvents();  // reports still queued go to the catcher
  form_.reset();
  dir_.reset();
  catcher_.reset();
  for (QString* value : {&UpVersion, &UpMainURL, &UpBackupURL, &UpFileName, &UpSignature}) value->clear();
  nextDownloadOptions_ = downloadOptions_;
}

void UpdateWindowTest::Serve(const QString& path, const QByteArray& bytes) {
  const QString full = files_.filePath(path);
  QVERIFY(QDir().mkpath(QFileInfo(full).absolutePath()));
  QVERIFY(WriteFile(full, bytes));
}

void UpdateWindowTest::Unserve(const QString& path) { QFile::remove(files_.filePath(path)); }

void UpdateWindowTest::Offer(const QString& name, const QByteArray& content, const QString& mainUrl,
                             const QString& backupUrl) {
  Serve("zq7/" + name, content);
  Announce({"1.2.0", mainUrl.isEmpty() ? Url("/zq7/" + name) : mainUrl,
            backupUrl.isEmpty() ? Url("/zq7/" + name) : backupUrl, name, key_.manifest(name, content, "1.2.0")});
  Notes(QStringLiteral("新版说明\r\n修正若干问题\r\n速度更快"));
}

void UpdateWindowTest::Start(const QString& extraNet, bool withHost, const QString& host) {
  QString ini = QStringLiteral("[Net]\r\n");
  if (withHost) ini += "UpdateHost=" + (host.isEmpty() ? server_->host() : host) + "\r\n";
  if (withUpdateKey_) ini += "UpdateKey=" + key_.publicKeyBase64() + "\r\n";
  ini += extraNet;
  dir_ = std::make_unique<TempAppDir>(ini.toUtf8());
  TWindowOptions options = TestWindowOptions(*dir_);
  if (!installedDownloads_.isEmpty()) {
    options.folders.portable = false;
    options.folders.downloadFolder = installedDownloads_ + QLatin1Char('/');
  }
  options.netOptions = netOptions_;
  options.downloadOptions = nextDownloadOptions_;
  form_ = MakeWindow(std::move(options));
}

QPointer<TDownJDThr> UpdateWindowTest::ClickDownload() {
  TUpMain* w = Window();
  if (!w) return {};
  QTest::mouseClick(w->Button1, Qt::LeftButton);
  QPointer<TDownJDThr> d = w->Download();
  downloads_ << d;
  return d;
}

QList<ModalBox> UpdateWindowTest::Boxes(const QString& objectName) const {
  QList<ModalBox> out;
  for (const ModalBox& b : catcher_->boxes())
    if (b.objectName == objectName) out << b;
  return out;
}

QStringList UpdateWindowTest::AppDirEntries() const { return FolderEntries(dir_->path()); }

// ---------------------------------------------------------------------------------------
// The start-up check

void UpdateWindowTest::checkOpensTheWindowOnlyForAnotherVersion_data() {
  QTest::addColumn<QString>("text");        // Tessaro.txt; "<none>": not on the server
  QTest::addColumn<bool>("opens");
  QTest::addColumn<QStringList>("values");  // UpVersion, UpMainURL, UpBackupURL, UpFileName after the check
  const QString main = "http://h/zq7/a.sh", backup = "ftp://u:p@h/b.sh";
  QTest::newRow("own version") << Crlf({"1.1.0", main, backup, "T.sh"}) << false
                               << QStringList{"1.1.0", main, backup, "T.sh"};
  QTest::newRow("older version") << Crlf({"1.0.9", main, backup, "T.sh"}) << true
                                 << QStringList{"1.0.9", main, backup, "T.sh"};
  QTest::newRow("own version and a space") << Crlf({"1.1.0 ", main, backup, "T.sh"}) << true
                                           << QStringList{"1.1.0 ", main, backup, "T.sh"};
  QTest::newRow("newer, Chinese text, LF breaks, signature line")
      << QStringLiteral("1.2.0正式版\n%1\n%2\nT.sh\nU0lH\n").arg(main, backup) << true
      << QStringList{"1.2.0正式版", main, backup, "T.sh"};
  QTest::newRow("marker only in the file name, CR breaks") << QStringLiteral("1.2.0\rhttp://h/a\rhttp://h/b\rzq7.sh")
                                                           << true
                                                           << QStringList{"1.2.0", "http://h/a", "http://h/b", "zq7.sh"};
  QTest::newRow("no marker") << Crlf({"1.2.0", "http://h/a.sh", "http://h/b.sh", "T.sh"}) << false
                             << QStringList{"", "", "", ""};
  QTest::newRow("marker in other case") << Crlf({"1.2.0", "http://h/ZQ7/a.sh", "http://h/b.sh", "T.sh"}) << false
                                        << QStringList{"", "", "", ""};
  QTest::newRow("three lines") << Crlf({"1.2.0", main, backup}) << false << QStringList{"1.2.0", main, backup, ""};
  QTest::newRow("no file") << "<none>" << false << QStringList{"", "", "", ""};
}

void UpdateWindowTest::checkOpensTheWindowOnlyForAnotherVersion() {
  QFETCH(QString, text);
  QFETCH(bool, opens);
  QFETCH(QStringList, values);
  if (text != "<none>") Serve("Tessaro.txt", EncodeCodePage(text, 936));
  Notes("a\r\nb\r\nc");
  Start();

  QCOMPARE((QStringList{UpVersion, UpMainURL, UpBackupURL, UpFileName}), values);
  QCOMPARE(Window() != nullptr, opens);
  const TBalloon& balloon = form_->LastBalloon();
  if (opens) {
    QCOMPARE(balloon.title, QStringLiteral("Tessaro"));
    QCOMPARE(balloon.text, QStringLiteral("发现新版本") + values[0]);
    QCOMPARE(balloon.seconds, 10);
    QVERIFY(Window()->isVisible());
    QCOMPARE(Window()->windowTitle(), QStringLiteral("Tessaro V") + values[0] + QStringLiteral(" - 下载升级"));
    QCOMPARE(MemoLines(Window()).first(), kHyphens);
  } else {
    QCOMPARE(balloon.text, kStartupBalloon);
    QVERIFY(!balloon.shown);  // taken down (or never shown where there is no tray)
  }
  int windows = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<TUpMain*>(w)) ++windows;
  QCOMPARE(windows, opens ? 1 : 0);
  QCOMPARE(catcher_->count(), 0);
}

void UpdateWindowTest::checkWithoutUpdateHostDoesNothing_data() {
  QTest::addColumn<bool>("withHost");
  QTest::addColumn<QString>("host");
  QTest::newRow("no key") << false << QString();
  QTest::newRow("blank value") << true << QStringLiteral("   ");
}

void UpdateWindowTest::checkWithoutUpdateHostDoesNothing() {
  QFETCH(bool, withHost);
  QFETCH(QString, host);
  Offer("Tessaro-1.2.0.sh", kScript);  // an update is there, but nobody says where
  Start({}, withHost, host);
  QVERIFY(!Window());
  QVERIFY(UpVersion.isEmpty());
  QVERIFY(UpMainURL.isEmpty());
  QCOMPARE(form_->LastBalloon().text, kStartupBalloon);
  QCOMPARE(catcher_->count(), 0);
}

void UpdateWindowTest::unreachableOrSilentServerShowsNothing_data() {
  QTest::addColumn<int>("kind");
  QTest::newRow("connection closed at once") << 0;
  QTest::newRow("server that never answers") << 1;
}

void UpdateWindowTest::unreachableOrSilentServerShowsNothing() {
  QFETCH(int, kind);
  ConnectionCounter closer;
  HttpServer silent;
  silent.routes().Get("/Tessaro.txt", [&silent](const httplib::Request&, httplib::Response& res) {
    silent.gate().wait();  // held until the server goes
    res.set_content("1.2.0\r\nhttp://h/zq7/a\r\nhttp://h/b\r\nT.sh", "text/plain");
  });
  silent.start();
  const int port = kind == 0 ? closer.port() : silent.port();
  Start({}, true, QStringLiteral("127.0.0.1:%1").arg(port));
  QVERIFY(!Window());
  QVERIFY(UpVersion.isEmpty());
  QVERIFY(!form_->LastBalloon().shown);
  QCOMPARE(catcher_->count(), 0);
  QCOMPARE(kind == 0 ? closer.connections() : silent.requests(), 1);
}

void UpdateWindowTest::secondCheckKeepsTheOneWindow() {
  Offer("Tessaro-1.2.0.sh", kScript);
  Start();
  QPointer<TUpMain> first = Window();
  QVERIFY(first);
  form_->CheckUpdate();
  QCOMPARE(Window(), first.data());
  int windows = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<TUpMain*>(w)) ++windows;
  QCOMPARE(windows, 1);
  // The close box: the reference is cleared at once and the window destroyed after the close.
  bool referenceClearedAtClose = false;
  Soon([&] {
    first->close();
    referenceClearedAtClose = UpMain.isNull() && !first.isNull();
  });
  QVERIFY(WaitUntil([&] { return first.isNull(); }));
  QVERIFY(referenceClearedAtClose);
  QVERIFY(!UpMain);
}

// ---------------------------------------------------------------------------------------
// The window

void UpdateWindowTest::windowHasItsFrameAndControls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");  // width/height -1: sized by its text
  QTest::addColumn<QString>("text");
  auto row = [](const char* name, int x, int y, int w, int h, const QString& text) {
    QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h) << text;
  };
  row("Memo1", 4, 8, 368, 150, {});
  row("RadioButton1", 15, 169, 80, 17, "官方主线路");
  row("RadioButton3", 105, 169, 70, 17, "备用线路");
  row("Button1", 300, 164, 72, 23, "直接升级");
  row("RzProgressBar1", 4, 193, 368, -1, {});
  row("RzURLLabel1", 4, 222, 108, 13, "点击这里到官网下载");
  row("RzLabel1", 262, 222, -1, -1, "");
}

void UpdateWindowTest::windowHasItsFrameAndControls() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  Offer("Tessaro-1.2.0.sh", kScript);
  Start();
  TUpMain* w = Window();
  QVERIFY(w);
  QCOMPARE(w->objectName(), QStringLiteral("UpMain"));
  QCOMPARE(w->size(), QSize(380, 238));
  QCOMPARE(w->minimumSize(), w->maximumSize());
  const Qt::WindowFlags flags = w->windowFlags();
  QVERIFY(flags & Qt::WindowStaysOnTopHint);
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
  QVERIFY(!w->parentWidget());
  const QRect desktop = w->screen()->availableGeometry();
  QVERIFY2((w->frameGeometry().center() - desktop.center()).manhattanLength() <= 2, "centred on the desktop");

  auto* c = w->findChild<QWidget*>(name);
  QVERIFY2(c, qPrintable(name));
  QCOMPARE(c->parentWidget(), static_cast<QWidget*>(w));
  QCOMPARE(c->pos(), geometry.topLeft());
  if (geometry.width() >= 0) QCOMPARE(c->width(), geometry.width());
  if (geometry.height() >= 0) QCOMPARE(c->height(), geometry.height());
  if (auto* b = qobject_cast<QAbstractButton*>(c)) QCOMPARE(b->text(), text);
  if (auto* l = qobject_cast<QLabel*>(c)) QCOMPARE(l->text(), text);

  // Settings of the controls.
  QVERIFY(w->Memo1->isReadOnly());
  QCOMPARE(w->Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
  QCOMPARE(w->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(w->Memo1->palette().color(QPalette::Base), w->palette().color(QPalette::ToolTipBase));
  QVERIFY(w->RadioButton1->isChecked());
  QVERIFY(!w->RadioButton3->isChecked());
  QCOMPARE(w->RzProgressBar1->value(), 0);
  QVERIFY(w->RzProgressBar1->isTextVisible());
  QCOMPARE(w->RzProgressBar1->text(), QStringLiteral("0%"));
  QVERIFY(w->RzURLLabel1->font().underline());
  QCOMPARE(w->RzLabel1->palette().color(QPalette::WindowText), QColor(Qt::red));
}

void UpdateWindowTest::notesAndLineButtons_data() {
  QTest::addColumn<QString>("notes");  // "<none>": no notes file
  QTest::addColumn<QString>("mainUrl");
  QTest::addColumn<QString>("backupUrl");
  QTest::addColumn<QStringList>("memo");  // after the hyphen line
  QTest::addColumn<bool>("mainEnabled");
  QTest::addColumn<bool>("backupEnabled");
  const QString main = "http://h/zq7/main.sh", backup = "http://h/zq7/backup.sh";
  QTest::newRow("three lines of notes") << QStringLiteral("新版说明\r\n修正若干问题\r\n速度更快") << main << backup
                                        << QStringList{"新版说明", "修正若干问题", "速度更快"} << true << true;
  QTest::newRow("mixed breaks, final break") << QStringLiteral("a\rb\nc\r\n") << main << backup
                                             << QStringList{"a", "b", "c"} << true << true;
  QTest::newRow("empty line kept") << QStringLiteral("a\r\n\r\n  b") << main << backup
                                   << QStringList{"a", "", "  b"} << true << true;
  QTest::newRow("backup of 5 characters") << QStringLiteral("abc") << main << QStringLiteral("ftp:/") << QStringList{"abc"}
                                          << true << false;
  QTest::newRow("backup of 6 characters") << QStringLiteral("abc") << main << QStringLiteral("ftp://")
                                          << QStringList{"abc"} << true << true;
  QTest::newRow("main of 5 characters") << QStringLiteral("abc") << QStringLiteral("http:") << backup
                                        << QStringList{"abc"} << false << true;
  QTest::newRow("notes of 2 characters") << QStringLiteral("ab") << main << backup << QStringList{} << false << false;
  QTest::newRow("no notes") << QStringLiteral("<none>") << main << backup << QStringList{} << false << false;
}

void UpdateWindowTest::notesAndLineButtons() {
  QFETCH(QString, notes);
  QFETCH(QString, mainUrl);
  QFETCH(QString, backupUrl);
  QFETCH(QStringList, memo);
  QFETCH(bool, mainEnabled);
  QFETCH(bool, backupEnabled);
  Announce({"1.2.0", mainUrl, backupUrl, "T.sh", "sig"});
  if (notes != "<none>") Notes(notes);
  Start();
  TUpMain* w = Window();
  QVERIFY(w);
  QCOMPARE(MemoLines(w), QStringList{kHyphens} + memo);
  QCOMPARE(w->RadioButton1->isEnabled(), mainEnabled);
  QCOMPARE(w->RadioButton3->isEnabled(), backupEnabled);
  QVERIFY(w->Button1->isEnabled());  // enabled by the notes, or still as designed
  const bool arrived = !memo.isEmpty();
  QCOMPARE(w->MainLineURL, arrived ? mainUrl : QString());
  QCOMPARE(w->BackupLineURL, arrived ? backupUrl : QString());
  QVERIFY(w->RadioButton1->isChecked());
}

void UpdateWindowTest::lineWithoutAddressAsksForAnotherLine_data() {
  QTest::addColumn<bool>("notes");
  QTest::addColumn<QString>("mainUrl");
  QTest::newRow("no notes, so no line addresses") << false << QStringLiteral("http://h/zq7/main.sh");
  QTest::newRow("empty main line") << true << QString();
}

void UpdateWindowTest::lineWithoutAddressAsksForAnotherLine() {
  QFETCH(bool, notes);
  QFETCH(QString, mainUrl);
  Announce({"1.2.0", mainUrl, "http://h/zq7/backup.sh", "T.sh", "sig"});
  if (notes) Notes("abc");
  Start();
  TUpMain* w = Window();
  QVERIFY(w);
  bool disabledWhileShown = false;
  catcher_->setOnBox([&](const ModalBox&) { disabledWhileShown = !w->Button1->isEnabled(); });
  QPointer<TDownJDThr> d = ClickDownload();
  QVERIFY(!d);
  const QList<ModalBox> boxes = Boxes("MsgBox");
  QCOMPARE(catcher_->count(), 1);
  QCOMPARE(boxes.size(), 1);
  QCOMPARE(boxes[0].text, QString::fromUtf8(kInvalidLineText));
  QCOMPARE(boxes[0].title, MsgCaption());
  QCOMPARE(boxes[0].icon, int(QMessageBox::Information));
  QVERIFY(disabledWhileShown);
  QVERIFY(w->Button1->isEnabled());
  QCOMPARE(AppDirEntries(), QStringList{"QRConfig.ini"});
}

// ---------------------------------------------------------------------------------------
// Downloads

void UpdateWindowTest::mainLineIsUsedUntilTheBackupIsChosen() {
  const QByteArray body = Pattern(3000);
  // The main line points at a file the server does not have; the backup line at the real one.
  Offer("Tessaro-1.2.0.sh", body, Url("/zq7/missing.sh"));
  Start();
  TUpMain* w = Window();
  QVERIFY(w);
  QVERIFY(w->RadioButton3->isEnabled());

  ClickDownload();
  QVERIFY(WaitUntil([&] { return catcher_->count() >= 1; }));
  QCOMPARE(Boxes("MsgBox").size(), 1);
  QCOMPARE(Boxes("MsgBox")[0].text, QString::fromUtf8(kDownloadFailedText));
  QVERIFY(WaitUntil([&] { return w->Button1->isEnabled(); }));
  QCOMPARE(AppDirEntries(), QStringList{"QRConfig.ini"});

  QTest::mouseClick(w->RadioButton3, Qt::LeftButton);
  QVERIFY(w->RadioButton3->isChecked());
  QVERIFY(!w->RadioButton1->isChecked());
  ClickDownload();
  QVERIFY(WaitUntil([&] { return !Boxes(kRunBox).isEmpty(); }));
  QCOMPARE(ReadFile(dir_->file("Tessaro-1.2.0.sh")), body);
  QCOMPARE(catcher_->count(), 2);
}

void UpdateWindowTest::progressReportsThenOneQuestion() {
  const QByteArray body = Pattern(2000);
  HttpServer paced;
  ServePaced(paced, "/zq7/Tessaro-1.2.0.sh", body);
  paced.start();
  Offer("Tessaro-1.2.0.sh", body, paced.url("/zq7/Tessaro-1.2.0.sh"));
  Start();
  QPointer<TUpMain> w = Window();
  QVERIFY(w);

  ProgressTap tap(w);
  ShowCounter questionsShown(kRunBox);
  // The next block leaves the server once the window has the report of the one before. At
  // the first 100 the test waits until the thread has marked the download complete, so
  // both reports of 100 arrive with DownloadDone = 1.
  tap.onReport = [&](int percent) {
    paced.gate().release();
    if (percent == 100) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (DownloadDone.load() != 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }
  };
  // The question stays open until the second 100 has arrived too, then Cancel is chosen.
  int barAtQuestion = -1;
  bool buttonAtQuestion = false;
  bool cancelIsDefault = false;
  catcher_ = std::make_unique<ModalBoxCatcher>([&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box || box->objectName() != kRunBox) return false;
    barAtQuestion = w->RzProgressBar1->value();
    buttonAtQuestion = w->Button1->isEnabled();
    cancelIsDefault = box->defaultButton() == box->button(QMessageBox::Cancel) &&
                      box->escapeButton() == box->button(QMessageBox::Cancel);
    WaitUntil([&] { return tap.percents.size() >= 5; }, std::chrono::seconds(10));
    box->button(QMessageBox::Cancel)->click();
    return true;
  });
  QPointer<TDownJDThr> d = ClickDownload();
  QVERIFY(d);
  QVERIFY(!w->Button1->isEnabled());
  QVERIFY(WaitUntilGone(d));
  QVERIFY(WaitUntil([&] { return w.isNull(); }));  // Cancel closed the window

  QCOMPARE(tap.percents, (QList<int>{25, 50, 75, 100, 100}));
  QCOMPARE(tap.barBefore, (QList<int>{0, 25, 50, 75, 100}));
  QCOMPARE(tap.buttonEnabled, (QList<bool>{false, false, false, false, true}));
  const QList<ModalBox> questions = Boxes(kRunBox);
  QCOMPARE(questions.size(), 1);
  QCOMPARE(questionsShown.count, 1);
  QCOMPARE(catcher_->count(), 1);
  QCOMPARE(questions[0].title, QStringLiteral("Tessaro1.1.0 提醒您"));
  QCOMPARE(questions[0].text, QStringLiteral("下载完毕！是否关闭并运行新版？"));
  QCOMPARE(questions[0].icon, int(QMessageBox::Information));
  QCOMPARE(questions[0].buttons, 2);
  QCOMPARE(barAtQuestion, 100);
  QVERIFY(buttonAtQuestion);
  QVERIFY(cancelIsDefault);
  QVERIFY(!UpMain);
  QVERIFY(!TApplication::TerminateRequested());
  QCOMPARE(ReadFile(dir_->file("Tessaro-1.2.0.sh")), body);
}

void UpdateWindowTest::okRunsTheNewVersionAndEndsTheProgram_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<bool>("program");
  QTest::newRow("a program") << QStringLiteral("Tessaro-1.2.0.sh") << kScript << true;
  QTest::newRow("not a program") << QStringLiteral("Tessaro-1.2.0.zip") << Pattern(1500) << false;
}

void UpdateWindowTest::okRunsTheNewVersionAndEndsTheProgram() {
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  QFETCH(bool, program);
  Offer(name, content);
  Start();
  QVERIFY(Window());
  catcher_ = std::make_unique<ModalBoxCatcher>([](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box || box->objectName() != kRunBox) return false;
    box->button(QMessageBox::Ok)->click();
    return true;
  });
  OpenedUrls urls;
  QPointer<TDownJDThr> d = ClickDownload();
  QVERIFY(WaitUntil([&] { return TApplication::TerminateRequested(); }));
  QCOMPARE(Boxes(kRunBox).size(), 1);
  QVERIFY(WaitUntilGone(d));
  const QString path = dir_->file(name);
  QCOMPARE(ReadFile(path), content);
  QVERIFY(QFileInfo(path).isExecutable());
  if (program) {
    QVERIFY(WaitUntil([&] { return QFileInfo::exists(dir_->file("ran.marker")); }));
    QVERIFY(urls.urls().isEmpty());
  } else {
    QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    QVERIFY(!QFileInfo::exists(dir_->file("ran.marker")));
  }
  QCOMPARE(catcher_->count(), 1);
}

void UpdateWindowTest::installedProgramOpensOnlyAVerifiedDownload_data() {
  QTest::addColumn<bool>("signedRight");
  QTest::newRow("verified: opened with the desktop's handler") << true;
  QTest::newRow("signature of other bytes: deleted, never opened") << false;
}

void UpdateWindowTest::installedProgramOpensOnlyAVerifiedDownload() {
  // An installed program cannot replace itself: the download goes to the Downloads folder and,
  // once verified, is offered to the desktop (a package opens in the software installer).
  QFETCH(bool, signedRight);
  const QString name = QStringLiteral("tessaro_1.2.0_amd64.deb");
  const QByteArray content = Pattern(1500);
  Serve("zq7/" + name, content);
  const QString url = Url("/zq7/" + name);
  Announce({"1.2.0", url, url, name, key_.manifest(name, signedRight ? content : content + "tampered")});
  Notes(QStringLiteral("新版说明"));
  QTemporaryDir downloads;
  installedDownloads_ = downloads.path();
  if (!signedRight)
    QTest::ignoreMessage(QtWarningMsg,
                         "update download failed: the downloaded file does not match its signed manifest (SHA-256)");
  Start();
  installedDownloads_.clear();
  QVERIFY(Window());
  catcher_ = std::make_unique<ModalBoxCatcher>([](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box || box->objectName() != kRunBox) return false;
    box->button(QMessageBox::Ok)->click();
    return true;
  });
  OpenedUrls urls;
  QPointer<TDownJDThr> d = ClickDownload();
  QVERIFY(d);
  QVERIFY(WaitUntilGone(d));
  const QString path = downloads.filePath(name);
  if (signedRight) {
    QVERIFY(WaitUntil([&] { return !urls.urls().isEmpty(); }));
    QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    QCOMPARE(Boxes(kRunBox).size(), 1);
    QCOMPARE(Boxes(kRunBox)[0].text, QString::fromUtf8(kOpenDownloadText));
    QCOMPARE(ReadFile(path), content);
    QVERIFY(!QFileInfo(path).isExecutable());  // never made a program, never run
    QVERIFY(WaitUntil([&] { return UpMain.isNull(); }));  // the update window closed
    QVERIFY(!TApplication::TerminateRequested());         // the program keeps running
  } else {
    QVERIFY(WaitUntil([&] { return catcher_->count() >= 1; }));
    QCOMPARE(Boxes("MsgBox").size(), 1);
    QCOMPARE(Boxes(kRunBox).size(), 0);
    QVERIFY(urls.urls().isEmpty());
    QCOMPARE(FolderEntries(downloads.path()), QStringList());
  }
  QCOMPARE(AppDirEntries(), QStringList{"QRConfig.ini"});  // nothing beside the program
}

void UpdateWindowTest::failedDownloadShowsMessageAndEnablesButton_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("reason");  // what the program logs as the cause
  QTest::newRow("not found") << QStringLiteral("404") << QStringLiteral("HTTP status 404");
  QTest::newRow("manifest of other bytes") << QStringLiteral("bad signature")
                                           << QStringLiteral("the downloaded file does not match its signed manifest (SHA-256)");
  QTest::newRow("no signature line") << QStringLiteral("no signature")
                                     << QStringLiteral("no signature for the download");
  QTest::newRow("no UpdateKey setting: the built-in key")
      << QStringLiteral("built-in key") << QStringLiteral("update manifest refused: signature does not match");
}

void UpdateWindowTest::failedDownloadShowsMessageAndEnablesButton() {
  QFETCH(QString, fault);
  QFETCH(QString, reason);
  QTest::ignoreMessage(QtWarningMsg, qPrintable("update download failed: " + reason));
  const QByteArray body = kScript;
  const QString name = "Tessaro-1.2.0.sh";
  Serve("zq7/" + name, body);
  const QString url = Url(fault == "404" ? "/zq7/gone.sh" : "/zq7/" + name);
  QStringList info{"1.2.0", url, url, name};
  if (fault == "bad signature") info << key_.manifest(name, body + "tampered");
  if (fault == "404" || fault == "built-in key") info << key_.manifest(name, body);
  withUpdateKey_ = fault != "built-in key";
  Announce(info);
  Notes("abc");
  Start();
  TUpMain* w = Window();
  QVERIFY(w);
  QPointer<TDownJDThr> d = ClickDownload();
  QVERIFY(d);
  QVERIFY(WaitUntilGone(d));
  QVERIFY(WaitUntil([&] { return catcher_->count() >= 1; }));
  QCoreApplication::processEvents();
  QCOMPARE(catcher_->count(), 1);
  const QList<ModalBox> boxes = Boxes("MsgBox");
  QCOMPARE(boxes.size(), 1);
  QCOMPARE(boxes[0].text, QStringLiteral("下载失败，请选择其他线路或到网站去下载。"));
  QCOMPARE(boxes[0].title, MsgCaption());
  QVERIFY(w->Button1->isEnabled());
  QCOMPARE(DownloadDone.load(), 0);
  QCOMPARE(AppDirEntries(), QStringList{"QRConfig.ini"});  // nothing kept, no partial file
  QVERIFY(!TApplication::TerminateRequested());
  QCOMPARE(UpMain.data(), w);
}

// A full disk is said as such, with the folder (it was the general failure text): the program
// folder becomes a 1 MiB tmpfs once the window is up (the suite runs as root).
void UpdateWindowTest::fullDiskNamesTheFolder() {
  const QByteArray body = Pattern(3 << 20);
  const QString name = "Tessaro-1.2.0.bin";
  Serve("zq7/" + name, body);
  Announce({"1.2.0", Url("/zq7/" + name), Url("/zq7/" + name), name, key_.manifest(name, body)});
  Notes("abc");
  Start();
  TUpMain* w = Window();
  QVERIFY(w);
  const QString folder = QDir::toNativeSeparators(QFileInfo(dir_->file(name)).absolutePath());
  const QByteArray mountPoint = QFile::encodeName(dir_->path());
  QVERIFY2(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") == 0, "mounting a tmpfs needs root");
  QTest::ignoreMessage(QtWarningMsg, qPrintable("update download failed: disk full: no space left in the folder: " + folder));
  QPointer<TDownJDThr> d = ClickDownload();
  const bool gone = d && WaitUntilGone(d);
  const bool shown = WaitUntil([&] { return catcher_->count() >= 1; });
  ::umount2(mountPoint.constData(), MNT_DETACH);
  QVERIFY(gone);
  QVERIFY(shown);
  QCoreApplication::processEvents();
  const QList<ModalBox> boxes = Boxes("MsgBox");
  QCOMPARE(boxes.size(), 1);
  QCOMPARE(boxes[0].text, QStringLiteral("磁盘空间不足：") + folder);
  QVERIFY(w->Button1->isEnabled());
  QCOMPARE(DownloadDone.load(), 0);
  QCOMPARE(AppDirEntries(), QStringList{"QRConfig.ini"});
}

void UpdateWindowTest::ftpDownloadShowsItsSpeedInTheLabel() {
  QTemporaryDir ftpRoot;
  QVERIFY(ftpRoot.isValid());
  const QByteArray body = Pattern(256 * 1024);
  const QString name = "Tessaro-1.2.0.bin";
  QVERIFY(WriteFile(ftpRoot.filePath(name), body));
  FtpServer ftp;
  QString why;
  QVERIFY2(ftp.start(ftpRoot.path(), "tess", "secret", 0, &why), qPrintable(why));
  DownloadOptions options = downloadOptions_;
  options.ftpPort = quint16(ftp.port());
  nextDownloadOptions_ = options;
  // The URL's path is not used: the file fetched is the announced name.
  Announce({"1.2.0", "ftp://tess:secret@127.0.0.1/zq7/elsewhere.bin", "ftp://x", name, key_.manifest(name, body)});
  Notes("abc");
  Start();
  QPointer<TUpMain> w = Window();
  QVERIFY(w);

  QString labelAtQuestion = "<not asked>";
  int barAtQuestion = -1;
  catcher_->setOnBox([&](const ModalBox&) {
    labelAtQuestion = w->RzLabel1->text();
    barAtQuestion = w->RzProgressBar1->value();
  });
  QPointer<TDownJDThr> d = ClickDownload();
  QVERIFY(d);
  // Each speed text the thread reports is in the label by the time it reaches us (the
  // window's connection was made first).
  QStringList seen, shown;
  const auto see = [&](const QString& text) {
    seen << text;
    shown << (w ? w->RzLabel1->text() : QString("<closed>"));
  };
  QObject::connect(d.data(), &TDownJDThr::speedChanged, this, [&](double speed) { see(SpeedText(speed)); },
                   Qt::QueuedConnection);
  QObject::connect(d.data(), &TDownJDThr::speedEnded, this, [&] { see(QString()); }, Qt::QueuedConnection);
  QVERIFY(WaitUntilGone(d));
  QVERIFY(WaitUntil([&] { return w.isNull(); }));

  QVERIFY2(seen.size() >= 2, qPrintable(seen.join('|')));
  QCOMPARE(shown, seen);
  const QRegularExpression speed(QStringLiteral("^下载速度 \\d+\\.\\d\\d KB/s$"));
  QVERIFY2(speed.match(seen.first()).hasMatch(), qPrintable(seen.first()));
  QCOMPARE(seen.last(), QString());
  QCOMPARE(labelAtQuestion, QString());
  QCOMPARE(barAtQuestion, 100);
  QCOMPARE(Boxes(kRunBox).size(), 1);
  QCOMPARE(ReadFile(dir_->file(name)), body);
}

void UpdateWindowTest::closingTheWindowDuringADownload_data() {
  QTest::addColumn<bool>("fails");
  QTest::newRow("download completes") << false;
  QTest::newRow("download fails") << true;
}

void UpdateWindowTest::closingTheWindowDuringADownload() {
  QFETCH(bool, fails);
  const QByteArray body = Pattern(2000);
  HttpServer paced;
  ServePaced(paced, "/zq7/Tessaro-1.2.0.sh", body, fails);
  paced.start();
  Offer("Tessaro-1.2.0.sh", body, paced.url("/zq7/Tessaro-1.2.0.sh"));
  Start();
  QPointer<TUpMain> w = Window();
  QVERIFY(w);
  QPointer<TDownJDThr> d = ClickDownload();
  QVERIFY(d);
  QVERIFY(WaitUntil([&] { return w->RzProgressBar1->value() == 25; }));
  Soon([w] { w->close(); });  // the close box, while the download runs
  QVERIFY(WaitUntil([&] { return w.isNull(); }));
  QVERIFY(!UpMain);
  QVERIFY(d);  // still running, held by the server
  paced.gate().openForever();
  QVERIFY(WaitUntilGone(d));
  if (fails) {
    // The message appears even though the window has gone.
    QVERIFY(WaitUntil([&] { return catcher_->count() >= 1; }));
    QCOMPARE(Boxes("MsgBox").size(), 1);
    QCOMPARE(Boxes("MsgBox")[0].text, QString::fromUtf8(kDownloadFailedText));
    QCOMPARE(AppDirEntries(), QStringList{"QRConfig.ini"});
  } else {
    QCoreApplication::processEvents();
    QCOMPARE(catcher_->count(), 0);  // no question: there is no window to ask from
    QCOMPARE(ReadFile(dir_->file("Tessaro-1.2.0.sh")), body);  // the completed file stays
  }
  QVERIFY(!TApplication::TerminateRequested());
}

void UpdateWindowTest::linkOpensTheHomePage() {
  Offer("Tessaro-1.2.0.sh", kScript);
  Start(QStringLiteral("HomePage=https://home.example/tessaro?from=update\r\n"));
  TUpMain* w = Window();
  QVERIFY(w);
  OpenedUrls urls;
  QTest::mouseClick(w->RzURLLabel1, Qt::LeftButton);
  QCOMPARE(urls.urls(), QList<QUrl>{QUrl(QStringLiteral("https://home.example/tessaro?from=update"))});
  QVERIFY(Window());  // the link leaves the window open
}

void UpdateWindowTest::programEndStopsARunningDownload() {
  const QByteArray body = Pattern(2000);
  HttpServer paced;
  ServePaced(paced, "/zq7/Tessaro-1.2.0.sh", body);
  paced.start();
  Offer("Tessaro-1.2.0.sh", body, paced.url("/zq7/Tessaro-1.2.0.sh"));
  Start();
  QPointer<TUpMain> w = Window();
  QVERIFY(w);
  QPointer<TDownJDThr> d = ClickDownload();
  QVERIFY(d);
  QVERIFY(WaitUntil([&] { return w->RzProgressBar1->value() == 25; }));
  // The message loop ends while the server holds the rest of the file.
  QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  QVERIFY2(d.isNull(), "the download must be stopped and gone when the program ends");
  QVERIFY(!QFileInfo::exists(dir_->file("Tessaro-1.2.0.sh")));
  QCOMPARE(AppDirEntries(), QStringList{"QRConfig.ini"});  // no partial file left behind
}

TESSARO_GUI_TEST_MAIN(UpdateWindowTest)
#include "update_window_test.moc"
