// tessaro-server as a program: its command line, shortening and redirects through the real
// client, persistence across restarts and crashes, the update files, HTTPS, signing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "net/MyQQ.h"
#include "text/code_page.h"
#include "server/link_store.h"
#include "support/server_process.h"
#include "signing/signing.h"
#include "signing/update_manifest.h"
#include "support/net_servers.h"
#include "shorten/url_shortening.h"

using namespace tessaro;
using namespace tessaro::testing;
using tessaro::server::LinkStore;

namespace {

const QString kServer = QStringLiteral(TESSARO_SERVER_BIN);

// Converts a Qt string to std::string so it can be streamed into gtest failure messages and
// compared with std::string values.
std::string S(const QString& s) { return s.toStdString(); }

// Fails the calling test if the file cannot be opened or if fewer than data.size() bytes were
// written. ASSERT inside a void helper returns only from the helper, so the caller carries on
// after a failure.
void WriteFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << S(path);
  ASSERT_EQ(f.write(data), data.size());
}

// Returns an empty array both for a file that cannot be opened and for an empty file, so callers
// cannot tell the two apart.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds the form POST by hand with an exact Content-Length and skips the client. Bodies the
// client would never send, such as bad escapes or oversized forms, therefore reach the server
// unchanged.
std::string Post(int port, const std::string& body) {
  return RawExchange(port, "POST /shorten HTTP/1.1\r\nHost: t\r\nConnection: close\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::string Get(int port, const std::string& target) {
  return RawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
}

// Connect and read time-outs are 3000 ms each, so a stuck server fails a test instead of hanging
// it. An empty caFile leaves the client with no test CA, which the HTTPS test relies on to see an
// untrusted certificate refused.
NetOptions Quick(const QString& caFile = {}) {
  NetOptions o;
  o.caFile = caFile;
  o.connectTimeoutMs = 3000;
  o.readTimeoutMs = 3000;
  return o;
}

// Shortens text through the real client and returns the short URL ("" on failure).
QString Shorten(const ServerProcess& server, const QString& text, bool tls = false, const QString& ca = {}) {
  // tls selects the https form of the server's /shorten URL, and ca names the CA file the client
  // trusts for that connection.
  TMyQQ client(Quick(ca));
  return ShortURLFromReply(client.SSLPost(server.url("/shorten", tls), ShortenBody(text)));
}

std::string CodeOf(const QString& shortUrl) { return S(shortUrl.section('/', -1)); }

class ServerTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder, deleted with the fixture, so no database or served
  // file carries over between tests.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Port 0 lets the system pick a free port; server.port() then gives the one actually used.
  // Options in extra are appended after the required --listen and --db.
  QStringList Args(const QStringList& extra = {}) const {
    return QStringList{"--listen", "127.0.0.1:0", "--db", Path("links.db")} + extra;
  }
  QTemporaryDir dir_;
};

}  // namespace

// Every usage error must exit with code 2, name its problem and print the usage line, all on
// stderr, and write nothing to stdout. Each row pairs an argument list with a substring of the
// expected message.
TEST_F(ServerTest, RefusesBadCommandLines) {
  const QString db = Path("links.db");
  struct Case {
    QStringList args;
    const char* message;
  } const cases[] = {
      {{}, "--listen ADDR:PORT is required"},
      {{"--listen", "127.0.0.1:0"}, "--db FILE is required"},
      {{"--listen"}, "option --listen needs a value"},
      {{"--listen", "127.0.0.1:0", "--db", db, "--port", "1"}, "unknown option --port"},
      {{"--listen", "127.0.0.1:0", "--db", db, "stray"}, "unexpected argument stray"},
      {{"--listen", "127.0.0.1:http", "--db", db}, "is not a port number"},
      {{"--listen", "127.0.0.1:65536", "--db", db}, "is not a port number"},
      {{"--listen", "::1:8080", "--db", db}, "IPv6 address in brackets"},
      {{"--listen", "[::1", "--db", db}, "--listen takes ADDR:PORT"},
      {{"--listen", "0.0.0.0:0", "--db", db}, "needs --base"},
      {{"--listen", "127.0.0.1:0", "--db", db, "--base", "ftp://x.example"}, "--base takes an http"},
      {{"--listen", "127.0.0.1:0", "--db", db, "--base", "https://x.example/?q"}, "--base takes an http"},
      {{"--listen", "127.0.0.1:0", "--db", db, "--cert", db}, "--cert and --key go together"},
      {{"--listen", "127.0.0.1:0", "--db", db, "--cert", Path("no.pem"), "--key", Path("no.key")},
       "cannot read"},
      {{"--listen", "127.0.0.1:0", "--db", db, "--files", Path("no-such-folder")}, "is not a folder"},
      {{"sign", "--key"}, "option --key needs a value"},
      {{"sign", "--key", Path("k.pem")}, "sign needs exactly one FILE"},
      {{"sign", Path("x")}, "sign needs --key"},
      {{"sign", "--key", Path("k.pem"), Path("x")}, "sign needs --version"},
      {{"keygen"}, "keygen needs --out"},
  };
  for (const auto& c : cases) {
    const RunResult r = RunProgram(kServer, c.args);
    EXPECT_EQ(r.exitCode, 2) << S(c.args.join(' '));
    EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << S(c.args.join(' ')) << " -> " << S(r.err);
    EXPECT_TRUE(r.err.contains(QLatin1String("Usage: tessaro-server --listen ADDR:PORT --db FILE")));
    EXPECT_TRUE(r.out.isEmpty());
  }
  EXPECT_FALSE(QFile::exists(db));  // nothing is created on a usage error

  // --help is the only successful case: exit 0, with the usage on stdout instead of stderr.
  const RunResult help = RunProgram(kServer, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith("Usage: tessaro-server --listen ADDR:PORT --db FILE [--files DIR] "
                                  "[--base URL] [--cert FILE --key FILE]"));
}

TEST_F(ServerTest, ReportsRuntimeFailuresWithExitOne) {
  // The first server keeps its address busy, so the first case below, which asks for that same
  // address, must fail to listen.
  ServerProcess first(Args());
  ASSERT_TRUE(first.listening()) << S(first.firstLine());
  struct Case {
    QStringList args;
    const char* message;
  } const cases[] = {
      {{"--listen", first.host(), "--db", Path("other.db")}, "cannot listen on 127.0.0.1:"},
      {{"--listen", "127.0.0.1:0", "--db", Path("missing/links.db")}, "cannot open database"},
  };
  // Runtime failures exit with 1, distinct from the 2 used for usage errors. The second case fails
  // because the missing/ folder does not exist, so its database cannot be opened.
  for (const auto& c : cases) {
    const RunResult r = RunProgram(kServer, c.args);
    EXPECT_EQ(r.exitCode, 1) << S(c.args.join(' '));
    EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << S(r.err);
  }
}

TEST_F(ServerTest, PrintsTheListeningLineAndStopsCleanly) {
  // The ":0" and "0" forms give no address, and the expected line shows the server then listens on
  // 127.0.0.1.
  struct Case {
    QString listen;
    const char* printed;  // pattern
    bool interrupt;
  } const cases[] = {
      {"127.0.0.1:0", "^listening on 127\\.0\\.0\\.1:[1-9][0-9]*$", false},
      {":0", "^listening on 127\\.0\\.0\\.1:[1-9][0-9]*$", true},
      {"0", "^listening on 127\\.0\\.0\\.1:[1-9][0-9]*$", false},
  };
  for (const auto& c : cases) {
    ServerProcess server({"--listen", c.listen, "--db", Path("links.db")});
    EXPECT_TRUE(QRegularExpression(c.printed).match(server.firstLine()).hasMatch()) << S(server.firstLine());
    ASSERT_TRUE(server.listening());
    // It answers at once, on the port it printed.
    EXPECT_EQ(StatusOf(Get(server.port(), "/s/unknown1")), 404);
    // Both Interrupt and Terminate must end the server with exit status 0; only the ":0" case uses
    // Interrupt.
    EXPECT_EQ(c.interrupt ? server.Interrupt() : server.Terminate(), 0) << S(server.errors());
  }
}

TEST_F(ServerTest, ShortensAndRedirects) {
  ServerProcess server(Args());
  ASSERT_TRUE(server.listening());
  // Every short URL must start with this prefix, built from the port the server actually got.
  const QString base = QStringLiteral("http://127.0.0.1:%1/s/").arg(server.port());
  struct Case {
    QString text;
    // The expected Locations show how targets are normalised. The trailing CRLF is dropped and
    // non-ASCII path and query text is percent-encoded as UTF-8. The non-ASCII host becomes its
    // xn-- form, a space becomes %20, and escapes already present are kept as they are.
    std::string location;
  } const cases[] = {
      {"http://example.com/", "http://example.com/"},
      {"https://example.com/a?b=c&d=e#top", "https://example.com/a?b=c&d=e#top"},
      {"https://www.baidu.com/s?wd=\u5B66\u4E60\u4E2D\u6587\r\n",
       "https://www.baidu.com/s?wd=%E5%AD%A6%E4%B9%A0%E4%B8%AD%E6%96%87"},
      {"http://example.com/IMG_2024_01.jpg?a[12]=~AB", "http://example.com/IMG_2024_01.jpg?a[12]=~AB"},
      {"http://\u4F8B\u5B50.cn/\u5BB6\u5EAD a", "http://xn--fsqu00a.cn/%E5%AE%B6%E5%BA%AD%20a"},
      {"http://example.com/%E4%B8%AD?q=a%20b", "http://example.com/%E4%B8%AD?q=a%20b"},
  };
  // Once every case has run, six distinct texts must have produced six distinct codes.
  std::set<std::string> codes;
  for (const auto& c : cases) {
    TMyQQ client(Quick());
    const QString reply = client.SSLPost(server.url("/shorten"), ShortenBody(c.text));
    // The JSON reply escapes the slashes, as the window expects.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{\"short\":\"http:\\\\/\\\\/127\\.0\\.0\\.1:%1\\\\/s\\\\/"
                                                  "[0-9A-Za-z]{7}\"\\}$")
                                       .arg(server.port()))
                    .match(reply)
                    .hasMatch())
        << S(reply);
    const QString shortUrl = ShortURLFromReply(reply);
    ASSERT_TRUE(shortUrl.startsWith(base)) << S(shortUrl);
    const std::string redirect = Get(server.port(), "/s/" + CodeOf(shortUrl));
    EXPECT_EQ(StatusOf(redirect), 301) << S(c.text);
    EXPECT_EQ(HeaderOf(redirect, "Location"), c.location) << S(c.text);
    // Shortening the same text again must return the identical short URL, not a new code.
    EXPECT_EQ(S(Shorten(server, c.text)), S(shortUrl)) << "same URL, same code";
    codes.insert(CodeOf(shortUrl));
  }
  EXPECT_EQ(codes.size(), std::size(cases));
  EXPECT_EQ(StatusOf(Get(server.port(), "/s/zzzzzzz")), 404);
  EXPECT_EQ(BodyOf(Get(server.port(), "/s/zzzzzzz")), R"({"error":"unknown code"})");
  // "a-b" holds a character outside the code alphabet and is shorter than 7 characters; it gets a
  // plain 404.
  EXPECT_EQ(StatusOf(Get(server.port(), "/s/a-b")), 404);
}

TEST_F(ServerTest, RefusesBadRequestsWith400) {
  ServerProcess server(Args());
  ASSERT_TRUE(server.listening());
  struct Case {
    std::string body;
    int status;
    // The substring expected in the JSON error. nullptr marks the one accepted case, whose body is
    // not checked.
    const char* error;
  } const cases[] = {
      {"", 400, "missing form field url"},
      {"link=http%3A%2F%2Fx.example", 400, "missing form field url"},
      {"url=", 400, "empty url"},
      {"url=ftp%3A%2F%2Fx.example%2F", 400, "http or https"},
      {"url=see+http%3A%2F%2Fx.example", 400, "http or https"},
      {"url=http%3A%2F%2Fa.example%0D%0Ahttp%3A%2F%2Fb.example", 400, "single line"},
      {"url=http%3A%2F%2Fx%ZZ", 400, "malformed encoding"},
      {"url=http%3A%2F%2Fx.example%2F%D83D", 400, "malformed encoding"},
      {"url=http%3A%2F%2Fx.example%2F" + std::string(9000, 'a'), 400, "too long"},
      {"url=http%3A%2F%2Fx.example%2F" + std::string(70000, 'a'), 413, "request too large"},
      // accepted: a long URL whose form body is above 8 KiB
      {"url=http%3A%2F%2Fx.example%2F" + std::string(3000, 'a') + std::string(1500, '+'), 200, nullptr},
  };
  for (const auto& c : cases) {
    // A 9000-character URL is refused as too long with 400. The 70000-byte body is refused as a
    // whole request with 413 before any URL check.
    const std::string response = Post(server.port(), c.body);
    EXPECT_EQ(StatusOf(response), c.status) << c.body.substr(0, 60);
    if (c.error) {
      EXPECT_EQ(HeaderOf(response, "Content-Type"), "application/json");
      // Every error reply must be a JSON object beginning with {"error":" and containing the
      // case's text.
      EXPECT_EQ(BodyOf(response).rfind("{\"error\":\"", 0), 0u) << BodyOf(response);
      EXPECT_NE(BodyOf(response).find(c.error), std::string::npos) << BodyOf(response);
    }
  }
  // Through the client, a 400 reply is returned as text that holds no short URL.
  TMyQQ client(Quick());
  const QString reply = client.SSLPost(server.url("/shorten"), ShortenBody("see http://example.com/"));
  EXPECT_EQ(S(reply), R"({"error":"url must be an http or https URL"})");
  EXPECT_EQ(S(ShortURLFromReply(reply)), "");
  // Opens the same links.db the running server writes. Every refused request, the client's
  // included, must have stored nothing.
  LinkStore store(S(Path("links.db")));
  EXPECT_EQ(store.Count(), 1);  // only the long URL
}

TEST_F(ServerTest, KeepsLinksAcrossRestartsAndCrashes) {
  QString first, second;
  {
    ServerProcess server(Args());
    ASSERT_TRUE(server.listening());
    first = Shorten(server, "http://one.example/");
    ASSERT_FALSE(first.isEmpty());
    // A normal termination closes the database and must exit 0.
    EXPECT_EQ(server.Terminate(), 0);
  }
  {
    ServerProcess server(Args());
    ASSERT_TRUE(server.listening());
    // After the restart, the code made before it still redirects to the same target.
    EXPECT_EQ(HeaderOf(Get(server.port(), "/s/" + CodeOf(first)), "Location"), "http://one.example/");
    second = Shorten(server, "http://two.example/");
    ASSERT_FALSE(second.isEmpty());
    server.Kill();  // no chance to close the database
  }
  ServerProcess server(Args());
  ASSERT_TRUE(server.listening());
  // The link created just before the kill must have survived. Shortening either URL again must
  // return its old code, not add a new entry, as the count of 2 confirms.
  EXPECT_EQ(HeaderOf(Get(server.port(), "/s/" + CodeOf(second)), "Location"), "http://two.example/");
  EXPECT_EQ(CodeOf(Shorten(server, "http://two.example/")), CodeOf(second));
  EXPECT_EQ(CodeOf(Shorten(server, "http://one.example/")), CodeOf(first));
  LinkStore store(S(Path("links.db")));
  EXPECT_EQ(store.Count(), 2);
}

TEST_F(ServerTest, ServesUpdateFilesInsideTheFolderOnly) {
  const QString www = Path("www");
  QDir().mkpath(www + "/sub");
  const QString notes = QString::fromUtf8("1. 修复若干问题\r\n2. 新增短网址\r\n");
  WriteFile(www + "/Tessaro.txt", "1.2.0\r\nhttp://u.example/zq7/T.exe\r\n\r\nTessaro-1.2.0.exe\r\n");
  WriteFile(www + "/UpVKD.txt", EncodeCodePage(notes, 936));
  WriteFile(www + "/sub/inner.txt", "inner");
  WriteFile(www + "/.hidden", "hidden");
  WriteFile(Path("secret.txt"), "secret");
  // 9 << 20 is 9437184 bytes, a multiple of 4, so the loop fills it exactly with random 32-bit
  // words. Random content makes any truncation or corruption of the download show up in the byte
  // comparison.
  QByteArray big(9 << 20, '\0');  // above the in-memory limit: streamed
  for (qsizetype i = 0; i < big.size(); i += 4)
    *reinterpret_cast<quint32*>(big.data() + i) = QRandomGenerator::global()->generate();
  WriteFile(www + "/Tessaro-1.2.0.exe", big);
  // link-out is an absolute link to a file outside the served folder; link-in is a relative link
  // that stays inside it.
  ASSERT_EQ(::symlink(S(Path("secret.txt")).c_str(), S(www + "/link-out").c_str()), 0);
  ASSERT_EQ(::symlink("sub/inner.txt", S(www + "/link-in").c_str()), 0);

  ServerProcess server(Args({"--files", www}));
  ASSERT_TRUE(server.listening());
  // "/sub/../sub/inner.txt" is refused although it would resolve back inside the folder, so a ".."
  // segment is rejected outright. Folders ("/sub", "/"), encoded or backslash forms of "..", a
  // leading "//" and an absolute filesystem path all get 404.
  struct Case {
    std::string target;
    int status;
    std::string body;
  } const cases[] = {
      {"/sub/inner.txt", 200, "inner"},
      {"/sub/../sub/inner.txt", 404, ""},
      {"/link-in", 200, "inner"},
      {"/../secret.txt", 404, ""},
      {"/%2e%2e/secret.txt", 404, ""},
      {"/%2E%2E%2Fsecret.txt", 404, ""},
      {"/sub/..%2f..%2fsecret.txt", 404, ""},
      {"/..\\secret.txt", 404, ""},
      {"/link-out", 404, ""},
      {"/.hidden", 404, ""},
      {"/sub", 404, ""},
      {"/", 404, ""},
      {"//etc/passwd", 404, ""},
      {S(Path("secret.txt")), 404, ""},
  };
  for (const auto& c : cases) {
    const std::string response = Get(server.port(), c.target);
    EXPECT_EQ(StatusOf(response), c.status) << c.target;
    if (c.status == 200) {
      EXPECT_EQ(BodyOf(response), c.body) << c.target;
    }
    // This check runs for every case, 404s included, so no reply may carry the text of the outside
    // file or of the hidden file.
    EXPECT_EQ(BodyOf(response).find("secret"), std::string::npos) << c.target;
  }

  // As the update check reads them: GBK text (inflated when the server compresses it) and
  // the download's bytes.
  TMyQQ client(Quick());
  // The notes were written in code page 936, so reading them back with that code page must give
  // the original text exactly.
  EXPECT_EQ(S(client.SSLGetS(server.url("/UpVKD.txt"), 936)), S(notes));
  EXPECT_TRUE(client.SSLGetS(server.url("/Tessaro.txt"), 936).startsWith("1.2.0\r\n"));
  const std::string compressed = RawExchange(
      server.port(), "GET /UpVKD.txt HTTP/1.1\r\nHost: t\r\nAccept-Encoding: deflate, gzip, identity\r\n"
                     "Connection: close\r\n\r\n");
  // The request offers deflate, gzip and identity, and the server must choose gzip.
  EXPECT_EQ(HeaderOf(compressed, "Content-Encoding"), "gzip");
  QByteArray data;
  // SSLGetM fetches the 9 MiB file as raw bytes; its size and every byte must match what was
  // written.
  ASSERT_TRUE(client.SSLGetM(server.url("/Tessaro-1.2.0.exe"), data));
  EXPECT_EQ(data.size(), big.size());
  EXPECT_TRUE(data == big);
  // A short URL may lead to one of the files.
  const QString shortUrl = Shorten(server, server.url("/Tessaro.txt"));
  EXPECT_TRUE(client.SSLGetS(shortUrl, 936).startsWith("1.2.0\r\n")) << S(shortUrl);
}

TEST_F(ServerTest, SpeaksHttpsWithItsCertificate) {
  TestPki ca;
  const auto cert = ca.Issue("server", {"127.0.0.1", "localhost"});
  ServerProcess server(Args({"--cert", cert.cert, "--key", cert.key}));
  ASSERT_TRUE(server.listening()) << S(server.firstLine());
  // With the test CA trusted, the request succeeds and the short URL uses https with the server's
  // port.
  const QString shortUrl = Shorten(server, "https://example.com/x", true, ca.caFile());
  EXPECT_TRUE(shortUrl.startsWith(QStringLiteral("https://127.0.0.1:%1/s/").arg(server.port()))) << S(shortUrl);
  EXPECT_EQ(S(Shorten(server, "https://example.com/x", true)), "");  // CA not trusted
  EXPECT_EQ(StatusOf(Get(server.port(), "/s/" + CodeOf(shortUrl))), 0);  // no plain HTTP on it
  TMyQQ client(Quick(ca.caFile()));
  // A 404 read through the client yields an empty string; 65001 is the UTF-8 code page.
  EXPECT_EQ(S(client.SSLGetS(server.url("/s/zzzzzzz", true), 65001)), "");

  // --base replaces the default scheme and host.
  ServerProcess based(QStringList{"--listen", "127.0.0.1:0", "--db", Path("b.db"), "--base",
                                  "https://s.example.org/"});
  ASSERT_TRUE(based.listening());
  EXPECT_TRUE(Shorten(based, "http://example.com/").startsWith("https://s.example.org/s/"));

  // The key issued for "other" does not belong to cert.cert, so the server exits 1 at start
  // instead of listening.
  const auto other = ca.Issue("other", {"127.0.0.1"});
  const RunResult mismatch = RunProgram(kServer, Args({"--cert", cert.cert, "--key", other.key}));
  EXPECT_EQ(mismatch.exitCode, 1);
  EXPECT_TRUE(mismatch.err.contains("cannot use the certificate")) << S(mismatch.err);
}

TEST_F(ServerTest, SignsWhatTheUpdateCheckVerifies) {
  const QString key = Path("update.pem");
  // keygen writes the private key to --out and prints the public key as base64 on stdout. Decoded,
  // that key must be 32 bytes.
  const RunResult made = RunProgram(kServer, {"keygen", "--out", key});
  ASSERT_EQ(made.exitCode, 0) << S(made.err);
  const QByteArray publicKey = made.out.trimmed().toLatin1();
  EXPECT_EQ(QByteArray::fromBase64(publicKey).size(), 32);
  struct stat st;
  ASSERT_EQ(::stat(S(key).c_str(), &st), 0);
  // Only the owner may read or write the key file: mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const QByteArray pem = ReadFile(key);
  // The public key derived from the stored PEM must equal the one keygen printed.
  EXPECT_EQ(PublicKeyOfPrivatePem(pem).value(), publicKey);

  // A second keygen on the same path must exit 1 and leave the existing key byte for byte
  // unchanged.
  const RunResult again = RunProgram(kServer, {"keygen", "--out", key});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(again.err.contains("refusing to overwrite")) << S(again.err);
  EXPECT_EQ(ReadFile(key), pem);

  // The explicit length keeps the bytes after the embedded NUL, which a length taken from a C
  // string would cut off.
  const QByteArray download("MZ\x90\0 new version\r\n", 19);
  WriteFile(Path("Tessaro-1.2.0.exe"), download);
  // sign prints line 5: the signed manifest of the version, the file's name and its SHA-256.
  const RunResult signed_ =
      RunProgram(kServer, {"sign", "--key", key, "--version", "1.2.0", Path("Tessaro-1.2.0.exe")});
  ASSERT_EQ(signed_.exitCode, 0) << S(signed_.err);
  const QByteArray line = signed_.out.toLatin1();
  EXPECT_TRUE(line.endsWith('\n'));
  EXPECT_EQ(line.count('\n'), 1);
  // VerifyManifest checks the printed line against a version, a file name and the public key. A
  // different version or a different name must both fail, so the signature binds both.
  const auto manifest = update::VerifyManifest(signed_.out, "1.2.0", "Tessaro-1.2.0.exe", publicKey);
  ASSERT_TRUE(manifest.ok()) << S(manifest.error().text());
  EXPECT_EQ(manifest.value().sha256, QCryptographicHash::hash(download, QCryptographicHash::Sha256));
  EXPECT_FALSE(update::VerifyManifest(signed_.out, "1.1.0", "Tessaro-1.2.0.exe", publicKey).ok());
  EXPECT_FALSE(update::VerifyManifest(signed_.out, "1.2.0", "QRConfig.ini", publicKey).ok());

  struct Case {
    QStringList args;
    const char* message;
  } const failures[] = {
      {{"sign", "--key", Path("none.pem"), "--version", "1.2.0", Path("Tessaro-1.2.0.exe")}, "cannot read the key file"},
      {{"sign", "--key", key, "--version", "1.2.0", Path("none.exe")}, "cannot read"},
      {{"sign", "--key", Path("Tessaro-1.2.0.exe"), "--version", "1.2.0", Path("Tessaro-1.2.0.exe")}, "not a readable PEM"},
      {{"keygen", "--out", Path("no/such/dir/k.pem")}, "cannot create"},
  };
  // Each failure exits 1 with nothing on stdout. The third case passes the executable as the key,
  // which can be read but is not PEM.
  for (const auto& c : failures) {
    const RunResult r = RunProgram(kServer, c.args);
    EXPECT_EQ(r.exitCode, 1) << S(c.args.join(' '));
    EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << S(r.err);
    EXPECT_TRUE(r.out.isEmpty());
  }
}

int main(int argc, char** argv) {
  // The Qt application object is created before any test runs, and InitGoogleTest then removes its
  // own flags from argc and argv.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
