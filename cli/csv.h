#pragma once
// A CSV reader after RFC 4180: records end with CR LF (or a lone LF or CR), fields are separated
// by commas, a field in double quotes may hold commas, line breaks and doubled quotes (""); a
// UTF-8 byte-order mark at the start is skipped. Bytes are passed through unchanged.
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::cli {

struct CsvRecord {
  std::vector<std::string> fields;
  int line = 0;  // the line the record starts on, from 1
};

struct CsvError {
  int line = 0;
  std::string message;
};

// Splits data into records. Blank lines (no character at all) are skipped; a final line break
// adds no record. False, with where and why, for a quote left open, a quote inside an unquoted
// field, or anything but a comma or a line break after a closing quote.
bool ParseCsv(std::string_view data, std::vector<CsvRecord>& out, CsvError& error);

}  // namespace tessaro::cli
