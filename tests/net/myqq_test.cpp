// TMyQQ against real servers on 127.0.0.1: a raw responder for odd replies, cpp-httplib for
// redirect chains and TLS with a certificate authority made by the test.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <QFile>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "net/MyQQ.h"
#include "text/code_page.h"
#include "support/net_servers.h"

using namespace tessaro;
using namespace tessaro::testing;

namespace {

// Shorthand for comparing QStrings in gtest messages.
std::string S(const QString& s) { return s.toStdString(); }

struct ParsedRequest {
  std::string line;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// Splits a raw request at the first blank line into head and body; with no blank line, everything
// is head. The first head line is the request line. Each later line is split at its first colon,
// the name lower-cased and leading spaces removed from the value. A repeated name keeps its last
// value.
ParsedRequest Parse(const std::string& raw) {
  ParsedRequest r;
  const size_t end = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, end);
  r.body = end == std::string::npos ? "" : raw.substr(end + 4);
  size_t pos = head.find("\r\n");
  r.line = head.substr(0, pos);
  while (pos != std::string::npos) {
    const size_t next = head.find("\r\n", pos + 2);
    const std::string field = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    const size_t colon = field.find(':');
    std::string name = field.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers[name] = field.substr(field.find_first_not_of(' ', colon + 1));
    pos = next;
  }
  return r;
}

// Returns the text between the first and second spaces of the request line, query included: "GET
// /gbk HTTP/1.1" gives "/gbk".
std::string PathOf(const std::string& request) {
  const size_t a = request.find(' ');
  return request.substr(a + 1, request.find(' ', a + 1) - a - 1);
}

// A non-ASCII text whose code page 936 and UTF-8 encodings differ, so a reply shows which decoding
// was applied.
const QString kChinese = QString::fromUtf8("更新说明：版本 1.2.0，修复若干问题");

// Two-second time-outs keep the failing cases short.
NetOptions Quick() {
  NetOptions o;
  o.connectTimeoutMs = 2000;
  o.readTimeoutMs = 2000;
  return o;
}

}  // namespace

namespace {

// HTTPS server on the given certificate and key. GET / answers "secure" and POST / echoes "posted
// " plus the body. The context callback returns false if the chain or key fails to load.
std::unique_ptr<httplib::Server> TlsServer(const TestPki::Files& files, int maxVersion = 0) {
  const std::string cert = files.cert.toStdString(), key = files.key.toStdString();
  auto server = std::make_unique<httplib::SSLServer>([=](SSL_CTX& ctx) {
    if (maxVersion) {
      // Level 0 and a minimum of 0 lift OpenSSL's lower limits, so a cap such as TLS1_1_VERSION
      // leaves the server able to speak only that old version.
      SSL_CTX_set_security_level(&ctx, 0);
      SSL_CTX_set_min_proto_version(&ctx, 0);
      SSL_CTX_set_max_proto_version(&ctx, maxVersion);
    }
    return SSL_CTX_use_certificate_chain_file(&ctx, cert.c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) == 1;
  });
  server->Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  server->Post("/", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("posted " + req.body, "text/plain");
  });
  return server;
}

// SSL_CERT_FILE stands in for the system's trusted roots for the duration of a scope.
class SystemRoots {
 public:
  // setenv overwrites any existing value. The destructor removes the variable when the scope ends.
  explicit SystemRoots(const QString& bundle) { setenv("SSL_CERT_FILE", bundle.toLocal8Bit().constData(), 1); }
  ~SystemRoots() { unsetenv("SSL_CERT_FILE"); }
};

}  // namespace

// Three different calls on one client; the raw server keeps each request exactly as received.
TEST(TMyQQ, SendsTheHeadersOfEachCall) {
  RawServer server([](int, const std::string&) { return HttpResponse(200, "ok"); });
  TMyQQ client(Quick());
  QByteArray data;
  // 65001 is the UTF-8 code page, and 936 is the one the tests use for GBK.
  EXPECT_EQ(S(client.SSLGetS(server.url("/text?a=1"), 65001)), "ok");
  EXPECT_TRUE(client.SSLGetM(server.url("/raw"), data));
  EXPECT_EQ(S(client.SSLPost(server.url("/form"), " \tu=1%2F2&x=a+b\r\n")), "ok");
  EXPECT_EQ(data, "ok");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  struct Expected {
    const char* line;
    // SSLGetM asks for identity only, while SSLGetS and SSLPost also accept deflate and gzip.
    const char* acceptEncoding;
  } const expected[] = {
      {"GET /text?a=1 HTTP/1.1", "deflate, gzip, identity"},
      {"GET /raw HTTP/1.1", "identity"},
      {"POST /form HTTP/1.1", "deflate, gzip, identity"},
  };
  for (size_t i = 0; i < 3; ++i) {
    ParsedRequest r = Parse(requests[i]);
    EXPECT_EQ(r.line, expected[i].line);
    EXPECT_EQ(r.headers["accept-encoding"], expected[i].acceptEncoding) << r.line;
    EXPECT_EQ(r.headers["user-agent"],
              "Mozilla/5.0 (compatible; MSIE 6.0; Windows NT 6.1) Chrome/63.0.3239.26 "
              "QQBrowser/10.3.2767.400");
    EXPECT_EQ(r.headers["connection"], "Keep-Alive");
    EXPECT_EQ(r.headers["accept"], "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  }
  // The body was given with a leading space and tab and a trailing CR LF. Trimmed, it is
  // "u=1%2F2&x=a+b", 13 bytes, which matches Content-Length.
  ParsedRequest post = Parse(requests[2]);
  EXPECT_EQ(post.headers["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(post.headers["content-length"], "13");
  // No Expect header is sent, so the server is never asked for 100-continue.
  EXPECT_EQ(post.headers.count("expect"), 0u);
  EXPECT_EQ(post.body, "u=1%2F2&x=a+b");
}

TEST(TMyQQ, PostsTheTrimmedBodyUnchanged) {
  RawServer server([](int, const std::string&) { return HttpResponse(200, "done"); });
  struct Case {
    QString postStr;
    std::string body;
  } const cases[] = {
      {"url=http%3A%2F%2Fa.b%2F\r\n", "url=http%3A%2F%2Fa.b%2F"},  // trailing line break dropped
      {"\r\n\t url=x+y \x01", "url=x+y"},                          // spaces and controls at both ends
      {"url=a%0D%0Ab&k=%4E2D", "url=a%0D%0Ab&k=%4E2D"},            // never re-encoded
      {"a\r\nb", "a\r\nb"},                                        // inner line break kept
      {"   ", ""},
  };
  TMyQQ client(Quick());
  // Every case gets the same reply; only the bodies received are compared.
  for (const auto& c : cases) EXPECT_EQ(S(client.SSLPost(server.url("/p"), c.postStr)), "done");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    ParsedRequest r = Parse(requests[i]);
    EXPECT_EQ(r.line, "POST /p HTTP/1.1");
    EXPECT_EQ(r.body, cases[i].body) << S(cases[i].postStr);
    // Content-Length follows the trimmed body, so the all-space case sends "0" and an empty body.
    EXPECT_EQ(r.headers["content-length"], std::to_string(cases[i].body.size()));
  }
}

TEST(TMyQQ, DecodesRepliesAndFailuresPerCall) {
  // The GBK bytes of kChinese.
  const std::string gbk = EncodeCodePage(kChinese, 936).toStdString();
  const std::string utf8 = kChinese.toStdString();
  const std::string text = "A reply long enough to be worth compressing. " + utf8;
  // Replies by path; PathOf picks the entry and unknown paths get an empty 404.
  const std::map<std::string, std::string> replies = {
      // the code page comes from the caller, whatever the reply declares
      {"/gbk", HttpResponse(200, gbk, {"Content-Type: text/plain; charset=utf-8"})},
      {"/utf8", HttpResponse(200, utf8, {"Content-Type: text/plain; charset=utf-8"})},
      {"/400", HttpResponse(400, R"({"error":"bad url"})", {"Content-Type: application/json"})},
      {"/400gbk", HttpResponse(400, gbk, {"Content-Type: text/plain; charset=GBK"})},
      {"/404", HttpResponse(404, "not here")},
      {"/500", HttpResponse(500, "oops")},
      {"/204", HttpResponse(204, "")},
      {"/gzip", HttpResponse(200, Compress(text, Deflate::Gzip),
                             {"Content-Type: application/octet-stream", "Content-Encoding: gzip"})},
      {"/deflate", HttpResponse(200, Compress(text, Deflate::Zlib),
                                {"Content-Type: application/octet-stream", "Content-Encoding: deflate"})},
      {"/rawdeflate", HttpResponse(200, Compress(text, Deflate::Raw),
                                   {"Content-Type: application/octet-stream", "Content-Encoding: deflate"})},
      {"/badgzip", HttpResponse(200, "not gzip at all", {"Content-Encoding: gzip"})},
      {"/garbage", "SPEAKING NO HTTP\r\n\r\n"},
      {"/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789"},
  };
  RawServer server([&](int, const std::string& request) -> std::optional<std::string> {
    auto it = replies.find(PathOf(request));
    return it == replies.end() ? HttpResponse(404, "") : it->second;
  });

  // Get936 and Get65001 call SSLGetS with that code page. Post calls SSLPost, whose decoding the
  // caller does not choose.
  enum Call { Get936, Get65001, Post };
  struct Case {
    const char* path;
    Call call;
    QString expected;
  } const cases[] = {
      {"/gbk", Get936, kChinese},
      {"/utf8", Get65001, kChinese},
      {"/utf8", Get936, DecodeCodePage(QByteArray::fromStdString(utf8), 936)},  // read as GBK
      {"/gbk", Get65001, DecodeCodePage(QByteArray::fromStdString(gbk), 65001)},
      {"/400", Get936, R"({"error":"bad url"})"},
      {"/400", Post, R"({"error":"bad url"})"},
      {"/400gbk", Get65001, kChinese},  // an error body goes by its declared charset
      {"/404", Get936, ""},
      {"/404", Post, ""},
      {"/500", Get936, ""},
      {"/204", Get936, ""},
      {"/gzip", Get65001, QString::fromStdString(text)},
      {"/gzip", Post, QString::fromStdString(text)},
      {"/deflate", Get65001, QString::fromStdString(text)},
      {"/rawdeflate", Post, QString::fromStdString(text)},
      {"/badgzip", Get65001, ""},
      {"/garbage", Get65001, ""},
      {"/cut", Get65001, ""},
      {"/cut", Post, ""},
  };
  TMyQQ client(Quick());
  for (const auto& c : cases) {
    const QString url = server.url(c.path);
    const QString got = c.call == Post ? client.SSLPost(url, "url=x")
                                       : client.SSLGetS(url, c.call == Get936 ? 936 : 65001);
    EXPECT_EQ(S(got), S(c.expected)) << c.path << " call " << c.call;
  }
  // The two readings of the UTF-8 body really differ: no detection happened.
  EXPECT_NE(S(DecodeCodePage(QByteArray::fromStdString(utf8), 936)), utf8);
}

TEST(TMyQQ, GetMStoresBytesAsReceived) {
  const std::string binary("\x89PNG\r\n\x1a\n\0\0\xff", 12);
  const std::string gz = Compress("picture", Deflate::Gzip);
  const std::map<std::string, std::string> replies = {
      {"/png", HttpResponse(200, binary, {"Content-Type: image/png"})},
      // a server that compresses although only identity was asked for: bytes kept as they came
      {"/gz", HttpResponse(200, gz, {"Content-Encoding: gzip"})},
  };
  RawServer server([&](int, const std::string& request) -> std::optional<std::string> {
    return replies.at(PathOf(request));
  });
  TMyQQ client(Quick());
  // The buffer starts non-empty. After success it holds exactly the reply bytes.
  QByteArray data("left over");
  ASSERT_TRUE(client.SSLGetM(server.url("/png"), data));
  EXPECT_EQ(data.toStdString(), binary);
  // The gzip body stays compressed, because SSLGetM asked for identity only.
  ASSERT_TRUE(client.SSLGetM(server.url("/gz"), data));
  EXPECT_EQ(data.toStdString(), gz);
}

TEST(TMyQQ, GetMRetriesOnceIntoAnEmptiedBuffer) {
  const std::string cut = "HTTP/1.1 200 OK\r\nContent-Length: 50\r\nConnection: close\r\n\r\nfirst-part";
  const std::string cut2 = "HTTP/1.1 200 OK\r\nContent-Length: 50\r\nConnection: close\r\n\r\nsecond-part";
  struct Case {
    const char* what;
    std::vector<std::string> replies;  // by connection; the last one repeats
    bool result;
    std::string data;
    int connections;
  } const cases[] = {
      {"first succeeds", {HttpResponse(200, "first")}, true, "first", 1},
      {"503 then success", {HttpResponse(503, "busy"), HttpResponse(200, "second")}, true, "second", 2},
      {"cut short then success", {cut, HttpResponse(200, "second")}, true, "second", 2},
      {"400 then success", {HttpResponse(400, "bad"), HttpResponse(200, "second")}, true, "second", 2},
      {"404 twice", {HttpResponse(404, "missing")}, false, "", 2},
      {"400 twice", {HttpResponse(400, "bad")}, false, "", 2},
      {"cut short twice", {cut, cut2}, false, "second-part", 2},
      {"garbage twice", {"NO HTTP HERE\r\n\r\n"}, false, "", 2},
  };
  for (const auto& c : cases) {
    RawServer server([&](int index, const std::string&) -> std::optional<std::string> {
      // index is RawServer's connection number. Past the end of the list the last reply repeats,
      // so {404} answers both tries.
      return c.replies[std::min<size_t>(static_cast<size_t>(index), c.replies.size() - 1)];
    });
    TMyQQ client(Quick());
    QByteArray data("stale");
    EXPECT_EQ(client.SSLGetM(server.url("/pic.png"), data), c.result) << c.what;
    EXPECT_EQ(data.toStdString(), c.data) << c.what;
    EXPECT_EQ(server.connections(), c.connections) << c.what;
  }
}

TEST(TMyQQ, ReadTimeOutEndsSilentExchanges) {
  const NetOptions defaults;
  // Defaults are 6 s to connect, 6 s per read and a reply limit of 64 << 20 = 67,108,864 bytes.
  EXPECT_EQ(defaults.connectTimeoutMs, 6000);
  EXPECT_EQ(defaults.readTimeoutMs, 6000);
  EXPECT_EQ(defaults.maxReplyBytes, 64LL << 20);

  NetOptions options;
  options.connectTimeoutMs = 2000;
  options.readTimeoutMs = 200;
  {  // accepts, reads the request, never answers
    // Returning nullopt leaves the request unanswered with the connection open.
    RawServer silent([](int, const std::string&) { return std::nullopt; });
    TMyQQ client(options);
    QByteArray data("stale");
    EXPECT_EQ(S(client.SSLGetS(silent.url("/Tessaro.txt"), 936)), "");
    EXPECT_EQ(S(client.SSLPost(silent.url("/shorten"), "url=x")), "");
    EXPECT_FALSE(client.SSLGetM(silent.url("/pic"), data));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(silent.connections(), 4);  // one each, two for the retrying SSLGetM
  }
  {  // answers headers and part of the body, then stalls with the connection open
    RawServer stall(
        [](int index, const std::string&) -> std::optional<std::string> {
          // The index makes each try's body distinct. SSLGetS uses connection 0 and SSLGetM uses 1
          // and 2, so "part2" below comes from SSLGetM's second try.
          return "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npart" + std::to_string(index);
        },
        /*holdOpen=*/true);
    TMyQQ client(options);
    QByteArray data;
    EXPECT_EQ(S(client.SSLGetS(stall.url("/"), 65001)), "");
    EXPECT_FALSE(client.SSLGetM(stall.url("/"), data));
    // A failed SSLGetM keeps the partial bytes of its last try in the buffer.
    EXPECT_EQ(data, "part2");  // only what arrived of the second try
  }
}

// A server sending a byte every 250 ms never trips the read time-out; the overall deadline
// ends the exchange long before the 40-byte body (10 s) is complete.
TEST(TMyQQ, OverallDeadlineEndsADrippingReply) {
  // The default overall deadline is 15 s.
  EXPECT_EQ(NetOptions().totalTimeoutMs, 15000);
  const std::string body(40, 'x');
  // 40 bytes at 250 ms each take 10 s. Each 250 ms gap stays under the 2 s read time-out, but the
  // 1500 ms overall deadline ends the exchange after about six bytes.
  auto drip = DrippingServer("HTTP/1.1 200 OK\r\nContent-Length: 40\r\nConnection: close\r\n\r\n", body, 250);
  NetOptions options;
  options.connectTimeoutMs = 2000;
  options.readTimeoutMs = 2000;
  options.totalTimeoutMs = 1500;
  TMyQQ client(options);
  QByteArray data;
  EXPECT_EQ(S(client.SSLGetS(drip->url("/Tessaro.txt"), 65001)), "");
  EXPECT_EQ(S(client.SSLPost(drip->url("/shorten"), "url=x")), "");
  EXPECT_FALSE(client.SSLGetM(drip->url("/pic"), data));
  // Fewer than the 40 promised bytes reached the buffer.
  EXPECT_LT(data.size(), 40);
}

TEST(TMyQQ, ConnectTimeOutCoversTheTlsHandshake) {
  // The peer accepts TCP but never answers the TLS hello: still connecting, so the connect
  // time-out ends it although the read time-out is long.
  RawServer silent([](int, const std::string&) { return std::nullopt; });
  NetOptions options;
  options.connectTimeoutMs = 200;
  options.readTimeoutMs = 60000;
  TMyQQ client(options);
  // An https URL pointed at a plain TCP listener that never answers. One connection shows that
  // SSLGetS makes no second try.
  EXPECT_EQ(S(client.SSLGetS(QStringLiteral("https://127.0.0.1:%1/").arg(silent.port()), 65001)), "");
  EXPECT_EQ(silent.connections(), 1);
}

TEST(TMyQQ, ReadTimeOutStartsOnceConnected) {
  // A TLS peer that takes 600 ms to answer the hello: within the connect time-out, so the
  // short read time-out must not cut the handshake.
  TestPki ca;
  ServerThread tls(TlsServer(ca.Issue("slow", {"127.0.0.1"})));
  // The proxy adds 600 ms before the TLS server's hello reaches the client.
  DelayProxy slow(tls.port(), 600);
  NetOptions options;
  options.caFile = ca.caFile();
  options.connectTimeoutMs = 5000;
  // 600 ms exceeds the 200 ms read time-out but fits the 5 s connect time-out, so success shows
  // the handshake counts as connecting.
  options.readTimeoutMs = 200;
  TMyQQ client(options);
  EXPECT_EQ(S(client.SSLGetS(QStringLiteral("https://127.0.0.1:%1/").arg(slow.port()), 65001)), "secure");
}

TEST(TMyQQ, RepliesOverTheLimitFail) {
  NetOptions options = Quick();
  // A limit of 1,000 bytes: 1,000 fit and 1,001 do not.
  options.maxReplyBytes = 1000;
  const std::string exact(1000, 'x');
  const std::string over(1001, 'y');
  const std::map<std::string, std::string> replies = {
      {"/exact", HttpResponse(200, exact)},
      {"/over", HttpResponse(200, over)},
      {"/chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3e9\r\n" +
                       over + "\r\n0\r\n\r\n"},
      {"/bomb", HttpResponse(200, Compress(std::string(200000, 'z'), Deflate::Gzip),
                             {"Content-Encoding: gzip"})},
      {"/smallgz", HttpResponse(200, Compress(exact, Deflate::Gzip), {"Content-Encoding: gzip"})},
      {"/400big", HttpResponse(400, over)},
  };
  RawServer server([&](int, const std::string& request) -> std::optional<std::string> {
    return replies.at(PathOf(request));
  });
  struct Case {
    const char* path;
    bool fits;
  } const cases[] = {{"/exact", true},  {"/over", false},   {"/chunked", false},
                     {"/bomb", false},  {"/smallgz", true}, {"/400big", false}};
  TMyQQ client(options);
  for (const auto& c : cases) {
    const QString text = client.SSLGetS(server.url(c.path), 65001);
    // text.size() counts QChars, which equals bytes for this ASCII text.
    EXPECT_EQ(text.size(), c.fits ? 1000 : 0) << c.path;
  }
  QByteArray data;
  EXPECT_TRUE(client.SSLGetM(server.url("/exact"), data));
  EXPECT_EQ(data.size(), 1000);
  EXPECT_FALSE(client.SSLGetM(server.url("/over"), data));
  // The failing over-limit SSLGetM leaves at most 1,000 bytes in the buffer.
  EXPECT_LE(data.size(), 1000);
}

TEST(TMyQQ, FollowsFourteenRedirectsWithCookiesAndStopsAtTheFifteenth) {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> hops;  // hop number, Cookie header received
  auto server = std::make_unique<httplib::Server>();
  // The handler reads n from the path and records n with the Cookie header under the mutex, since
  // httplib runs handlers on its own threads. For n > 0 it sets cookie cN=vN and redirects to n-1.
  // Hop 0 answers with the cookies it received.
  auto hop = [&](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    {
      std::lock_guard lock(mutex);
      hops.emplace_back(n, req.get_header_value("Cookie"));
    }
    if (n == 0) {
      res.set_content("final:" + req.get_header_value("Cookie"), "text/plain");
      return;
    }
    res.set_header("Set-Cookie", "c" + std::to_string(n) + "=v" + std::to_string(n) + "; Path=/");
    res.set_redirect("/r/" + std::to_string(n - 1), 302);
  };
  server->Get(R"(/r/(\d+))", hop);
  // GET and POST share the handler, so a chain started by SSLPost continues whichever method the
  // client uses after a 302.
  server->Post(R"(/r/(\d+))", hop);
  ServerThread thread(std::move(server));

  // Clears the recorded hops and makes a fresh client, so no cookies carry over from one run to
  // the next.
  auto run = [&](int start, auto call) {
    {
      std::lock_guard lock(mutex);
      hops.clear();
    }
    TMyQQ client(Quick());
    return call(client, thread.url(QStringLiteral("/r/%1").arg(start)));
  };

  // 14 redirects: the final body, every cookie of the chain sent on the hops after it.
  const QString body = run(14, [](TMyQQ& c, const QString& u) { return c.SSLGetS(u, 65001); });
  ASSERT_TRUE(body.startsWith("final:")) << S(body);
  for (int i = 1; i <= 14; ++i) EXPECT_TRUE(body.contains(QStringLiteral("c%1=v%1").arg(i))) << i;
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(hops.size(), 15u);
    for (const auto& [n, cookie] : hops) {
      const int expected = 14 - n;  // cookies set by the hops before this one
      // Each cookie is one name=value pair, so counting '=' counts cookies. For example, hop 14
      // gets 0 and hop 0 gets all 14.
      const int got = cookie.empty() ? 0 : static_cast<int>(std::count(cookie.begin(), cookie.end(), '=')) ;
      EXPECT_EQ(got, expected) << "hop " << n << " got '" << cookie << "'";
    }
  }
  EXPECT_TRUE(run(14, [](TMyQQ& c, const QString& u) { return c.SSLPost(u, "url=x"); })
                  .startsWith("final:"));
  QByteArray data;
  EXPECT_TRUE(run(14, [&](TMyQQ& c, const QString& u) { return c.SSLGetM(u, data); }));
  EXPECT_TRUE(data.startsWith("final:"));

  // The 15th redirect ends the exchange without error and without a body.
  EXPECT_EQ(S(run(15, [](TMyQQ& c, const QString& u) { return c.SSLGetS(u, 65001); })), "");
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(hops.size(), 15u);  // the 15th redirect is not followed
    EXPECT_NE(hops.back().first, 0);
  }
  EXPECT_EQ(S(run(15, [](TMyQQ& c, const QString& u) { return c.SSLPost(u, "url=x"); })), "");
  data = "stale";
  // At the redirect limit SSLGetM still returns true, and the stale buffer ends up empty.
  EXPECT_TRUE(run(15, [&](TMyQQ& c, const QString& u) { return c.SSLGetM(u, data); }));
  EXPECT_TRUE(data.isEmpty());
}

TEST(TMyQQ, CookiesLiveAsLongAsTheObject) {
  auto server = std::make_unique<httplib::Server>();
  server->Get("/login", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=abc; Path=/");
    res.set_content("in", "text/plain");
  });
  server->Get("/whoami", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("cookie=" + req.get_header_value("Cookie"), "text/plain");
  });
  ServerThread thread(std::move(server));
  TMyQQ first(Quick());
  EXPECT_EQ(S(first.SSLGetS(thread.url("/login"), 65001)), "in");
  EXPECT_EQ(S(first.SSLGetS(thread.url("/whoami"), 65001)), "cookie=session=abc");
  TMyQQ second(Quick());
  // A second object starts with no cookies, so the server sees an empty Cookie header.
  EXPECT_EQ(S(second.SSLGetS(thread.url("/whoami"), 65001)), "cookie=");
}

TEST(TMyQQ, SendsNonAsciiUrlsPercentEncoded) {
  RawServer server([](int, const std::string&) { return HttpResponse(200, "ok"); });
  TMyQQ client(Quick());
  EXPECT_EQ(S(client.SSLGetS(server.url(QString::fromUtf8("/图片 1.png")), 65001)), "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  // The non-ASCII path characters go out as percent-encoded UTF-8, and the space as %20.
  EXPECT_EQ(Parse(server.requests()[0]).line, "GET /%E5%9B%BE%E7%89%87%201.png HTTP/1.1");
}

TEST(TMyQQ, RefusesOtherSchemesAndRedirectsToThem) {
  auto server = std::make_unique<httplib::Server>();
  server->Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    // The redirect points to a file: URL, which the client must not follow.
    res.set_redirect("file:///etc/passwd", 302);
  });
  ServerThread thread(std::move(server));
  TMyQQ client(Quick());
  QByteArray data;
  EXPECT_EQ(S(client.SSLGetS(thread.url("/to-file"), 65001)), "");
  // A file: URL given directly fails too, and the buffer stays empty.
  EXPECT_FALSE(client.SSLGetM("file:///etc/passwd", data));
  EXPECT_TRUE(data.isEmpty());
}


// What began over TLS never continues in clear: a redirect from HTTPS to HTTP fails the call;
// HTTP to HTTPS and HTTPS to HTTPS are followed.
TEST(TMyQQ, HttpsNeverFollowsARedirectToPlainHttp) {
  TestPki ca;
  auto plainServer = std::make_unique<httplib::Server>();
  plainServer->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
  ServerThread plain(std::move(plainServer));
  // The plain server's URL is captured for the TLS server's redirect.
  const std::string plainUrl = plain.url("/").toStdString();
  auto tlsServer = TlsServer(ca.Issue("redirecting", {"127.0.0.1"}));
  tlsServer->Get("/to-plain", [plainUrl](const httplib::Request&, httplib::Response& res) { res.set_redirect(plainUrl, 302); });
  tlsServer->Get("/to-tls", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/", 302); });
  ServerThread tls(std::move(tlsServer));
  auto toTls = std::make_unique<httplib::Server>();
  // The second argument asks for an https URL.
  const std::string tlsUrl = tls.url("/", true).toStdString();
  toTls->Get("/up", [tlsUrl](const httplib::Request&, httplib::Response& res) { res.set_redirect(tlsUrl, 302); });
  ServerThread upgrade(std::move(toTls));

  NetOptions options = Quick();
  options.caFile = ca.caFile();
  TMyQQ client(options);
  QByteArray data;
  // HTTPS to plain HTTP fails. A relative redirect on the TLS server and an HTTP to HTTPS redirect
  // are both followed.
  EXPECT_EQ(S(client.SSLGetS(tls.url("/to-plain", true), 65001)), "");
  EXPECT_FALSE(client.SSLGetM(tls.url("/to-plain", true), data));
  EXPECT_EQ(S(client.SSLGetS(tls.url("/to-tls", true), 65001)), "secure");
  EXPECT_EQ(S(client.SSLGetS(upgrade.url("/up"), 65001)), "secure");
}

TEST(TMyQQ, VerifiesServerCertificates) {
  TestPki ca("Tessaro Test CA"), otherCa("Other Test CA");
  ServerThread good(TlsServer(ca.Issue("loopback", {"127.0.0.1", "localhost"})));
  ServerThread wrongHost(TlsServer(ca.Issue("elsewhere", {"other.example"})));
  // A server capped at TLS 1.1 is refused, while one capped at TLS 1.2 is accepted below.
  ServerThread oldTls(TlsServer(ca.Issue("old", {"127.0.0.1"}), TLS1_1_VERSION));
  ServerThread tls12(TlsServer(ca.Issue("tls12", {"127.0.0.1"}), TLS1_2_VERSION));
  // A path inside the CA folder that is never created.
  const QString missing = ca.dir() + "/missing.pem";

  struct Case {
    const char* what;
    QString url, caFile;
    bool trusted;
  } const cases[] = {
      {"extra CA trusts its server", good.url("/", true), ca.caFile(), true},
      {"by host name", QStringLiteral("https://localhost:%1/").arg(good.port()), ca.caFile(), true},
      {"unknown CA", good.url("/", true), "", false},
      {"another CA", good.url("/", true), otherCa.caFile(), false},
      {"missing CA file", good.url("/", true), missing, false},
      {"wrong host name", wrongHost.url("/", true), ca.caFile(), false},
      {"TLS 1.1 only", oldTls.url("/", true), ca.caFile(), false},
      {"TLS 1.2", tls12.url("/", true), ca.caFile(), true},
  };
  for (const auto& c : cases) {
    NetOptions options = Quick();
    options.caFile = c.caFile;
    TMyQQ client(options);
    QByteArray data;
    EXPECT_EQ(S(client.SSLGetS(c.url, 65001)), c.trusted ? "secure" : "") << c.what;
    // "url=a\r\n" is trimmed, so the server echoes "posted url=a".
    EXPECT_EQ(S(client.SSLPost(c.url, "url=a\r\n")), c.trusted ? "posted url=a" : "") << c.what;
    EXPECT_EQ(client.SSLGetM(c.url, data), c.trusted) << c.what;
    EXPECT_EQ(data, c.trusted ? "secure" : "") << c.what;
  }
}

TEST(TMyQQ, ExtraCaAddsToTheSystemRoots) {
  TestPki systemCa("System Root CA"), extraCa("Self-hosted CA");
  ServerThread publicSite(TlsServer(systemCa.Issue("public", {"127.0.0.1"})));
  ServerThread selfHosted(TlsServer(extraCa.Issue("self", {"127.0.0.1"})));
  // SSL_CERT_FILE points at systemCa's bundle for the rest of the test. The cases show that caFile
  // adds to these roots: the public site stays trusted with an extra file set.
  SystemRoots roots(systemCa.caFile());
  struct Case {
    const char* what;
    const ServerThread& server;
    QString caFile;
    bool trusted;
  } const cases[] = {
      {"system root, no extra file", publicSite, "", true},
      {"self-hosted, no extra file", selfHosted, "", false},
      {"system root, with extra file", publicSite, extraCa.caFile(), true},
      {"self-hosted, with extra file", selfHosted, extraCa.caFile(), true},
  };
  for (const auto& c : cases) {
    NetOptions options = Quick();
    options.caFile = c.caFile;
    TMyQQ client(options);
    EXPECT_EQ(S(client.SSLGetS(c.server.url("/", true), 65001)), c.trusted ? "secure" : "") << c.what;
  }
}

TEST(TMyQQ, OneObjectPerThreadWorksConcurrently) {
  auto server = std::make_unique<httplib::Server>();
  server->Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("n=" + std::string(req.matches[1]), "text/plain");
  });
  ServerThread thread(std::move(server));
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  // Four threads, each with its own client, make five requests each. n = t * 10 + i is unique, so
  // every reply is matched to its own request, and all 20 must succeed.
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      TMyQQ client(Quick());
      for (int i = 0; i < 5; ++i) {
        QByteArray data;
        const int n = t * 10 + i;
        if (client.SSLGetM(thread.url(QStringLiteral("/n/%1").arg(n)), data) &&
            data == "n=" + QByteArray::number(n))
          ++good;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(good.load(), 20);
}
