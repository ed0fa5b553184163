/*
 * Keeps the links in one PostgreSQL table shared by several server instances, through a pool of
 * libpqxx connections. Each public method borrows a connection with a Lease and runs its
 * statements between PG_TRY and PG_CATCH. On failure it returns a value (empty string, nullopt,
 * -1, false or Deleted::Failed) instead of throwing. The constructor creates the table first.
 * Connections are opened lazily up to the capacity and get their statements prepared in Connect.
 */
#include "server/pg_store.h"

#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <pqxx/pqxx>

namespace tessaro::server {

struct PgConnection {
  explicit PgConnection(const std::string& uri) : c(uri) {}
  pqxx::connection c;
};

namespace {

// SHA-256 of the URL as 64 lower-case hex characters, high nibble first (byte 0xa7 gives "a7"). It
// is stored in the unique url_key column, so one URL of any length maps to one row.
std::string UrlKey(const std::string& url) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(url.data()), url.size(), digest);
  static const char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : digest) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

long long Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void Report(const char* what, const std::exception& e) {
  std::fprintf(stderr, "tessaro-server: PostgreSQL %s failed: %s\n", what, e.what());
}

// Expects the columns in the order code, url, created, clicks, as the SELECTs in List and Find
// return them.
LinkRecord RecordOf(const pqxx::row& row) {
  LinkRecord r;
  r.code = row[0].as<std::string>();
  r.url = row[1].as<std::string>();
  r.created = row[2].as<long long>();
  r.clicks = row[3].as<long long>();
  return r;
}

}  // namespace

// One connection taken from the pool for a scope; a connection that broke is dropped, so
// the next lease opens a new one.
class PgStore::Lease {
 public:
  // Waits for an idle connection or for room to open one. open_ is raised while still locked so
  // concurrent leases cannot pass capacity_, and the connect then runs unlocked. If it throws,
  // conn_ stays null, get() returns null and the destructor gives the slot back.
  explicit Lease(PgStore& store) : store_(store) {
    std::unique_lock lock(store_.mutex_);
    store_.available_.wait(lock, [&] { return !store_.idle_.empty() || store_.open_ < store_.capacity_; });
    if (!store_.idle_.empty()) {
      conn_ = std::move(store_.idle_.back());
      store_.idle_.pop_back();
      return;
    }
    ++store_.open_;
    lock.unlock();
    try {
      conn_ = store_.Connect();
    } catch (const std::exception& e) {
      Report("connection", e);
    }
  }
  // A healthy connection returns to the idle list, while a broken or missing one frees its slot in
  // open_. Either way one waiter is woken.
  ~Lease() {
    std::lock_guard lock(store_.mutex_);
    if (conn_ && !broken_) {
      store_.idle_.push_back(std::move(conn_));
    } else {
      --store_.open_;
    }
    store_.available_.notify_one();
  }
  pqxx::connection* get() { return conn_ ? &conn_->c : nullptr; }
  void Broke() { broken_ = true; }

 private:
  PgStore& store_;
  std::unique_ptr<PgConnection> conn_;
  bool broken_ = false;
};

// Statements are prepared by name on each new connection, so any pooled connection can run them
// with exec_prepared.
std::unique_ptr<PgConnection> PgStore::Connect() {
  auto holder = std::make_unique<PgConnection>(uri_);
  pqxx::connection* conn = &holder->c;
  conn->prepare("find_code", "SELECT url FROM links WHERE code=$1");
  // One round trip: the new row's code, or the stored code of the URL. Empty when the URL was
  // stored by a transaction that committed after this statement began, or the code is taken.
  conn->prepare("insert_or_find",
                "WITH inserted AS (INSERT INTO links(code, url, url_key, created) VALUES($1, $2, $3, $4) "
                "ON CONFLICT DO NOTHING RETURNING code) "
                "SELECT code FROM inserted UNION ALL SELECT code FROM links WHERE url_key=$3 LIMIT 1");
  conn->prepare("add_clicks", "UPDATE links SET clicks=clicks+$2 WHERE code=$1");
  return holder;
}

// ok_ turns true only after the commit; any exception leaves it false with the message kept in
// error_.
PgStore::PgStore(const std::string& uri, int connections) : uri_(uri), capacity_(connections) {
  try {
    pqxx::connection conn(uri_);
    pqxx::work w(conn);
    // Instances starting together take turns creating the table.
    w.exec("SELECT pg_advisory_xact_lock(7250431)");
    w.exec(
        "CREATE TABLE IF NOT EXISTS links("
        "  code text PRIMARY KEY,"
        "  url text NOT NULL,"
        "  url_key text NOT NULL UNIQUE,"
        "  created bigint NOT NULL,"
        "  clicks bigint NOT NULL DEFAULT 0)");
    w.exec("CREATE INDEX IF NOT EXISTS links_created ON links(created)");
    w.commit();
    ok_ = true;
  } catch (const std::exception& e) {
    // libpq's messages name the host and database, never the password.
    error_ = std::string("cannot open the PostgreSQL database: ") + e.what();
    while (!error_.empty() && (error_.back() == '\n' || error_.back() == ' ')) error_.pop_back();
  }
}

PgStore::~PgStore() = default;

// PG_TRY and PG_CATCH go in pairs around a body that returns on every path. The lease lives
// outside the try, so a catch can still mark it: a broken_connection makes its destructor drop the
// connection, while other errors keep it pooled. Without a connection the failure value is
// returned at once.
#define PG_TRY(lease, what, failure)           \
  Lease lease(*this);                          \
  if (!lease.get()) return failure;            \
  try {
#define PG_CATCH(lease, what, failure)         \
  }                                            \
  catch (const pqxx::broken_connection& e) {   \
    lease.Broke();                             \
    Report(what, e);                           \
    return failure;                            \
  }                                            \
  catch (const std::exception& e) {            \
    Report(what, e);                           \
    return failure;                            \
  }

// Empty on any failure. Under the nontransaction each attempt commits alone and runs with a fresh
// snapshot, so after an empty result the next attempt sees a URL another instance committed
// meanwhile. Eight empty results, or an empty code from NewLinkCode, give an empty result.
std::string PgStore::CodeFor(const std::string& url) {
  const std::string key = UrlKey(url);
  PG_TRY(lease, "insert", std::string())
  pqxx::nontransaction tx(*lease.get());  // each statement commits on its own
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string candidate = NewLinkCode();
    if (candidate.empty()) return {};
    pqxx::result r = tx.exec_prepared("insert_or_find", candidate, url, key, Now());
    if (!r.empty()) return r[0][0].as<std::string>();
    // Another instance stored the URL just now (the next statement sees it), or the code
    // was taken (another one is tried).
  }
  return {};
  PG_CATCH(lease, "insert", std::string())
}

// failed is set first, so every early return (no connection, exception) reports an outage. It is
// cleared once the query ran, so nullopt with failed false means an unknown code. Find keeps the
// same contract.
std::optional<std::string> PgStore::UrlFor(const std::string& code, bool* failed) {
  if (failed) *failed = true;
  PG_TRY(lease, "look-up", std::optional<std::string>())
  pqxx::nontransaction tx(*lease.get());
  pqxx::result r = tx.exec_prepared("find_code", code);
  if (failed) *failed = false;
  if (r.empty()) return std::nullopt;
  return r[0][0].as<std::string>();
  PG_CATCH(lease, "look-up", std::optional<std::string>())
}

long long PgStore::Count() {
  PG_TRY(lease, "count", -1LL)
  pqxx::nontransaction tx(*lease.get());
  return tx.exec("SELECT count(*) FROM links")[0][0].as<long long>();
  PG_CATCH(lease, "count", -1LL)
}

// All increments run in one transaction, so a failure commits none of them; a code no longer
// stored updates no row and raises no error.
bool PgStore::AddClicks(const std::vector<std::pair<std::string, long long>>& clicks) {
  PG_TRY(lease, "click update", false)
  pqxx::work tx(*lease.get());
  for (const auto& [code, n] : clicks) tx.exec_prepared("add_clicks", code, n);
  tx.commit();
  return true;
  PG_CATCH(lease, "click update", false)
}

// An empty search matches all rows; otherwise strpos keeps rows whose code or URL contains it
// literally and case-sensitively. Rows come newest first, with code fixing the order of equal
// timestamps. Offset 100 with limit 50 gives matches 101 to 150, while total counts all matches.
std::optional<LinkPage> PgStore::List(long long offset, int limit, const std::string& search) {
  PG_TRY(lease, "listing", std::optional<LinkPage>())
  pqxx::work tx(*lease.get());
  LinkPage page;
  const char* match = "($1='' OR strpos(code, $1)>0 OR strpos(url, $1)>0)";
  page.total = tx.exec_params(std::string("SELECT count(*) FROM links WHERE ") + match, search)[0][0].as<long long>();
  for (const auto& row : tx.exec_params(std::string("SELECT code, url, created, clicks FROM links WHERE ") + match +
                                            " ORDER BY created DESC, code LIMIT $2 OFFSET $3",
                                        search, limit, offset))
    page.links.push_back(RecordOf(row));
  tx.commit();
  return page;
  PG_CATCH(lease, "listing", std::optional<LinkPage>())
}

std::optional<LinkRecord> PgStore::Find(const std::string& code, bool* failed) {
  if (failed) *failed = true;
  PG_TRY(lease, "look-up", std::optional<LinkRecord>())
  pqxx::nontransaction tx(*lease.get());
  pqxx::result r = tx.exec_params("SELECT code, url, created, clicks FROM links WHERE code=$1", code);
  if (failed) *failed = false;
  if (r.empty()) return std::nullopt;
  return RecordOf(r[0]);
  PG_CATCH(lease, "look-up", std::optional<LinkRecord>())
}

Store::Deleted PgStore::Delete(const std::string& code) {
  PG_TRY(lease, "delete", Deleted::Failed)
  pqxx::nontransaction tx(*lease.get());
  return tx.exec_params("DELETE FROM links WHERE code=$1", code).affected_rows() > 0 ? Deleted::Yes
                                                                                      : Deleted::NotFound;
  PG_CATCH(lease, "delete", Deleted::Failed)
}

std::optional<StoreTotals> PgStore::Totals() {
  PG_TRY(lease, "totals", std::optional<StoreTotals>())
  pqxx::nontransaction tx(*lease.get());
  // coalesce makes the sum 0 on an empty table instead of NULL.
  const pqxx::row row = tx.exec("SELECT count(*), coalesce(sum(clicks), 0) FROM links")[0];
  return StoreTotals{row[0].as<long long>(), row[1].as<long long>()};
  PG_CATCH(lease, "totals", std::optional<StoreTotals>())
}

bool PgStore::Healthy() {
  PG_TRY(lease, "health check", false)
  pqxx::nontransaction tx(*lease.get());
  tx.exec("SELECT 1");
  return true;
  PG_CATCH(lease, "health check", false)
}

// rfind at position 0 is a prefix test; only these two lower-case schemes count.
bool IsPostgresUri(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

}  // namespace tessaro::server
