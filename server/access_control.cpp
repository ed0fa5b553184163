/*
 * Implements the token file, the bearer header parser and the per-address rate limiter. Load
 * parses the file into names_ (hash to name), and records the file's size, inode and mtime. Check
 * calls ReloadIfChanged, which at most once a second compares that stat fingerprint and reloads on
 * any difference. Check then compares the presented token's hash with every stored one. The static
 * Add and Revoke read a whole file, change its lines and replace it through WriteLines. A
 * TokenFile on the same path notices the new file through ReloadIfChanged.
 */
#include "server/access_control.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace tessaro::server {
namespace {

// Lower-case hex of the 32-byte digest, 64 characters: exactly the form ParseLine accepts.
std::string Sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Strips a trailing CR so files with CR LF endings parse. It appends to lines without clearing
// them. Reaching end of file is normal; only a failed open or a bad stream gives false.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return !in.bad();
}

// Splits "NAME sha256:HEX"; false for anything else.
bool ParseLine(const std::string& line, std::string& name, std::string& hash) {
  std::istringstream in(line);
  std::string value, extra;
  // Exactly two fields: "ci sha256:HEX extra" is refused.
  if (!(in >> name >> value) || (in >> extra)) return false;
  if (!TokenFile::ValidName(name) || value.rfind("sha256:", 0) != 0) return false;
  // 7 is the length of "sha256:".
  hash = value.substr(7);
  if (hash.size() != 64) return false;
  // Upper-case hex is refused, so such a line is malformed and makes Load fail.
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool Ignored(const std::string& line) {
  // Empty or blank-only lines find npos; a '#' after leading blanks also marks a comment.
  const size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos || line[first] == '#';
}

// Writes lines to path through a temporary file in the same folder, mode 0600.
bool WriteLines(const std::string& path, const std::vector<std::string>& lines, std::string* error) {
  // The temporary file sits next to the target, and rename then replaces the target in one step.
  // O_TRUNC clears a leftover .new file, and O_NOFOLLOW makes open fail when .new is a symbolic
  // link.
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = "cannot write " + temp;
    return false;
  }
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  // A short write counts as failure. fsync runs before the rename, so the renamed file holds the
  // data.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // On any failure the temporary file is removed and the original file is left as it was.
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

TokenFile::TokenFile(std::string path) : path_(std::move(path)) {}

// names_ and valid_ are reset first, so a failed load accepts no token. A stat failure sets size_
// to -1, meaning missing. lastLook_ makes ReloadIfChanged wait a second after this load.
bool TokenFile::Load(std::string* error) {
  std::lock_guard lock(mutex_);
  names_.clear();
  valid_ = false;
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) {
    mtime_ = st.st_mtim;
    size_ = st.st_size;
    inode_ = st.st_ino;
  } else {
    size_ = -1;
  }
  lastLook_ = std::chrono::steady_clock::now();
  std::vector<std::string> lines;
  if (!ReadLines(path_, lines)) {
    if (error) *error = "cannot read the token file " + path_;
    return false;
  }
  // One malformed line empties the whole set. The reported line number is 1-based.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Ignored(lines[i])) continue;
    std::string name, hash;
    if (!ParseLine(lines[i], name, hash)) {
      names_.clear();
      if (error) *error = path_ + ":" + std::to_string(i + 1) + ": expected NAME sha256:HEX";
      return false;
    }
    // When two lines carry the same hash, the later line's name wins.
    names_[hash] = name;
  }
  valid_ = true;
  return true;
}

// The inode catches a file replaced by rename, even with equal size and mtime. The lock is
// released before Load, which takes mutex_ itself.
void TokenFile::ReloadIfChanged() {
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook_ < std::chrono::seconds(1)) return;
    lastLook_ = now;
    struct stat st;
    const bool exists = ::stat(path_.c_str(), &st) == 0;
    if (exists && st.st_size == size_ && st.st_ino == inode_ && st.st_mtim.tv_sec == mtime_.tv_sec &&
        st.st_mtim.tv_nsec == mtime_.tv_nsec)
      return;
    // Still missing, as at the last load, so there is nothing new to read.
    if (!exists && size_ < 0) return;
  }
  std::string error;
  // valid_ stays false after a failed load, so Check refuses every token until a later change
  // loads cleanly.
  if (!Load(&error)) std::fprintf(stderr, "tessaro-server: %s; no token is accepted until it is fixed\n", error.c_str());
}

// An empty token is refused before any hashing. The hash is computed outside the lock.
std::optional<std::string> TokenFile::Check(const std::string& token) {
  if (token.empty()) return std::nullopt;
  ReloadIfChanged();
  const std::string hash = Sha256Hex(token);
  std::lock_guard lock(mutex_);
  if (!valid_) return std::nullopt;
  // Compared in constant time against every entry, so timing tells nothing about the hashes.
  std::optional<std::string> found;
  for (const auto& [stored, name] : names_)
    if (CRYPTO_memcmp(stored.data(), hash.data(), hash.size()) == 0) found = name;
  return found;
}

// 32 bytes give 256 bits: 42 full 6-bit characters plus 4 bits for a 43rd, with no '=' padding.
// The result is empty when RAND_bytes fails.
std::string TokenFile::NewToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string token = "tsr_";
  unsigned bits = 0, value = 0;
  for (unsigned char b : bytes) {
    // value only grows by shifting, but each character reads just the low bits through & 63. bits
    // stays below 14, for example 8 then 2 after the first byte.
    value = (value << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      token += alphabet[(value >> bits) & 63];
    }
  }
  // The 4 leftover bits are moved to the top of a final 6-bit group.
  if (bits > 0) token += alphabet[(value << (6 - bits)) & 63];
  return token;
}

std::string TokenFile::HashLine(const std::string& name, const std::string& token) {
  return name + " sha256:" + Sha256Hex(token);
}

// Names contain no blanks, so a name is one field for ParseLine.
bool TokenFile::ValidName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
          c == '.' || c == '@'))
      return false;
  return true;
}

std::string TokenFile::Add(const std::string& path, const std::string& name, std::string* error) {
  if (!ValidName(name)) {
    if (error) *error = "a token name is 1 to 64 letters, digits and - _ . @";
    return {};
  }
  std::vector<std::string> lines;
  // A missing file starts an empty list, but a file that exists and cannot be read is an error.
  if (::access(path.c_str(), F_OK) == 0 && !ReadLines(path, lines)) {
    if (error) *error = "cannot read the token file " + path;
    return {};
  }
  for (const auto& l : lines) {
    std::string n, h;
    // Comment and malformed lines are skipped in this check and kept unchanged in the rewritten
    // file.
    if (!Ignored(l) && ParseLine(l, n, h) && n == name) {
      if (error) *error = "a token named " + name + " exists already";
      return {};
    }
  }
  const std::string token = NewToken();
  if (token.empty()) {
    if (error) *error = "no random bytes for a token";
    return {};
  }
  lines.push_back(HashLine(name, token));
  return WriteLines(path, lines, error) ? token : std::string();
}

// Unlike Add, a missing file is an error here. Every line with the name is removed, and all other
// lines are kept verbatim.
bool TokenFile::Revoke(const std::string& path, const std::string& name, std::string* error) {
  std::vector<std::string> lines, kept;
  if (!ReadLines(path, lines)) {
    if (error) *error = "cannot read the token file " + path;
    return false;
  }
  for (const auto& l : lines) {
    std::string n, h;
    if (!Ignored(l) && ParseLine(l, n, h) && n == name) continue;
    kept.push_back(l);
  }
  // Nothing matched, so the file is not rewritten.
  if (kept.size() == lines.size()) {
    if (error) *error = "no token named " + name;
    return false;
  }
  return WriteLines(path, kept, error);
}

// Only spaces are trimmed. "bearer  abc " gives "abc", and "Bearer    " gives empty.
std::string BearerToken(const std::string& authorization) {
  // The scheme is case-insensitive; the token is the rest without surrounding blanks.
  if (authorization.size() < 7) return {};
  std::string scheme = authorization.substr(0, 7);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "bearer ") return {};
  const size_t begin = authorization.find_first_not_of(' ', 7);
  if (begin == std::string::npos) return {};
  const size_t end = authorization.find_last_not_of(' ');
  return authorization.substr(begin, end - begin + 1);
}

// A rate of 0 or below disables limiting, and every request gets 0.
int RateLimiter::Take(const std::string& address) {
  if (!enabled()) return 0;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // A bucket that would have refilled to burst_ behaves like a fresh one, so dropping it changes
  // no answer.
  if (buckets_.size() > 100000) {
    // Forget the addresses whose buckets have refilled: they are as new.
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      const double age = std::chrono::duration<double>(now - it->second.at).count();
      it = it->second.tokens + age * rate_ >= burst_ ? buckets_.erase(it) : std::next(it);
    }
  }
  // A new address starts with a full bucket. An existing bucket gains elapsed seconds times rate_,
  // capped at burst_.
  auto [it, fresh] = buckets_.try_emplace(address, Bucket{burst_, now});
  Bucket& b = it->second;
  if (!fresh) {
    b.tokens = std::min(burst_, b.tokens + std::chrono::duration<double>(now - b.at).count() * rate_);
    b.at = now;
  }
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return 0;
  }
  // A refused request takes no token. With rate 0.5 and 0.2 tokens, the wait is ceil(0.8 / 0.5) =
  // 2 seconds.
  return std::max(1, static_cast<int>(std::ceil((1 - b.tokens) / rate_)));
}

}  // namespace tessaro::server
