#include <gtest/gtest.h>

#include "text/code_page.h"

using namespace tessaro;

TEST(CodePage, DecodesGbkAndUtf8AndReplacesInvalidSequences) {
  struct Case {
    QByteArray bytes;
    int codePage;
    QString expected;
  } cases[] = {
      {QByteArray("\xD6\xD0\xCE\xC4 ok"), 936, QString::fromUtf8("中文 ok")},
      {QByteArray("\xE4\xB8\xAD\xE6\x96\x87"), 65001, QString::fromUtf8("中文")},
      // UTF-8 read as GBK gives other characters, never a crash: E4B8 and E6 96 are GBK pairs
      {QByteArray("\xE4\xB8\xAD"), 936, QString::fromUtf8("涓\xEF\xBF\xBD")},
      {QByteArray("a\xFF" "b"), 936, QString::fromUtf8("a\xEF\xBF\xBD" "b")},
      {QByteArray("\xD6"), 936, QString::fromUtf8("\xEF\xBF\xBD")},  // cut off at the end
      {QByteArray("a\xFF" "b"), 65001, QString::fromUtf8("a\xEF\xBF\xBD" "b")},
      {QByteArray(), 936, QString()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeCodePage(c.bytes, c.codePage).toStdString(), c.expected.toStdString())
        << c.bytes.toHex().toStdString();
}

TEST(CodePage, EncodesGbkForTheChangeLogAndRoundTrips) {
  const QString text = QString::fromUtf8("▲定制分享 //BUG、失效");
  const QByteArray gbk = EncodeCodePage(text, 936);
  EXPECT_NE(gbk, text.toUtf8());
  EXPECT_EQ(DecodeCodePage(gbk, 936), text);
}
