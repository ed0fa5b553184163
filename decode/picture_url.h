#pragma once
// Which texts are taken for a picture address, by the window's picture-URL source and by
// tessaro-qr decode alike.
#include <QString>

namespace tessaro {

// True when the text, blanks and line breaks around it removed, starts with "http://" or
// "https://" in this spelling. Anything else (a bare "host:port/path", a text that merely
// holds "http" somewhere, another scheme) is not fetched: without an explicit scheme the
// network library would guess plain HTTP.
bool IsPictureUrl(const QString& text);

}  // namespace tessaro
