#pragma once
// Reading the shortening request: the urlencoded form made by URLEncode2, where "%" + hex is
// one UTF-16 code unit (two digits up to U+00FF, three or four above) and '+' is a space.
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace tessaro::server {

// The decoded value of a form value, or nullopt when it is malformed (a '%' without two hex
// digits, a lone surrogate, a byte outside ASCII).
//
// The encoding does not mark where a unit's digits end ("%5F20" is "_20" or U+5F20), so:
// - an escape whose first two digits name ASCII punctuation is that character (what
//   URLEncode2 and every other form encoder write for it), unless its four digits name a CJK
//   ideograph and it directly follows or precedes, escape to escape, another CJK character or
//   such an escape (raw Chinese text); a lone ideograph among ASCII ("=%5B57") therefore
//   reads as punctuation ("=[57");
// - any other escape takes the longest reading among four, three and two digits that names
//   an assigned character;
// - text whose escapes all have two digits and whose bytes are valid UTF-8 with at least one
//   multi-byte character came from a standard (UTF-8) form encoder and is read as such.
std::optional<QString> DecodeFormValue(std::string_view encoded);

// The still-encoded value of the first field `name` of an urlencoded form body, if present.
std::optional<std::string_view> FormField(std::string_view body, std::string_view name);

// The URL to store for a submitted text: trimmed, a single http or https URL with a host,
// ASCII percent-encoded (UTF-8 path, IDNA host). Returns nullopt with the reason in *error.
constexpr int kMaxUrlBytes = 8192;
std::optional<std::string> NormalizeSubmittedUrl(const QString& text, std::string* error);

// s with quote, backslash, slash and control characters escaped for a JSON string.
std::string JsonEscape(std::string_view s);

}  // namespace tessaro::server
