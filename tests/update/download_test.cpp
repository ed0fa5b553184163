// The download thread against real servers on 127.0.0.1: an HTTP(S) server in this process
// and an FTP server (pyftpdlib) in a child process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "update/DownJDThr.h"
#include "support/net_servers.h"
#include "support/update_servers.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

using namespace tessaro;
using namespace tessaro::test;
using std::chrono::milliseconds;

namespace {


QByteArray Pattern(int size, int seed = 7) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 31 + seed * 17 + (i >> 8)) & 0xFF);
  return bytes;
}

struct RunSetup {
  DownloadOptions options;
  QString savePath;                                // default: the application folder + name
  QObject* eventReceiver = nullptr;                // default: the watcher
  std::function<void(DownloadWatcher&)> prepare;   // before the thread starts
  std::function<void()> afterStart;
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    ASSERT_TRUE(QDir(root_.path()).mkdir("app"));
    folder_ = root_.path() + "/app";
    DownloadDone.store(1);  // a stale value from an earlier download must not leak into this one
  }

  QString SavePath(const QString& name) const { return folder_ + "/" + name; }

  // Runs one download to its end (the thread has deleted itself) and returns what was reported.
  std::unique_ptr<DownloadWatcher> Run(const QString& url, const QString& name, const QString& signature,
                                       const RunSetup& setup = {}) {
    auto watcher = std::make_unique<DownloadWatcher>();
    if (setup.prepare) setup.prepare(*watcher);
    auto* thread = new TDownJDThr(url, setup.savePath.isEmpty() ? SavePath(name) : setup.savePath, name,
                                  setup.eventReceiver ? setup.eventReceiver : watcher.get(), signature,
                                  key_.publicKeyBase64(), setup.options);
    watcher->watch(thread);
    QPointer<TDownJDThr> guard(thread);
    thread->start();
    if (setup.afterStart) setup.afterStart();
    EXPECT_TRUE(WaitUntilGone(guard)) << "download thread did not end";
    return watcher;
  }

  void ExpectCompleted(const DownloadWatcher& w, const QString& name, const QByteArray& content) {
    EXPECT_EQ(w.failures, 0) << w.failReason.toStdString();
    ASSERT_FALSE(w.percents.empty());
    EXPECT_EQ(w.percents.back(), 100);
    EXPECT_EQ(w.doneFlags.back(), 1) << "DownloadDone must be 1 when the final 100 arrives";
    EXPECT_EQ(DownloadDone.load(), 1);
    EXPECT_EQ(ReadFile(SavePath(name)), content);
    EXPECT_EQ(FolderEntries(folder_), QStringList{name}) << "no temporary file may stay behind";
  }

  void ExpectFailed(const DownloadWatcher& w, const QString& reasonPart) {
    EXPECT_EQ(w.failures, 1);
    EXPECT_NE(w.failKind, ErrorKind::None);
    EXPECT_TRUE(w.failReason.contains(reasonPart, Qt::CaseInsensitive))
        << "reason: " << w.failReason.toStdString() << ", expected: " << reasonPart.toStdString();
    EXPECT_EQ(DownloadDone.load(), 0);
    for (const int flag : w.doneFlags) EXPECT_EQ(flag, 0) << "no completion may be reported after a failure";
  }

  QTemporaryDir root_;
  QString folder_;  // the application folder
  SigningKey key_;
};

enum class Framing { Length, Chunked, CloseDelimited };

// Serves `body` in blocks of 500 bytes. Paced: each block after the first waits for the
// server's gate. stopAfter: the connection is dropped once that many bytes went out.
void ServeInBlocks(HttpServer& server, const std::string& path, const QByteArray& body, Framing framing,
                   bool paced, qsizetype stopAfter = -1) {
  server.routes().Get(path, [&server, &body, framing, paced, stopAfter](const httplib::Request&, httplib::Response& res) {
    auto block = [&server, &body, paced, stopAfter](size_t offset, httplib::DataSink& sink) {
      if (stopAfter >= 0 && offset >= size_t(stopAfter)) return false;
      if (offset >= size_t(body.size())) {
        sink.done();
        return true;
      }
      if (paced && offset > 0 && !server.gate().wait()) return false;
      const size_t n = std::min<size_t>(500, size_t(body.size()) - offset);
      return sink.write(body.constData() + offset, n);
    };
    switch (framing) {
      case Framing::Length:
        res.set_content_provider(size_t(body.size()), "application/octet-stream",
                                 [block](size_t offset, size_t, httplib::DataSink& sink) { return block(offset, sink); });
        break;
      case Framing::Chunked:
        res.set_chunked_content_provider("application/octet-stream", block);
        break;
      case Framing::CloseDelimited:
        res.set_content_provider("application/octet-stream", block);
        break;
    }
  });
}

TEST_F(DownloadTest, HttpPostsPercentagesForAKnownLengthThenCompletion) {
  const QByteArray body = Pattern(2000);
  HttpServer server;
  ServeInBlocks(server, "/Tessaro.exe", body, Framing::Length, /*paced=*/true);
  server.start();

  // The next block leaves the server only once the report of the previous one has arrived,
  // so every block is received on its own, as on a slow line.
  RunSetup setup;
  setup.prepare = [&](DownloadWatcher& w) { w.onProgress = [&](int) { server.gate().release(); }; };
  auto w = Run(server.url("/Tessaro.exe"), "Tessaro.exe", key_.manifest("Tessaro.exe", body), setup);

  EXPECT_EQ(w->percents, (std::vector<int>{25, 50, 75, 100, 100}));
  ASSERT_EQ(w->doneFlags.size(), 5u);
  EXPECT_EQ(w->doneFlags[0], 0) << "DownloadDone is cleared when a download starts";
  EXPECT_EQ(w->doneFlags[2], 0);
  ExpectCompleted(*w, "Tessaro.exe", body);
  EXPECT_TRUE(w->speedTexts.isEmpty()) << "the speed label belongs to FTP";
  EXPECT_EQ(server.requests(), 1);
}

TEST_F(DownloadTest, HttpWithoutLengthReportsOnlyCompletion) {
  const QByteArray body = Pattern(2000, 3);
  HttpServer server;
  ServeInBlocks(server, "/chunked.exe", body, Framing::Chunked, false);
  ServeInBlocks(server, "/until-close.exe", body, Framing::CloseDelimited, false);
  server.routes().set_keep_alive_max_count(1);  // one request per connection: close right after the body
  server.start();
  for (const char* path : {"/chunked.exe", "/until-close.exe"}) {
    SCOPED_TRACE(path);
    auto w = Run(server.url(path), "Tessaro.exe", key_.manifest("Tessaro.exe", body));
    EXPECT_EQ(w->percents, std::vector<int>{100});
    ExpectCompleted(*w, "Tessaro.exe", body);
  }
}

TEST_F(DownloadTest, HttpErrorAndRedirectRepliesFail) {
  const QByteArray body = Pattern(1200);
  std::atomic<int> targetHits{0};
  HttpServer server;
  server.routes().Get("/Tessaro.exe", [&](const httplib::Request&, httplib::Response& res) {
    ++targetHits;
    res.set_content(body.toStdString(), "application/octet-stream");
  });
  server.routes().Get("/missing.exe", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such file", "text/plain");
  });
  server.routes().Get("/moved.exe", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/Tessaro.exe", 302);
    res.set_content("<a href=/Tessaro.exe>moved</a>", "text/html");
  });
  server.routes().Get("/moved-empty.exe", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/Tessaro.exe", 301);
  });
  server.routes().Get("/broken.exe", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server.start();

  struct Case {
    const char* path;
    const char* reason;
  };
  const Case cases[] = {
      {"/missing.exe", "HTTP status 404"},
      {"/moved.exe", "HTTP status 302"},
      {"/moved-empty.exe", "HTTP status 301"},
      {"/broken.exe", "HTTP status 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto w = Run(server.url(c.path), "Tessaro.exe", key_.manifest("Tessaro.exe", body));
    ExpectFailed(*w, c.reason);
    EXPECT_TRUE(w->percents.empty());
    EXPECT_TRUE(FolderEntries(folder_).isEmpty()) << FolderEntries(folder_).join(", ").toStdString();
  }
  EXPECT_EQ(targetHits.load(), 0) << "redirects must not be followed";
}

TEST_F(DownloadTest, FailedDownloadLeavesNoPartialFileAndKeepsTheOldOne) {
  const QByteArray body = Pattern(2000, 5);
  const QByteArray old = "the installed version";

  struct Case {
    const char* path;
    qsizetype stopAfter;  // the connection is dropped after this many bytes (-1: never)
    bool paced;           // next block once the last report arrived; otherwise the server stalls
    const char* reason;
    std::vector<int> percents;
  };
  const Case cases[] = {
      {"/truncated.exe", 1000, true, "transfer closed", {25, 50}},
      {"/stalled.exe", -1, false, "nothing received for 300 ms", {25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpServer server;
    ServeInBlocks(server, c.path, body, Framing::Length, /*paced=*/true, c.stopAfter);
    server.start();
    ASSERT_TRUE(WriteFile(SavePath("Tessaro.exe"), old));
    RunSetup setup;
    setup.options.stallTimeout = milliseconds(300);
    if (c.paced) setup.prepare = [&](DownloadWatcher& w) { w.onProgress = [&](int) { server.gate().release(); }; };
    auto w = Run(server.url(c.path), "Tessaro.exe", key_.manifest("Tessaro.exe", body), setup);
    ExpectFailed(*w, c.reason);
    EXPECT_EQ(w->percents, c.percents);
    EXPECT_EQ(FolderEntries(folder_), QStringList{"Tessaro.exe"});
    EXPECT_EQ(ReadFile(SavePath("Tessaro.exe")), old);
  }
}

TEST_F(DownloadTest, ExistingFileIsReplaced) {
  const QByteArray body = Pattern(3000, 9);
  HttpServer server;
  ServeInBlocks(server, "/Tessaro.exe", body, Framing::Length, false);
  server.start();
  ASSERT_TRUE(WriteFile(SavePath("Tessaro.exe"), QByteArray(10000, 'o')));  // longer than the new one
  auto w = Run(server.url("/Tessaro.exe"), "Tessaro.exe", key_.manifest("Tessaro.exe", body));
  ExpectCompleted(*w, "Tessaro.exe", body);
}

TEST_F(DownloadTest, OnlyACorrectlySignedFileIsKept) {
  const QByteArray body = Pattern(2500, 11);
  const SigningKey otherKey;
  HttpServer server;
  ServeInBlocks(server, "/Tessaro.exe", body, Framing::Length, false);
  server.start();

  struct Case {
    const char* what;
    QString signature;
    QString key;  // empty: the fixture's key
    const char* reason;
    int requests;  // requests made: a bad signature or key is refused before connecting
  };
  const Case cases[] = {
      // The manifest is checked before connecting; the file's hash once it has arrived.
      {"manifest of other bytes", key_.manifest("Tessaro.exe", Pattern(2500, 12)), "", "does not match its signed manifest", 1},
      {"signed with another key", otherKey.manifest("Tessaro.exe", body), "", "signature does not match", 0},
      {"manifest for another file", key_.manifest("Other.exe", body), "", "signed for the file \"Other.exe\"", 0},
      {"old bare signature of the file", key_.signBase64(body), "", "bare signature", 0},
      {"tampered manifest", key_.manifest("Tessaro.exe", body).replace("1.2.0", "1.3.0"), "", "signature does not match", 0},
      {"no signature line", "", "", "no signature", 0},
      {"signature not base64", key_.manifest("Tessaro.exe", body).section(' ', 0, 3) + " %%%", "", "malformed signature", 0},
      {"broken update key", key_.manifest("Tessaro.exe", body), "AAAA", "malformed update key", 0},
  };
  int requestsBefore = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto watcher = std::make_unique<DownloadWatcher>();
    auto* thread = new TDownJDThr(server.url("/Tessaro.exe"), SavePath("Tessaro.exe"), "Tessaro.exe", watcher.get(),
                                  c.signature, c.key.isEmpty() ? key_.publicKeyBase64() : c.key);
    watcher->watch(thread);
    QPointer<TDownJDThr> guard(thread);
    thread->start();
    ASSERT_TRUE(WaitUntilGone(guard));
    ExpectFailed(*watcher, c.reason);
    EXPECT_EQ(server.requests() - requestsBefore, c.requests);
    requestsBefore = server.requests();
    EXPECT_TRUE(FolderEntries(folder_).isEmpty()) << "an unverified file must be removed";
  }
}

// A length near 2^63 is taken as no length: no percentages (the arithmetic once overflowed and
// the sanitizer build aborted); the short body then fails as cut off.
TEST_F(DownloadTest, AbsurdContentLengthIsTakenAsUnknown) {
  const QByteArray body = Pattern(3000, 21);
  tessaro::testing::RawServer server([&](int, const std::string&) -> std::optional<std::string> {
    return "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775000\r\nConnection: close\r\n\r\n" +
           body.toStdString();
  });
  auto w = Run(server.url("/Tessaro.exe"), "Tessaro.exe", key_.manifest("Tessaro.exe", body));
  EXPECT_TRUE(w->percents.empty()) << "first percentage: " << (w->percents.empty() ? 0 : w->percents.front());
  ExpectFailed(*w, "");
  EXPECT_TRUE(FolderEntries(folder_).isEmpty());
}

// A server dripping a byte every 200 ms never trips the stall time-out; the minimum rate ends it.
TEST_F(DownloadTest, TooSlowADownloadFails) {
  EXPECT_EQ(DownloadOptions().minBytesPerSecond, 1024);
  EXPECT_EQ(DownloadOptions().minRateWindow, milliseconds(30000));
  const std::string body(100, 'd');
  auto drip = tessaro::testing::DrippingServer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n", body, 200);
  RunSetup setup;
  setup.options.minBytesPerSecond = 1000;
  setup.options.minRateWindow = milliseconds(1000);
  auto w = Run(drip->url("/Tessaro.exe"), "Tessaro.exe", key_.manifest("Tessaro.exe", QByteArray::fromStdString(body)), setup);
  ExpectFailed(*w, "stayed below 1000 bytes/s for 1 s");
  EXPECT_TRUE(FolderEntries(folder_).isEmpty());
}

// A full disk says so and names the folder (it was "Unknown error"): the application folder is
// a 1 MiB tmpfs for this test (the suite runs as root).
TEST_F(DownloadTest, FullDiskIsReportedWithTheFolder) {
  const QByteArray folder = QFile::encodeName(folder_);
  ASSERT_EQ(::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=1m"), 0)
      << "mounting a tmpfs needs root: " << std::strerror(errno);
  struct Unmount {
    QByteArray path;
    ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
  } unmount{folder};
  const QByteArray body = Pattern(3 << 20, 5);
  HttpServer server;
  ServeInBlocks(server, "/Tessaro.exe", body, Framing::Length, false);
  server.start();
  auto w = Run(server.url("/Tessaro.exe"), "Tessaro.exe", key_.manifest("Tessaro.exe", body));
  ExpectFailed(*w, "disk full");
  EXPECT_EQ(w->failKind, ErrorKind::Unwritable);
  EXPECT_TRUE(w->failReason.contains(folder_)) << w->failReason.toStdString();
  EXPECT_TRUE(FolderEntries(folder_).isEmpty()) << "the partial file is removed";
}

TEST_F(DownloadTest, UnsafeFileNamesAreRefusedBeforeConnecting) {
  ConnectionCounter counter;
  ASSERT_GT(counter.port(), 0);
  const QString httpUrl = QString("http://127.0.0.1:%1/Tessaro.exe").arg(counter.port());
  const QString ftpUrl = QString("ftp://user:pw@127.0.0.1/Tessaro.exe");
  const QString signature = key_.manifest("x", "x");

  struct Case {
    QString name;
    QString savePath;  // empty: application folder + name
    const char* reason;
  };
  const Case cases[] = {
      {"../escape.exe", "", "refused file name"},
      {"sub/escape.exe", "", "refused file name"},
      {"..", "", "refused file name"},
      {".", "", "refused file name"},
      {".bashrc", "", "refused file name"},
      {"..\\escape.exe", "", "refused file name"},
      {"bad\nname.exe", "", "refused file name"},
      {"", "", "refused file name"},
      {"Tessaro.exe", folder_ + "/Other.exe", "save path does not end in the file name"},
      // The program's own files: its settings, its history, its executables.
      {"QRConfig.ini", "", "program's own files"},
      {"qrconfig.INI", "", "program's own files"},
      {"history.db", "", "program's own files"},
      {"tessaro", "", "program's own files"},
      {"tessaro-qr", "", "program's own files"},
      {"tessaro-server", "", "program's own files"},
  };
  for (const QString& url : {httpUrl, ftpUrl}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((url + " " + c.name).toStdString());
      RunSetup setup;
      setup.options.ftpPort = quint16(counter.port());
      setup.savePath = c.savePath.isEmpty() ? folder_ + "/" + c.name : c.savePath;
      auto w = Run(url, c.name, signature, setup);
      ExpectFailed(*w, c.reason);
    }
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.connections(), 0) << "no connection may be made for a refused name";
  EXPECT_TRUE(FolderEntries(folder_).isEmpty());
  EXPECT_EQ(FolderEntries(root_.path()), QStringList{"app"}) << "nothing may be written outside the folder";
}

TEST_F(DownloadTest, ReceiverClosedDuringTheDownloadGetsNothing) {
  const QByteArray body = Pattern(2000, 13);
  HttpServer server;
  ServeInBlocks(server, "/Tessaro.exe", body, Framing::Length, /*paced=*/true);
  server.start();

  auto* window = new DownloadWatcher;  // stands for the update window, closed while downloading
  RunSetup setup;
  setup.eventReceiver = window;
  setup.afterStart = [&] {
    delete window;
    server.gate().openForever();
  };
  auto w = Run(server.url("/Tessaro.exe"), "Tessaro.exe", key_.manifest("Tessaro.exe", body), setup);
  EXPECT_EQ(w->failures, 0) << w->failReason.toStdString();
  EXPECT_TRUE(w->percents.empty()) << "reports go to the receiver only";
  EXPECT_EQ(DownloadDone.load(), 1);
  EXPECT_EQ(ReadFile(SavePath("Tessaro.exe")), body) << "a completed file stays in the folder";
}

TEST_F(DownloadTest, DeletingARunningDownloadStopsIt) {
  // At program exit a download still running is stopped, not left to its 30 s stall time-out.
  const QByteArray body = Pattern(2000, 15);
  HttpServer server;
  ServeInBlocks(server, "/Tessaro.exe", body, Framing::Length, /*paced=*/true);  // stalls after 500 bytes
  server.start();

  DownloadWatcher w;
  auto* thread = new TDownJDThr(server.url("/Tessaro.exe"), SavePath("Tessaro.exe"), "Tessaro.exe", &w,
                                key_.manifest("Tessaro.exe", body), key_.publicKeyBase64());
  w.watch(thread);
  thread->start();
  ASSERT_TRUE(WaitUntil([&] { return !w.percents.empty(); }));
  ASSERT_EQ(w.percents, std::vector<int>{25});
  delete thread;  // interrupts the transfer and waits for the thread
  QCoreApplication::processEvents();
  ExpectFailed(w, "download stopped");
  EXPECT_TRUE(FolderEntries(folder_).isEmpty());
}

// HTTPS against a server whose certificate comes from a CA made for this test.
class HttpsDownloadTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(pki_.isValid());
    const QString dir = pki_.path();
    ASSERT_TRUE(WriteFile(dir + "/ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n"));
    const QString ec = "ec_paramgen_curve:prime256v1";
    ASSERT_EQ(RunProgram("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "ca.key",
                                     "-out", "ca.pem", "-days", "2", "-subj", "/CN=Tessaro Test CA"}, dir), 0);
    ASSERT_EQ(RunProgram("openssl", {"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "server.key", "-out",
                                     "server.csr", "-subj", "/CN=127.0.0.1"}, dir), 0);
    ASSERT_EQ(RunProgram("openssl", {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                                     "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"}, dir), 0);
  }
  QTemporaryDir pki_;
};

TEST_F(HttpsDownloadTest, VerifiesTheServerAgainstSystemRootsAndTheExtraCa) {
  const QByteArray body = Pattern(4000, 17);
  HttpServer server(pki_.filePath("server.pem"), pki_.filePath("server.key"));
  ServeInBlocks(server, "/Tessaro.exe", body, Framing::Length, false);
  server.start();

  struct Case {
    const char* what;
    QString caFile;
    const char* reason;  // empty: success
  };
  const Case cases[] = {
      {"test CA given as the extra CA file", pki_.filePath("ca.pem"), ""},
      {"no extra CA: the test CA is unknown", "", "certificate"},
      {"a CA file that is not there", pki_.filePath("missing.pem"), "cannot read the CA file"},
      {"a CA file that holds no certificate", pki_.filePath("ext.cnf"), "CA file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(SavePath("Tessaro.exe"));
    RunSetup setup;
    setup.options.caFile = c.caFile;
    auto w = Run(server.url("/Tessaro.exe"), "Tessaro.exe", key_.manifest("Tessaro.exe", body), setup);
    if (*c.reason == 0) {
      ExpectCompleted(*w, "Tessaro.exe", body);
    } else {
      ExpectFailed(*w, c.reason);
      EXPECT_TRUE(FolderEntries(folder_).isEmpty());
    }
  }
}

// FTP against pyftpdlib: user "tess", password "pa:ss", the update file in its root.
class FtpDownloadTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(ftpRoot_.isValid());
    // Every byte value and every kind of line break: any text-mode conversion shows.
    for (int round = 0; round < 300; ++round) {
      for (int b = 0; b < 256; ++b) content_.append(char(b));
      content_.append("\r\n\n\r\r\n\r\n");
    }
    ASSERT_TRUE(WriteFile(ftpRoot_.filePath("update.bin"), content_));
  }

  bool StartServer(int port, QString* why) { return ftp_.start(ftpRoot_.path(), "tess", "pa:ss", port, why); }

  QTemporaryDir ftpRoot_;
  QByteArray content_;
  FtpServer ftp_;
};

TEST_F(FtpDownloadTest, CopiesTheNamedFileByteExactWithSpeedShown) {
  QString why;
  ASSERT_TRUE(StartServer(0, &why)) << why.toStdString();
  ASSERT_TRUE(WriteFile(SavePath("update.bin"), "old"));  // replaced
  RunSetup setup;
  setup.options.ftpPort = quint16(ftp_.port());
  // The URL's path is not used: the file fetched is the name given.
  auto w = Run("ftp://tess:pa:ss@127.0.0.1/somewhere/else.zip", "update.bin", key_.manifest("update.bin", content_), setup);

  EXPECT_EQ(w->percents, std::vector<int>{100}) << "FTP posts no percentages";
  ExpectCompleted(*w, "update.bin", content_);
  ASSERT_GE(w->speedTexts.size(), 2);
  const QRegularExpression speed(QString::fromUtf8("^下载速度 \\d+\\.\\d\\d KB/s$"));
  for (qsizetype i = 0; i + 1 < w->speedTexts.size(); ++i) {
    EXPECT_TRUE(speed.match(w->speedTexts[i]).hasMatch()) << w->speedTexts[i].toStdString();
  }
  EXPECT_EQ(w->speedTexts.back(), QString()) << "the label is emptied when the transfer ends";
}

// The password "pa:ss" written percent-encoded, as URLs require, logs in.
TEST_F(FtpDownloadTest, PercentEncodedPasswordIsDecoded) {
  QString why;
  ASSERT_TRUE(StartServer(0, &why)) << why.toStdString();
  RunSetup setup;
  setup.options.ftpPort = quint16(ftp_.port());
  auto w = Run("ftp://tess:pa%3Ass@127.0.0.1/update.bin", "update.bin", key_.manifest("update.bin", content_), setup);
  ExpectCompleted(*w, "update.bin", content_);
}

TEST_F(FtpDownloadTest, LoginAndUrlFaultsFail) {
  QString why;
  ASSERT_TRUE(StartServer(0, &why)) << why.toStdString();
  const QString port = QString::number(ftp_.port());
  struct Case {
    QString url;
    QString name;
    const char* reason;
  };
  const Case cases[] = {
      {"ftp://tess:wrong-secret@127.0.0.1/update.bin", "update.bin", "denied"},
      {"ftp://tess:pa:ss@127.0.0.1/absent.bin", "absent.bin", "does not exist"},
      {"ftp:///update.bin", "update.bin", "no FTP host"},
      {"ftp://127.0.0.1/update.bin", "update.bin", "denied"},  // no user: anonymous, not allowed here
      {"ftp://tess:pa:ss@127.0.0.1:" + port + "/update.bin", "update.bin", "invalid FTP host"},  // port in host
      {"ftp://tess:pa:ss@evil@127.0.0.1/update.bin", "update.bin", "invalid FTP"},  // "@" must be written %40
      // Upper-case scheme: not "ftp://", so the HTTP route, which does not speak FTP.
      {"FTP://tess:pa:ss@127.0.0.1:" + port + "/update.bin", "update.bin", "not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    RunSetup setup;
    setup.options.ftpPort = quint16(ftp_.port());
    auto w = Run(c.url, c.name, key_.manifest(c.name, content_), setup);
    ExpectFailed(*w, c.reason);
    EXPECT_FALSE(w->failReason.contains("wrong-secret")) << "the password must never be reported";
    EXPECT_TRUE(FolderEntries(folder_).isEmpty());
    EXPECT_TRUE(w->percents.empty());
  }
}

TEST_F(FtpDownloadTest, UsesTheStandardPort21) {
  QString why;
  if (!StartServer(21, &why)) {
    GTEST_SKIP() << "cannot listen on 127.0.0.1:21 (needs root and a free port): " << why.toStdString();
  }
  auto w = Run("ftp://tess:pa:ss@127.0.0.1/update.bin", "update.bin", key_.manifest("update.bin", content_));
  ExpectCompleted(*w, "update.bin", content_);
}

}  // namespace
