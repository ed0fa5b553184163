#pragma once
// The code → URL table of the shortening service, in SQLite. Every new link is committed
// (WAL, full sync) before its code is handed out, so a crash or restart loses nothing.
// Concurrent requests share a commit: whoever finds no commit running writes the links
// waiting at that moment in one transaction, the others wait for it (group commit).
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaro::server {

class LinkStore {
 public:
  // Opens or creates the database; on failure ok() is false and error() says why.
  explicit LinkStore(const std::string& path);
  ~LinkStore();
  LinkStore(const LinkStore&) = delete;
  LinkStore& operator=(const LinkStore&) = delete;

  bool ok() const { return db_ != nullptr; }
  const std::string& error() const { return error_; }

  // The code of url: the stored one, or a new random one stored now. Empty on a storage error.
  std::string CodeFor(const std::string& url);
  // The URL stored for code, if any.
  std::optional<std::string> UrlFor(const std::string& code);
  long long Count();

  static constexpr int kCodeLength = 7;  // base62: about 3.5e12 codes

 private:
  struct Pending {
    const std::string* url;
    std::string code;
    bool done = false;
  };
  std::string NewCode();
  void CommitBatch(std::vector<Pending*>& batch);  // with mutex_ held by the caller

  std::mutex queueMutex_;
  std::condition_variable committed_;
  std::vector<Pending*> queue_;
  bool committing_ = false;

  // Writes go through db_; look-ups use their own connection, so with WAL they never wait
  // for a write's sync to disk.
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* findUrl_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::mutex readMutex_;
  sqlite3* readDb_ = nullptr;
  sqlite3_stmt* findCode_ = nullptr;
  std::string error_;
};

}  // namespace tessaro::server
