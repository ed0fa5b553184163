#pragma once
// Text routines of the URL-shortening command, also used to pick apart FTP download URLs.
#include <QString>

namespace tessaro {

// Returns the text between the first Key1 and the next Key2 after it, and cuts Str:
// everything up to and including that Key1 is removed, then everything up to and including
// Key2 (when Key2 is missing, length(Key2) - 1 characters are removed instead).
// Case-sensitive. Str is left unchanged when Key1 does not occur; an empty key never occurs.
QString MyCopyStr(QString& Str, const QString& Key1, const QString& Key2);

// Every non-overlapping occurrence of A, scanned from the left and compared without
// regard to letter case, replaced by B. An empty A changes nothing.
QString ReplaceStr(const QString& Str, const QString& A, const QString& B);

// Form encoding of a text, one UTF-16 code unit at a time: space -> '+'; '(' ')' digits and
// ASCII letters stay; every other unit -> '%' + upper-case hex, at least two digits. A hex digit
// directly after an escape is escaped too, so an escape's digits always end where the next '%',
// '+' or non-hex character begins: "中_2024" is "%4E2D%5F%32%30%32%34", never "%4E2D%5F2024"
// (which reads as "中张24"). A reader taking two-digit escapes reads the same text.
QString URLEncode2(const QString& URL);

// The text without every character of code U+0020 or less at either end; inner
// characters (line breaks included) stay.
QString TrimText(const QString& text);

}  // namespace tessaro
