#pragma once
// Reading the shortening request: an application/x-www-form-urlencoded body from a standard
// encoder (RFC 3986 escapes of UTF-8 bytes, '+' for space) or from the window's URLEncode2
// (one escape per UTF-16 unit, 2 to 4 hex digits, no length marker).
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace tessaro::server {

// Which reading DecodeFormValue chose for a value.
enum class FormReading {
  Standard,         // percent-decoded bytes as UTF-8
  TwoDigit,         // every escape has two digits: ASCII and Latin-1 units (both encodings agree)
  WindowDelimited,  // the window's units, each escape ending where its hex digits end
  WindowLegacy,     // the window's old encoding, whose escapes may run into following digits
};
const char* FormReadingName(FormReading reading);

// The decoded value of a form value, or nullopt when it is malformed (a '%' without two hex
// digits, raw bytes outside printable ASCII, invalid UTF-8 or a lone surrogate).
//
// Both encodings produce the same bytes for many texts but mean different things by some, so
// the reading is chosen for the whole value, in this order:
// 1. Standard: a literal character the window always escapes (anything but letters, digits,
//    '(', ')' and '+'; in practice the dots of a host name) or a lower-case escape digit: only
//    standard encoders (curl, Python's urllib, browsers) write those. Must be valid UTF-8.
// 2. Standard as well: escaped bytes above 0x7F that form UTF-8 ("%E4%B8%AD"); the window
//    writes non-Latin-1 characters with three or four digits.
//    Two-digit: no escape is followed by an upper-case hex digit, so no digit count is in
//    doubt; each escape is one unit ("%E9" is é).
// 3. Window, delimited: an escaped letter or digit ("%32") is the mark of the window's newer
//    encoding, which escapes every hex digit that directly follows an escape; then all the
//    hex digits after a '%' belong to it ("%5F%32%30" is "_20", "%5F20" is U+5F20).
// 4. Window, legacy: the old encoding, where an escape may run into following digits:
//    - an escape whose first two digits name ASCII punctuation is that character (what
//      URLEncode2 and every other form encoder write for it), unless its four digits name a
//      CJK ideograph and it directly follows or precedes, escape to escape, another CJK
//      character or such an escape (raw Chinese text); a lone ideograph among ASCII
//      ("=%5B57") therefore reads as punctuation ("=[57");
//    - any other escape takes the longest reading among four, three and two digits that
//      names an assigned character.
// Where the standard and the window readings differ, the standard one wins whenever the
// value has a standard mark, because the window never writes one; a value without any mark
// (only letters, digits and escapes) is most likely the window's, whose links must be exact.
std::optional<QString> DecodeFormValue(std::string_view encoded, FormReading* how = nullptr);

// The window's delimited units without guessing, for a body that says so with the field
// enc=utf16 (an old service ignores the field): a value of the delimited encoding may carry
// no escaped letter or digit ("wd=%5B57" for "wd=字"), and then only this says which it is.
std::optional<QString> DecodeWindowDelimited(std::string_view encoded);


// The still-encoded value of the first field `name` of an urlencoded form body, if present.
std::optional<std::string_view> FormField(std::string_view body, std::string_view name);

// The URL to store for a submitted text: trimmed, a single http or https URL with a host,
// ASCII percent-encoded (UTF-8 path, IDNA host). Returns nullopt with the reason in *error.
constexpr int kMaxUrlBytes = 8192;
std::optional<std::string> NormalizeSubmittedUrl(const QString& text, std::string* error);

// s with quote, backslash, slash and control characters escaped for a JSON string.
std::string JsonEscape(std::string_view s);

}  // namespace tessaro::server
