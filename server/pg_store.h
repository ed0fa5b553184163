#pragma once
// The links in PostgreSQL (libpqxx), for several tessaro-server instances behind a load
// balancer. The same URL gets the same code whichever instance asks first: rows are keyed by
// the SHA-256 of the URL (unique), and a losing concurrent insert reads the winner's code.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/store.h"

namespace tessaro::server {

struct PgConnection;  // a libpqxx connection with the statements prepared

class PgStore final : public Store {
 public:
  // uri: a libpq connection URI. Connects once to create the table; ok() says whether that
  // worked.
  explicit PgStore(const std::string& uri, int connections = 16);
  ~PgStore() override;

  bool ok() const override { return ok_; }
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
  class Lease;
  std::unique_ptr<PgConnection> Connect();

  std::string uri_;
  bool ok_ = false;
  std::string error_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  int capacity_ = 0;  // connections that may exist
  int open_ = 0;      // connections handed out or idle
};

}  // namespace tessaro::server
