#pragma once
// The small HTTP(S) client through which the program makes its web requests (all but the update
// download): fetch text in a code page, post a form, fetch raw bytes. Blocking calls that never
// throw; every failure is an empty text or false, so callers test only the result.
#include <QByteArray>
#include <QString>

namespace tessaro {

struct NetOptions {
  QString caFile;                      // extra CA bundle (PEM) trusted besides the system roots
  qint64 maxReplyBytes = 64LL << 20;   // a larger reply fails like any other failure
  int connectTimeoutMs = 6000;         // overridable by tests only
  int readTimeoutMs = 6000;            // no byte received for this long fails the read
  QByteArray bearerToken;              // sent as "Authorization: Bearer ..." to the URL's host
                                       // only (never along a redirect to another host); empty: none
  int totalTimeoutMs = 15000;          // the whole exchange (redirects included) ends by then, however
                                       // steadily a slow server sends; overridable by tests only
};

// One object belongs to one thread. Cookies set by replies live as long as the object and are
// sent on its later requests (along redirect chains too); no connection is kept between calls.
// HTTPS needs TLS 1.2 or newer and a server certificate that verifies against the system's
// roots (or NetOptions::caFile) for the URL's host name; an HTTPS request follows redirects to
// HTTPS only (a redirect to plain HTTP fails the call).
class TMyQQ {
 public:
  TMyQQ();
  explicit TMyQQ(NetOptions options);
  ~TMyQQ();
  TMyQQ(const TMyQQ&) = delete;
  TMyQQ& operator=(const TMyQQ&) = delete;

  // GET, the body (inflated when gzip or deflate coded) decoded from code page MyCode.
  // Status 400 returns that reply's body; any other failure returns the empty text.
  QString SSLGetS(const QString& URL, int MyCode);
  // POST of PostStr, trimmed and otherwise unchanged, as an urlencoded form; the reply as UTF-8.
  // Failures as for SSLGetS.
  QString SSLPost(const QString& URL, const QString& PostStr);
  // GET of the raw body into Data (emptied first); after a failure, one more try into an emptied
  // Data. False when the second try fails too; Data then holds what arrived of its body.
  bool SSLGetM(const QString& URL, QByteArray& Data);

 private:
  struct Reply;
  enum class Kind { Text, Post, Raw };
  Reply Exchange(Kind kind, const QString& url, const QByteArray& postBody);

  NetOptions options_;
  void* cookies_;  // libcurl share handle holding the cookie store
};

}  // namespace tessaro
