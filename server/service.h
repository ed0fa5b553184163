#pragma once
// The routes of tessaro-server: POST /shorten, GET /s/<code>, GET /healthz, the JSON
// administration API under /api/, and the update files; plus the access log.
#include <string>

#include "server/access_control.h"
#include "server/access_log.h"
#include "server/click_counter.h"
#include "server/http_server.h"
#include "server/redirect_cache.h"
#include "server/static_files.h"
#include "server/store.h"

namespace tessaro::server {

// Requests bigger than this are refused (413) before any handler runs.
constexpr size_t kMaxRequestBody = 64 * 1024;
// More byte ranges than this in one request are ignored: the whole file is sent.
constexpr size_t kMaxRanges = 8;

struct ServiceOptions {
  std::string base;                 // scheme and host (and path) before /s/<code>, no trailing '/'
  const StaticFiles* files = nullptr;   // null: no update files
  TokenFile* tokens = nullptr;          // null: creation is open (and rate-limited)
  RateLimiter* limiter = nullptr;       // null or disabled: no limit
  ClickCounter* clicks = nullptr;       // null: redirects are not counted
  RedirectCache* cache = nullptr;       // null: every redirect asks the store
  bool trustProxy = false;  // the client address is the last X-Forwarded-For entry
  bool logPrivate = false;  // the access log keeps query strings
  AccessLog* accessLog = nullptr;  // null: no access log
};

void InstallRoutes(HardenedServer& server, Store& store, const ServiceOptions& options);

// The access log line for a request (without the newline). Exposed for tests.
std::string AccessLogLine(const std::string& client, const std::string& user, std::time_t when,
                          const std::string& method, const std::string& target, const std::string& version,
                          int status, long long bytes, double milliseconds, const std::string& note);

// url without its query and fragment (for the log when private details are left out).
std::string WithoutQuery(const std::string& url);

}  // namespace tessaro::server
