/*
 * Text helpers that cut the text between two markers out of a string, replace text without regard
 * to case, form-encode a URL and trim characters of code U+0020 or less. They share no state, and
 * only MyCopyStr changes its argument.
 */
#include "text/string_routines.h"

namespace tessaro {

QString MyCopyStr(QString& Str, const QString& Key1, const QString& Key2) {
  const qsizetype p = Key1.isEmpty() ? -1 : Str.indexOf(Key1, 0, Qt::CaseSensitive);
  if (p < 0) return {};
  Str.remove(0, p + Key1.size());
  // q counts from 1, 0 when Key2 is missing, as the cutting rule is stated that way.
  const qsizetype q = Key2.isEmpty() ? 0 : Str.indexOf(Key2, 0, Qt::CaseSensitive) + 1;
  QString result = q > 1 ? Str.left(q - 1) : QString();
  // Example: with Str "b]c" left after Key1 and Key2 "]", q is 2, the result is "b" and cut is 2,
  // leaving "c"; a missing Key2 makes q 0, so cut is Key2.size() - 1.
  const qsizetype cut = q - 1 + Key2.size();
  if (cut > 0) Str.remove(0, cut);
  return result;
}

QString ReplaceStr(const QString& Str, const QString& A, const QString& B) {
  if (A.isEmpty()) return Str;
  QString result = Str;
  result.replace(A, B, Qt::CaseInsensitive);
  return result;
}

QString URLEncode2(const QString& URL) {
  const auto isHexDigit = [](char16_t u) {
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
  };
  QString out;
  out.reserve(URL.size() * 3);
  // Stays true through a run of escapes, so in "_12" both digits are escaped; a space or a non-hex
  // plain character clears it.
  bool afterEscape = false;
  for (QChar c : URL) {
    const char16_t u = c.unicode();
    const bool plain = u == u'(' || u == u')' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') ||
                       (u >= u'a' && u <= u'z');
    if (u == u' ') {
      out += QLatin1Char('+');
      afterEscape = false;
    } else if (plain && !(afterEscape && isHexDigit(u))) {
      out += c;
      afterEscape = false;
    } else {
      afterEscape = true;
      out += QLatin1Char('%');
      // Pads to two digits but never shortens, so U+4E2D keeps all four.
      out += QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
  }
  return out;
}

QString TrimText(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

}  // namespace tessaro
