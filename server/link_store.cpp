#include "link_store.h"

#include <openssl/rand.h>

#include <chrono>

namespace tessaro::server {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Resets a statement when leaving the scope, so it never holds a read transaction open.
struct Reset {
  sqlite3_stmt* s;
  ~Reset() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

}  // namespace

LinkStore::LinkStore(const std::string& path) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error_ = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return;
  }
  const char* setup =
      "PRAGMA busy_timeout=5000;"
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS links("
      "  code TEXT PRIMARY KEY NOT NULL,"
      "  url TEXT NOT NULL UNIQUE,"
      "  created INTEGER NOT NULL);";
  char* message = nullptr;
  sqlite3* readDb = nullptr;
  if (sqlite3_exec(db, setup, nullptr, nullptr, &message) != SQLITE_OK ||
      sqlite3_prepare_v3(db, "SELECT code FROM links WHERE url=?1", -1, SQLITE_PREPARE_PERSISTENT,
                         &findUrl_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db, "INSERT INTO links(code, url, created) VALUES(?1, ?2, ?3)", -1,
                         SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) != SQLITE_OK ||
      sqlite3_open_v2(path.c_str(), &readDb, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
      sqlite3_busy_timeout(readDb, 5000) != SQLITE_OK ||
      sqlite3_prepare_v3(readDb, "SELECT url FROM links WHERE code=?1", -1, SQLITE_PREPARE_PERSISTENT,
                         &findCode_, nullptr) != SQLITE_OK) {
    error_ = "cannot set up database " + path + ": " +
             (message ? message : sqlite3_errmsg(readDb && !findCode_ ? readDb : db));
    sqlite3_free(message);
    sqlite3_finalize(findUrl_);
    sqlite3_finalize(findCode_);
    sqlite3_finalize(insert_);
    findUrl_ = findCode_ = insert_ = nullptr;
    sqlite3_close(readDb);
    sqlite3_close(db);
    return;
  }
  db_ = db;
  readDb_ = readDb;
}

LinkStore::~LinkStore() {
  if (!db_) return;
  sqlite3_finalize(findUrl_);
  sqlite3_finalize(findCode_);
  sqlite3_finalize(insert_);
  sqlite3_close(readDb_);
  sqlite3_close(db_);
}

std::string LinkStore::NewCode() {
  std::string code;
  unsigned char bytes[32];
  while (code.size() < kCodeLength) {
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    for (unsigned char b : bytes)
      if (b < 248 && code.size() < kCodeLength) code += kAlphabet[b % 62];  // 248 = 4 * 62: no bias
  }
  return code;
}

std::string LinkStore::CodeFor(const std::string& url) {
  Pending self{&url, {}};
  std::unique_lock queue(queueMutex_);
  queue_.push_back(&self);
  while (!self.done) {
    if (committing_) {
      committed_.wait(queue);
      continue;
    }
    committing_ = true;
    std::vector<Pending*> batch;
    batch.swap(queue_);
    queue.unlock();
    {
      std::lock_guard lock(mutex_);
      CommitBatch(batch);
    }
    queue.lock();
    committing_ = false;
    for (Pending* p : batch) p->done = true;
    committed_.notify_all();
  }
  return self.code;
}

void LinkStore::CommitBatch(std::vector<Pending*>& batch) {
  if (!db_ || sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
  bool failed = false;
  for (Pending* p : batch) {
    const std::string& url = *p->url;
    {
      Reset reset{findUrl_};
      sqlite3_bind_text(findUrl_, 1, url.data(), static_cast<int>(url.size()), SQLITE_STATIC);
      if (sqlite3_step(findUrl_) == SQLITE_ROW)
        p->code = reinterpret_cast<const char*>(sqlite3_column_text(findUrl_, 0));
    }
    for (int attempt = 0; p->code.empty() && attempt < 8; ++attempt) {
      const std::string candidate = NewCode();
      if (candidate.empty()) break;
      Reset reset{insert_};
      sqlite3_bind_text(insert_, 1, candidate.data(), static_cast<int>(candidate.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert_, 2, url.data(), static_cast<int>(url.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert_, 3, now);
      const int rc = sqlite3_step(insert_);
      if (rc == SQLITE_DONE) p->code = candidate;
      else if (rc != SQLITE_CONSTRAINT) break;  // a taken code is retried; anything else fails
    }
    failed = failed || p->code.empty();
  }
  // All or nothing: no code is handed out unless its row is on disk.
  if (failed || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    for (Pending* p : batch) p->code.clear();
  }
}

std::optional<std::string> LinkStore::UrlFor(const std::string& code) {
  std::lock_guard lock(readMutex_);
  if (!readDb_) return std::nullopt;
  Reset reset{findCode_};
  sqlite3_bind_text(findCode_, 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
  if (sqlite3_step(findCode_) != SQLITE_ROW) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(findCode_, 0)),
                     static_cast<size_t>(sqlite3_column_bytes(findCode_, 0)));
}

long long LinkStore::Count() {
  std::lock_guard lock(mutex_);
  if (!db_) return -1;
  sqlite3_stmt* s = nullptr;
  long long n = -1;
  if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM links", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return n;
}

}  // namespace tessaro::server
