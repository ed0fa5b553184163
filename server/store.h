#pragma once
// Where the links live: the interface shared by the embedded SQLite store (the default) and
// the PostgreSQL store that several instances can share.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::server {

struct LinkRecord {
  std::string code, url;
  long long created = 0;  // Unix seconds
  long long clicks = 0;
};

struct LinkPage {
  std::vector<LinkRecord> links;  // newest first
  long long total = 0;            // all links matching the search
};

struct StoreTotals {
  long long links = 0, clicks = 0;
};

class Store {
 public:
  virtual ~Store() = default;

  virtual bool ok() const = 0;
  virtual const std::string& error() const = 0;

  // The code of url: the stored one, or a new random one stored now (committed before it is
  // returned). Empty on a storage error.
  virtual std::string CodeFor(const std::string& url) = 0;
  // The URL stored for code, if any; on a storage error nullopt with *failed set.
  virtual std::optional<std::string> UrlFor(const std::string& code, bool* failed = nullptr) = 0;
  virtual long long Count() = 0;  // -1 on error

  // Adds counted redirects to the links' totals in one transaction; false on failure (then
  // none were added).
  virtual bool AddClicks(const std::vector<std::pair<std::string, long long>>& clicks) = 0;

  // Links whose code or URL contains search (empty: all), newest first. nullopt on error.
  virtual std::optional<LinkPage> List(long long offset, int limit, const std::string& search) = 0;
  // One link; nullopt when unknown or on error (then *failed is set).
  virtual std::optional<LinkRecord> Find(const std::string& code, bool* failed) = 0;
  enum class Deleted { Yes, NotFound, Failed };
  virtual Deleted Delete(const std::string& code) = 0;
  virtual std::optional<StoreTotals> Totals() = 0;

  // Whether the database answers now.
  virtual bool Healthy() = 0;

  static constexpr int kCodeLength = 7;  // base62: about 3.5e12 codes
};

// "postgresql://..." or "postgres://..." (a libpq connection URI) opens PostgreSQL; anything
// else is a SQLite file. Check ok() on the result.
std::unique_ptr<Store> OpenStore(const std::string& db);
bool IsPostgresUri(const std::string& db);

// A new random code of Store::kCodeLength base62 characters (OpenSSL's generator); empty if
// the generator fails.
std::string NewLinkCode();

}  // namespace tessaro::server
