// The shortening steps shared by the window and tessaro-qr shorten, against an HTTPS service
// started by the test.
#include <gtest/gtest.h>

#include <atomic>

#include "net/MyQQ.h"
#include "support/net_servers.h"
#include "shorten/url_shortening.h"

using namespace tessaro;
using namespace tessaro::testing;

namespace {
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

TEST(UrlShortening, BuildsTheRequest) {
  EXPECT_EQ(S(ShortenEndpoint("s.example.org")), "https://s.example.org/shorten");
  EXPECT_EQ(S(ShortenEndpoint("127.0.0.1:8443")), "https://127.0.0.1:8443/shorten");
  struct Case {
    QString text;
    const char* body;
  } const cases[] = {
      {"http://a.cn/x?y=1", "url=http%3A%2F%2F%61%2E%63n%2Fx%3Fy%3D%31&enc=utf16"},
      {"http://a.cn/\r\nsecond line", "url=http%3A%2F%2F%61%2E%63n%2F%0D%0Asecond+line&enc=utf16"},  // all lines
      {QString::fromUtf8("http://a.cn/中"), "url=http%3A%2F%2F%61%2E%63n%2F%4E2D&enc=utf16"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(ShortenBody(c.text)), c.body);
}

TEST(UrlShortening, SendsOnlyTextsContainingHttp) {
  struct Case {
    QString text;
    bool sent;
  } const cases[] = {
      {"http://a.example/", true},
      {"https://a.example/", true},
      {"see http", true},             // anywhere in the text
      {"HTTP://A.EXAMPLE/", false},   // case-sensitive
      {"www.example.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsShortenable(c.text), c.sent) << S(c.text);
}

// JSON is read as JSON; only a reply that is not JSON is cut as text.
TEST(UrlShortening, ReadsTheShortUrlOutOfTheReply) {
  struct Case {
    QString reply;
    const char* shortUrl;
  } const cases[] = {
      {R"({"short":"https:\/\/s.io\/ab"})", "https://s.io/ab"},
      {R"({"long":"x","short":"https://s.io/cd","code":"cd"})", "https://s.io/cd"},
      {R"({"short": "https:\/\/s.example\/x"})", "https://s.example/x"},  // a blank after the colon
      {" {\n  \"short\" : \"https://s.io/ef\"\n}\n", "https://s.io/ef"},
      {R"({"short":"https:\/\/s.io\/\u00e9\u4e2d"})", "https://s.io/\u00e9\u4e2d"},  // \u escapes
      {R"({"short":"https:\/\/s.io\/\\gh"})", "https://s.io/\\gh"},  // an escaped backslash is one
      {R"({"short":"x\"y"})", "x\"y"},
      {R"({"short":5})", ""},                     // not a string
      {R"({"data":{"short":"https://s.io/n"}})", ""},  // not at the top level
      {R"(["short"])", ""},
      {R"({"error":"bad url"})", ""},
      // Not JSON: the old cutting.
      {R"({"short":"unterminated)", ""},
      {R"({"short":"a"} {"short":"b"})", "a"},
      {R"(short url: "short":"https:\/\/s.io\/t")", "https://s.io/t"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(S(ShortURLFromReply(c.reply)), c.shortUrl) << S(c.reply);
}

TEST(UrlShortening, ReportsEachOutcome) {
  TestPki ca;
  const auto cert = ca.Issue("service", {"127.0.0.1"});
  const std::string certFile = cert.cert.toStdString(), keyFile = cert.key.toStdString();
  auto server = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
  std::atomic<int> requests{0};
  server->Post("/shorten", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    if (req.body == "url=http%3A%2F%2Fok%2E%65xample%2F&enc=utf16")
      res.set_content(R"({"short":"https:\/\/s.example\/Ab3"})", "application/json");
    else if (req.body == "url=http%3A%2F%2Frefused%2E%65xample%2F&enc=utf16")
      res.status = 400, res.set_content(R"({"error":"not allowed"})", "application/json");
    else if (req.body == "url=http%3A%2F%2F%65mpty%2E%65xample%2F&enc=utf16")
      res.set_content("{}", "application/json");  // two characters: no answer
    else if (req.body == "url=http%3A%2F%2Fodd%2E%65xample%2F&enc=utf16")
      res.set_content(R"({"url":"x"})", "application/json");
    else
      res.status = 503;
  });
  ServerThread thread(std::move(server));
  const QString host = QStringLiteral("127.0.0.1:%1").arg(thread.port());

  using Status = ShortenOutcome::Status;
  struct Case {
    QString text;
    Status status;
    const char* shortUrl;
    int requests;  // made by this case
  } const cases[] = {
      {"http://ok.example/", Status::Shortened, "https://s.example/Ab3", 1},
      {"http://refused.example/", Status::NoShortUrl, "", 1},
      {"http://odd.example/", Status::NoShortUrl, "", 1},
      {"http://empty.example/", Status::NoAnswer, "", 1},
      {"http://down.example/", Status::NoAnswer, "", 1},
      {"HTTP://OK.EXAMPLE/", Status::NotAUrl, "", 0},
  };
  for (const auto& c : cases) {
    NetOptions options;
    options.caFile = ca.caFile();
    TMyQQ client(options);
    const int before = requests;
    const ShortenOutcome outcome = ShortenURL(client, host, c.text);
    EXPECT_EQ(outcome.status, c.status) << S(c.text);
    EXPECT_EQ(S(outcome.shortUrl), c.shortUrl) << S(c.text);
    EXPECT_EQ(requests - before, c.requests) << S(c.text);
  }
  // The service's error text is kept for messages.
  NetOptions options;
  options.caFile = ca.caFile();
  TMyQQ client(options);
  EXPECT_EQ(S(ShortenURL(client, host, "http://refused.example/").reply), R"({"error":"not allowed"})");
  // Without the service's CA the request fails like an unreachable service.
  TMyQQ untrusting;
  EXPECT_EQ(ShortenURL(untrusting, host, "http://ok.example/").status, Status::NoAnswer);
}
