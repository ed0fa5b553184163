/*
 * Reads all of standard input in 64 KiB chunks, retrying reads cut short by a signal, and stops
 * once it holds more than the limit.
 */
#include "cli/options.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace tessaro::cli {

bool ReadStandardInput(std::size_t limit, std::string& out, std::string& error) {
  out.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::string("cannot read standard input: ") + std::strerror(errno);
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) {
      // Kept at limit + 1 bytes so the caller sees "too long" as size > limit: a limit of 10 with
      // 65536 bytes read leaves 11.
      out.resize(limit + 1);
      return true;
    }
  }
}

}  // namespace tessaro::cli
