#include <gtest/gtest.h>

#include "text/string_routines.h"

using namespace tessaro;

namespace {
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

TEST(MyCopyStr, CutsTheTextAcrossEdgeCases) {
  struct Case {
    QString str, key1, key2, result, rest;
  } cases[] = {
      // the short member of a service reply
      {R"({"short":"https:\/\/s.io\/ab","x":1})", R"("short":")", "\"", R"(https:\/\/s.io\/ab)",
       R"(,"x":1})"},
      // Key1 missing: nothing cut
      {"abc", "@", "/", "", "abc"},
      // Key2 missing: text after Key1 stays, less length(Key2) - 1 characters
      {"x@host", "@", "/", "", "host"},
      {"x@host", "@", "//", "", "ost"},
      // Key2 right after Key1: empty result, Key2 removed
      {"a@/b", "@", "/", "", "b"},
      // first Key1, then the next Key2 after it
      {"u:p@h1/p@h2/z", "@", "/", "h1", "p@h2/z"},
      // case-sensitive search
      {"aXb", "x", "b", "", "aXb"},
      // empty keys never match
      {"abc", "", "c", "", "abc"},
      {"a:bc", ":", "", "", "bc"},
  };
  for (const auto& c : cases) {
    QString str = c.str;
    EXPECT_EQ(S(MyCopyStr(str, c.key1, c.key2)), S(c.result)) << S(c.str);
    EXPECT_EQ(S(str), S(c.rest)) << S(c.str);
  }
}

TEST(MyCopyStr, PicksApartAnFtpUrl) {
  const QString url = "ftp://user:pa55@files.example:2121/dir/Tessaro.exe";
  QString copy = url;
  EXPECT_EQ(S(MyCopyStr(copy, "@", "/")), "files.example:2121");
  copy = url;
  EXPECT_EQ(S(MyCopyStr(copy, "//", ":")), "user");
  copy = ReplaceStr(url, "://", "");
  EXPECT_EQ(S(MyCopyStr(copy, ":", "@")), "pa55");
}

TEST(ReplaceStr, ReplacesAllIgnoringCase) {
  struct Case {
    QString str, a, b, expected;
  } cases[] = {
      {R"(https:\/\/s.io\/x)", "\\", "", "https://s.io/x"},
      {"FTP://a ftp://b", "://", "", "FTPa ftpb"},
      {"AbAB ab", "ab", "-", "-- -"},
      {"aaa", "aa", "b", "ba"},  // non-overlapping, from the left
      {"abc", "", "x", "abc"},   // empty pattern changes nothing
      {"Straße", "SSE", "x", "Straße"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(ReplaceStr(c.str, c.a, c.b)), S(c.expected)) << S(c.str);
}

TEST(URLEncode2, EncodesUtf16CodeUnits) {
  struct Case {
    QString in;
    const char* out;
  } cases[] = {
      {QString::fromUtf8("a b(c)/中"), "a+b(c)%2F%4E2D"},
      {"http://x.cn/?a=1&b=~_-.", "http%3A%2F%2Fx%2E%63n%2F%3F%61%3D%31%26%62%3D%7E%5F%2D%2E"},
      {"l1\r\nl2", "l1%0D%0Al2"},
      {QString::fromUtf8("é"), "%E9"},
      {QString(QChar(0x01)), "%01"},
      {QString::fromUtf8("😀"), "%D83D%DE00"},  // two surrogate units, four digits each
      {QString(QChar(0x7F)) + QChar(0xFF), "%7F%FF"},
      {QString(QChar(0x100)) + QChar(0xFFF), "%100%FFF"},  // three digits, no leading zero
      {QString(QChar(0x1000)) + QChar(0xFFFD), "%1000%FFFD"},
      {"AZaz09", "AZaz09"},
      // A hex digit after an escape is escaped too, so the escape's end is never in doubt.
      {QString::fromUtf8("中_2024"), "%4E2D%5F%32%30%32%34"},
      {QString::fromUtf8("中a中G"), "%4E2D%61%4E2DG"},
      {QString::fromUtf8("文档_2023.pdf"), "%6587%6863%5F%32%30%32%33%2Epdf"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(S(URLEncode2(c.in)), c.out) << S(c.in);
}

TEST(TrimText, RemovesControlCharactersAndBlanksAtBothEndsOnly) {
  struct Case {
    QString in, out;
  } cases[] = {
      {" \t\r\n abc \r\n", "abc"},
      {"a\r\nb", "a\r\nb"},
      {QString(QChar(0x01)) + "x" + QChar(0x20), "x"},
      {QString(QChar(0xA0)) + "x", QString(QChar(0xA0)) + "x"},  // U+00A0 is above U+0020
      {" \r\n ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(S(TrimText(c.in)), S(c.out));
}
