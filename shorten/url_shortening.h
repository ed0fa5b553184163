#pragma once
// The URL-shortening command without its window: which texts qualify, the request made to the
// service, and how the short URL is cut out of the reply. The window's button and
// `tessaro-qr shorten` both run ShortenURL and only differ in what they show.
#include <QString>

namespace tessaro {

class TMyQQ;

// "https://" + host + "/shorten"; host is HOST or HOST:PORT.
QString ShortenEndpoint(const QString& host);
// The form body: "url=" + URLEncode2(text) + "&enc=utf16". The extra field tells a service
// that reads both encodings that the escapes are UTF-16 units written so that none runs into
// the next character; a service that knows only the old form ignores it.
QString ShortenBody(const QString& text);
// Only texts containing "http" (case-sensitive, anywhere) are sent.
bool IsShortenable(const QString& text);
// A service host as accepted: HOST or HOST:PORT, nothing that would change the request's path.
bool IsServiceHost(const QString& host);
// The service's reply as one line for a message: control characters as spaces, runs of
// blanks folded, at most maxChars characters (then "…").
QString ReplyExcerpt(const QString& reply, int maxChars);
// The short URL of the service's reply: when the reply is JSON, its top-level "short" string
// member (escapes decoded; empty when missing or not a string). A reply that is not JSON falls
// back to the text between the first "short":" and the next double quote, without any backslash.
QString ShortURLFromReply(QString reply);

struct ShortenOutcome {
  enum class Status {
    Shortened,   // shortUrl holds the short URL
    NotAUrl,     // the text lacks "http": nothing was sent
    NoAnswer,    // no reply longer than two characters (unreachable, time-out, error status)
    NoShortUrl,  // a reply without a short URL (e.g. the service's 400 error body)
  };
  Status status = Status::NotAUrl;
  QString shortUrl;  // the cut-out value; the window puts it into the text box, even when empty
  QString reply;     // the service's reply, for messages
};

// One request to the service at host for the whole text (all lines), through the caller's client.
ShortenOutcome ShortenURL(TMyQQ& client, const QString& host, const QString& text);

}  // namespace tessaro
