/*
 * Keeps the history in an SQLite file: Open creates the file with owner-only permissions, Prepare
 * reads its layout version, checks it and upgrades it in one transaction, and Trim cuts it down to
 * the cap. A file found to be damaged or not a database is renamed aside and one new file is made
 * in its place. Add inserts and trims in one transaction; Find, Remove and Clear run single
 * statements. Statement carries its first failing result code through bind and step, so a caller
 * checks only the final step.
 */
#include "history/history_store.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace tessaro {
namespace {

// Statements of the current layout and the steps up to it; each step takes the database from
// version n to n + 1.
constexpr const char* kCreateV1 =
    "CREATE TABLE history(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL,"
    " text TEXT NOT NULL, at INTEGER NOT NULL)";
// Version 2: what a generated code was made with and where a decoded text came from.
constexpr const char* kUpgradeToV2[] = {
    "ALTER TABLE history ADD COLUMN level TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE history ADD COLUMN logo TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE history ADD COLUMN format TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE history ADD COLUMN source INTEGER NOT NULL DEFAULT 0",
};

// The result codes that mean the file is not a usable database.
bool IsDamage(int rc) { return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT; }

// A prepared statement, finalised with the object.
class Statement {
 public:
  // A length of -1 reads the statement up to its terminating NUL; a failed prepare makes every
  // later bind and step return without doing anything.
  Statement(sqlite3* db, const char* sql) : db_(db) { rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // ROW and DONE count as ok so that a statement can be stepped again after returning a row.
  bool ok() const { return rc_ == SQLITE_OK || rc_ == SQLITE_ROW || rc_ == SQLITE_DONE; }
  int rc() const { return rc_; }
  void bind(int i, const QString& v) {
    if (!ok()) return;
    const QByteArray utf8 = v.toUtf8();
    // SQLITE_TRANSIENT has SQLite copy the bytes, because utf8 is destroyed when this method
    // returns.
    rc_ = sqlite3_bind_text(st_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
  }
  void bind(int i, qint64 v) {
    if (ok()) rc_ = sqlite3_bind_int64(st_, i, v);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() {
    // After an earlier failure, the stored code is returned unchanged, so the caller's check on
    // step sees the first error.
    if (!ok()) return rc_;
    rc_ = sqlite3_step(st_);
    return rc_;
  }
  QString text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    // An SQL NULL gives a null QString; the byte count is read after the text, so it is the length
    // of the UTF-8 form.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st_, col)) : QString();
  }
  qint64 integer(int col) const { return sqlite3_column_int64(st_, col); }
  Error error(const QString& what) const {
    // The message is the connection's latest error; the path field stays empty, unlike DbError.
    return {ErrorKind::Internal, what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db_)), {}};
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
  int rc_;
};

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

Error DbError(sqlite3* db, const QString& what, const QString& path, ErrorKind kind = ErrorKind::Internal) {
  return {kind, what + QStringLiteral(" (") + QString::fromUtf8(sqlite3_errmsg(db)) + QLatin1Char(')'), path};
}

// Checks the database and brings its layout up to date. rc is the failing result code (for the
// caller to tell damage from other failures).
Status Prepare(sqlite3* db, const QString& path, int& rc) {
  // A new or empty file reads user_version 0.
  int version = 0;
  {
    Statement st(db, "PRAGMA user_version");
    rc = st.step();
    if (rc != SQLITE_ROW) return DbError(db, QStringLiteral("cannot read the history database"), path);
    version = int(st.integer(0));
  }
  if (version > HistoryStore::kLayoutVersion) {
    // rc is set to OK so that Open does not mistake a newer layout for damage and move the file
    // aside.
    rc = SQLITE_OK;
    return Error{ErrorKind::Unsupported,
                 QStringLiteral("the history database was written by a newer version (layout %1)").arg(version), path};
  }
  if (version > 0) {
    // The integrity check is skipped at version 0, where there is nothing yet to check.
    Statement st(db, "PRAGMA quick_check");
    rc = st.step();
    if (rc != SQLITE_ROW) return DbError(db, QStringLiteral("cannot check the history database"), path);
    if (st.text(0) != QLatin1String("ok")) {
      // Forcing the damage code is what makes Open move the file aside and start anew.
      rc = SQLITE_CORRUPT;
      return Error{ErrorKind::Damaged, QStringLiteral("the history database is damaged"), path};
    }
  }
  if (version == HistoryStore::kLayoutVersion) return {};
  // One transaction for every step: a failure leaves the old layout as it was.
  rc = Exec(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return DbError(db, QStringLiteral("cannot write the history database"), path, ErrorKind::Unwritable);
  const auto run = [&](const char* sql) {
    rc = Exec(db, sql);
    return rc == SQLITE_OK;
  };
  bool ok = true;
  if (version < 1) ok = run(kCreateV1);
  if (ok && version < 2)
    for (const char* sql : kUpgradeToV2) ok = ok && run(sql);
  // The version is a number of ours, never outside text.
  if (ok) ok = run("PRAGMA user_version = 2");
  static_assert(HistoryStore::kLayoutVersion == 2, "update the user_version statement");
  if (!ok) {
    // The error is taken before ROLLBACK, which would otherwise replace the connection's error
    // message.
    const Error e = DbError(db, QStringLiteral("cannot update the history database"), path);
    Exec(db, "ROLLBACK");
    return e;
  }
  rc = Exec(db, "COMMIT");
  if (rc != SQLITE_OK) return DbError(db, QStringLiteral("cannot write the history database"), path, ErrorKind::Unwritable);
  return {};
}

sqlite3* OpenFile(const QString& path, int& rc) {
  // Decoded texts can hold passwords (a Wi-Fi code, say): a new file is the user's alone, and
  // SQLite gives its journal files the same permissions.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
  sqlite3* db = nullptr;
  rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite can return a handle even when opening fails, and Open closes it; the timeout makes lock
  // conflicts wait up to 2000 ms before failing.
  if (db) sqlite3_busy_timeout(db, 2000);
  return db;
}

}  // namespace

QString HistorySourceName(HistorySource source) {
  switch (source) {
    case HistorySource::File: return QStringLiteral("file");
    case HistorySource::Drop: return QStringLiteral("drop");
    case HistorySource::Url: return QStringLiteral("url");
    case HistorySource::Screen: return QStringLiteral("screen");
    case HistorySource::Clipboard: return QStringLiteral("clipboard");
    case HistorySource::None: break;
  }
  // None yields an empty name.
  return QString();
}

HistoryStore::HistoryStore(sqlite3* db, QString path, int cap) : db_(db), path_(std::move(path)), cap_(cap) {}

HistoryStore::~HistoryStore() { sqlite3_close_v2(db_); }

HistoryStore::Opened HistoryStore::Open(const QString& path, int cap) {
  Opened out;
  int rc = SQLITE_OK;
  // Used twice: on the first try and after a damaged file is moved aside. rc is captured by
  // reference so the caller sees the failing code.
  const auto openAndPrepare = [&](sqlite3*& db) -> Status {
    db = OpenFile(path, rc);
    if (rc != SQLITE_OK)
      return Error{ErrorKind::Unwritable,
                   QStringLiteral("cannot open the history database (") + QString::fromUtf8(sqlite3_errstr(rc)) + QLatin1Char(')'),
                   path};
    return Prepare(db, path, rc);
  };
  sqlite3* db = nullptr;
  Status ready = openAndPrepare(db);
  // Only the two damage codes lead to moving the file; a lock, a write failure or a newer layout
  // is returned as it is.
  if (!ready.ok() && IsDamage(rc)) {
    // Not a database, or a damaged one: keep it aside for whoever wants to look, start anew.
    sqlite3_close_v2(db);
    db = nullptr;
    // The new name is the path plus a UTC timestamp down to milliseconds, so repeated damage gives
    // distinct names.
    const QString aside =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz"));
    // The side files are removed so that SQLite does not apply them to the new file created at the
    // same path.
    for (const char* side : {"-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(side));
    if (!QFile::rename(path, aside)) {
      out.error = {ErrorKind::Unwritable, QStringLiteral("cannot move the damaged history database aside"), path};
      return out;
    }
    out.recreated = true;
    out.movedTo = aside;
    // If the second attempt fails, even with damage again, its error is returned and nothing more
    // is moved.
    ready = openAndPrepare(db);
  }
  if (!ready.ok()) {
    sqlite3_close_v2(db);
    out.error = ready.error();
    return out;
  }
  // A cap below 1 is raised to 1, so 0 or -5 keep the newest entry.
  out.store.reset(new HistoryStore(db, path, cap < 1 ? 1 : cap));
  // Trimming on open applies the cap to an existing file; if it fails, no store is returned.
  if (const Status trimmed = out.store->Trim(); !trimmed.ok()) {
    out.store.reset();
    out.error = trimmed.error();
  }
  return out;
}

Status HistoryStore::SetCap(int cap) {
  cap_ = cap < 1 ? 1 : cap;
  return Trim();
}

Status HistoryStore::Trim() {
  Statement st(db_,
               "DELETE FROM history WHERE id NOT IN (SELECT id FROM history ORDER BY id DESC LIMIT ?1)");
  st.bind(1, qint64(cap_));
  if (st.step() != SQLITE_DONE) return st.error(QStringLiteral("cannot trim the history"));
  return {};
}

Result<qint64> HistoryStore::Add(HistoryEntry entry) {
  // An entry without a valid time is stamped now, in UTC.
  if (!entry.time.isValid()) entry.time = QDateTime::currentDateTimeUtc();
  Statement st(db_,
               "INSERT INTO history(kind, text, at, level, logo, format, source) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  st.bind(1, qint64(entry.kind));
  st.bind(2, entry.text);
  st.bind(3, entry.time.toMSecsSinceEpoch());
  st.bind(4, entry.level);
  st.bind(5, entry.logo);
  st.bind(6, entry.format);
  st.bind(7, qint64(entry.source));
  // The entry and the trim in one transaction.
  if (Exec(db_, "BEGIN IMMEDIATE") != SQLITE_OK) return st.error(QStringLiteral("cannot record in the history"));
  if (st.step() != SQLITE_DONE) {
    const Error e = st.error(QStringLiteral("cannot record in the history"));
    Exec(db_, "ROLLBACK");
    return e;
  }
  // The id is read before Trim; a DELETE leaves the last inserted row id unchanged.
  const qint64 id = sqlite3_last_insert_rowid(db_);
  if (const Status trimmed = Trim(); !trimmed.ok()) {
    Exec(db_, "ROLLBACK");
    return trimmed.error();
  }
  if (Exec(db_, "COMMIT") != SQLITE_OK) {
    const Error e = st.error(QStringLiteral("cannot record in the history"));
    Exec(db_, "ROLLBACK");
    return e;
  }
  return id;
}

Result<std::vector<HistoryEntry>> HistoryStore::Find(const QString& query, int limit) const {
  // The query is a LIKE pattern's middle: its own %, _ and \ are escaped to stand for themselves.
  QString pattern = query;
  // Backslashes are doubled first, so those added for % and _ are not doubled again. Example: 5%_a
  // becomes %5\%\_a%.
  pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  pattern.replace(QLatin1Char('%'), QLatin1String("\\%"));
  pattern.replace(QLatin1Char('_'), QLatin1String("\\_"));
  // An empty query gives %%, which matches every text.
  pattern = QLatin1Char('%') + pattern + QLatin1Char('%');
  Statement st(db_,
               "SELECT id, kind, text, at, level, logo, format, source FROM history"
               " WHERE text LIKE ?1 ESCAPE '\\' ORDER BY id DESC LIMIT ?2");
  st.bind(1, pattern);
  st.bind(2, qint64(limit));
  std::vector<HistoryEntry> out;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    HistoryEntry e;
    e.id = st.integer(0);
    const qint64 kind = st.integer(1);
    // Any kind value other than Generated reads as Decoded.
    e.kind = kind == qint64(HistoryKind::Generated) ? HistoryKind::Generated : HistoryKind::Decoded;
    e.text = st.text(2);
    e.time = QDateTime::fromMSecsSinceEpoch(st.integer(3), Qt::UTC);
    e.level = st.text(4);
    e.logo = st.text(5);
    e.format = st.text(6);
    const qint64 source = st.integer(7);
    // A source outside the enum's range reads as None.
    e.source = source >= 0 && source <= qint64(HistorySource::Clipboard) ? HistorySource(source) : HistorySource::None;
    out.push_back(std::move(e));
  }
  // The loop ends on DONE or on an error; an error discards the rows read so far.
  if (rc != SQLITE_DONE) return st.error(QStringLiteral("cannot read the history"));
  return out;
}

Result<int> HistoryStore::Count() const {
  Statement st(db_, "SELECT count(*) FROM history");
  if (st.step() != SQLITE_ROW) return st.error(QStringLiteral("cannot read the history"));
  return int(st.integer(0));
}

Status HistoryStore::Remove(qint64 id) {
  Statement st(db_, "DELETE FROM history WHERE id = ?1");
  st.bind(1, id);
  // Deleting an id that does not exist still finishes with DONE and counts as success.
  if (st.step() != SQLITE_DONE) return st.error(QStringLiteral("cannot delete from the history"));
  return {};
}

Status HistoryStore::Clear() {
  Statement st(db_, "DELETE FROM history");
  if (st.step() != SQLITE_DONE) return st.error(QStringLiteral("cannot clear the history"));
  return {};
}

bool RemoveHistoryFile(const QString& path) {
  // The main file and its journal side files are removed where present; the result tells only
  // whether the main file is gone.
  for (const QString& f : {path, path + QStringLiteral("-journal"), path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
    if (QFileInfo::exists(f)) QFile::remove(f);
  return !QFileInfo::exists(path);
}

}  // namespace tessaro
