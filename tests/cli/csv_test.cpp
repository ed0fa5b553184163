// The CSV reader against RFC 4180's cases and the malformed inputs it must refuse.
#include <gtest/gtest.h>

#include "cli/csv.h"

namespace tessaro::cli {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Drops the line numbers so records can be compared as plain rows.
Rows Fields(const std::vector<CsvRecord>& records) {
  Rows rows;
  for (const CsvRecord& r : records) rows.push_back(r.fields);
  return rows;
}

TEST(Csv, ParsesRecords) {
  const struct { const char* what; std::string data; Rows rows; std::vector<int> lines; } cases[] = {
      {"plain, CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"LF and no final break", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"lone CR", "a\rb", {{"a"}, {"b"}}, {1, 2}},
      {"quoted comma", "\"a,b\",c\n", {{"a,b", "c"}}, {1}},
      {"doubled quotes", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}, {1}},
      {"line breaks in quotes", "\"one\r\ntwo\nthree\",x\r\nnext,y\r\n", {{"one\r\ntwo\nthree", "x"}, {"next", "y"}}, {1, 4}},
      {"empty fields", ",,\n\"\",x\n", {{"", "", ""}, {"", "x"}}, {1, 2}},
      {"BOM skipped", "\xEF\xBB\xBFtext,file\n", {{"text", "file"}}, {1}},
      {"BOM only at the start", "a,\xEF\xBB\xBF\n", {{"a", "\xEF\xBB\xBF"}}, {1}},
      {"blank lines skipped", "\n\na\r\n\r\nb\n", {{"a"}, {"b"}}, {3, 5}},
      {"spaces kept", " a , b \n", {{" a ", " b "}}, {1}},
      {"UTF-8 and other bytes kept", "二维码,\xff\x01\n", {{"二维码", "\xff\x01"}}, {1}},
      {"empty data", "", {}, {}},
      {"quoted field at the end", "a,\"b\"", {{"a", "b"}}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CsvRecord> records;
    CsvError error;
    // Empty data is a success with no records, not an error.
    ASSERT_TRUE(ParseCsv(c.data, records, error)) << error.message;
    EXPECT_EQ(Fields(records), c.rows);
    std::vector<int> lines;
    for (const CsvRecord& r : records) lines.push_back(r.line);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(Csv, RefusesMalformedData) {
  const struct { const char* what; std::string data; int line; const char* says; } cases[] = {
      {"open quote", "a,b\n\"never\nclosed,x\n", 2, "not closed"},
      {"quote inside a field", "a,b\nc,d\"e\n", 2, "quote inside"},
      {"text after a closing quote", "\"a\"b,c\n", 1, "closing quote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CsvRecord> records;
    CsvError error;
    EXPECT_FALSE(ParseCsv(c.data, records, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
  }
}

}  // namespace
}  // namespace tessaro::cli
