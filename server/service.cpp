/*
 * Registers the HTTP routes of the link shortener: creating links from form or JSON bodies,
 * redirecting /s/ codes through the optional cache and the store, a token-protected administration
 * API, a health check and optionally static files with byte ranges. Handlers report errors as JSON
 * through JsonError and record the user and a note in CurrentRequest(). The access logger reads
 * these when the response is done, together with the start time and client address. Store failures
 * become 503 replies rather than exceptions, and an escaping exception becomes a generic 500.
 */
#include "server/service.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "server/form_decoding.h"

namespace tessaro::server {
namespace {

// The message is escaped, so any text yields a valid {"error": ...} body.
void JsonError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content("{\"error\":\"" + JsonEscape(message) + "\"}", "application/json");
}

void JsonReply(httplib::Response& res, const QJsonObject& object, int status = 200) {
  res.status = status;
  res.set_content(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The media type of a Content-Type value, lower-case, without parameters.
std::string MediaType(const std::string& contentType) {
  // Cuts at the first ';', lower-cases, and trims spaces and tabs, so " Application/JSON ;
  // charset=utf-8" gives "application/json"; a blank value gives an empty string.
  std::string type = Lower(contentType.substr(0, contentType.find(';')));
  const size_t begin = type.find_first_not_of(" \t");
  const size_t end = type.find_last_not_of(" \t");
  return begin == std::string::npos ? std::string() : type.substr(begin, end - begin + 1);
}

// The client's address: the TCP peer, or behind a trusted proxy the last X-Forwarded-For
// entry (the one that proxy added; earlier entries are whatever the client claimed).
std::string ClientOf(const httplib::Request& req, bool trustProxy) {
  if (trustProxy) {
    const size_t n = req.get_header_value_count("X-Forwarded-For");
    if (n > 0) {
      const std::string value = req.get_header_value("X-Forwarded-For", n - 1);
      std::string last = value.substr(value.rfind(',') == std::string::npos ? 0 : value.rfind(',') + 1);
      const size_t begin = last.find_first_not_of(' ');
      const size_t end = last.find_last_not_of(' ');
      if (begin != std::string::npos) return last.substr(begin, end - begin + 1);
    }
  }
  return CurrentRequest().peer;
}

QString Iso(long long seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// short is base + "/s/" + code, the path the redirect route matches; created is ISO 8601 in UTC.
QJsonObject LinkJson(const LinkRecord& r, const std::string& base) {
  return QJsonObject{{"code", QString::fromStdString(r.code)},
                     {"url", QString::fromStdString(r.url)},
                     {"short", QString::fromStdString(base + "/s/" + r.code)},
                     {"created", Iso(r.created)},
                     {"clicks", r.clicks}};
}

// Closes the descriptor when the last owner goes. It is shared through shared_ptr by the content
// providers, which run after ServeFile has returned.
struct Fd {
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Streams bytes [offset, offset + length) of a file into sink, in 64 KiB reads.
bool SendFileBytes(int fd, off_t offset, size_t length, httplib::DataSink& sink) {
  char buffer[64 * 1024];
  while (length > 0) {
    const ssize_t n = ::pread(fd, buffer, std::min(length, sizeof buffer), offset);
    // A read of zero (the file shrank) or an error stops the reply, since the promised length can
    // no longer be met; short reads just loop.
    if (n <= 0) return false;
    if (!sink.write(buffer, static_cast<size_t>(n))) return false;
    offset += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

struct ByteRange {
  long long first, last;  // inclusive
};

// The satisfiable ranges of a request for a file of size bytes (RFC 9110 14.1.2).
std::vector<ByteRange> Satisfiable(const httplib::Ranges& ranges, long long size) {
  // Ranges arrive as (first, last) with -1 for a missing end. For a 1000-byte file, "-200" gives
  // 800-999, "500-" gives 500-999 and "900-5000" is clipped to 900-999, while "1200-1300" starts
  // past the end and is dropped.
  std::vector<ByteRange> out;
  for (const auto& [a, b] : ranges) {
    ByteRange r{};
    if (a < 0 && b < 0) continue;
    if (a < 0) {  // the last b bytes
      // A suffix of zero bytes, or any suffix of an empty file, selects nothing.
      if (b == 0 || size == 0) continue;
      r = {std::max(0LL, size - static_cast<long long>(b)), size - 1};
    } else {
      if (a >= size) continue;
      r = {a, b < 0 || b >= size ? size - 1 : static_cast<long long>(b)};
      if (r.last < r.first) continue;
    }
    out.push_back(r);
  }
  return out;
}

void NotFound(httplib::Response& res) {
  res.status = 404;
  res.set_content("not found\n", "text/plain");
}

void ServeFile(const StaticFiles& files, const httplib::Request& req, httplib::Response& res) {
  const auto path = files.Resolve(req.path);
  if (!path) return NotFound(res);
  // The resolved path has no links left; refuse one put there since.
  auto file = std::make_shared<Fd>(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st;
  // fstat works on the opened descriptor, so the type and size checked belong to the file actually
  // read.
  if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return NotFound(res);
  const std::string type = StaticFiles::ContentType(*path);
  const long long size = st.st_size;
  res.set_header("Accept-Ranges", "bytes");

  const httplib::Ranges& asked = CurrentRequest().ranges;
  // A request with more than kMaxRanges ranges is served whole with 200, as if it had none.
  if (!asked.empty() && asked.size() <= kMaxRanges) {
    const std::vector<ByteRange> ranges = Satisfiable(asked, size);
    if (ranges.empty()) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      res.set_content("range not satisfiable\n", "text/plain");
      return;
    }
    res.status = 206;
    if (ranges.size() == 1) {
      const ByteRange r = ranges.front();
      res.set_header("Content-Range",
                     "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(size));
      // The provider's offset counts from the range start: for bytes 800-999 the length is 200,
      // and offset 0 reads file offset 800.
      res.set_content_provider(static_cast<size_t>(r.last - r.first + 1), type,
                               [file, r](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return SendFileBytes(file->fd, static_cast<off_t>(r.first + static_cast<long long>(offset)),
                                                      length, sink);
                               });
      return;
    }
    // multipart/byteranges, written part by part as the peer takes it.
    unsigned char random[12];
    // Each of the 12 random bytes gives one hex digit from its low nibble, making a 12-digit
    // boundary after "tessaro-".
    RAND_bytes(random, sizeof random);
    std::string boundary = "tessaro-";
    for (unsigned char b : random) boundary += "0123456789abcdef"[b & 15];
    struct Part {
      std::string head;
      ByteRange range;
    };
    auto parts = std::make_shared<std::vector<Part>>();
    size_t total = 0;
    for (const ByteRange& r : ranges) {
      Part p{"--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: bytes " + std::to_string(r.first) +
                 "-" + std::to_string(r.last) + "/" + std::to_string(size) + "\r\n\r\n",
             r};
      // total is the exact byte count sent as Content-Length: each part's head, its bytes and the
      // CRLF after them, then the closing line. Any change to the written bytes must change this
      // sum too.
      total += p.head.size() + static_cast<size_t>(r.last - r.first + 1) + 2;
      parts->push_back(std::move(p));
    }
    const std::string closing = "--" + boundary + "--\r\n";
    total += closing.size();
    res.set_content_provider(
        total, "multipart/byteranges; boundary=" + boundary,
        [file, parts, closing](size_t offset, size_t, httplib::DataSink& sink) {
          // The library asks from offset 0 on; everything is written in one call.
          if (offset != 0) return false;
          for (const Part& p : *parts) {
            if (!sink.write(p.head.data(), p.head.size()) ||
                !SendFileBytes(file->fd, static_cast<off_t>(p.range.first),
                               static_cast<size_t>(p.range.last - p.range.first + 1), sink) ||
                !sink.write("\r\n", 2))
              return false;
          }
          return sink.write(closing.data(), closing.size());
        });
    return;
  }

  res.status = 200;
  // Any Accept-Encoding containing "gzip" qualifies, by a plain substring test.
  if (type.rfind("text/", 0) == 0 && req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
    // Text goes out chunked to clients that take gzip: the library compresses chunked replies.
    res.set_chunked_content_provider(type, [file, size](size_t offset, httplib::DataSink& sink) {
      if (static_cast<long long>(offset) >= size) {
        sink.done();
        return true;
      }
      char buffer[64 * 1024];
      // Reads at most what remains before size, so a file that grew since fstat is not read past
      // that size.
      const ssize_t n = ::pread(file->fd, buffer, std::min<size_t>(sizeof buffer, static_cast<size_t>(size) - offset),
                                static_cast<off_t>(offset));
      if (n <= 0) return false;
      return sink.write(buffer, static_cast<size_t>(n));
    });
    return;
  }
  res.set_content_provider(static_cast<size_t>(size), type,
                           [file](size_t offset, size_t length, httplib::DataSink& sink) {
                             return SendFileBytes(file->fd, static_cast<off_t>(offset), length, sink);
                           });
}

// Reads the whole body (at most kMaxRequestBody bytes) through a content reader; the
// multipart reader is used for multipart bodies so that they are drained, not parsed.
enum class BodyStatus { Ok, TooLarge, Incomplete };
BodyStatus ReadBody(const httplib::Request& req, const httplib::ContentReader& read, std::string& body) {
  // A declared Content-Length over the limit is refused before reading. A missing or non-numeric
  // header reads as 0, and the running check in take still applies.
  if (std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > kMaxRequestBody)
    return BodyStatus::TooLarge;
  bool tooLarge = false;
  auto take = [&](const char* data, size_t length) {
    if (body.size() + length > kMaxRequestBody) {
      tooLarge = true;
      return false;
    }
    body.append(data, length);
    return true;
  };
  bool complete;
  if (req.is_multipart_form_data()) {
    // Every part header is accepted, and the part data goes through take unparsed.
    complete = read([](const httplib::MultipartFormData&) { return true; }, take);
  } else {
    complete = read(take);
  }
  // tooLarge is checked first because a read stopped by take also reports incomplete.
  if (tooLarge) return BodyStatus::TooLarge;
  return complete ? BodyStatus::Ok : BodyStatus::Incomplete;
}

// Characters outside printable ASCII, quotes and backslashes as \xHH: a log line stays one
// line whatever a client sends.
std::string LogSafe(const std::string& s) {
  // A newline becomes \x0a and a double quote \x22, so a field can neither end its quoted request
  // text nor start a new line.
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

// Cuts at the first '?' or '#', so "/s/abc?x=1" gives "/s/abc".
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// Builds one line in the common access-log layout with the time in UTC. It is followed by status,
// bytes ("-" when negative), milliseconds to three decimals and the note if any. Empty fields
// print as "-", and all others go through LogSafe.
std::string AccessLogLine(const std::string& client, const std::string& user, std::time_t when,
                          const std::string& method, const std::string& target, const std::string& version,
                          int status, long long bytes, double milliseconds, const std::string& note) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char time[40];
  std::strftime(time, sizeof time, "%d/%b/%Y:%H:%M:%S +0000", &tm);
  char tail[64];
  std::snprintf(tail, sizeof tail, " %d %s %.3f", status, bytes < 0 ? "-" : std::to_string(bytes).c_str(),
                milliseconds);
  auto field = [](const std::string& s) { return s.empty() ? std::string("-") : LogSafe(s); };
  return field(client) + " - " + field(user) + " [" + time + "] \"" + field(method) + " " + field(target) + " " +
         field(version) + "\"" + tail + (note.empty() ? "" : " " + note);
}

void InstallRoutes(HardenedServer& server, Store& store, const ServiceOptions& o) {
  server.set_payload_max_length(kMaxRequestBody);
  // A copy, so the lambdas below keep their own options; store is captured by reference and must
  // outlive the server.
  const ServiceOptions options = o;

  // With tokens configured a request must bring one; nullopt: go ahead (user noted).
  auto authorize = [options](const httplib::Request& req, httplib::Response& res, bool always) -> bool {
    if (!options.tokens) {
      if (always) {
        JsonError(res, 403, "the administration API needs --token-file");
        return false;
      }
      return true;
    }
    const std::string token = BearerToken(req.get_header_value("Authorization"));
    const auto name = options.tokens->Check(token);
    if (!name) {
      res.set_header("WWW-Authenticate", "Bearer");
      JsonError(res, 401, token.empty() ? "a token is required (Authorization: Bearer ...)" : "unknown token");
      return false;
    }
    CurrentRequest().user = *name;
    return true;
  };

  auto create = [&store, options, authorize](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& read) {
    const std::string type = MediaType(req.get_header_value("Content-Type"));
    const bool json = type == "application/json";
    std::string body;
    // The body is read before the type, token and rate checks, so their refusals reply with the
    // body already consumed.
    const BodyStatus status = ReadBody(req, read, body);
    if (status == BodyStatus::TooLarge) {
      // Reading stopped at the limit and the rest of the body is still unread, so the connection
      // is closed after this reply.
      res.set_header("Connection", "close");
      return JsonError(res, 413, "request too large");
    }
    if (status == BodyStatus::Incomplete) return JsonError(res, 400, "incomplete request body");
    // A missing Content-Type is taken as a form body.
    if (!json && !type.empty() && type != "application/x-www-form-urlencoded")
      return JsonError(res, 415, "send the url as application/x-www-form-urlencoded or application/json");
    if (!authorize(req, res, false)) return;
    // The per-address limit applies only when no tokens are configured; Retry-After carries the
    // wait the limiter returned.
    if (!options.tokens && options.limiter && options.limiter->enabled()) {
      if (const int wait = options.limiter->Take(ClientOf(req, options.trustProxy)); wait > 0) {
        res.set_header("Retry-After", std::to_string(wait));
        return JsonError(res, 429, "too many new links from this address; try again later");
      }
    }
    std::optional<QString> text;
    if (json) {
      QJsonParseError error;
      const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
      if (error.error != QJsonParseError::NoError || !doc.isObject()) return JsonError(res, 400, "malformed JSON");
      const QJsonValue url = doc.object().value("url");
      if (!url.isString()) return JsonError(res, 400, "missing member url");
      text = url.toString();
    } else {
      const auto field = FormField(body, "url");
      if (!field) return JsonError(res, 400, "missing form field url");
      const auto encoding = FormField(body, "enc");
      // enc may only be "utf16", which picks DecodeWindowDelimited; without enc the field goes
      // through DecodeFormValue.
      if (encoding && *encoding != "utf16") return JsonError(res, 400, "enc must be utf16 or left out");
      text = encoding ? DecodeWindowDelimited(*field) : DecodeFormValue(*field);
      if (!text) return JsonError(res, 400, "malformed encoding of url");
    }
    std::string why;
    const auto url = NormalizeSubmittedUrl(*text, &why);
    if (!url) return JsonError(res, 400, why);
    const std::string code = store.CodeFor(*url);
    // CodeFor reports every store failure as an empty code.
    if (code.empty()) return JsonError(res, 503, "storage unavailable");
    // The log note drops the URL's query and fragment unless logPrivate is set.
    CurrentRequest().note = "code=" + code + " url=" + (options.logPrivate ? *url : WithoutQuery(*url));
    res.set_content("{\"short\":\"" + JsonEscape(options.base + "/s/" + code) + "\"}", "application/json");
  };
  server.Post("/shorten", create);
  server.Post("/api/links", [create, authorize](const httplib::Request& req, httplib::Response& res,
                                                const httplib::ContentReader& read) {
    // This route always needs a token, and on refusal the body is still drained. Accepted requests
    // run create, whose own authorize call then passes with the same token.
    if (!authorize(req, res, true)) {
      std::string ignored;
      ReadBody(req, read, ignored);
      return;
    }
    create(req, res, read);
  });

  // Codes are 1 to 32 ASCII letters and digits. The cache is asked first. On a miss, the store's
  // failed flag separates an outage (503) from an unknown code (404), and only found URLs are
  // cached. Clicks are counted on hits and misses alike.
  server.Get(R"(/s/([0-9A-Za-z]{1,32}))", [&store, options](const httplib::Request& req, httplib::Response& res) {
    const std::string code = req.matches[1];
    bool failed = false;
    auto url = options.cache ? options.cache->Find(code) : std::nullopt;
    if (!url) {
      url = store.UrlFor(code, &failed);
      if (failed) return JsonError(res, 503, "storage unavailable");
      if (!url) return JsonError(res, 404, "unknown code");
      if (options.cache) options.cache->Put(code, *url);
    }
    if (options.clicks) options.clicks->Count(code);
    res.set_redirect(*url, 301);
  });

  server.Get("/healthz", [&store](const httplib::Request&, httplib::Response& res) {
    if (store.Healthy()) {
      res.set_content("{\"status\":\"ok\"}", "application/json");
    } else {
      res.status = 503;
      res.set_content("{\"status\":\"database unavailable\"}", "application/json");
    }
  });

  server.Get("/api/links", [&store, options, authorize](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res, true)) return;
    // A missing parameter gives fallback. An empty value, trailing characters or a value outside
    // [low, high] gives nullopt, so "limit=20x" and "offset=-1" both get a 400.
    auto number = [&](const char* name, long long fallback, long long low, long long high) -> std::optional<long long> {
      if (!req.has_param(name)) return fallback;
      const std::string text = req.get_param_value(name);
      char* end = nullptr;
      const long long v = std::strtoll(text.c_str(), &end, 10);
      if (text.empty() || *end || v < low || v > high) return std::nullopt;
      return v;
    };
    const auto offset = number("offset", 0, 0, 1LL << 40);
    const auto limit = number("limit", 50, 1, 1000);
    if (!offset || !limit) return JsonError(res, 400, "offset is 0 or more, limit 1 to 1000");
    const std::string search = req.get_param_value("q");
    const auto page = store.List(*offset, static_cast<int>(*limit), search);
    if (!page) return JsonError(res, 503, "storage unavailable");
    QJsonArray links;
    for (const auto& r : page->links) links.append(LinkJson(r, options.base));
    JsonReply(res, QJsonObject{{"total", page->total}, {"offset", *offset}, {"limit", *limit}, {"links", links}});
  });
  server.Get(R"(/api/links/([0-9A-Za-z]{1,32}))",
             [&store, options, authorize](const httplib::Request& req, httplib::Response& res) {
               if (!authorize(req, res, true)) return;
               bool failed = false;
               const auto link = store.Find(req.matches[1], &failed);
               if (failed) return JsonError(res, 503, "storage unavailable");
               if (!link) return JsonError(res, 404, "unknown code");
               JsonReply(res, LinkJson(*link, options.base));
             });
  server.Delete(R"(/api/links/([0-9A-Za-z]{1,32}))",
                [&store, options, authorize](const httplib::Request& req, httplib::Response& res) {
                  if (!authorize(req, res, true)) return;
                  const std::string code = req.matches[1];
                  // The cache entry is dropped first, whatever the store then answers.
                  if (options.cache) options.cache->Forget(code);
                  switch (store.Delete(code)) {
                    case Store::Deleted::Yes: return JsonReply(res, QJsonObject{{"deleted", QString::fromStdString(code)}});
                    case Store::Deleted::NotFound: return JsonError(res, 404, "unknown code");
                    case Store::Deleted::Failed: return JsonError(res, 503, "storage unavailable");
                  }
                });
  server.Get("/api/stats", [&store, authorize](const httplib::Request& req, httplib::Response& res) {
    if (!authorize(req, res, true)) return;
    const auto totals = store.Totals();
    if (!totals) return JsonError(res, 503, "storage unavailable");
    JsonReply(res, QJsonObject{{"links", totals->links}, {"clicks", totals->clicks}});
  });

  if (options.files) {
    const StaticFiles* files = options.files;
    server.Get(R"(/.*)", [files](const httplib::Request& req, httplib::Response& res) { ServeFile(*files, req, res); });
  }

  // Unrouted requests get a short text instead of an empty body.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Only an empty reply gets its status as text, such as "404\n"; bodies set by handlers, such
    // as JsonError's, stay.
    if (res.body.empty() && !res.content_provider_) {
      res.set_content(std::to_string(res.status) + "\n", "text/plain");
    }
  });
  // An exception in a handler is a 500 with a JSON body; its text stays inside.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    // Headers set before the throw are dropped, so none of them goes out with the 500.
    res.headers.clear();
    JsonError(res, 500, "internal error");
  });

  if (options.accessLog) {
    server.set_logger([options](const httplib::Request& req, const httplib::Response& res) {
      const RequestContext& ctx = CurrentRequest();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ctx.start).count();
      long long bytes = static_cast<long long>(res.body.size());
      // For a content provider the declared length is logged; a chunked reply has none and logs
      // "-".
      if (res.content_provider_) bytes = res.content_length_ > 0 ? static_cast<long long>(res.content_length_) : -1;
      // The query is cut unless logPrivate is set, and an empty target falls back to the path.
      const std::string target = options.logPrivate ? req.target : WithoutQuery(req.target);
      const std::string line =
          AccessLogLine(ClientOf(req, options.trustProxy), ctx.user, std::time(nullptr), req.method,
                        target.empty() ? req.path : target, req.version, res.status, bytes, ms, ctx.note);
      options.accessLog->Add(line);
    });
  }
}

}  // namespace tessaro::server
