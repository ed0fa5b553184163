// tessaro-server with the clients a team uses: form bodies from curl, Python's urllib, a
// browser-style form post, the window's HTTP client and tessaro-qr shorten (one table of URLs
// that must come back exactly); API tokens, the rate limit, the administration commands and
// API on 10,000 links, click counts, the access log, /healthz and --config.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <set>
#include <thread>

#include "net/MyQQ.h"
#include "server/form_decoding.h"
#include "server/link_store.h"
#include "support/server_process.h"
#include "text/string_routines.h"
#include "support/net_servers.h"
#include "shorten/url_shortening.h"

using namespace tessaro;
using namespace tessaro::testing;
using tessaro::server::LinkStore;

namespace {

// Path of the server program under test, fixed when the test is built; every administration
// command and ServerProcess run uses it.
const QString kServer = QStringLiteral(TESSARO_SERVER_BIN);
const QString kPython = QStringLiteral("/usr/bin/python3");

std::string S(const QString& s) { return s.toStdString(); }

// Builds one complete HTTP/1.1 request and returns the raw reply text. Connection: close makes the
// server end the exchange after one reply. Content-Length is added only for POST, so GET and
// DELETE requests carry no body length even when headers are passed in.
std::string Request(int port, const std::string& method, const std::string& target, const std::string& headers = {},
                    const std::string& body = {}) {
  std::string head = method + " " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n" + headers;
  if (method == "POST") head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return RawExchange(port, head + "\r\n" + body);
}

// Every form post goes to /shorten with the form content type. Extra headers such as Authorization
// or X-Forwarded-For follow it and share the same CRLF rules.
std::string PostForm(int port, const std::string& body, const std::string& headers = {}) {
  return Request(port, "POST", "/shorten", "Content-Type: application/x-www-form-urlencoded\r\n" + headers, body);
}

// The header line ends in CRLF so it can be joined straight into the header block Request builds.
std::string Bearer(const std::string& token) { return "Authorization: Bearer " + token + "\r\n"; }

// The code at the end of a {"short":"...\/s\/CODE"} reply; empty when there is none.
std::string CodeIn(const std::string& reply) {
  // Matches the JSON-escaped "\/s\/" before exactly seven letters or digits, then the closing
  // quote and brace at the end of the reply, with trailing whitespace allowed. A 401, 429 or error
  // reply has no such tail, so the result is empty.
  const auto m = QRegularExpression(QStringLiteral("\\\\/s\\\\/([0-9A-Za-z]{7})\"\\}\\s*$")).match(QString::fromStdString(reply));
  return m.hasMatch() ? S(m.captured(1)) : std::string();
}

// The window's encoding with every hex digit that directly follows an escape escaped as
// well, so that no escape runs into the next character: what the window sends once its
// client adopts the unambiguous form (URLEncode2 output otherwise).
// lowerToo: also escape 'a' to 'f' there (escape digits are upper-case, so either is exact).
QString NewWindowEncoding(const QString& text, bool lowerToo = false) {
  // Walks the text one UTF-16 unit at a time, so a character outside the basic plane, such as an
  // emoji, comes out as two escapes, one for each surrogate.
  QString out;
  bool afterEscape = false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    const bool hexDigit =
        (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (lowerToo && u >= u'a' && u <= u'f');
    // A space becomes '+' and clears afterEscape, so a digit after a space is left as it is.
    if (u == u' ') {
      out += QLatin1Char('+');
      afterEscape = false;
    } else if ((u == u'(' || u == u')' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') ||
                (u >= u'a' && u <= u'z')) &&
               !(afterEscape && hexDigit)) {
      out += c;
      afterEscape = false;
    } else {
      // The escape is the unit's hex value in upper case, padded to at least two digits but never
      // cut. For example '字' (U+5B57) gives "%5B57" and '/' gives "%2F". afterEscape is then set
      // so a following hex digit is escaped too.
      out += QLatin1Char('%') + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
      afterEscape = true;
    }
  }
  return out;
}

// URLs that standard and window encodings treat differently: Chinese next to '_' and digits,
// '%', '+', '(', emoji, IDN hosts, Greek and Hebrew, typographic punctuation.
const QString kUrls[] = {
    QString::fromUtf8("https://en.wikipedia.org/wiki/Mercury_(planet)"),
    QString::fromUtf8("https://example.com/文档_2023.pdf"),
    QString::fromUtf8("https://example.com/中_2024/张24?q=字&n=1"),
    QString::fromUtf8("https://www.baidu.com/s?wd=学习&ie=utf-8"),
    QString::fromUtf8("https://example.com/a%20b/%E4%B8%AD?x=%2F&p=100%"),
    QString::fromUtf8("https://example.com/c++/a+b?q=1+1 2"),
    QString::fromUtf8("https://example.com/(x)/[y]/{z}?a=(1)"),
    QString::fromUtf8("https://example.com/😀/emoji?e=🎉1"),
    QString::fromUtf8("http://例子.cn/文档/家_01.html"),
    QString::fromUtf8("https://münchen.de/straße?ü=1&é=2"),
    QString::fromUtf8("https://example.com/Ελληνικά/עברית_5?q=ϑ1"),
    QString::fromUtf8("https://example.com/don’t—stop/€20"),
    QString::fromUtf8("https://example.com/~user/a-b_c.d!$&'()*,;=:@"),
};

std::string Normalized(const QString& text) {
  std::string why;
  return tessaro::server::NormalizeSubmittedUrl(text, &why).value_or("?? " + why);
}

// Each test gets a fresh temporary directory holding its database, token file and config files, so
// no state carries over between tests.
class ClientsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Db() const { return Path("links.db"); }
  // The Location header of a GET on /s/CODE. For an empty code this asks for "/s/", which finds no
  // link.
  std::string Location(int port, const std::string& code) {
    return HeaderOf(Request(port, "GET", "/s/" + code), "Location");
  }
  QTemporaryDir dir_;
};

}  // namespace

// Traces: "/Ab" escapes '/' to %2F, then 'A' is a hex digit right after an escape and becomes %41,
// and 'b' stays. With lowerToo, 'b' becomes %62. In "/xb" the 'x' is not a hex digit, so it breaks
// the run and 'b' stays.
TEST(NewWindowEncoding, StaysReadableAsURLEncode2) {
  // The encoding used above writes what the issue describes, and an old reader that takes
  // two-digit escapes for ASCII reads the same text.
  EXPECT_EQ(S(NewWindowEncoding(QString::fromUtf8("中_2024"))), "%4E2D%5F%32%30%32%34");
  EXPECT_EQ(S(NewWindowEncoding(QString::fromUtf8("a b(c)"))), "a+b(c)");
  EXPECT_EQ(S(NewWindowEncoding(QString::fromUtf8("/Ab"))), "%2F%41b");
  EXPECT_EQ(S(NewWindowEncoding(QString::fromUtf8("/Ab"), true)), "%2F%41%62");
  EXPECT_EQ(S(NewWindowEncoding(QString::fromUtf8("/xb"), true)), "%2Fxb");
  // The new encoding differs from URLEncode2 only in the digits that directly follow an escape.
  EXPECT_EQ(S(NewWindowEncoding(QString::fromUtf8("_2024"))), S(URLEncode2("_2024").replace("2024", "%32%30%32%34")));
}

// Sends every URL in the table through six body styles and requires that each one redirects to the
// normalized URL. A URL must also get the same code from every client.
TEST_F(ClientsTest, EveryClientsFormBodyLeadsToTheExactUrl) {
  // Port 0 lets the system pick a free port. A rate limit of 0 is passed so the many posts in this
  // test are never refused with 429.
  ServerProcess server({"--listen", "127.0.0.1:0", "--db", Db(), "--rate-limit", "0"});
  ASSERT_TRUE(server.listening());
  const std::string endpoint = S(server.url("/shorten"));

  // Python's urllib, and a browser-style form post (WHATWG form encoding: letters, digits
  // and "*-._" as they are, space as '+', everything else as UTF-8 escapes).
  const char* python = R"PY(
import sys, urllib.parse, urllib.request
endpoint, kind = sys.argv[1], sys.argv[2]
for line in sys.stdin.read().split("\n"):
    if not line:
        continue
    text = urllib.parse.unquote(line)
    if kind == "urllib":
        body = urllib.parse.urlencode({"url": text}).encode()
        headers = {}
    else:
        safe = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789*-._")
        enc = "".join(chr(b) if b in safe else "+" if b == 0x20 else "%%%02X" % b for b in text.encode())
        body = ("url=" + enc + "&submit=Shorten").encode()
        headers = {"Content-Type": "application/x-www-form-urlencoded", "Origin": "null",
                   "User-Agent": "Mozilla/5.0 (X11; Linux x86_64) form"}
    with urllib.request.urlopen(urllib.request.Request(endpoint, data=body, headers=headers)) as r:
        print(r.read().decode())
)PY";
  QByteArray lines;
  // Each URL is percent-encoded onto its own line, so non-ASCII text and spaces pass through stdin
  // intact. The script unquotes each line before encoding it its own way.
  for (const QString& url : kUrls) lines += QUrl::toPercentEncoding(url) + "\n";
  std::map<std::string, std::vector<std::string>> replies;
  for (const char* kind : {"urllib", "browser"}) {
    // The script posts each URL in order and prints one reply per line. Their order must match the
    // table, because replies are later paired with URLs by index.
    const RunResult r = RunProgramWithInput(kPython, {"-c", python, QString::fromStdString(endpoint), kind}, lines);
    ASSERT_EQ(r.exitCode, 0) << kind << ": " << S(r.err);
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) replies[kind].push_back(S(line));
  }
  for (const QString& url : kUrls) {
    // curl --data-urlencode sends the UTF-8 bytes of the value escaped after "url=", with the
    // default form content type.
    const RunResult r = RunProgram("curl", {"-sS", "--data-urlencode", "url=" + url, QString::fromStdString(endpoint)});
    ASSERT_EQ(r.exitCode, 0) << S(r.err);
    replies["curl"].push_back(S(r.out));
  }
  // The window's client posts the unambiguous encoding without an enc field, once with only
  // upper-case hex letters escaped after an escape and once with a to f escaped as well.
  for (bool lowerToo : {false, true}) {
    for (const QString& url : kUrls) {
      TMyQQ client;
      replies[lowerToo ? "window (a-f escaped)" : "window"].push_back(
          S(client.SSLPost(QString::fromStdString(endpoint), "url=" + NewWindowEncoding(url, lowerToo))));
    }
  }
  // The same bodies with enc=utf16, which names the escapes as UTF-16 units.
  for (const QString& url : kUrls) {
    TMyQQ client;
    replies["window, enc=utf16"].push_back(
        S(client.SSLPost(QString::fromStdString(endpoint), "url=" + NewWindowEncoding(url) + "&enc=utf16")));
  }
  // Without an escaped letter or digit in it, the unambiguous encoding needs the field to be
  // read exactly: a lone ideograph whose escape begins like punctuation.
  const QString lone = QString::fromUtf8("https://www.baidu.com/s?wd=字");
  {
    TMyQQ client;
    // With enc=utf16 the four-digit "%5B57" is read as one unit, so the code leads back to the
    // exact URL.
    const std::string code =
        CodeIn(S(client.SSLPost(QString::fromStdString(endpoint), "url=" + NewWindowEncoding(lone) + "&enc=utf16")));
    EXPECT_EQ(Location(server.port(), code), Normalized(lone));
    // Read as UTF-8, the same body is refused with 400 rather than stored under another URL.
    EXPECT_EQ(StatusOf(PostForm(server.port(), "url=" + S(NewWindowEncoding(lone)) + "&enc=utf8")), 400);
  }
  // Collects every code handed out for each normalized URL. If normalization or dedupe differs
  // between clients, a URL gets more than one code.
  std::map<std::string, std::set<std::string>> codesByUrl;
  for (const auto& [kind, list] : replies) {
    // Every kind must have answered once per table URL, because entry i is matched to kUrls[i].
    ASSERT_EQ(list.size(), std::size(kUrls)) << kind;
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string code = CodeIn(list[i]);
      // An empty code means the reply was an error or had no short link; the message shows the
      // client, the URL and the raw reply.
      ASSERT_FALSE(code.empty()) << kind << " " << S(kUrls[i]) << " -> " << list[i];
      EXPECT_EQ(Location(server.port(), code), Normalized(kUrls[i])) << kind << ": " << S(kUrls[i]);
      codesByUrl[Normalized(kUrls[i])].insert(code);
    }
  }
  // Whichever client sent it, one URL has one code.
  ASSERT_EQ(codesByUrl.size(), std::size(kUrls));
  // A second code for the same URL would mean the server stored two different texts, or did not
  // reuse the existing link.
  for (const auto& [url, codes] : codesByUrl) EXPECT_EQ(codes.size(), 1u) << url;

  // The window's own request body is the unambiguous encoding with its field: every URL,
  // and the lone ideograph, lead exactly where they should.
  QStringList windowUrls(std::begin(kUrls), std::end(kUrls));
  windowUrls << lone;
  for (const QString& url : windowUrls) {
    // ShortenBody must produce exactly the lowerToo form with enc=utf16, so the window sends what
    // the test above checked by hand.
    EXPECT_EQ(ShortenBody(url), "url=" + NewWindowEncoding(url, true) + "&enc=utf16") << S(url);
    TMyQQ client;
    const std::string code = CodeIn(S(client.SSLPost(server.url("/shorten"), ShortenBody(url))));
    EXPECT_EQ(Location(server.port(), code), Normalized(url)) << "window: " << S(url);
  }
}

// The same table plus three plain URLs, sent through the command-line client over HTTPS with a
// certificate signed by the test CA.
TEST_F(ClientsTest, TessaroQrShortenLeadsToTheExactUrl) {
  // tessaro-qr speaks HTTPS only: a test CA, and the command's own copy beside a settings file.
  TestPki pki;
  // The certificate names the loopback address, so the client's host check passes against the test
  // CA file.
  const auto cert = pki.Issue("service", {"127.0.0.1"});
  ServerProcess server({"--listen", "127.0.0.1:0", "--db", Db(), "--cert", cert.cert, "--key", cert.key,
                        "--rate-limit", "0"});
  ASSERT_TRUE(server.listening());
  const QString program = Path("tessaro-qr");
  ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARO_QR_BIN), program));
  int checked = 0;
  QStringList urls(std::begin(kUrls), std::end(kUrls));
  urls << QStringLiteral("https://example.org/path/to/page?x=y&z=w#frag")
       << QString::fromUtf8("https://www.baidu.com/s?wd=中文&rsv=utf") << QStringLiteral("http://example.com/");
  for (const QString& url : urls) {
    // Each run names the service host and the CA file; a non-zero exit stops the test with the
    // client's error text.
    const RunResult r = RunProgram(program, {"shorten", "--service", server.host(), "--cafile", pki.caFile(), url});
    ASSERT_EQ(r.exitCode, 0) << S(url) << ": " << S(r.err);
    // The code is the last path segment of the printed short URL and must be seven characters.
    const std::string code = S(r.out.trimmed().section('/', -1));
    ASSERT_EQ(code.size(), 7u) << S(r.out);
    // The command sends the unambiguous encoding: every URL is stored exactly.
    LinkStore store(S(Db()));
    EXPECT_EQ(store.UrlFor(code).value_or(""), Normalized(url)) << S(url);
    ++checked;
  }
  EXPECT_EQ(checked, urls.size());
}

// Tokens guard link creation; redirects need no token.
TEST_F(ClientsTest, TokensGuardCreationButNeverRedirects) {
  const QString tokens = Path("tokens");
  // "token add" prints the new token once, with the "tsr_" prefix, and writes only its name and
  // SHA-256 hex to the file.
  const RunResult added = RunProgram(kServer, {"token", "add", "ci-bot", "--token-file", tokens});
  ASSERT_EQ(added.exitCode, 0) << S(added.err);
  const std::string token = S(added.out.trimmed());
  ASSERT_EQ(token.rfind("tsr_", 0), 0u);
  const RunResult other = RunProgram(kServer, {"token", "add", "alice", "--token-file", tokens});
  ASSERT_EQ(other.exitCode, 0);
  const QByteArray file = [&] { QFile f(tokens); f.open(QIODevice::ReadOnly); return f.readAll(); }();
  EXPECT_FALSE(file.contains(QByteArray::fromStdString(token))) << "only the hash is stored";
  // The file holds one line per token name, in the order they were added, with nothing else in it.
  EXPECT_TRUE(QRegularExpression("^ci-bot sha256:[0-9a-f]{64}\nalice sha256:[0-9a-f]{64}\n$").match(QString::fromLatin1(file)).hasMatch()) << file.constData();
  // The token file must not be readable by group or others.
  EXPECT_EQ(QFile::permissions(tokens) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
  // Adding a name that already exists fails with exit code 1 and leaves the file as it was.
  EXPECT_EQ(RunProgram(kServer, {"token", "add", "alice", "--token-file", tokens}).exitCode, 1);

  ServerProcess server({"--listen", "127.0.0.1:0", "--db", Db(), "--token-file", tokens});
  ASSERT_TRUE(server.listening());
  const std::string body = "url=https%3A%2F%2Fexample.com%2Ftoken";
  struct Case {
    const char* what;
    std::string headers;
    int status;
  } const cases[] = {
      {"missing", "", 401},
      {"wrong", Bearer("tsr_notavalidtoken"), 401},
      {"another scheme", "Authorization: Basic " + token + "\r\n", 401},
      {"right", Bearer(token), 200},
      {"right, lower-case scheme", "Authorization: bearer " + token + "\r\n", 200},
  };
  std::string code;
  for (const auto& c : cases) {
    const std::string response = PostForm(server.port(), body, c.headers);
    EXPECT_EQ(StatusOf(response), c.status) << c.what;
    if (c.status == 401) {
      EXPECT_EQ(HeaderOf(response, "WWW-Authenticate"), "Bearer") << c.what;
    } else {
      // Both accepted posts carry the same URL, so code ends as the one link made for it.
      code = CodeIn(response);
    }
  }
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(Location(server.port(), code), "https://example.com/token");  // no token needed

  // Revoked: the file is read again once it changes.
  ASSERT_EQ(RunProgram(kServer, {"token", "revoke", "ci-bot", "--token-file", tokens}).exitCode, 0);
  // Waits just over a second after the revoke, so the changed file is seen before the next
  // request.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(StatusOf(PostForm(server.port(), body, Bearer(token))), 401) << "revoked";
  EXPECT_EQ(Location(server.port(), code), "https://example.com/token");
  // Revoking a name that is no longer in the file exits 1.
  EXPECT_EQ(RunProgram(kServer, {"token", "revoke", "ci-bot", "--token-file", tokens}).exitCode, 1);

  // The log names the token, never shows it.
  server.Terminate();
  // The access log goes to the error stream; its user field carries the token's name, never the
  // secret.
  const QString log = server.allErrors();
  EXPECT_TRUE(log.contains(" - ci-bot [")) << S(log);
  EXPECT_FALSE(log.contains(QString::fromStdString(token))) << S(log);
}

// Checks the per-address limit, with and without trust in X-Forwarded-For.
TEST_F(ClientsTest, OpenCreationIsRateLimitedPerAddress) {
  struct Case {
    QStringList extra;
    const char* what;
    bool proxied;  // X-Forwarded-For decides the address
  } const cases[] = {
      {{}, "direct", false},
      {{"--trust-proxy"}, "behind a proxy", true},
  };
  for (const auto& c : cases) {
    // One request per second with a burst of three: three posts pass at once, the fourth is
    // refused, and one more passes after about a second.
    ServerProcess server(QStringList{"--listen", "127.0.0.1:0", "--db", Db(), "--rate-limit", "1", "--rate-burst", "3"} +
                         c.extra);
    ASSERT_TRUE(server.listening());
    const std::string me = "X-Forwarded-For: 198.51.100.1, 203.0.113.7\r\n";
    int n = 0;
    auto post = [&](const std::string& headers) {
      // Each post shortens a different URL, so no reply is a reused existing link.
      return PostForm(server.port(), "url=https%3A%2F%2Fexample.com%2F" + std::to_string(++n), headers);
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StatusOf(post(me)), 200) << c.what << " " << i;
    // All posts in the direct case come from the loopback address. Behind the proxy, the last
    // entry in the header is the address that is counted.
    const std::string limited = post(me);
    EXPECT_EQ(StatusOf(limited), 429) << c.what;
    EXPECT_EQ(HeaderOf(limited, "Retry-After"), "1") << c.what;
    EXPECT_NE(BodyOf(limited).find("\"error\""), std::string::npos);
    // Another client address has its own bucket only when the proxy's word is trusted; the
    // client's own entries in the header (before the proxy's) change nothing.
    const std::string other = post("X-Forwarded-For: 203.0.113.8\r\n");
    EXPECT_EQ(StatusOf(other), c.proxied ? 200 : 429) << c.what;
    // This header ends in the same last entry as `me`, so it uses the same spent bucket, whatever
    // comes before it.
    EXPECT_EQ(StatusOf(post("X-Forwarded-For: 1.2.3.4, 203.0.113.7\r\n")), 429) << c.what;
    // Redirects are never limited.
    EXPECT_EQ(StatusOf(Request(server.port(), "GET", "/s/" + CodeIn(other.empty() ? "" : BodyOf(other)))),
              c.proxied ? 301 : 404);
    // Recovery after Retry-After.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // After waiting past Retry-After, one token has refilled and the first client can post again.
    EXPECT_EQ(StatusOf(post(me)), 200) << c.what;
    server.Terminate();
    if (c.proxied) {
      // With a trusted proxy, the log names the forwarded client, taken from the last header
      // entry, instead of the loopback address.
      EXPECT_TRUE(server.allErrors().contains("\n203.0.113.7 - - [") || server.allErrors().startsWith("203.0.113.7 - - ["));
    }
  }
}

namespace {

// Fills a new database with n links quickly (one transaction), codes L0000000...; created
// times increase with the number.
void FillLinks(const QString& db, int n) {
  { LinkStore store(S(db)); ASSERT_TRUE(store.ok()); }
  // The schema comes from LinkStore above. Rows are inserted directly in one transaction, because
  // 10,000 posts through the server would be slow and rate-bound.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(S(db).c_str(), &h), SQLITE_OK);
  sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "INSERT INTO links(code, url, created, clicks) VALUES(?1, ?2, ?3, ?4)", -1, &st, nullptr);
  for (int i = 0; i < n; ++i) {
    char code[16];
    // Codes are 'L' plus six zero-padded digits: seven characters, like real codes. For example, i
    // = 42 gives L000042.
    std::snprintf(code, sizeof code, "L%06d", i);
    // Every seventh number goes under "seven/", so searches and totals can be worked out: 1429 of
    // the numbers below 10000 are multiples of 7.
    const std::string url = "https://example.com/" + std::string(i % 7 == 0 ? "seven/" : "") + std::to_string(i);
    // SQLITE_TRANSIENT makes SQLite copy the text, because code and url are reused or freed on the
    // next pass.
    sqlite3_bind_text(st, 1, code, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, url.c_str(), -1, SQLITE_TRANSIENT);
    // Created times are one second apart and rise with the number, so listing newest first gives
    // codes in falling order.
    sqlite3_bind_int64(st, 3, 1700000000 + i);
    sqlite3_bind_int64(st, 4, i % 3);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    // The reset lets the one prepared statement be bound and stepped again for the next row.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ASSERT_EQ(sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
}

}  // namespace

TEST_F(ClientsTest, AdministersTenThousandLinks) {
  FillLinks(Db(), 10000);
  // Each call runs the "links" subcommand with the given arguments, then --db for the test's
  // database.
  auto links = [&](const QStringList& args) { return RunProgram(kServer, QStringList{"links"} + args + QStringList{"--db", Db()}); };
  // clicks: the sum of i % 3 for i below 10000 is 9999
  const RunResult stats = links({"stats"});
  EXPECT_EQ(stats.exitCode, 0);
  // For click counts i % 3 below 10000: 3333 full cycles of 0+1+2 give 9999, and i = 9999 adds 0.
  EXPECT_EQ(S(stats.out), "links\t10000\nclicks\t9999\n");

  const RunResult first = links({"list", "--limit", "3"});
  EXPECT_EQ(first.exitCode, 0) << S(first.err);
  // Columns are code, created time in UTC, clicks and URL, newest first. The range line goes to
  // the error stream so the output stays one row per line.
  EXPECT_EQ(S(first.out),
            "L009999\t2023-11-15T00:59:59Z\t0\thttps://example.com/9999\n"
            "L009998\t2023-11-15T00:59:58Z\t2\thttps://example.com/9998\n"
            "L009997\t2023-11-15T00:59:57Z\t1\thttps://example.com/9997\n");
  EXPECT_EQ(S(first.err), "1 to 3 of 10000 links\n");
  const RunResult last = links({"list", "--offset", "9999", "--limit", "50"});
  // An offset of 9999 leaves only the oldest row, even with a limit of 50.
  EXPECT_EQ(S(last.out), "L000000\t2023-11-14T22:13:20Z\t0\thttps://example.com/seven/0\n");
  EXPECT_EQ(S(last.err), "10000 to 10000 of 10000 links\n");
  const RunResult search = links({"list", "--search", "seven/99", "--limit", "1000"});
  EXPECT_EQ(S(search.err), "1 to 15 of 15 links\n") << S(search.err);  // 994 and 9905 to 9996 in steps of 7
  for (const QString& line : search.out.split('\n', Qt::SkipEmptyParts)) EXPECT_TRUE(line.contains("/seven/99")) << S(line);
  const RunResult quoted = links({"list", "--search", "x' OR '1'='1"});
  // A quote in the search text finds nothing instead of widening the query.
  EXPECT_EQ(S(quoted.err), "0 to 0 of 0 links\n") << "the search is a value, not SQL";

  const RunResult show = links({"show", "L000042"});
  EXPECT_EQ(show.exitCode, 0);
  EXPECT_EQ(S(show.out), "code\tL000042\nurl\thttps://example.com/seven/42\ncreated\t2023-11-14T22:14:02Z\nclicks\t0\n");
  EXPECT_EQ(links({"delete", "L000042"}).exitCode, 0);
  EXPECT_EQ(links({"show", "L000042"}).exitCode, 1);
  const RunResult again = links({"delete", "L000042"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(again.err.contains("no link L000042"));
  // L000042 had 42 % 3 = 0 clicks, so the clicks total stays at 9999 while the link count drops by
  // one.
  EXPECT_EQ(S(links({"stats"}).out), "links\t9999\nclicks\t9999\n");
  for (const QStringList& bad : {QStringList{}, QStringList{"show"}, QStringList{"list", "x"}, QStringList{"purge"},
                                 QStringList{"list", "--limit", "0"}, QStringList{"stats", "--search", "a"}})
    EXPECT_EQ(links(bad).exitCode, 2) << S(bad.join(' '));

  // The same through the JSON API, behind a token.
  const QString tokens = Path("tokens");
  const std::string token = S(RunProgram(kServer, {"token", "add", "admin", "--token-file", tokens}).out.trimmed());
  ServerProcess server({"--listen", "127.0.0.1:0", "--db", Db(), "--token-file", tokens});
  ASSERT_TRUE(server.listening());
  auto api = [&](const std::string& method, const std::string& target, bool authorised = true) {
    return Request(server.port(), method, target, authorised ? Bearer(token) : "");
  };
  auto json = [](const std::string& response) { return QJsonDocument::fromJson(QByteArray::fromStdString(BodyOf(response))).object(); };
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/links"}, {"GET", "/api/links/L000001"}, {"DELETE", "/api/links/L000001"}, {"GET", "/api/stats"}})
    EXPECT_EQ(StatusOf(api(method, target, false)), 401) << method << " " << target;
  const QJsonObject page = json(api("GET", "/api/links?offset=10&limit=2&q=seven"));
  EXPECT_EQ(page["total"].toInt(), 1428);  // multiples of 7 below 10000, less the one deleted
  ASSERT_EQ(page["links"].toArray().size(), 2);
  const QJsonObject item = page["links"].toArray()[0].toObject();
  // Newest first, the "seven" links run 9996, 9989, ... so offset 10 is 9996 − 7·10 = 9926.
  EXPECT_EQ(item["code"].toString(), "L009926");
  EXPECT_EQ(item["url"].toString(), "https://example.com/seven/9926");
  EXPECT_EQ(item["short"].toString(), server.url("/s/L009926"));
  EXPECT_EQ(item["created"].toString(), "2023-11-15T00:58:46Z");
  // A limit of 5000 and a negative offset are both rejected with 400 rather than clamped.
  EXPECT_EQ(StatusOf(api("GET", "/api/links?limit=5000")), 400);
  EXPECT_EQ(StatusOf(api("GET", "/api/links?offset=-1")), 400);
  // L000005 has 5 % 3 = 2 clicks.
  EXPECT_EQ(json(api("GET", "/api/links/L000005"))["clicks"].toInt(), 2);
  EXPECT_EQ(StatusOf(api("GET", "/api/links/L000042")), 404);
  EXPECT_EQ(StatusOf(api("DELETE", "/api/links/L000005")), 200);
  // A second delete of the same code gives 404, and the redirect for it is gone as well.
  EXPECT_EQ(StatusOf(api("DELETE", "/api/links/L000005")), 404);
  EXPECT_EQ(StatusOf(Request(server.port(), "GET", "/s/L000005")), 404);
  const QJsonObject totals = json(api("GET", "/api/stats"));
  EXPECT_EQ(totals["links"].toInt(), 9998);
  // Deleting L000005 took its 2 clicks away: 9999 − 2 = 9997, over 9998 links.
  EXPECT_EQ(totals["clicks"].toInt(), 9997);
  // Without a token file the API is closed.
  ServerProcess open({"--listen", "127.0.0.1:0", "--db", Db()});
  // The server without a token file answers 403, not 401: no token could open the API.
  EXPECT_EQ(StatusOf(Request(open.port(), "GET", "/api/stats")), 403);
}

// Click counts are held in memory and written periodically and on a clean stop.
TEST_F(ClientsTest, CountsClicksWithoutLosingThemOnAStop) {
  QString code;
  {
    // A long interval: only the stop writes the counts.
    ServerProcess server({"--listen", "127.0.0.1:0", "--db", Db(), "--click-interval", "600000"});
    ASSERT_TRUE(server.listening());
    code = QString::fromStdString(CodeIn(PostForm(server.port(), "url=https%3A%2F%2Fexample.com%2Fclicks")));
    // Each redirect is a 301, and each one counts a click toward the total checked after the stop.
    for (int i = 0; i < 25; ++i) ASSERT_EQ(StatusOf(Request(server.port(), "GET", "/s/" + S(code))), 301);
    // Terminate ends the server normally with exit code 0; the 25 pending clicks must be written
    // during that stop.
    EXPECT_EQ(server.Terminate(), 0);
  }
  RunResult show = RunProgram(kServer, {"links", "show", code, "--db", Db()});
  EXPECT_TRUE(show.out.endsWith("clicks\t25\n")) << S(show.out);
  {
    // The periodic write, while running; --clicks off counts nothing.
    ServerProcess server({"--listen", "127.0.0.1:0", "--db", Db(), "--click-interval", "100"});
    for (int i = 0; i < 5; ++i) Request(server.port(), "GET", "/s/" + S(code));
    // Several write periods pass while the server is still running, so the five new clicks are
    // already in the database before it is killed.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    show = RunProgram(kServer, {"links", "show", code, "--db", Db()});
    EXPECT_TRUE(show.out.endsWith("clicks\t30\n")) << S(show.out);
    // Killed instead of stopped: nothing more needs writing, and the count was already checked.
    server.Kill();
  }
  ServerProcess off({"--listen", "127.0.0.1:0", "--db", Db(), "--clicks", "off"});
  for (int i = 0; i < 5; ++i) Request(off.port(), "GET", "/s/" + S(code));
  EXPECT_EQ(off.Terminate(), 0);
  // With clicks off, the five redirects leave the stored count at 30.
  EXPECT_TRUE(RunProgram(kServer, {"links", "show", code, "--db", Db()}).out.endsWith("clicks\t30\n"));
}

// Deleting with the links command goes straight to the database, outside the running server's
// cache.
TEST_F(ClientsTest, RedirectCacheForgetsDeletedLinks) {
  struct Case {
    const char* seconds;
    bool cachedAfterDelete;  // right after a delete by the links command
  } const cases[] = {{"0", false}, {"1", true}};
  for (const auto& c : cases) {
    // Removes the previous case's database, so each case starts empty.
    QFile::remove(Db());
    ServerProcess server({"--listen", "127.0.0.1:0", "--db", Db(), "--cache-seconds", c.seconds});
    ASSERT_TRUE(server.listening());
    const std::string code = CodeIn(PostForm(server.port(), "url=https%3A%2F%2Fexample.com%2Fcached"));
    ASSERT_EQ(StatusOf(Request(server.port(), "GET", "/s/" + code)), 301);
    ASSERT_EQ(RunProgram(kServer, {"links", "delete", QString::fromStdString(code), "--db", Db()}).exitCode, 0);
    // With a zero-second cache the delete shows at once. With a one-second cache the stale
    // redirect may still be served right after the delete.
    EXPECT_EQ(StatusOf(Request(server.port(), "GET", "/s/" + code)), c.cachedAfterDelete ? 301 : 404) << c.seconds;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // After the cache time has passed, both cases give 404.
    EXPECT_EQ(StatusOf(Request(server.port(), "GET", "/s/" + code)), 404) << c.seconds;
  }
}

TEST_F(ClientsTest, AStopFinishesTheRequestsInFlight) {
  ServerProcess server({"--listen", "127.0.0.1:0", "--db", Db()});
  ASSERT_TRUE(server.listening());
  // A raw socket is used so the request can be sent in two parts with a stop signal between them.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(server.port()));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string body = "url=https%3A%2F%2Fexample.com%2Finflight";
  const std::string head = "POST /shorten HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  // The headers and only the first ten bytes of the body go first, leaving the request unfinished
  // on the server.
  const std::string first = head + body.substr(0, 10);
  ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(server.Signal(SIGTERM), 0);  // the stop begins while the body is still coming
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string rest = body.substr(10);
  ASSERT_EQ(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
  std::string response;
  char buffer[4096];
  // A five-second receive timeout keeps the read loop from blocking forever if the server never
  // closes the connection.
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  // The request begun before SIGTERM still completes with 200 and a code, even though the body
  // finished after the stop began.
  EXPECT_EQ(StatusOf(response), 200) << response;
  const std::string code = CodeIn(BodyOf(response));
  ASSERT_FALSE(code.empty()) << response;
  // The server exits with 0 once the request in flight is done, and the new link is in the
  // database.
  EXPECT_EQ(server.Wait(), 0);
  LinkStore store(S(Db()));
  EXPECT_EQ(store.UrlFor(code).value_or(""), "https://example.com/inflight");
  // New connections are no longer taken.
  EXPECT_EQ(StatusOf(Request(server.port(), "GET", "/healthz")), 0);
}

// Each request yields one log line: address, user, UTC time, method, target, protocol, status,
// bytes, duration in seconds with three decimals, and an optional note.
TEST_F(ClientsTest, LogsOneLinePerRequestInTheDocumentedFormat) {
  const QRegularExpression line(QStringLiteral(
      R"re(^(\S+) - (\S+) \[(\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d \+0000)\] "([A-Z]+|-) (\S+) (HTTP/1\.[01]|-)" (\d{3}) (\d+|-) (\d+\.\d{3})( .*)?$)re"));
  for (bool logPrivate : {false, true}) {
    QStringList args{"--listen", "127.0.0.1:0", "--db", Db()};
    if (logPrivate) args << "--log-private";
    ServerProcess server(args);
    ASSERT_TRUE(server.listening());
    // The URL has a query and a fragment. Without --log-private, the note and the logged target
    // keep only the part before them.
    const std::string code = CodeIn(PostForm(server.port(), "url=https%3A%2F%2Fexample.com%2Fp%3Fsecret%3D1%23f"));
    Request(server.port(), "GET", "/s/" + code + "?utm=mail");
    Request(server.port(), "GET", "/s/zzzzzzz");
    // The raw newline splits the request line, so the request cannot be read. It must give one
    // line with "-" fields and status 400, not a second, forged line.
    Request(server.port(), "GET", "/s/\"x\ny");  // a client trying to forge a line
    EXPECT_EQ(server.Terminate(), 0);
    QStringList lines = server.allErrors().split('\n', Qt::SkipEmptyParts);
    // Lines starting with the program's own "tessaro-server: " prefix are diagnostics, not access
    // entries, and are dropped before counting.
    lines.removeIf([](const QString& l) { return l.startsWith("tessaro-server: "); });
    ASSERT_EQ(lines.size(), 4) << S(server.allErrors());
    struct Expected {
      const char* method;
      std::string target;
      int status;
      std::string note;
    } const expected[] = {
        {"POST", "/shorten", 200, "code=" + code + " url=https://example.com/p" + (logPrivate ? "?secret=1#f" : "")},
        {"GET", "/s/" + code + (logPrivate ? "?utm=mail" : ""), 301, ""},
        {"GET", "/s/zzzzzzz", 404, ""},
        {"-", "", 400, ""},  // unreadable: the connection is closed after it
    };
    for (int i = 0; i < 4; ++i) {
      const auto m = line.match(lines[i]);
      ASSERT_TRUE(m.hasMatch()) << S(lines[i]);
      EXPECT_EQ(m.captured(1), "127.0.0.1");
      EXPECT_EQ(m.captured(2), "-");
      EXPECT_EQ(m.captured(4), expected[i].method);
      // The unreadable request has no target to compare, so only its method "-" and its status are
      // checked.
      if (!expected[i].target.empty()) {
        EXPECT_EQ(S(m.captured(5)), expected[i].target);
      }
      EXPECT_EQ(m.captured(7).toInt(), expected[i].status) << S(lines[i]);
      EXPECT_EQ(S(m.captured(10).trimmed()), expected[i].note) << S(lines[i]);
    }
  }
}

TEST_F(ClientsTest, HealthzFollowsTheDatabase) {
  ServerProcess server({"--listen", "127.0.0.1:0", "--db", Db()});
  ASSERT_TRUE(server.listening());
  const std::string ok = Request(server.port(), "GET", "/healthz");
  EXPECT_EQ(StatusOf(ok), 200);
  EXPECT_EQ(BodyOf(ok), "{\"status\":\"ok\"}");
  // Removing the database with its WAL and shared-memory files makes the health check fail while
  // the server keeps running.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(Db() + suffix);  // the database is gone
  const std::string gone = Request(server.port(), "GET", "/healthz");
  EXPECT_EQ(StatusOf(gone), 503);
  // The failing check still answers in JSON.
  EXPECT_EQ(HeaderOf(gone, "Content-Type"), "application/json");
}

TEST_F(ClientsTest, ConfigFileHoldsTheFlagsAndFlagsWin) {
  const QString tokens = Path("tokens");
  const std::string token = S(RunProgram(kServer, {"token", "add", "ops", "--token-file", tokens}).out.trimmed());
  QFile config(Path("server.conf"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  // The file sets listen to port 1; the --listen flag on the command line must override it, which
  // is the only way the server can start here.
  config.write(QStringLiteral("# tessaro-server settings\nlisten = 127.0.0.1:1\ndb = %1\ntoken-file = %2\n"
                              "log-private = true\nrequest-timeout = 7\n")
                   .arg(Db(), tokens)
                   .toUtf8());
  config.close();
  ServerProcess server({"--config", Path("server.conf"), "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(server.listening()) << S(server.firstLine()) << S(server.allErrors());
  // A 401 shows the token file named in the config is in force.
  EXPECT_EQ(StatusOf(PostForm(server.port(), "url=https%3A%2F%2Fexample.com%2F%3Fq")), 401);  // tokens from the file
  EXPECT_EQ(StatusOf(PostForm(server.port(), "url=https%3A%2F%2Fexample.com%2F%3Fq", Bearer(token))), 200);
  server.Terminate();
  // The full query in the log shows log-private was taken from the config file.
  EXPECT_TRUE(server.allErrors().contains("url=https://example.com/?q")) << "log-private from the file";
  EXPECT_TRUE(QFile::exists(Db()));

  struct Case {
    QString text;
    const char* message;
  } const bad[] = {
      {"listen = 127.0.0.1:0\ndb = x.db\nport = 8080\n", "unknown setting port"},
      {"listen = 127.0.0.1:0\ndb = x.db\ntrust-proxy = yes\n", "trust-proxy is true or false"},
      {"listen = 127.0.0.1:0\ndb = x.db\nrate-limit = many\n", "--rate-limit: 'many' is not a whole number"},
  };
  for (const auto& c : bad) {
    QFile f(Path("bad.conf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.text.toUtf8());
    f.close();
    const RunResult r = RunProgram(kServer, {"--config", Path("bad.conf")});
    EXPECT_EQ(r.exitCode, 2) << S(c.text);
    EXPECT_TRUE(r.err.contains(c.message)) << S(r.err);
  }
  // A config path that does not exist is also a usage error, with exit code 2.
  EXPECT_EQ(RunProgram(kServer, {"--config", Path("none.conf")}).exitCode, 2);
}

int main(int argc, char** argv) {
  // The Qt application object is created before any test runs and lives for the whole run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
