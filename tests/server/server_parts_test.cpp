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

#include <QFileInfo>
#include <QRandomGenerator>

#include "server/access_control.h"
#include "server/click_counter.h"
#include "server/form_decoding.h"
#include "server/link_store.h"
#include "server/service.h"
#include "server/static_files.h"
#include "text/string_routines.h"

using namespace tessaro;
using namespace tessaro::server;

namespace {
// Converts to std::string so EXPECT_EQ compares and prints plain UTF-8 strings rather than
// QStrings.
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

// Every text encoded by URLEncode2 must decode to itself. The list targets ideographs whose first
// two hex digits equal an ASCII punctuation code, characters needing three or four digits, a
// surrogate pair, control characters and the empty string.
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
    // ASSERT rather than EXPECT, so *decoded is never read when the optional is empty.
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(S(*decoded), S(text)) << encoded;
  }
}

// Escapes that could be read with two or four digits, plus input from other encoders. For example,
// "%4E2D%5F20" gives 中 from the first escape; because it follows an ideograph, the second reads as
// U+5F20 and not as "_" plus "20".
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

// Each input must give nullopt: a cut-off escape, a non-hex digit, a surrogate without its
// partner, a high surrogate followed by a unit that is no low surrogate, and raw bytes above
// ASCII.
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

// For each value, checks both the decoded text and which single FormReading was chosen. Readings
// are compared through FormReadingName, so a failure prints names instead of enum numbers.
TEST(DecodeFormValue, ChoosesOneReadingPerValue) {
  using R = FormReading;
  struct Case {
    const char* encoded;
    QString expected;
    FormReading reading;
  } const cases[] = {
      // Standard encoders: curl, urllib and browsers leave '.', '-', '_', '~' or '*' as they are.
      {"https%3A%2F%2Fen.wikipedia.org%2Fwiki%2FMercury_%28planet%29", "https://en.wikipedia.org/wiki/Mercury_(planet)", R::Standard},
      {"https%3A%2F%2Fexample.com%2F%E6%96%87%E6%A1%A3_2023.pdf", "https://example.com/\u6587\u6863_2023.pdf", R::Standard},
      {"caf%c3%a9", "caf\u00E9", R::Standard},                   // lower-case digits
      {"a.b%2F%4E2D", "a.b/N2D", R::Standard},                     // marked: escapes are bytes
      {"%F0%9F%98%80", "\U0001F600", R::Standard},                // UTF-8, no mark needed
      {"http%3A%2F%2Fintranet%2F%E4%B8%AD2", "http://intranet/\u4E2D2", R::Standard},  // no dots, but UTF-8
      // Two digits everywhere: both encodings agree.
      {"a%2Dz%20", "a-z ", R::TwoDigit},
      {"caf%E9", "caf\u00E9", R::TwoDigit},                       // the window's Latin-1 unit
      {"%41", "A", R::TwoDigit},                                   // any character may be escaped
      // The window's unambiguous encoding: an escaped letter or digit marks it.
      {"%4E2D%5F%32%30%32%34", "\u4E2D_2024", R::WindowDelimited},
      {"wd%3D%5B57%26n%3D%31", "wd=\u5B57&n=1", R::WindowDelimited},
      {"%D83D%DE00%31", "\U0001F6001", R::WindowDelimited},
      {"%2F%32%30%2F20", "/20\u2F20", R::WindowDelimited},
      // The window's old encoding, read as before.
      {"%4E2D%5F2024", "\u4E2D\u5F2024", R::WindowLegacy},        // ambiguous in itself
      {"wd%3D%5B57", "wd=[57", R::WindowLegacy},
      {"http%3A%2F%2Fintranet%2F%3Fa%3D1%26b%3D2", "http://intranet/?a=1&b=2", R::WindowLegacy},
  };
  for (const auto& c : cases) {
    // Initialised before the call, so the comparison below never reads an indeterminate value.
    FormReading how{};
    const auto decoded = DecodeFormValue(c.encoded, &how);
    ASSERT_TRUE(decoded.has_value()) << c.encoded;
    EXPECT_EQ(S(*decoded), S(c.expected)) << c.encoded;
    EXPECT_STREQ(FormReadingName(how), FormReadingName(c.reading)) << c.encoded;
  }
  // Each of these mixes the signs of different readings. "a.b" and "a_" carry unescaped characters
  // that mark the standard reading, yet "%FF" and "%E9" are not valid UTF-8 there. In "%D83D%31"
  // an escaped digit marks the delimited reading, yet the high surrogate has no partner. All three
  // must be refused as a whole.
  for (const char* bad : {"a.b%FF", "%D83D%31", "a_%E9"}) EXPECT_FALSE(DecodeFormValue(bad).has_value()) << bad;
}

namespace {
// The window's unambiguous encoding: URLEncode2, and every hex digit that directly follows
// an escape escaped too.
std::string DelimitedWindowEncoding(const QString& text) {
  // Walks the text one UTF-16 unit at a time, so characters above U+FFFF come out as two escapes,
  // for example "%D83D%DE00".
  std::string out;
  bool afterEscape = false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    // Only parentheses, ASCII digits and ASCII letters stay literal; '.', '-', '_', '~' and all
    // other characters are escaped.
    const bool literal = u == u'(' || u == u')' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') ||
                         (u >= u'a' && u <= u'z');
    // Only upper-case A to F count, because escapes are written in upper case and a lower-case
    // letter never continues one.
    const bool hexDigit = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F');
    // A space becomes '+', which ends any escape, so the flag is cleared.
    if (u == u' ') {
      out += '+';
      afterEscape = false;
    } else if (literal && !(afterEscape && hexDigit)) {
      out += static_cast<char>(u);
      afterEscape = false;
    } else {
      // Upper-case hex padded to at least two digits, with no fixed width: '_' gives "%5F", a tab
      // gives "%09", U+0410 gives "%410" and U+4E2D gives "%4E2D". The decoder must find where
      // each escape ends from what follows it.
      out += '%' + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0')).toStdString();
      afterEscape = true;
    }
  }
  return out;
}
}  // namespace

// DecodeWindowDelimited accepts only the delimited encoding. It reads each escape up to the first
// character that is not an upper-case hex digit, and refuses lower-case hex, more than four
// digits, a leading zero and a lone surrogate.
TEST(DecodeWindowDelimited, ReadsEveryEscapeToItsEnd) {
  struct Case {
    const char* encoded;
    std::optional<QString> expected;
  } const cases[] = {
      {"wd%3D%5B57", QString::fromUtf8("wd=字")},  // without enc=utf16 this reads "wd=[57"
      {"%4E2D%5F%32%30", QString::fromUtf8("中_20")},
      {"a+b(c)", QString("a b(c)")},
      {"%D83D%DE00", QString::fromUtf8("😀")},
      {"%2f", std::nullopt},    // lower-case: not the window's
      {"%5F20241", std::nullopt},  // five digits
      {"%0041", std::nullopt},  // a leading zero
      {"%D83D", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = DecodeWindowDelimited(c.encoded);
    // Presence is compared first, so *c.expected is dereferenced only when both sides hold a
    // value.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.encoded;
    if (got) {
      EXPECT_EQ(S(*got), S(*c.expected)) << c.encoded;
    }
  }
}

// A fixed seed makes the 3000 random texts the same on every run. Every encoding must decode, but
// only values read as WindowDelimited must come back exactly.
TEST(DecodeFormValue, DelimitedWindowEncodingRoundTrips) {
  // Random texts from the characters that make trouble; every one whose encoding carries the
  // mark (an escaped letter or digit) must come back exactly.
  const QString pieces[] = {"\u4E2D", "\u5F20", "\u5B57", "\u6587", "_", "2", "0", "A", "F", "a", "z", "%",
                            "+", "(", ")", " ", ".", "/", "=", "&", "\U0001F600", "\u03D1", "\u05D0", "\u2019",
                            "\u00E9", "\u0410", "Z", "9", "-", "\u7F51", "\u2F20"};
  QRandomGenerator random(15);
  int checked = 0;
  for (int i = 0; i < 3000; ++i) {
    QString text;
    // bounded(12) yields 0 to 11, so texts are 1 to 12 pieces long.
    const int length = 1 + random.bounded(12);
    for (int k = 0; k < length; ++k) text += pieces[random.bounded(static_cast<int>(std::size(pieces)))];
    const std::string encoded = DelimitedWindowEncoding(text);
    FormReading how{};
    const auto decoded = DecodeFormValue(encoded, &how);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    if (how != FormReading::WindowDelimited) continue;
    ++checked;
    ASSERT_EQ(S(*decoded), S(text)) << encoded;
  }
  // Guards against a run in which too few texts carry the mark for the exact comparison to mean
  // anything.
  EXPECT_GT(checked, 1000);
}

// FormField returns the raw, still-encoded value of the first field whose name matches exactly. A
// name without '=' gives an empty value, and names that only contain "url", such as "urls" or
// "xurl", do not match.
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

// Expected normalisation: surrounding whitespace is trimmed, scheme and host are lower-cased while
// the path keeps its case, non-ASCII characters in path and query become UTF-8 percent escapes,
// the host is converted to its ASCII form, and a space becomes %20.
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

// The reason is matched as a substring of why, so the messages may carry more text. Refused
// inputs: empty or blank text, non-http schemes, text before the scheme, embedded control
// characters (C1 controls included), a missing host and an overlong URL.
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

// Builds a temporary tree: the served folder "www" with a subfolder, a dot file and three
// symlinks, and outside it a secret file and a sibling "www-evil", whose path begins with the
// root's path as a plain string.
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
    // symlink returns 0 on success. The first link is absolute and points at the outside file, the
    // second is relative and points into the sibling folder, and the third stays inside the root.
    ASSERT_EQ(::symlink(outer_.filePath("secret.txt").toLocal8Bit().constData(),
                        (root_ + "/link-out").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("../www-evil", (root_ + "/dir-out").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("sub/UpVKD.txt", (root_ + "/link-in").toLocal8Bit().constData()), 0);
  }
  // A failing ASSERT here only returns from Write, but the fatal failure still marks the test as
  // failed.
  static void Write(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  // QTemporaryDir removes the whole tree, links included, when the fixture is destroyed.
  QTemporaryDir outer_;
  QString root_;
};

TEST_F(StaticFilesTest, ServesOnlyRegularFilesInsideTheFolder) {
  const StaticFiles files(root_.toStdString());
  ASSERT_TRUE(files.ok());
  // Expected paths are built on files.root() rather than root_, so the test holds whatever form
  // StaticFiles gives the root.
  const std::string real = files.root();
  struct Case {
    std::string path;
    // Resolve gives an absolute path inside the root or nullopt. Repeated slashes collapse, and a
    // link is followed to its target, which must stay inside. Dot segments (even a harmless
    // "/./"), dot files, folders, backslashes, an embedded NUL (the 13-byte string), paths without
    // a leading slash and links leading out are all refused.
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
  // Construction fails for a missing folder, a regular file and the filesystem root.
  EXPECT_FALSE(StaticFiles(outer_.filePath("nope").toStdString()).ok());
  EXPECT_FALSE(StaticFiles((root_ + "/Tessaro.txt").toStdString()).ok());
  EXPECT_FALSE(StaticFiles("/").ok());
}

// A code has kCodeLength characters, the same URL always gets the same code, and different URLs
// get different codes. These hold after the database is closed and opened again.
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
    // An unknown code gives nullopt.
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
    // Codes use only ASCII digits and letters.
    ASSERT_EQ(code.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
    codes.insert(code);
  }
  EXPECT_EQ(codes.size(), 50u);
  EXPECT_EQ(reopened.Count(), 52);

  // The folder does not exist, so opening fails and error() carries "cannot open database".
  const LinkStore bad(dir.filePath("no/such/folder/links.db").toStdString());
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("cannot open database"), std::string::npos);
}

// Eight threads ask for the same 40 URLs. Because 7 and 40 share no factor, (i * 7 + t * 13) % 40
// visits all 40 URLs for each thread, each thread in its own order: thread 0 starts 0, 7, 14, and
// thread 1 starts 13, 20, 27. Every URL is therefore requested by all eight threads.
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
          // CodeFor runs outside the lock, so the threads call it at the same time; only the
          // shared map is guarded.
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
    // A URL that got two different codes from two threads fails here, and the count of 40 rules
    // out extra rows.
    ASSERT_EQ(codes.size(), 1u) << url;  // one code per URL, whichever thread asked
    EXPECT_EQ(codes.begin()->size(), static_cast<size_t>(LinkStore::kCodeLength));
    EXPECT_EQ(reopened.UrlFor(*codes.begin()).value_or(""), url);
  }
}

// The scheme name is matched without regard to case and the token is trimmed. Another scheme, a
// missing token or no whitespace after "Bearer" gives an empty string.
TEST(BearerToken, TakesTheTokenOfTheBearerScheme) {
  struct Case {
    const char* header;
    const char* token;
  } const cases[] = {
      {"Bearer tsr_abc", "tsr_abc"}, {"bearer  tsr_abc ", "tsr_abc"}, {"BEARER x", "x"},
      {"Basic tsr_abc", ""},         {"Bearer", ""},                   {"Bearer   ", ""},
      {"", ""},                      {"Bearertsr_abc", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BearerToken(c.header), c.token) << c.header;
}

// Add returns the new token once; the file keeps only a hashed line per name. A duplicate name and
// a name with a space are refused, and the file must not be readable by group or others.
TEST(TokenFile, StoresHashesAndFollowsTheFile) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("tokens").toStdString();
  std::string error;
  const std::string first = TokenFile::Add(path, "deploy", &error);
  // rfind at position 0 checks the "tsr_" prefix; on failure the error text is printed.
  ASSERT_EQ(first.rfind("tsr_", 0), 0u) << error;
  EXPECT_EQ(first.size(), 4u + 43u);
  const std::string second = TokenFile::Add(path, "alice@example.org", &error);
  ASSERT_FALSE(second.empty()) << error;
  EXPECT_NE(first, second);
  EXPECT_TRUE(TokenFile::Add(path, "deploy", &error).empty());
  EXPECT_NE(error.find("exists already"), std::string::npos);
  EXPECT_TRUE(TokenFile::Add(path, "two words", &error).empty());
  EXPECT_EQ(QFileInfo(QString::fromStdString(path)).permissions() & (QFile::ReadGroup | QFile::ReadOther),
            QFile::Permissions());

  TokenFile tokens(path);
  ASSERT_TRUE(tokens.Load(&error)) << error;
  EXPECT_EQ(tokens.Check(first).value_or(""), "deploy");
  EXPECT_EQ(tokens.Check(second).value_or(""), "alice@example.org");
  EXPECT_FALSE(tokens.Check(first + "x").has_value());
  EXPECT_FALSE(tokens.Check("").has_value());
  // The line as stored in the file is not accepted as a token itself.
  EXPECT_FALSE(tokens.Check(TokenFile::HashLine("deploy", first)).has_value()) << "the stored line is no token";

  // Revoking an already revoked name returns false.
  ASSERT_TRUE(TokenFile::Revoke(path, "deploy", &error)) << error;
  EXPECT_FALSE(TokenFile::Revoke(path, "deploy", &error));
  // The sleep exceeds the one-second interval, so the running instance has re-read the file before
  // the next check.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // looked at once a second
  EXPECT_FALSE(tokens.Check(first).has_value());
  EXPECT_EQ(tokens.Check(second).value_or(""), "alice@example.org");

  // A malformed file admits nobody until it is fixed.
  {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("garbage line\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_FALSE(tokens.Check(second).has_value());
  TokenFile broken(path);
  EXPECT_FALSE(broken.Load(&error));
  EXPECT_NE(error.find(":2: expected NAME sha256:HEX"), std::string::npos) << error;
}

TEST(RateLimiter, AllowsABurstThenTheRate) {
  RateLimiter limiter(10, 3);  // 10 a second, 3 at once
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter.Take("192.0.2.1"), 0) << i;
  EXPECT_EQ(limiter.Take("192.0.2.1"), 1);  // wait a second (rounded up)
  EXPECT_EQ(limiter.Take("192.0.2.2"), 0);  // another address, another bucket
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(limiter.Take("192.0.2.1"), 0);
  EXPECT_FALSE(RateLimiter(0, 5).enabled());
  EXPECT_EQ(RateLimiter(0, 5).Take("x"), 0);
}

TEST(AccessLogLine, IsOneSafeLineInTheDocumentedFormat) {
  // Fields in order: address, "-", user, the time in UTC, the quoted request line, status, size,
  // duration with three decimals, and the extra text.
  EXPECT_EQ(AccessLogLine("192.0.2.7", "ci-bot", 1700000000, "POST", "/shorten", "HTTP/1.1", 200, 48, 1.25,
                          "code=AbC1234 url=https://example.com/p"),
            "192.0.2.7 - ci-bot [14/Nov/2023:22:13:20 +0000] \"POST /shorten HTTP/1.1\" 200 48 1.250 "
            "code=AbC1234 url=https://example.com/p");
  // Empty fields and a size of -1 become "-", and an empty extra text is left out along with its
  // separating space.
  EXPECT_EQ(AccessLogLine("", "", 0, "", "", "", 400, -1, 0, ""),
            "- - - [01/Jan/1970:00:00:00 +0000] \"- - -\" 400 - 0.000");
  // Quotes, control bytes and bytes above ASCII in the request are written as lower-case \xHH, so
  // the entry stays on one line.
  EXPECT_EQ(AccessLogLine("::1", "-", 0, "GET", "/s/\"x\ny\xE4", "HTTP/1.1", 404, 24, 0.5, ""),
            "::1 - - [01/Jan/1970:00:00:00 +0000] \"GET /s/\\x22x\\x0ay\\xe4 HTTP/1.1\" 404 24 0.500");
  // WithoutQuery cuts at the first '?' or '#', whichever comes first.
  EXPECT_EQ(WithoutQuery("https://example.com/p?secret=1#f"), "https://example.com/p");
  EXPECT_EQ(WithoutQuery("https://example.com/p#f?x"), "https://example.com/p");
}

TEST(LinkStore, ListsFindsDeletesAndCountsClicks) {
  QTemporaryDir dir;
  const QString path = dir.filePath("links.db");
  LinkStore store(path.toStdString());
  ASSERT_TRUE(store.ok());
  std::vector<std::string> codes;
  // Odd i adds "odd/", so 6 of the 12 URLs (1, 3, … 11) contain it; codes[3] belongs to
  // ".../odd/3".
  for (int i = 0; i < 12; ++i) codes.push_back(store.CodeFor("https://example.com/" + std::string(i % 2 ? "odd/" : "") + std::to_string(i)));
  {
    ClickCounter clicks(store, std::chrono::hours(1));  // written when it goes
    // 7 + 1 + 1 pending counts. The one for the unknown code is dropped when written, so the
    // totals show 8 clicks.
    for (int i = 0; i < 7; ++i) clicks.Count(codes[3]);
    clicks.Count(codes[4]);
    clicks.Count("nosuchc");  // a link deleted meanwhile: nothing to add to
    EXPECT_EQ(clicks.Pending(), 9);
  }
  // Starts true, so the test shows that Find clears it on success.
  bool failed = true;
  const auto three = store.Find(codes[3], &failed);
  EXPECT_FALSE(failed);
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->url, "https://example.com/odd/3");
  EXPECT_EQ(three->clicks, 7);
  EXPECT_GT(three->created, 1700000000);
  const auto totals = store.Totals();
  ASSERT_TRUE(totals.has_value());
  EXPECT_EQ(totals->links, 12);
  EXPECT_EQ(totals->clicks, 8);

  // List takes offset, limit and search text; total counts every match (6), while links holds only
  // the page of 2 starting at offset 1.
  const auto odd = store.List(1, 2, "odd/");
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->total, 6);
  ASSERT_EQ(odd->links.size(), 2u);
  for (const auto& r : odd->links) EXPECT_NE(r.url.find("/odd/"), std::string::npos);
  // The search also matches codes.
  const auto byCode = store.List(0, 50, codes[5]);
  ASSERT_TRUE(byCode.has_value());
  EXPECT_GE(byCode->total, 1);
  EXPECT_EQ(store.List(0, 50, "%")->total, 0) << "the search is literal text";
  EXPECT_EQ(store.List(0, 50, "")->total, 12);
  // An offset past the 12 rows gives an empty page, not an error.
  EXPECT_EQ(store.List(20, 50, "")->links.size(), 0u);

  EXPECT_EQ(store.Delete(codes[3]), Store::Deleted::Yes);
  EXPECT_EQ(store.Delete(codes[3]), Store::Deleted::NotFound);
  // A missing link gives nullopt with failed left false, which tells "not found" apart from a
  // failed query.
  EXPECT_FALSE(store.Find(codes[3], &failed).has_value());
  EXPECT_FALSE(failed);
  EXPECT_FALSE(store.UrlFor(codes[3], &failed).has_value());
  EXPECT_FALSE(failed);
  EXPECT_EQ(store.CodeFor("https://example.com/odd/3") == codes[3], false) << "a deleted URL gets a new code";

  EXPECT_TRUE(store.Healthy());
  // Removing the SQLite file and its WAL and shared-memory companions must make Healthy report
  // false.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
  EXPECT_FALSE(store.Healthy());
}

// A database made without the clicks column is opened: LinkStore adds the column, keeps the old
// row, and lets clicks be added to it.
TEST(LinkStore, AddsTheClicksColumnToOlderDatabases) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("old.db").toStdString();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE links(code TEXT PRIMARY KEY NOT NULL, url TEXT NOT NULL UNIQUE, created INTEGER "
                         "NOT NULL); INSERT INTO links VALUES('Old1234', 'https://old.example/', 1600000000);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  LinkStore store(path);
  ASSERT_TRUE(store.ok()) << store.error();
  EXPECT_EQ(store.UrlFor("Old1234").value_or(""), "https://old.example/");
  // AddClicks takes pairs of code and count.
  EXPECT_TRUE(store.AddClicks({{"Old1234", 3}}));
  bool failed = true;
  EXPECT_EQ(store.Find("Old1234", &failed)->clicks, 3);
}
