#pragma once
// The code → URL table in SQLite. Every new link is committed (WAL, full sync) before its
// code is handed out, so a crash or restart loses nothing. Concurrent requests share a
// commit: whoever finds no commit running writes the links waiting at that moment in one
// transaction, the others wait for it (group commit).
#include <sqlite3.h>
#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/store.h"

namespace tessaro::server {

class LinkStore final : public Store {
 public:
  // Opens or creates the database; on failure ok() is false and error() says why.
  explicit LinkStore(const std::string& path);
  ~LinkStore() override;
  LinkStore(const LinkStore&) = delete;
  LinkStore& operator=(const LinkStore&) = delete;

  bool ok() const override { return db_ != nullptr; }
  const std::string& error() const override { return error_; }

  std::string CodeFor(const std::string& url) override;
  std::optional<std::string> UrlFor(const std::string& code, bool* failed = nullptr) override;
  long long Count() override;
  bool AddClicks(const std::vector<std::pair<std::string, long long>>& clicks) override;
  std::optional<LinkPage> List(long long offset, int limit, const std::string& search) override;
  std::optional<LinkRecord> Find(const std::string& code, bool* failed) override;
  Deleted Delete(const std::string& code) override;
  std::optional<StoreTotals> Totals() override;
  bool Healthy() override;

 private:
  struct Pending {
    const std::string* url;
    std::string code;
    bool done = false;
    std::condition_variable wake;  // its batch is committed, or it is to lead the next one
  };
  // A read-only connection with its look-up statement; several, so redirects do not queue
  // behind one another.
  struct Reader {
    std::mutex mutex;
    sqlite3* db = nullptr;
    sqlite3_stmt* findCode = nullptr;
  };
  void CommitBatch(std::vector<Pending*>& batch);  // with mutex_ held by the caller

  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;

  std::mutex queueMutex_;
  std::vector<Pending*> queue_;
  bool committing_ = false;

  // Writes and administration go through db_; look-ups use the readers, so with WAL they
  // never wait for a write's sync to disk.
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* findUrl_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* addClicks_ = nullptr;
  std::vector<std::unique_ptr<Reader>> readers_;
  std::string error_;
};

}  // namespace tessaro::server
