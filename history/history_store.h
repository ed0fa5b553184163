#pragma once
// The history of what the program made and read: a small SQLite database (one file), capped,
// newest first. Widget-free; the window's page is history/gui/history_page.h.
//
// Every statement is fixed text with bound parameters. The layout's version is the database's
// user_version; an older layout is brought up to date on opening. A file that is not a
// readable database is moved aside and a new one is made in its place.
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

#include "base/error.h"

struct sqlite3;

namespace tessaro {

enum class HistoryKind { Generated = 1, Decoded = 2 };

// Where a decoded text came from.
enum class HistorySource { None = 0, File = 1, Drop = 2, Url = 3, Screen = 4, Clipboard = 5 };

// The English name of a source ("file", "drop", "url", "screen", "clipboard"; "" for None).
QString HistorySourceName(HistorySource source);

struct HistoryEntry {
  qint64 id = 0;  // given by the store
  HistoryKind kind = HistoryKind::Decoded;
  QString text;
  QDateTime time;  // UTC; the current time when recorded without one
  // A generated code: its error-correction level ("L", "M", "Q", "H") and logo (empty: none).
  QString level;
  QString logo;
  // A decoded text: the symbol's format as the reader names it, and where it came from.
  QString format;
  HistorySource source = HistorySource::None;
};

class HistoryStore {
 public:
  // The layout this build writes (PRAGMA user_version).
  static constexpr int kLayoutVersion = 2;
  static constexpr int kDefaultCap = 1000;

  struct Opened;
  // Opens (or creates) the database at path, keeping at most cap entries (at least 1). A file
  // that is not a database, or a damaged one, is renamed to "<path>.damaged-<UTC time>" and a
  // new database is made; `recreated` then says so and `movedTo` names the old file. A database
  // written by a newer layout is not touched: an Unsupported error.
  static Opened Open(const QString& path, int cap = kDefaultCap);

  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  const QString& path() const { return path_; }
  int cap() const { return cap_; }
  // A smaller cap removes the oldest entries at once.
  Status SetCap(int cap);

  // Records an entry (the current time when it has none), then removes the oldest beyond the cap.
  // The new entry's id, or an error.
  Result<qint64> Add(HistoryEntry entry);
  // Entries whose text contains `query` (ASCII letters in any case; an empty query: all), newest
  // first, at most `limit` (all for a negative limit).
  Result<std::vector<HistoryEntry>> Find(const QString& query = QString(), int limit = -1) const;
  Result<int> Count() const;
  Status Remove(qint64 id);
  Status Clear();

 private:
  HistoryStore(sqlite3* db, QString path, int cap);
  Status Trim();

  sqlite3* db_;
  QString path_;
  int cap_;
};

struct HistoryStore::Opened {
  std::unique_ptr<HistoryStore> store;  // null on error
  Error error;
  bool recreated = false;
  QString movedTo;  // where the damaged file went
};

// Removes the database file at path and its journal; true when nothing is left.
bool RemoveHistoryFile(const QString& path);

}  // namespace tessaro
