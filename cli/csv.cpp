/*
 * Splits CSV bytes into records in one pass, moving an index i forward and counting lines. Each
 * record keeps the line it starts on. Errors name the line where they were found; for an unclosed
 * quote, this is the line where the quote opened.
 */
#include "cli/csv.h"

namespace tessaro::cli {

bool ParseCsv(std::string_view data, std::vector<CsvRecord>& out, CsvError& error) {
  out.clear();
  // The byte-order mark is skipped only at the very start of the data.
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  int line = 1;
  size_t i = 0;
  const size_t n = data.size();
  // Returns false at the end of the data, so the field loops can stop on i < n alone.
  auto atLineEnd = [&](size_t at) { return at < n && (data[at] == '\n' || data[at] == '\r'); };
  // Steps over one line break (CR LF counts as one) and counts it.
  auto skipLineEnd = [&]() {
    if (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') ++i;
    ++i;
    ++line;
  };

  while (i < n) {
    // Only a line with no characters is skipped. A line holding just spaces becomes a record with
    // one field.
    if (atLineEnd(i)) {  // a blank line
      skipLineEnd();
      continue;
    }
    CsvRecord record;
    record.line = line;
    for (;;) {  // one field per turn
      std::string field;
      if (i < n && data[i] == '"') {
        const int opened = line;
        ++i;
        for (;;) {
          if (i >= n) {
            error = {opened, "a quoted field is not closed"};
            return false;
          }
          const char c = data[i];
          if (c == '"') {
            // A doubled quote becomes one quote: "a""b" gives a"b.
            if (i + 1 < n && data[i + 1] == '"') {
              field.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (c == '\r' || c == '\n') {
            // A line break inside quotes is kept as written (CR LF stays CR LF).
            field.push_back(c);
            if (c == '\r' && i + 1 < n && data[i + 1] == '\n') {
              field.push_back('\n');
              ++i;
            }
            ++i;
            ++line;
            continue;
          }
          field.push_back(c);
          ++i;
        }
        // Rejects input such as "ab"c, where text follows the closing quote.
        if (i < n && data[i] != ',' && !atLineEnd(i)) {
          error = {line, "only a comma or a line break may follow a closing quote"};
          return false;
        }
      } else {
        while (i < n && data[i] != ',' && !atLineEnd(i)) {
          if (data[i] == '"') {
            error = {line, "a quote inside a field that does not start with one (quote the whole field and "
                           "double the quote)"};
            return false;
          }
          field.push_back(data[i]);
          ++i;
        }
      }
      record.fields.push_back(std::move(field));
      // After a comma, the loop always reads another field, so "a," at the end of the data gives
      // two fields, the second one empty.
      if (i < n && data[i] == ',') {
        ++i;
        continue;
      }
      break;  // end of line or of data
    }
    out.push_back(std::move(record));
    // A final line break is consumed here; the loop then ends without adding a record.
    if (i < n) skipLineEnd();
  }
  return true;
}

}  // namespace tessaro::cli
