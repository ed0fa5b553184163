// The window's URL-shortening button driven on the real window: against tessaro-server over
// HTTPS (short URL in the text box, its redirect, the mapping kept across a restart) and
// against a recording HTTPS stand-in for the replies the real service never gives.
#include "support/net_servers.h"     // cpp-httplib first: Qt's keyword macros must not reach it
#include "support/server_process.h"  // tessaro-server as a process

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "support/gui_support.h"
#include "shorten/gui/shorten_command.h"
#include "widgets/error_texts.h"

using namespace tessaro;
using namespace tessaro::test;
using tessaro::testing::RawServer;
using tessaro::testing::ServerProcess;
using tessaro::testing::ServerThread;
using tessaro::testing::TestPki;

namespace {

QString T(const char* text) { return QString::fromUtf8(text); }

// Mirrors the button's state into values another thread may read: whether it is enabled,
// how often it was disabled, and whether it was painted while disabled.
class ButtonWatch : public QObject {
 public:
  explicit ButtonWatch(QWidget* button) : button_(button) { button_->installEventFilter(this); }
  ~ButtonWatch() override {
    if (button_) button_->removeEventFilter(this);
  }
  std::atomic<bool> enabled{true};
  std::atomic<int> disables{0};
  std::atomic<bool> paintedDisabled{false};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == button_ && event->type() == QEvent::EnabledChange) {
      enabled = button_->isEnabled();
      if (!enabled) {
        ++disables;
        paintedDisabled = false;
      }
    } else if (watched == button_ && event->type() == QEvent::Paint && !button_->isEnabled()) {
      paintedDisabled = true;
    }
    return false;
  }

 private:
  QPointer<QWidget> button_;
};

// One request as the stand-in saw it, with the window's button at that moment.
struct SeenRequest {
  std::string path, contentType, authorization, body;
  bool buttonEnabled = true;
  bool buttonPaintedDisabled = false;
};

// An HTTPS shortening service that records every request and answers with the reply the test
// sets; requests to other paths are recorded too and answered 404.
class StandInService {
 public:
  StandInService(const TestPki::Files& cert) {
    const std::string certFile = cert.cert.toStdString(), keyFile = cert.key.toStdString();
    auto server = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
    // Seen before any answer goes out, so the button's state is the one of the running request.
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      SeenRequest seen;
      seen.path = req.path;
      seen.contentType = req.get_header_value("Content-Type");
      seen.authorization = req.get_header_value("Authorization");
      seen.buttonEnabled = watch_ ? watch_->enabled.load() : true;
      seen.buttonPaintedDisabled = watch_ && watch_->paintedDisabled.load();
      requests_.push_back(seen);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server->Post("/shorten", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (!requests_.empty()) requests_.back().body = req.body;  // one request at a time
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    thread_ = std::make_unique<ServerThread>(std::move(server));
  }
  QString host() const { return QStringLiteral("127.0.0.1:%1").arg(thread_->port()); }
  void answer(int status, const std::string& body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = body;
  }
  void watch(ButtonWatch* watch) {
    std::lock_guard lock(mutex_);
    watch_ = watch;
  }
  std::vector<SeenRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

 private:
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  ButtonWatch* watch_ = nullptr;
  std::vector<SeenRequest> requests_;
  std::unique_ptr<ServerThread> thread_;
};

struct Redirect {
  int status = 0;
  QString location;
};

// GET of a short URL over HTTPS with libcurl, trusting only the test CA, redirects not
// followed; the Location header as sent.
Redirect Fetch(const QString& url, const QString& caFile) {
  Redirect r;
  CURL* curl = curl_easy_init();
  if (!curl) return r;
  const QByteArray u = url.toUtf8(), ca = QFile::encodeName(caFile);
  std::string headers;
  curl_easy_setopt(curl, CURLOPT_URL, u.constData());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
  });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  if (curl_easy_perform(curl) == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
    for (const QString& line : QString::fromLatin1(headers).split(QStringLiteral("\r\n")))
      if (line.startsWith(QLatin1String("location:"), Qt::CaseInsensitive)) r.location = line.mid(9).trimmed();
  }
  curl_easy_cleanup(curl);
  return r;
}

}  // namespace

class ShortenWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void realServiceShortensAndRedirectsAcrossARestart();
  void everyLineIsSentEncoded();
  void serviceReplies_data();
  void serviceReplies();
  void noAnswerKeepsTheText_data();
  void noAnswerKeepsTheText();
  void refusedBeforeSending_data();
  void refusedBeforeSending();
  void errorInTheCommandEnablesTheButtonAgain();
  void tokenIsSentOnlyWhenSet();

 private:
  // A shown window on a fresh AppDir whose QRConfig.ini holds `net` as its [Net] section; the
  // test CA lies beside it as "ca.pem".
  void openWindow(const QString& net);
  QString netFor(const QString& host) const {
    return QStringLiteral("ShortenHost=%1\r\nCAFile=ca.pem\r\n").arg(host);
  }
  // Clicks Button3 and returns the status texts shown meanwhile.
  QStringList clickShorten();
  void startRealService(int port);

  TestPki pki_;
  TestPki::Files cert_;
  QTemporaryDir dbDir_;
  std::unique_ptr<ServerProcess> real_;
  std::unique_ptr<StandInService> standIn_;
  std::unique_ptr<TempAppDir> dir_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<ButtonWatch> watch_;
  std::function<void(NetOptions&)> adjust_;  // applied to the window's shortening requests
};

void ShortenWindowTest::initTestCase() {
  cert_ = pki_.Issue("service", {"127.0.0.1"});
  QVERIFY(dbDir_.isValid());
  startRealService(0);
  standIn_ = std::make_unique<StandInService>(cert_);
}

void ShortenWindowTest::startRealService(int port) {
  real_.reset();
  real_ = std::make_unique<ServerProcess>(QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--db",
                                                      dbDir_.filePath("links.db"), "--cert", cert_.cert, "--key",
                                                      cert_.key});
  QVERIFY2(real_->listening(), qPrintable(real_->firstLine() + real_->errors()));
}

void ShortenWindowTest::init() { standIn_->clear(); }

void ShortenWindowTest::cleanup() {
  standIn_->watch(nullptr);
  watch_.reset();
  form_.reset();
  dir_.reset();
  adjust_ = {};
}

void ShortenWindowTest::openWindow(const QString& net) {
  standIn_->watch(nullptr);
  watch_.reset();
  form_.reset();
  dir_ = std::make_unique<TempAppDir>((QStringLiteral("[Set]\r\nQuality=80\r\n[Net]\r\n") + net).toUtf8());
  QVERIFY(QFile::copy(pki_.caFile(), dir_->file("ca.pem")));
  TWindowOptions options = TestWindowOptions(*dir_);
  // What a test sets in adjust_ applies to the requests of the window opened before.
  options.adjustShortenOptions = [this](NetOptions& o) {
    if (adjust_) adjust_(o);
  };
  form_ = MakeWindow(std::move(options));
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  watch_ = std::make_unique<ButtonWatch>(form_->Button3);
  standIn_->watch(watch_.get());
}

QStringList ShortenWindowTest::clickShorten() {
  StatusSampler sampler(form_->RzStatusPane2);
  QTest::mouseClick(form_->Button3, Qt::LeftButton);
  return sampler.seen();
}

void ShortenWindowTest::realServiceShortensAndRedirectsAcrossARestart() {
  openWindow(netFor(real_->host()));
  const int port = real_->port();
  const QRegularExpression shortForm(QStringLiteral("^https://127\\.0\\.0\\.1:%1/s/[0-9A-Za-z]{7}$").arg(port));
  struct Case {
    QString text;
    QString target;  // where the short URL leads
  } const cases[] = {
      {"https://example.com/a?b=c&d=e", "https://example.com/a?b=c&d=e"},
      {QString::fromUtf16(u"http://example.com/中文 x"), "http://example.com/%E4%B8%AD%E6%96%87%20x"},
      // The trailing line break is sent too; the service trims it.
      {"http://example.com/t\n", "http://example.com/t"},
  };
  QStringList shortUrls;
  for (const Case& c : cases) {
    form_->SetFDataText(c.text);
    const QStringList status = clickShorten();
    const QString shortUrl = form_->FDataText();
    QVERIFY2(shortForm.match(shortUrl).hasMatch(), qPrintable(c.text + " -> " + shortUrl));
    QCOMPARE(status, QStringList());  // no status text on success
    QVERIFY(form_->Button3->isEnabled());
    const Redirect r = Fetch(shortUrl, pki_.caFile());
    QCOMPARE(r.status, 301);
    QCOMPARE(r.location, c.target);
    shortUrls << shortUrl;
  }
  QCOMPARE(QSet<QString>(shortUrls.begin(), shortUrls.end()).size(), 3);
  QCOMPARE(watch_->disables.load(), 3);

  // Restarted on the same port and database: the same long URL gets the same short URL, and
  // the short URLs still lead where they did.
  QCOMPARE(real_->Terminate(), 0);
  startRealService(port);
  for (qsizetype i = 0; i < shortUrls.size(); ++i) {
    form_->SetFDataText(cases[i].text);
    clickShorten();
    QCOMPARE(form_->FDataText(), shortUrls[i]);
    const Redirect r = Fetch(shortUrls[i], pki_.caFile());
    QCOMPARE(r.status, 301);
    QCOMPARE(r.location, cases[i].target);
  }

  // The real service takes one URL only: a second line is refused with its error text, which
  // the window shows while the user's text stays.
  const QString twoLines = QStringLiteral("http://a.example/\r\nhttp://b.example/");
  form_->SetFDataText(twoLines);
  const QStringList status = clickShorten();
  QCOMPARE(form_->FDataText(), twoLines);
  QCOMPARE(status, QStringList{T(kShortenNoShortUrlText) +
                               R"({"error":"url must be a single line without control characters"})"});
  QVERIFY(form_->Button3->isEnabled());
}

void ShortenWindowTest::everyLineIsSentEncoded() {
  openWindow(netFor(standIn_->host()));
  standIn_->answer(200, R"({"short":"https:\/\/s.example\/m1"})");
  // Typed over the whole text with Enter between the lines: the box's text is taken whole,
  // lines joined by CR LF.
  QTest::keyClick(form_->FData, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(form_->FData, QStringLiteral("http://a.example/x"));
  QTest::keyClick(form_->FData, Qt::Key_Return);
  QTest::keyClicks(form_->FData, QStringLiteral("second line"));
  QTest::keyClick(form_->FData, Qt::Key_Return);
  for (QChar c : QString::fromUtf16(u"第三行"))  // keys beyond Latin-1 carry only their text
    QTest::sendKeyEvent(QTest::Click, form_->FData, Qt::Key_unknown, QString(c), Qt::NoModifier);
  QCOMPARE(form_->FDataText(), QString::fromUtf16(u"http://a.example/x\r\nsecond line\r\n第三行"));

  clickShorten();
  const auto requests = standIn_->requests();
  QCOMPARE(requests.size(), size_t(1));
  QCOMPARE(requests[0].path, std::string("/shorten"));
  QCOMPARE(requests[0].contentType, std::string("application/x-www-form-urlencoded"));
  QCOMPARE(requests[0].body, std::string("url=http%3A%2F%2F%61%2E%65xample%2Fx%0D%0Asecond+line%0D%0A%7B2C%4E09%884C&enc=utf16"));
  QCOMPARE(form_->FDataText(), QStringLiteral("https://s.example/m1"));
}

void ShortenWindowTest::serviceReplies_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<QString>("text");     // the text box afterwards
  QTest::addColumn<QString>("message");  // the status text shown, if any

  const QString url = QStringLiteral("http://long.example/path?q=1");
  const QString refused = T(kShortenNoShortUrlText);
  QTest::newRow("short URL") << 200 << QByteArray(R"({"short":"https://s.example/Ab3"})") << "https://s.example/Ab3"
                             << "";
  QTest::newRow("escaped slashes, other members")
      << 200 << QByteArray(R"({"long":"x","short":"https:\/\/s.example\/Cd4","code":"Cd4"})")
      << "https://s.example/Cd4" << "";
  QTest::newRow("400 with an error body") << 400 << QByteArray(R"({"error":"not allowed"})") << url
                                          << refused + R"({"error":"not allowed"})";
  QTest::newRow("no short member") << 200 << QByteArray(R"({"url":"x"})") << url << refused + R"({"url":"x"})";
  QTest::newRow("empty short member") << 200 << QByteArray(R"({"short":""})") << url << refused + R"({"short":""})";
  // JSON is read as JSON: a blank after the colon and escapes are what JSON allows.
  QTest::newRow("key with a blank") << 200 << QByteArray(R"({"short": "https:\/\/s.example\/x"})")
                                    << "https://s.example/x" << "";
  QTest::newRow("unicode escape") << 200 << QByteArray(R"({"short":"https://s.example/\u00e9"})")
                                  << QString::fromUtf8("https://s.example/\u00e9") << "";
  QTest::newRow("reply on several lines") << 400 << QByteArray("bad\r\n  request\n") << url << refused + "bad request";
  QTest::newRow("long reply cut short") << 400 << QByteArray(100, 'e') << url
                                        << refused + QString(80, QLatin1Char('e')) + QChar(0x2026);
  // Two characters or fewer, and error statuses other than 400, count as no answer: silent.
  QTest::newRow("two characters") << 200 << QByteArray("{}") << url << "";
  QTest::newRow("503") << 503 << QByteArray(R"({"short":"https://s.example/no"})") << url << "";
  QTest::newRow("404") << 404 << QByteArray("not found") << url << "";
}

void ShortenWindowTest::serviceReplies() {
  QFETCH(int, status);
  QFETCH(QByteArray, reply);
  QFETCH(QString, text);
  QFETCH(QString, message);
  openWindow(netFor(standIn_->host()));
  standIn_->answer(status, reply.toStdString());
  form_->SetFDataText(QStringLiteral("http://long.example/path?q=1"));

  const QStringList seen = clickShorten();
  QCOMPARE(form_->FDataText(), text);
  QCOMPARE(seen, message.isEmpty() ? QStringList() : QStringList{message});
  QCOMPARE(form_->RzStatusPane2->text(), QString());
  // One request, made while the button was disabled and shown so; enabled again afterwards.
  const auto requests = standIn_->requests();
  QCOMPARE(requests.size(), size_t(1));
  QCOMPARE(requests[0].body, std::string("url=http%3A%2F%2Flong%2E%65xample%2Fpath%3Fq%3D%31&enc=utf16"));
  QVERIFY(!requests[0].buttonEnabled);
  QVERIFY(requests[0].buttonPaintedDisabled);
  QVERIFY(form_->Button3->isEnabled());
  QCOMPARE(watch_->disables.load(), 1);
}

void ShortenWindowTest::noAnswerKeepsTheText_data() {
  QTest::addColumn<QString>("what");
  QTest::newRow("nothing listening") << "down";
  QTest::newRow("accepts but never answers") << "silent";
  QTest::newRow("certificate not trusted") << "untrusted";
}

void ShortenWindowTest::noAnswerKeepsTheText() {
  QFETCH(QString, what);
  std::unique_ptr<RawServer> silent;
  QString net;
  if (what == "down") {
    int port = 0;
    {
      RawServer closed([](int, const std::string&) { return std::optional<std::string>(); });
      port = closed.port();
    }
    net = netFor(QStringLiteral("127.0.0.1:%1").arg(port));
  } else if (what == "silent") {
    silent = std::make_unique<RawServer>([](int, const std::string&) { return std::optional<std::string>(); });
    net = netFor(QStringLiteral("127.0.0.1:%1").arg(silent->port()));
    adjust_ = [](NetOptions& o) { o.connectTimeoutMs = o.readTimeoutMs = 300; };
  } else {
    standIn_->answer(200, R"({"short":"https://s.example/Ab3"})");
    net = QStringLiteral("ShortenHost=%1\r\n").arg(standIn_->host());  // no CAFile
  }
  openWindow(net);
  const QString url = QStringLiteral("see https://long.example/p");
  form_->SetFDataText(url);
  const QStringList seen = clickShorten();
  QCOMPARE(form_->FDataText(), url);
  QCOMPARE(seen, QStringList());
  QVERIFY(form_->Button3->isEnabled());
  QCOMPARE(watch_->disables.load(), 1);
  QCOMPARE(standIn_->requests().size(), size_t(0));
  if (silent) QCOMPARE(silent->connections(), 1);
}

void ShortenWindowTest::refusedBeforeSending_data() {
  QTest::addColumn<QString>("net");   // [Net] section; %1 is the stand-in's host
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("message");
  const QString ok = QStringLiteral("ShortenHost=%1\r\nCAFile=ca.pem\r\n");
  const QString notAUrl = T(kShortenNotAUrlText);
  QTest::newRow("upper-case scheme") << ok << "HTTP://EXAMPLE.COM/" << notAUrl;
  QTest::newRow("no scheme") << ok << "www.example.com" << notAUrl;
  QTest::newRow("empty text") << ok << "" << notAUrl;
  QTest::newRow("no ShortenHost") << "CAFile=ca.pem\r\n" << "http://example.com/" << T(kShortenNoServiceText);
  QTest::newRow("empty ShortenHost") << "ShortenHost=  \r\n" << "http://example.com/" << T(kShortenNoServiceText);
  QTest::newRow("host with a path") << "ShortenHost=%1/x?y=\r\nCAFile=ca.pem\r\n" << "http://example.com/"
                                    << T(kShortenBadHostText) + "%1/x?y=";
  QTest::newRow("host with a user") << "ShortenHost=u@%1\r\nCAFile=ca.pem\r\n" << "http://example.com/"
                                    << T(kShortenBadHostText) + "u@%1";
  QTest::newRow("CA file missing") << "ShortenHost=%1\r\nCAFile=gone.pem\r\n" << "http://example.com/"
                                   << T(kCAFileUnreadableText) + "%2gone.pem";
}

void ShortenWindowTest::refusedBeforeSending() {
  QFETCH(QString, net);
  QFETCH(QString, text);
  QFETCH(QString, message);
  openWindow(net.replace("%1", standIn_->host()));
  message.replace("%1", standIn_->host()).replace("%2", QDir::toNativeSeparators(dir_->path()));
  form_->SetFDataText(text);
  const QStringList seen = clickShorten();
  QCOMPARE(seen, QStringList{message});
  QCOMPARE(form_->FDataText(), text);
  QCOMPARE(form_->RzStatusPane2->text(), QString());
  QCOMPARE(watch_->disables.load(), 0);  // never disabled: nothing was sent
  QVERIFY(form_->Button3->isEnabled());
  QCOMPARE(standIn_->requests().size(), size_t(0));
}

void ShortenWindowTest::errorInTheCommandEnablesTheButtonAgain() {
  openWindow(netFor(standIn_->host()));
  standIn_->answer(200, R"({"short":"https://s.example/Ab3"})");
  adjust_ = [](NetOptions&) { throw TError(QStringLiteral("injected failure")); };
  form_->SetFDataText(QStringLiteral("http://long.example/"));
  ModalBoxCatcher boxes;
  clickShorten();
  QCOMPARE(boxes.count(), 1);
  QCOMPARE(boxes.boxes()[0].objectName, QStringLiteral("DefaultErrorBox"));
  QCOMPARE(boxes.boxes()[0].text, QStringLiteral("injected failure"));
  QCOMPARE(watch_->disables.load(), 1);
  QVERIFY(form_->Button3->isEnabled());
  QCOMPARE(form_->FDataText(), QStringLiteral("http://long.example/"));
  QCOMPARE(standIn_->requests().size(), size_t(0));

  // The next click works as usual.
  adjust_ = {};
  clickShorten();
  QCOMPARE(form_->FDataText(), QStringLiteral("https://s.example/Ab3"));
}

void ShortenWindowTest::tokenIsSentOnlyWhenSet() {
  standIn_->answer(200, R"({"short":"https://s.example/T1"})");
  for (const QString& token : {QString(), QStringLiteral("tk_9f2c")}) {
    standIn_->clear();
    openWindow(netFor(standIn_->host()) + (token.isEmpty() ? QString() : "ShortenToken=" + token + "\r\n"));
    form_->SetFDataText(QStringLiteral("http://long.example/"));
    clickShorten();
    const auto requests = standIn_->requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(QString::fromStdString(requests[0].authorization), token.isEmpty() ? QString() : "Bearer " + token);
    QCOMPARE(form_->FDataText(), QStringLiteral("https://s.example/T1"));
    // The token never shows in the window.
    QVERIFY(token.isEmpty() || !form_->RzStatusPane2->text().contains(token));
  }
}

TESSARO_GUI_TEST_MAIN(ShortenWindowTest)
#include "shorten_window_test.moc"
