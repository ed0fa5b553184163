// The parts of tessaro-server that decide what gets stored and served: form decoding, URL
// checks, JSON escaping, the static-file jail and the link table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "form_decoding.h"
#include "link_store.h"
#include "static_files.h"
#include "string_routines.h"

using namespace tessaro;
using namespace tessaro::server;

namespace {
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

TEST(DecodeFormValue, ReadsWhatURLEncode2Writes) {
  // Texts whose encoding is unambiguous come back exactly.
  const QString texts[] = {
      "http://example.com/a?b=c&d=e#f",
      "a b(c)/\u4E2D",
      "http://example.com/%E4%B8%AD?q=a%20b",  // an already percent-encoded URL
      "http://\u4F8B\u5B50.cn/\u4E2D\u6587\u8DEF\u5F84",      // 子 and 径 begin like "[" and "_"
      "https://www.baidu.com/s?wd=\u5B66\u4E60&ie=utf-8",        // 学习
      "http://x/\u5BB6\u5EAD/\u7F51\u7AD9",                       // 家庭, 网站: all look like punctuation
      "http://x/IMG_2024_01.jpg?a[12]=~AB&b=[1F]",
      "line1\r\nline2\ttab",
      "http://x/\U0001F600",                   // surrogate pair, four digits each
      "http://x/caf\u00E9",                     // U+00E9 at the end
      "http://x/\u0410\u0411",                  // Cyrillic: three digits
      "~!@#$%^&*_+-=[]{}|;':\",./<>?`",
      "",
  };
  for (const QString& text : texts) {
    const std::string encoded = URLEncode2(text).toStdString();
    const auto decoded = DecodeFormValue(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(S(*decoded), S(text)) << encoded;
  }
}

TEST(DecodeFormValue, ResolvesAmbiguousEscapesAndOtherEncoders) {
  struct Case {
    const char* encoded;
    QString expected;
  } const cases[] = {
      {"a+b", "a b"},
      {"%5F2024", "_2024"},          // ASCII punctuation keeps two digits (not U+5F20)
      {"%2F2024%2F", "/2024/"},
      {"%3D123", "=123"},
      {"file%5F01%2Ejpg", "file_01.jpg"},
      {"%4E2D%5F20", "\u4E2D\u5F20"},  // after an ideograph: 张, not "_20"
      {"wd%3D%5B57", "wd=[57"},          // a lone 字 among ASCII reads as punctuation
      {"%5B57%5B57", "\u5B57\u5B57"},
      {"%252F", "%2F"},
      {"%4E2D", "\u4E2D"},           // 'N' is never escaped, so four digits
      {"%4E2Dabc", "\u4E2Dabc"},     // lower-case letters never continue an escape
      {"%E9", "\u00E9"},
      {"%2f%3a", "/:"},              // lower-case digits from other encoders
      {"%E4%B8%AD%E6%96%87", "\u4E2D\u6587"},  // UTF-8 bytes from a standard form encoder
      {"%e4%b8%ad", "\u4E2D"},
      {"%C3%A9", "\u00E9"},
      {"%E9%E9", "\u00E9\u00E9"},    // not valid UTF-8: kept as two units
      {"%20", " "},
  };
  for (const auto& c : cases) {
    const auto decoded = DecodeFormValue(c.encoded);
    ASSERT_TRUE(decoded.has_value()) << c.encoded;
    EXPECT_EQ(S(*decoded), S(c.expected)) << c.encoded;
  }
}

TEST(DecodeFormValue, RefusesMalformedInput) {
  const char* const cases[] = {
      "%", "%4", "abc%G0",
      "%D83D",                           // lone high surrogate
      "%DE00x",                          // lone low surrogate
      "%D83D%0041",
      "caf\xC3\xA9",                     // raw bytes outside ASCII
  };
  for (const char* c : cases) EXPECT_FALSE(DecodeFormValue(c).has_value()) << c;
}

TEST(FormField, FindsTheFirstField) {
  struct Case {
    const char* body;
    const char* name;
    std::optional<std::string> value;
  } const cases[] = {
      {"url=abc", "url", "abc"},
      {"x=1&url=a%2Fb&url=zzz", "url", "a%2Fb"},
      {"url=", "url", ""},
      {"url", "url", ""},
      {"urls=1&xurl=2", "url", std::nullopt},
      {"", "url", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = FormField(c.body, c.name);
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.body;
    if (got) {
      EXPECT_EQ(std::string(*got), *c.value) << c.body;
    }
  }
}

TEST(NormalizeSubmittedUrl, AcceptsSingleHttpUrls) {
  struct Case {
    QString text;
    std::string stored;
  } const cases[] = {
      {"http://example.com/", "http://example.com/"},
      {"  https://example.com/a?b=c#d\r\n", "https://example.com/a?b=c#d"},  // trimmed
      {"HTTP://EXAMPLE.com/X", "http://example.com/X"},
      {"https://example.com/\u4E2D\u6587?q=\u00E9", "https://example.com/%E4%B8%AD%E6%96%87?q=%C3%A9"},
      {"http://\u4F8B\u5B50.cn/", "http://xn--fsqu00a.cn/"},
      {"http://example.com/a b", "http://example.com/a%20b"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
  };
  for (const auto& c : cases) {
    std::string why;
    const auto got = NormalizeSubmittedUrl(c.text, &why);
    ASSERT_TRUE(got.has_value()) << S(c.text) << ": " << why;
    EXPECT_EQ(*got, c.stored);
  }
}

TEST(NormalizeSubmittedUrl, RefusesOtherTexts) {
  struct Case {
    QString text;
    const char* reason;
  } const cases[] = {
      {"", "empty url"},
      {" \r\n", "empty url"},
      {"ftp://example.com/", "http or https"},
      {"javascript:alert(1)//http", "http or https"},
      {"see http://example.com/", "http or https"},
      {"http://example.com/\r\nhttp://other.example/", "single line"},
      {"http://example.com/\x01x", "single line"},
      {"http://example.com/\u0085x", "single line"},
      {"http:///path", "no host"},
      {"http://example.com/" + QString(9000, 'a'), "too long"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(NormalizeSubmittedUrl(c.text, &why).has_value()) << S(c.text);
    EXPECT_NE(why.find(c.reason), std::string::npos) << S(c.text) << " gave: " << why;
  }
}

TEST(JsonEscape, EscapesQuotesSlashesAndControls) {
  EXPECT_EQ(JsonEscape("https://a.b/s/X"), "https:\\/\\/a.b\\/s\\/X");
  EXPECT_EQ(JsonEscape("q\"b\\c\n\x01"), "q\\\"b\\\\c\\n\\u0001");
}

class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(outer_.isValid());
    root_ = outer_.filePath("www");
    QDir().mkpath(root_ + "/sub");
    Write(root_ + "/Tessaro.txt");
    Write(root_ + "/sub/UpVKD.txt");
    Write(root_ + "/.hidden");
    Write(outer_.filePath("secret.txt"));
    QDir().mkpath(outer_.filePath("www-evil"));
    Write(outer_.filePath("www-evil/x.txt"));
    ASSERT_EQ(::symlink(outer_.filePath("secret.txt").toLocal8Bit().constData(),
                        (root_ + "/link-out").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("../www-evil", (root_ + "/dir-out").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("sub/UpVKD.txt", (root_ + "/link-in").toLocal8Bit().constData()), 0);
  }
  static void Write(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  QTemporaryDir outer_;
  QString root_;
};

TEST_F(StaticFilesTest, ServesOnlyRegularFilesInsideTheFolder) {
  const StaticFiles files(root_.toStdString());
  ASSERT_TRUE(files.ok());
  const std::string real = files.root();
  struct Case {
    std::string path;
    std::string resolved;  // empty: refused
  } const cases[] = {
      {"/Tessaro.txt", real + "/Tessaro.txt"},
      {"/sub/UpVKD.txt", real + "/sub/UpVKD.txt"},
      {"//sub//UpVKD.txt", real + "/sub/UpVKD.txt"},
      {"/link-in", real + "/sub/UpVKD.txt"},   // a link that stays inside
      {"/", ""},
      {"/sub", ""},                              // folders are not listed
      {"/missing.txt", ""},
      {"/../secret.txt", ""},
      {"/sub/../../secret.txt", ""},
      {"/./Tessaro.txt", ""},
      {"/.hidden", ""},
      {"/link-out", ""},                         // a link pointing out
      {"/dir-out/x.txt", ""},                    // through a linked folder outside
      {"/..\\secret.txt", ""},
      {std::string("/Tessaro.txt\0", 13), ""},
      {"Tessaro.txt", ""},
      {outer_.filePath("secret.txt").toStdString(), ""},  // an absolute path is taken inside
  };
  for (const auto& c : cases) {
    const auto got = files.Resolve(c.path);
    EXPECT_EQ(got.value_or(""), c.resolved) << c.path;
  }
  EXPECT_FALSE(StaticFiles(outer_.filePath("nope").toStdString()).ok());
  EXPECT_FALSE(StaticFiles((root_ + "/Tessaro.txt").toStdString()).ok());
  EXPECT_FALSE(StaticFiles("/").ok());
}

TEST(LinkStore, OneCodePerUrlKeptAcrossReopening) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("links.db").toStdString();
  std::string first, second;
  {
    LinkStore store(path);
    ASSERT_TRUE(store.ok()) << store.error();
    first = store.CodeFor("http://a.example/");
    second = store.CodeFor("http://b.example/");
    EXPECT_EQ(first.size(), static_cast<size_t>(LinkStore::kCodeLength));
    EXPECT_NE(first, second);
    EXPECT_EQ(store.CodeFor("http://a.example/"), first);
    EXPECT_EQ(store.UrlFor(first).value_or(""), "http://a.example/");
    EXPECT_FALSE(store.UrlFor("zzzzzzz").has_value());
    EXPECT_EQ(store.Count(), 2);
  }
  LinkStore reopened(path);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(reopened.UrlFor(second).value_or(""), "http://b.example/");
  EXPECT_EQ(reopened.CodeFor("http://a.example/"), first);

  std::set<std::string> codes;
  for (int i = 0; i < 50; ++i) {
    const std::string code = reopened.CodeFor("http://c.example/" + std::to_string(i));
    ASSERT_EQ(code.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
    codes.insert(code);
  }
  EXPECT_EQ(codes.size(), 50u);
  EXPECT_EQ(reopened.Count(), 52);

  const LinkStore bad(dir.filePath("no/such/folder/links.db").toStdString());
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("cannot open database"), std::string::npos);
}

TEST(LinkStore, ConcurrentRequestsShareCommitsAndAgreeOnCodes) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("links.db").toStdString();
  std::map<std::string, std::set<std::string>> codesByUrl;
  {
    LinkStore store(path);
    ASSERT_TRUE(store.ok());
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 40; ++i) {
          const std::string url = "http://x.example/" + std::to_string((i * 7 + t * 13) % 40);
          const std::string code = store.CodeFor(url);
          std::lock_guard lock(mutex);
          codesByUrl[url].insert(code);
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  LinkStore reopened(path);
  EXPECT_EQ(reopened.Count(), 40);
  ASSERT_EQ(codesByUrl.size(), 40u);
  for (const auto& [url, codes] : codesByUrl) {
    ASSERT_EQ(codes.size(), 1u) << url;  // one code per URL, whichever thread asked
    EXPECT_EQ(codes.begin()->size(), static_cast<size_t>(LinkStore::kCodeLength));
    EXPECT_EQ(reopened.UrlFor(*codes.begin()).value_or(""), url);
  }
}
