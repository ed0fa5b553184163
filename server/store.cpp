/*
 * Chooses the store from the database string: PostgreSQL for a matching URI, otherwise a SQLite
 * file.
 */
#include "server/store.h"

#include "server/link_store.h"
#include "server/pg_store.h"

namespace tessaro::server {

std::unique_ptr<Store> OpenStore(const std::string& db) {
  if (IsPostgresUri(db)) return std::make_unique<PgStore>(db);
  return std::make_unique<LinkStore>(db);
}

}  // namespace tessaro::server
