#include "server/form_decoding.h"

#include <QStringDecoder>
#include <QUrl>
#include <vector>

namespace tessaro::server {
namespace {

int HexValue(char c, bool upperOnly) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (!upperOnly && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Characters URLEncode2 writes as themselves (space becomes '+').
bool IsLiteral(unsigned u) {
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '(' ||
         u == ')';
}

bool IsAssigned(char16_t u) {
  const QChar c(u);
  return c.category() != QChar::Other_NotAssigned && !c.isSurrogate();
}

// CJK ideographs, radicals, punctuation, Hangul syllables and full-width forms.
bool IsCjk(char16_t u) {
  return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF) ||
         (u >= 0xFF00 && u <= 0xFFEF);
}

// One piece of the encoded text.
struct Token {
  enum Kind { Literal, Escape, Ambiguous } kind = Literal;
  char16_t unit = 0;     // the character (Ambiguous: the two-digit ASCII reading)
  char16_t cjk = 0;      // Ambiguous: the four-digit CJK reading
  char tail[2] = {};     // Ambiguous: the two digits that follow the ASCII reading as literals
  int digits = 0;        // Escape: how many hex digits it used
};

// Reads the escape whose digits start at s[i] (just after the '%'); digits 0 when malformed.
Token ReadEscape(std::string_view s, size_t i) {
  Token t;
  t.kind = Token::Escape;
  if (i + 2 > s.size()) return t;
  const int h0 = HexValue(s[i], false), h1 = HexValue(s[i + 1], false);
  if (h0 < 0 || h1 < 0) return t;
  const unsigned v2 = static_cast<unsigned>(h0 * 16 + h1);
  // Longer readings take only upper-case digits, as URLEncode2 writes them, never with a
  // leading zero.
  const int h2 = i + 2 < s.size() ? HexValue(s[i + 2], true) : -1;
  const int h3 = i + 3 < s.size() && h2 >= 0 ? HexValue(s[i + 3], true) : -1;
  const auto v4 = static_cast<char16_t>((v2 << 8) | static_cast<unsigned>(h2 * 16 + h3));
  const auto v3 = static_cast<char16_t>((v2 << 4) | static_cast<unsigned>(h2));
  const bool has4 = h0 != 0 && h3 >= 0 && (QChar::isSurrogate(v4) || IsAssigned(v4));
  const bool has3 = h0 != 0 && h2 >= 0 && IsAssigned(v3);
  if (v2 >= 0x20 && v2 < 0x80 && !IsLiteral(v2)) {
    // ASCII punctuation; where four digits would give a common CJK ideograph (U+5Bxx..U+60xx,
    // U+7Bxx..U+7Fxx), the context decides.
    if (has4 && v4 >= 0x4E00 && v4 <= 0x9FFF) {
      t.kind = Token::Ambiguous;
      t.cjk = v4;
      t.tail[0] = s[i + 2];
      t.tail[1] = s[i + 3];
    }
    t.unit = static_cast<char16_t>(v2);
    t.digits = 2;
  } else if (has4) {
    t.unit = v4;
    t.digits = 4;
  } else if (has3) {
    t.unit = v3;
    t.digits = 3;
  } else if (v2 >= 0x80 || v2 < 0x20) {
    t.unit = static_cast<char16_t>(v2);
    t.digits = 2;
  }
  return t;
}

}  // namespace

static std::optional<QString> DecodeLegacyWindowValue(std::string_view s) {
  std::vector<Token> tokens;
  std::vector<bool> runStart;  // the token does not directly follow an escape
  tokens.reserve(s.size());
  bool afterEscape = false;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return std::nullopt;
    Token t;
    if (c != '%') {
      t.unit = c == '+' ? u' ' : static_cast<char16_t>(c);
      ++i;
    } else {
      t = ReadEscape(s, i + 1);
      if (t.digits == 0) return std::nullopt;
      i += 1 + static_cast<size_t>(t.kind == Token::Ambiguous ? 4 : t.digits);
    }
    runStart.push_back(!afterEscape);
    afterEscape = t.kind != Token::Literal;
    tokens.push_back(t);
  }

  // A chain of back-to-back ambiguous escapes is CJK text when it has two or more members or
  // directly touches another CJK escape: raw Chinese text is encoded as such chains, while
  // "_2024" or "[12]" in a URL is punctuation followed by plain characters.
  auto isCjkEscape = [&](size_t k) { return tokens[k].kind == Token::Escape && IsCjk(tokens[k].unit); };
  for (size_t begin = 0; begin < tokens.size();) {
    if (tokens[begin].kind != Token::Ambiguous) {
      ++begin;
      continue;
    }
    size_t end = begin + 1;
    while (end < tokens.size() && !runStart[end] && tokens[end].kind == Token::Ambiguous) ++end;
    const bool cjk = end - begin >= 2 || (!runStart[begin] && isCjkEscape(begin - 1)) ||
                     (end < tokens.size() && !runStart[end] && isCjkEscape(end));
    if (cjk) {
      for (size_t k = begin; k < end; ++k) {
        tokens[k].kind = Token::Escape;
        tokens[k].unit = tokens[k].cjk;
        tokens[k].digits = 4;
      }
    }
    begin = end;
  }

  QString out;
  out.reserve(static_cast<qsizetype>(tokens.size()));
  bool allTwoDigit = true, anyHigh = false;
  for (const Token& t : tokens) {
    out += QChar(t.unit);
    if (t.kind == Token::Ambiguous) {
      out += QLatin1Char(t.tail[0]);
      out += QLatin1Char(t.tail[1]);
    }
    if (t.kind == Token::Escape) {
      allTwoDigit = allTwoDigit && t.digits == 2;
      anyHigh = anyHigh || t.unit >= 0x80;
    }
  }
  // Surrogates must come in pairs.
  for (qsizetype i = 0; i < out.size(); ++i) {
    if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
      ++i;
    } else if (out[i].isSurrogate()) {
      return std::nullopt;
    }
  }
  // Only two-digit escapes with bytes that form UTF-8: a standard form encoder wrote them.
  if (allTwoDigit && anyHigh) {
    const QByteArray bytes = out.toLatin1();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString asUtf8 = utf8.decode(bytes);
    if (!utf8.hasError() && asUtf8.size() < out.size()) return asUtf8;
  }
  return out;
}

namespace {

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool IsAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Percent-decoding to bytes, then UTF-8: what every standard form encoder means.
std::optional<QString> DecodeStandard(std::string_view s) {
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(s.size()));
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      bytes += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int h0 = HexValue(s[i + 1], false), h1 = HexValue(s[i + 2], false);
      if (h0 < 0 || h1 < 0) return std::nullopt;
      bytes += static_cast<char>(h0 * 16 + h1);
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) return std::nullopt;
  return text;
}

// The window's units with every escape delimited: "%" + all the upper-case hex digits up to
// the next other character is one UTF-16 unit (2 digits below U+0100, 3 or 4 without a
// leading zero above).
std::optional<QString> DecodeDelimitedUnits(std::string_view s) {
  QString out;
  out.reserve(static_cast<qsizetype>(s.size()));
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '%') {
      out += s[i] == '+' ? QChar(u' ') : QChar(static_cast<char16_t>(static_cast<unsigned char>(s[i])));
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < s.size() && end - i - 1 < 5 && IsUpperHex(s[end])) ++end;
    const size_t digits = end - i - 1;
    if (digits < 2 || digits > 4 || (digits > 2 && s[i + 1] == '0')) return std::nullopt;
    unsigned value = 0;
    for (size_t k = i + 1; k < end; ++k) value = value * 16 + static_cast<unsigned>(HexValue(s[k], true));
    out += QChar(static_cast<char16_t>(value));
    i = end;
  }
  for (qsizetype i = 0; i < out.size(); ++i) {
    if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) ++i;
    else if (out[i].isSurrogate()) return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<QString> DecodeWindowDelimited(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  return DecodeDelimitedUnits(s);
}

const char* FormReadingName(FormReading reading) {
  switch (reading) {
    case FormReading::Standard: return "standard";
    case FormReading::TwoDigit: return "two-digit";
    case FormReading::WindowDelimited: return "window-delimited";
    case FormReading::WindowLegacy: return "window-legacy";
  }
  return "?";
}

std::optional<QString> DecodeFormValue(std::string_view s, FormReading* how) {
  bool standardMark = false;   // something only a standard encoder writes
  bool escapedAlnum = false;   // a letter or digit escaped: the window's delimited encoding
  bool allTwoDigits = true, anyHigh = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || c < 0x20 || c == 0x7F) return std::nullopt;
    if (c != '%') {
      standardMark = standardMark || !(IsAlnum(c) || c == '+' || c == '(' || c == ')');
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const char d0 = s[i + 1], d1 = s[i + 2];
    if (HexValue(d0, false) < 0 || HexValue(d1, false) < 0) return std::nullopt;
    if ((d0 >= 'a' && d0 <= 'f') || (d1 >= 'a' && d1 <= 'f')) standardMark = true;
    const unsigned v = static_cast<unsigned>(HexValue(d0, false) * 16 + HexValue(d1, false));
    const bool delimited = !(i + 3 < s.size() && IsUpperHex(s[i + 3]));
    escapedAlnum = escapedAlnum || (delimited && v < 0x80 && IsAlnum(static_cast<unsigned char>(v)));
    anyHigh = anyHigh || v >= 0x80;
    allTwoDigits = allTwoDigits && delimited;
    i += 2;
  }
  auto answer = [how](std::optional<QString> text, FormReading reading) {
    if (text && how) *how = reading;
    return text;
  };
  if (standardMark) return answer(DecodeStandard(s), FormReading::Standard);
  if (anyHigh) {
    // Escaped bytes above 0x7F that form UTF-8 came from a standard encoder: the window
    // writes U+4E2D as %4E2D, never as %E4%B8%AD, and its two-digit escapes above 0x7F are
    // Latin-1 units (%E9 is é), which form UTF-8 only in mojibake such as "Ã©".
    if (auto utf8 = DecodeStandard(s)) {
      for (QChar c : *utf8)
        if (c.unicode() > 0x7F) return answer(utf8, FormReading::Standard);
    }
  }
  // Both encodings agree on ASCII and Latin-1 units.
  if (allTwoDigits) return answer(DecodeDelimitedUnits(s), FormReading::TwoDigit);
  if (escapedAlnum) {
    if (auto units = DecodeDelimitedUnits(s)) return answer(units, FormReading::WindowDelimited);
  }
  if (auto legacy = DecodeLegacyWindowValue(s)) return answer(legacy, FormReading::WindowLegacy);
  return answer(DecodeStandard(s), FormReading::Standard);
}

std::optional<std::string_view> FormField(std::string_view body, std::string_view name) {
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view field = body.substr(start, end - start);
    const size_t eq = field.find('=');
    const std::string_view key = field.substr(0, eq);
    if (key == name) return eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1);
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> NormalizeSubmittedUrl(const QString& text, std::string* error) {
  auto fail = [error](const char* why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  const QString url = text.mid(begin, end - begin);
  if (url.isEmpty()) return fail("empty url");
  for (QChar c : url)
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
      return fail("url must be a single line without control characters");
  const QUrl parsed(url, QUrl::TolerantMode);
  const QString scheme = parsed.scheme();
  if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return fail("url must be an http or https URL");
  if (parsed.host().isEmpty()) return fail("url has no host");
  QByteArray encoded = parsed.toEncoded(QUrl::FullyEncoded);
  if (encoded.isEmpty()) return fail("url cannot be encoded");
  if (encoded.size() > kMaxUrlBytes) return fail("url too long");
  return encoded.toStdString();
}

std::string JsonEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace tessaro::server
