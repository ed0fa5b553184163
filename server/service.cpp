#include "service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "form_decoding.h"

namespace tessaro::server {
namespace {

void JsonError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content("{\"error\":\"" + JsonEscape(message) + "\"}", "application/json");
}

struct Fd {
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void ServeFile(const StaticFiles& files, const httplib::Request& req, httplib::Response& res) {
  const auto path = files.Resolve(req.path);
  if (!path) {
    res.status = 404;
    res.set_content("not found\n", "text/plain");
    return;
  }
  auto file = std::make_shared<Fd>(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    res.status = 404;
    res.set_content("not found\n", "text/plain");
    return;
  }
  const std::string type = StaticFiles::ContentType(*path);
  const auto size = static_cast<size_t>(st.st_size);
  if (st.st_size < kStreamFrom) {
    std::string data(size, '\0');
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(file->fd, data.data() + done, size - done, static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != size) {
      res.status = 500;
      res.set_content("read error\n", "text/plain");
      return;
    }
    res.set_content(std::move(data), type);
    return;
  }
  res.set_content_provider(size, type, [file](size_t offset, size_t length, httplib::DataSink& sink) {
    char buffer[64 * 1024];
    const ssize_t n = ::pread(file->fd, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
    if (n <= 0) return false;
    return sink.write(buffer, static_cast<size_t>(n));
  });
}

}  // namespace

void InstallRoutes(httplib::Server& server, LinkStore& store, const StaticFiles* files,
                   const std::string& base) {
  server.set_payload_max_length(kMaxRequestBody);

  // The body is read here rather than by the library, whose own limit for urlencoded forms
  // (8 KiB) is below what a long URL in URLEncode2's form needs.
  server.Post("/shorten", [&store, base](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& read) {
    std::string body;
    bool tooLarge = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > kMaxRequestBody;
    const bool complete = !tooLarge && read([&](const char* data, size_t length) {
      if (body.size() + length > kMaxRequestBody) {
        tooLarge = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (tooLarge) return JsonError(res, 413, "request too large");
    if (!complete) return JsonError(res, 400, "incomplete request body");
    const auto field = FormField(body, "url");
    if (!field) return JsonError(res, 400, "missing form field url");
    const auto text = DecodeFormValue(*field);
    if (!text) return JsonError(res, 400, "malformed encoding of url");
    std::string why;
    const auto url = NormalizeSubmittedUrl(*text, &why);
    if (!url) return JsonError(res, 400, why);
    const std::string code = store.CodeFor(*url);
    if (code.empty()) return JsonError(res, 500, "storage failure");
    res.set_content("{\"short\":\"" + JsonEscape(base + "/s/" + code) + "\"}", "application/json");
  });

  server.Get(R"(/s/([0-9A-Za-z]{1,32}))", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto url = store.UrlFor(req.matches[1]);
    if (!url) return JsonError(res, 404, "unknown code");
    res.set_redirect(*url, 301);
  });

  if (files) {
    server.Get(R"(/.*)", [files](const httplib::Request& req, httplib::Response& res) {
      ServeFile(*files, req, res);
    });
  }

  // Unrouted requests get a short text instead of an empty body.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && !res.content_provider_) {
      res.set_content(std::to_string(res.status) + "\n", "text/plain");
    }
  });
}

}  // namespace tessaro::server
