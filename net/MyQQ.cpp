#include "net/MyQQ.h"

#include <QFile>
#include <QUrl>
#include <chrono>
#include <memory>

#include "net/curl_setup.h"
#include "text/code_page.h"
#include "text/string_routines.h"

namespace tessaro {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kUserAgent[] =
    "Mozilla/5.0 (compatible; MSIE 6.0; Windows NT 6.1) Chrome/63.0.3239.26 QQBrowser/10.3.2767.400";
constexpr char kAccept[] = "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr char kTextEncodings[] = "deflate, gzip, identity";
// Up to 14 redirects are followed; the 15th ends the exchange with an empty body.
constexpr long kMaxRedirects = 14;
constexpr qint64 kMaxHeaderBytes = 1 << 20;

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const NetOptions* options = nullptr;
  QByteArray body;
  qint64 headerBytes = 0;
  bool tooLarge = false;
  bool timedOut = false;
  // Between the creation of a socket and the moment the request can go out, the connect
  // time-out governs; afterwards the read time-out counts from the last byte received.
  bool connecting = true;
  Clock::time_point lastByte = Clock::now();
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->lastByte = Clock::now();
  if (t->body.size() + static_cast<qint64>(n) > t->options->maxReplyBytes) {
    t->tooLarge = true;
    return 0;  // aborts the transfer
  }
  try {
    t->body.append(data, static_cast<qsizetype>(n));
  } catch (...) {
    return 0;
  }
  return n;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->lastByte = Clock::now();
  t->headerBytes += static_cast<qint64>(n);
  if (t->headerBytes > kMaxHeaderBytes) {
    t->tooLarge = true;
    return 0;
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->connecting) return 0;
  if (Clock::now() - t->lastByte >= std::chrono::milliseconds(t->options->readTimeoutMs)) {
    t->timedOut = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

int OnSocket(void* user, curl_socket_t, curlsocktype) {
  static_cast<Transfer*>(user)->connecting = true;
  return CURL_SOCKOPT_OK;
}

int OnConnected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->connecting = false;
  t->lastByte = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// The code page of a declared charset; UTF-8 when none is declared or it is unknown.
int CodePageOfContentType(const char* contentType) {
  if (!contentType) return 65001;
  const QString type = QString::fromLatin1(contentType).toLower();
  const qsizetype at = type.indexOf(QLatin1String("charset="));
  if (at < 0) return 65001;
  QString name = type.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed();
  name.remove(QLatin1Char('"'));
  struct Name {
    const char* name;
    int codePage;
  } static const kNames[] = {
      {"gbk", 936},          {"gb2312", 936},        {"cp936", 936},    {"gb18030", 54936},
      {"big5", 950},         {"shift_jis", 932},     {"windows-1252", 1252},
      {"iso-8859-1", 28591}, {"latin1", 28591},     {"us-ascii", 28591},
  };
  for (const auto& n : kNames)
    if (name == QLatin1String(n.name)) return n.codePage;
  return 65001;
}

QByteArray EncodedUrl(const QString& url) {
  bool plain = true;
  for (QChar c : url)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7F) plain = false;
  if (plain) return url.toLatin1();
  // Spaces and non-ASCII characters as a browser sends them (UTF-8 percent-encoding, IDNA host).
  return QUrl(url, QUrl::TolerantMode).toEncoded();
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

}  // namespace

struct TMyQQ::Reply {
  bool ok = false;          // a 2xx reply, or the 15th redirect
  bool badRequest = false;  // status 400: body is the error body
  QByteArray body;          // 2xx body, 400 body, or the part of a failed 2xx body that arrived
  int errorCodePage = 65001;
};

TMyQQ::TMyQQ() : TMyQQ(NetOptions{}) {}

TMyQQ::TMyQQ(NetOptions options) : options_(std::move(options)), cookies_(nullptr) {
  net::InitCurl();
  CURLSH* share = curl_share_init();
  if (share) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  cookies_ = share;
}

TMyQQ::~TMyQQ() {
  if (cookies_) curl_share_cleanup(static_cast<CURLSH*>(cookies_));
}

TMyQQ::Reply TMyQQ::Exchange(Kind kind, const QString& url, const QByteArray& postBody) {
  Reply reply;
  // A fresh handle per call: no connection or TLS state outlives the call; the cookie store
  // lives in the share handle for the object's life.
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return reply;
  CURL* h = curl.get();
  Transfer transfer;
  transfer.options = &options_;

  const QByteArray encodedUrl = EncodedUrl(url);
  curl_easy_setopt(h, CURLOPT_URL, encodedUrl.constData());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // What began over TLS stays on TLS along the redirect chain.
  const bool secure = encodedUrl.toLower().startsWith("https:");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeoutMs));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.totalTimeoutMs));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxReplyBytes));
  if (cookies_) curl_easy_setopt(h, CURLOPT_SHARE, static_cast<CURLSH*>(cookies_));
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk

  const QByteArray caFile = QFile::encodeName(options_.caFile);
  net::ApplyTls(h, &caFile);
  if (!options_.bearerToken.isEmpty()) {
    // libcurl keeps credentials to the original host when a redirect leads elsewhere.
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
    curl_easy_setopt(h, CURLOPT_XOAUTH2_BEARER, options_.bearerToken.constData());
  }

  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &OnSocket);
  curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &OnConnected);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Connection: Keep-Alive");
  headers = curl_slist_append(headers, kAccept);
  if (kind == Kind::Raw) {
    // No content decoding: the bytes are stored as they arrive.
    headers = curl_slist_append(headers, "Accept-Encoding: identity");
  } else {
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, kTextEncodings);
  }
  if (kind == Kind::Post) {
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, postBody.constData());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  std::unique_ptr<curl_slist, SlistFree> headerList(headers);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  const bool success = status >= 200 && status <= 299;
  if (rc == CURLE_TOO_MANY_REDIRECTS) {
    reply.ok = true;  // the 15th redirect: no error, no body
  } else if (rc == CURLE_OK && success) {
    reply.ok = true;
    reply.body = std::move(transfer.body);
  } else if (rc == CURLE_OK && status == 400) {
    reply.badRequest = true;
    reply.body = std::move(transfer.body);
    const char* contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    reply.errorCodePage = CodePageOfContentType(contentType);
  } else if (success) {
    reply.body = std::move(transfer.body);  // a 2xx body cut short
  }
  return reply;
}

QString TMyQQ::SSLGetS(const QString& URL, int MyCode) {
  try {
    Reply reply = Exchange(Kind::Text, URL, {});
    if (reply.ok) return DecodeCodePage(reply.body, MyCode);
    if (reply.badRequest) return DecodeCodePage(reply.body, reply.errorCodePage);
  } catch (...) {
  }
  return {};
}

QString TMyQQ::SSLPost(const QString& URL, const QString& PostStr) {
  try {
    Reply reply = Exchange(Kind::Post, URL, TrimText(PostStr).toUtf8());
    if (reply.ok) return DecodeCodePage(reply.body, 65001);
    if (reply.badRequest) return DecodeCodePage(reply.body, reply.errorCodePage);
  } catch (...) {
  }
  return {};
}

bool TMyQQ::SSLGetM(const QString& URL, QByteArray& Data) {
  try {
    Data.clear();
    for (int attempt = 0; attempt < 2; ++attempt) {
      Data.clear();
      Reply reply = Exchange(Kind::Raw, URL, {});
      if (reply.ok) {
        Data = std::move(reply.body);
        return true;
      }
      if (attempt == 1 && !reply.badRequest) Data = std::move(reply.body);
    }
  } catch (...) {
  }
  return false;
}

}  // namespace tessaro
