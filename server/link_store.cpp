/*
 * Keeps shortened links in an SQLite file. One read-write connection, guarded by mutex_, serves
 * code creation, click counts, listing, lookup and deletion. kReaders read-only connections, each
 * with its own mutex, serve the code-to-URL lookups. CodeFor queues concurrent requests and lets
 * one thread at a time commit the whole queue in a single transaction, so a burst of new links
 * costs one disk sync. WAL mode lets the readers see committed rows while the writer works. A
 * failed constructor leaves db_ null, readers_ empty and error_ set, and the methods then return
 * their failure values.
 */
#include "server/link_store.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tessaro::server {
namespace {

// 62 characters: digits, upper case, lower case.
constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// The number of read-only connections, and so of URL lookups that can run at once without waiting.
constexpr int kReaders = 4;

// Resets a statement when leaving the scope, so it never holds a read transaction open.
struct Reset {
  sqlite3_stmt* s;
  ~Reset() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

// A statement prepared for one use.
struct Statement {
  Statement(sqlite3* db, const char* sql) { ok = sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(s); }
  void Bind(int i, const std::string& text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  // The length comes from sqlite3_column_bytes, so embedded NULs are kept; a NULL column gives "".
  std::string Text(int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string();
  }
  sqlite3_stmt* s = nullptr;
  bool ok = false;
};

// Reads columns in the order code, url, created, clicks, which is the order of the SELECTs in List
// and Find.
LinkRecord RecordOf(Statement& st) {
  LinkRecord r;
  r.code = st.Text(0);
  r.url = st.Text(1);
  r.created = sqlite3_column_int64(st.s, 2);
  r.clicks = sqlite3_column_int64(st.s, 3);
  return r;
}

}  // namespace

// Bytes of 248 and above are discarded so that each of the 62 characters is equally likely; for
// example, byte 200 gives 200 % 62 = 14, which is 'E'. Returns "" when the random generator fails.
std::string NewLinkCode() {
  std::string code;
  unsigned char bytes[32];
  while (code.size() < static_cast<size_t>(Store::kCodeLength)) {
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    for (unsigned char b : bytes)
      if (b < 248 && code.size() < static_cast<size_t>(Store::kCodeLength))
        code += kAlphabet[b % 62];  // 248 = 4 * 62: no bias
  }
  return code;
}

// The file is created if missing.
LinkStore::LinkStore(const std::string& path) : path_(path) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error_ = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return;
  }
  // busy_timeout makes a locked database wait up to 5 s. synchronous=FULL makes a finished COMMIT
  // durable. UNIQUE on url gives each URL at most one code.
  const char* setup =
      "PRAGMA busy_timeout=5000;"
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS links("
      "  code TEXT PRIMARY KEY NOT NULL,"
      "  url TEXT NOT NULL UNIQUE,"
      "  created INTEGER NOT NULL);";
  char* message = nullptr;
  bool good = sqlite3_exec(db, setup, nullptr, nullptr, &message) == SQLITE_OK;
  if (good) {
    // Databases made before click counting get the column.
    sqlite3_stmt* probe = nullptr;
    // Preparing fails exactly when the clicks column is missing.
    if (sqlite3_prepare_v2(db, "SELECT clicks FROM links LIMIT 0", -1, &probe, nullptr) != SQLITE_OK)
      good = sqlite3_exec(db, "ALTER TABLE links ADD COLUMN clicks INTEGER NOT NULL DEFAULT 0", nullptr, nullptr,
                          &message) == SQLITE_OK;
    sqlite3_finalize(probe);
  }
  good = good &&
         sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS links_created ON links(created)", nullptr, nullptr,
                      &message) == SQLITE_OK &&
         sqlite3_prepare_v3(db, "SELECT code FROM links WHERE url=?1", -1, SQLITE_PREPARE_PERSISTENT, &findUrl_,
                            nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(db, "INSERT INTO links(code, url, created) VALUES(?1, ?2, ?3)", -1,
                            SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(db, "UPDATE links SET clicks=clicks+?2 WHERE code=?1", -1, SQLITE_PREPARE_PERSISTENT,
                            &addClicks_, nullptr) == SQLITE_OK;
  // The message is taken from the writer's setup before any reader is opened.
  std::string why = message ? message : sqlite3_errmsg(db);
  // The readers are opened only after the table exists, because a read-only connection cannot
  // create it. On a failed reader, the ones already opened are closed in the failure branch below.
  for (int i = 0; good && i < kReaders; ++i) {
    auto reader = std::make_unique<Reader>();
    good = sqlite3_open_v2(path.c_str(), &reader->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
               SQLITE_OK &&
           sqlite3_busy_timeout(reader->db, 5000) == SQLITE_OK &&
           sqlite3_prepare_v3(reader->db, "SELECT url FROM links WHERE code=?1", -1, SQLITE_PREPARE_PERSISTENT,
                              &reader->findCode, nullptr) == SQLITE_OK;
    if (!good) why = reader->db ? sqlite3_errmsg(reader->db) : "out of memory";
    if (!good) {
      sqlite3_finalize(reader->findCode);
      sqlite3_close(reader->db);
    } else {
      readers_.push_back(std::move(reader));
    }
  }
  // The file's device and inode are recorded so that Healthy can tell whether the path still names
  // this file.
  struct stat st;
  if (good && ::stat(path.c_str(), &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  if (!good) {
    error_ = "cannot set up database " + path + ": " + why;
    sqlite3_free(message);
    sqlite3_finalize(findUrl_);
    sqlite3_finalize(insert_);
    sqlite3_finalize(addClicks_);
    findUrl_ = insert_ = addClicks_ = nullptr;
    for (auto& r : readers_) {
      sqlite3_finalize(r->findCode);
      sqlite3_close(r->db);
    }
    readers_.clear();
    sqlite3_close(db);
    return;
  }
  sqlite3_free(message);
  // db_ is set only on full success, so a null db_ marks a store that could not be set up.
  db_ = db;
}

LinkStore::~LinkStore() {
  if (!db_) return;
  sqlite3_finalize(findUrl_);
  sqlite3_finalize(insert_);
  sqlite3_finalize(addClicks_);
  for (auto& r : readers_) {
    sqlite3_finalize(r->findCode);
    sqlite3_close(r->db);
  }
  sqlite3_close(db_);
}

// Adds the caller's request to the queue and waits until some thread has committed it. The thread
// that finds no commit running becomes the leader: it takes the whole queue and commits it without
// queueMutex_, so newcomers can queue for the next batch. For example, if A, B and C arrive while
// D commits, D's wake-up makes A the leader, and A commits A, B and C in one transaction. Returns
// "" on failure. self lives on the stack, which is safe because the thread does not leave until
// done is set.
std::string LinkStore::CodeFor(const std::string& url) {
  Pending self{&url, {}};
  std::unique_lock queue(queueMutex_);
  queue_.push_back(&self);
  while (!self.done) {
    // The loop rechecks after each wake-up, because a thread may be woken to lead rather than
    // because it is done.
    if (committing_) {
      self.wake.wait(queue);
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
    // Only the batch's requests and the next leader are woken, not every waiting thread.
    for (Pending* p : batch) {
      p->done = true;
      if (p != &self) p->wake.notify_one();
    }
    if (!queue_.empty()) queue_.front()->wake.notify_one();
  }
  return self.code;
}

// BEGIN IMMEDIATE takes the write lock up front. A URL already stored gets its stored code. A URL
// sent twice in one batch is inserted once, and the second lookup finds that row inside the same
// transaction. A code that is already taken is retried with a new one, up to 8 times.
void LinkStore::CommitBatch(std::vector<Pending*>& batch) {
  if (!db_ || sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
  bool failed = false;
  for (Pending* p : batch) {
    const std::string& url = *p->url;
    {
      Reset reset{findUrl_};
      // SQLITE_STATIC is enough because url outlives the step, and Reset clears the binding
      // afterwards.
      sqlite3_bind_text(findUrl_, 1, url.data(), static_cast<int>(url.size()), SQLITE_STATIC);
      if (sqlite3_step(findUrl_) == SQLITE_ROW)
        p->code = reinterpret_cast<const char*>(sqlite3_column_text(findUrl_, 0));
    }
    for (int attempt = 0; p->code.empty() && attempt < 8; ++attempt) {
      const std::string candidate = NewLinkCode();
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

// Uses a reader connection instead of mutex_, so redirects do not wait behind a commit. *failed is
// false for an unknown code and true for a database error or for a store with no readers.
std::optional<std::string> LinkStore::UrlFor(const std::string& code, bool* failed) {
  if (failed) *failed = readers_.empty();
  if (readers_.empty()) return std::nullopt;
  // Start at a reader picked by thread, take the first one free, else wait for that one.
  const size_t first = std::hash<std::thread::id>{}(std::this_thread::get_id()) % readers_.size();
  Reader* reader = nullptr;
  std::unique_lock<std::mutex> lock;
  for (size_t i = 0; i < readers_.size() && !reader; ++i) {
    Reader* r = readers_[(first + i) % readers_.size()].get();
    std::unique_lock<std::mutex> attempt(r->mutex, std::try_to_lock);
    if (attempt.owns_lock()) {
      reader = r;
      lock = std::move(attempt);
    }
  }
  // When all readers are busy, the thread blocks on its starting reader.
  if (!reader) {
    reader = readers_[first].get();
    lock = std::unique_lock<std::mutex>(reader->mutex);
  }
  Reset reset{reader->findCode};
  sqlite3_bind_text(reader->findCode, 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(reader->findCode);
  if (rc != SQLITE_ROW) {
    if (failed) *failed = rc != SQLITE_DONE;
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(reader->findCode, 0)),
                     static_cast<size_t>(sqlite3_column_bytes(reader->findCode, 0)));
}

long long LinkStore::Count() {
  std::lock_guard lock(mutex_);
  if (!db_) return -1;
  Statement st(db_, "SELECT count(*) FROM links");
  // Returns -1 when the store is unusable or the query fails.
  return st.ok && sqlite3_step(st.s) == SQLITE_ROW ? sqlite3_column_int64(st.s, 0) : -1;
}

// Adds each pair's count to its code in one transaction, so either all are counted or none are. A
// code with no row updates nothing and is not an error.
bool LinkStore::AddClicks(const std::vector<std::pair<std::string, long long>>& clicks) {
  std::lock_guard lock(mutex_);
  if (!db_ || sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  for (const auto& [code, n] : clicks) {
    Reset reset{addClicks_};
    sqlite3_bind_text(addClicks_, 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
    sqlite3_bind_int64(addClicks_, 2, n);
    if (sqlite3_step(addClicks_) != SQLITE_DONE) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return true;
}

// An empty search matches every row; otherwise instr does a case-sensitive substring match on code
// or URL. total counts all matches, and links holds one page, newest first, with code breaking
// ties so that pages do not shift between calls.
std::optional<LinkPage> LinkStore::List(long long offset, int limit, const std::string& search) {
  std::lock_guard lock(mutex_);
  if (!db_) return std::nullopt;
  LinkPage page;
  Statement total(db_, "SELECT count(*) FROM links WHERE ?1='' OR instr(code, ?1)>0 OR instr(url, ?1)>0");
  if (!total.ok) return std::nullopt;
  total.Bind(1, search);
  if (sqlite3_step(total.s) != SQLITE_ROW) return std::nullopt;
  page.total = sqlite3_column_int64(total.s, 0);
  Statement rows(db_,
                 "SELECT code, url, created, clicks FROM links WHERE ?1='' OR instr(code, ?1)>0 OR instr(url, ?1)>0 "
                 "ORDER BY created DESC, code LIMIT ?2 OFFSET ?3");
  if (!rows.ok) return std::nullopt;
  rows.Bind(1, search);
  sqlite3_bind_int64(rows.s, 2, limit);
  sqlite3_bind_int64(rows.s, 3, offset);
  int rc;
  while ((rc = sqlite3_step(rows.s)) == SQLITE_ROW) page.links.push_back(RecordOf(rows));
  if (rc != SQLITE_DONE) return std::nullopt;
  return page;
}

std::optional<LinkRecord> LinkStore::Find(const std::string& code, bool* failed) {
  std::lock_guard lock(mutex_);
  // failed stays true until the query has run; an absent code then gives nullopt with failed
  // false.
  if (failed) *failed = true;
  if (!db_) return std::nullopt;
  Statement st(db_, "SELECT code, url, created, clicks FROM links WHERE code=?1");
  if (!st.ok) return std::nullopt;
  st.Bind(1, code);
  const int rc = sqlite3_step(st.s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return std::nullopt;
  if (failed) *failed = false;
  if (rc == SQLITE_DONE) return std::nullopt;
  return RecordOf(st);
}

Store::Deleted LinkStore::Delete(const std::string& code) {
  std::lock_guard lock(mutex_);
  if (!db_) return Deleted::Failed;
  Statement st(db_, "DELETE FROM links WHERE code=?1");
  if (!st.ok) return Deleted::Failed;
  st.Bind(1, code);
  if (sqlite3_step(st.s) != SQLITE_DONE) return Deleted::Failed;
  // mutex_ serialises the write connection, so sqlite3_changes counts this DELETE alone.
  return sqlite3_changes(db_) > 0 ? Deleted::Yes : Deleted::NotFound;
}

std::optional<StoreTotals> LinkStore::Totals() {
  std::lock_guard lock(mutex_);
  if (!db_) return std::nullopt;
  // coalesce gives 0 clicks for an empty table instead of NULL.
  Statement st(db_, "SELECT count(*), coalesce(sum(clicks), 0) FROM links");
  if (!st.ok || sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
  return StoreTotals{sqlite3_column_int64(st.s, 0), sqlite3_column_int64(st.s, 1)};
}

bool LinkStore::Healthy() {
  // The file must still be the one opened (a deleted or replaced file is gone for good).
  struct stat st;
  // The file check comes before the lock, so a deleted or replaced file is reported without
  // waiting for a commit to finish.
  if (!db_ || ::stat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) return false;
  std::lock_guard lock(mutex_);
  Statement probe(db_, "SELECT 1 FROM links LIMIT 1");
  if (!probe.ok) return false;
  const int rc = sqlite3_step(probe.s);
  // A row or an empty result both show that the connection can still read the table.
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

}  // namespace tessaro::server
