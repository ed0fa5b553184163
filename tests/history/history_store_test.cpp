// The history database on real SQLite files: recording, search, order, deleting, the cap, an
// older layout brought up to date, a damaged file moved aside, a newer layout left alone.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "history/history_store.h"

using namespace tessaro;

namespace {

// Fixture with a fresh temporary folder per test. Every store and every raw SQLite connection in a
// test uses the same history.db inside it, so closing a store and opening it again reaches the
// same file.
class HistoryStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  QString path() const { return dir_.filePath(QStringLiteral("history.db")); }

  // Records a non-fatal failure if opening fails or reports that the file was recreated, and
  // returns the store, which is null when opening failed. Tests that expect a recreated file call
  // HistoryStore::Open directly instead.
  std::unique_ptr<HistoryStore> Open(int cap = HistoryStore::kDefaultCap) {
    HistoryStore::Opened opened = HistoryStore::Open(path(), cap);
    EXPECT_TRUE(opened.store) << opened.error.text().toStdString();
    EXPECT_FALSE(opened.recreated);
    return std::move(opened.store);
  }
  // Sets only kind and text and returns the new id, or -1 when Add fails, so callers can still
  // compare ids after a failure.
  static qint64 AddText(HistoryStore& store, const QString& text, HistoryKind kind = HistoryKind::Decoded) {
    HistoryEntry e;
    e.kind = kind;
    e.text = text;
    const auto id = store.Add(e);
    EXPECT_TRUE(id.ok()) << id.error().text().toStdString();
    return id.ok() ? *id : -1;
  }
  // Returns the texts of Find's result in the order the store gives them. The default null query
  // lists every entry.
  static QStringList Texts(const HistoryStore& store, const QString& query = QString()) {
    QStringList out;
    const auto found = store.Find(query);
    EXPECT_TRUE(found.ok());
    for (const HistoryEntry& e : *found) out << e.text;
    return out;
  }
  // Runs SQL on the file directly (to make older or odd databases).
  void RawExec(const char* sql) {
    sqlite3* db = nullptr;
    // QFile::encodeName turns the path into the local file-system bytes that sqlite3_open takes.
    // An ASSERT failure here returns only from this helper, not from the test.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }
  int UserVersion() {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path()).constData(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    sqlite3_step(st);
    const int v = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
  }
};

// One generated entry with every optional field set and one decoded entry with format and source,
// read back through Find and again after reopening the file.
TEST_F(HistoryStoreTest, RecordsEveryFieldAndListsNewestFirst) {
  auto store = Open();
  HistoryEntry made;
  made.kind = HistoryKind::Generated;
  // The text mixes non-ASCII, a CR LF pair, a quote and SQL syntax. The round trip below only
  // matches if the text is stored exactly as given.
  made.text = QStringLiteral("第一行\r\n'); DROP TABLE history; --");
  made.level = QStringLiteral("L");
  made.logo = QStringLiteral("wechat");
  // The 678 ms part checks that stored times keep milliseconds, not just whole seconds.
  made.time = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
  ASSERT_TRUE(store->Add(made).ok());
  HistoryEntry read;
  read.text = QStringLiteral("https://example.org/?q=1");
  read.format = QStringLiteral("QRCode");
  // Kind and time are left at their defaults. The checks below expect Decoded and a time within 60
  // seconds of now.
  read.source = HistorySource::Screen;
  ASSERT_TRUE(store->Add(read).ok());

  const auto all = store->Find();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 2u);
  const HistoryEntry& newest = (*all)[0];
  EXPECT_EQ(newest.kind, HistoryKind::Decoded);
  EXPECT_EQ(newest.text, read.text);
  EXPECT_EQ(newest.format, QStringLiteral("QRCode"));
  EXPECT_EQ(newest.source, HistorySource::Screen);
  EXPECT_LE(qAbs(newest.time.secsTo(QDateTime::currentDateTimeUtc())), 60);  // recorded now
  const HistoryEntry& oldest = (*all)[1];
  EXPECT_EQ(oldest.kind, HistoryKind::Generated);
  EXPECT_EQ(oldest.text, made.text);  // stored as bound text, never run
  EXPECT_EQ(oldest.level, QStringLiteral("L"));
  EXPECT_EQ(oldest.logo, QStringLiteral("wechat"));
  EXPECT_EQ(oldest.time, made.time);
  // Ids rise with each insertion, and newest-first order agrees with them here.
  EXPECT_GT(newest.id, oldest.id);
  EXPECT_EQ(UserVersion(), HistoryStore::kLayoutVersion);
  // Readable by its user alone.
  EXPECT_EQ(QFile::permissions(path()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());

  // Kept across opening again.
  store.reset();
  // Open again expects neither an error nor a recreation, so the file written above must be valid
  // on its own.
  store = Open();
  EXPECT_EQ(Texts(*store), (QStringList{read.text, made.text}));
}

TEST_F(HistoryStoreTest, SearchMatchesSubstringsWithWildcardsTakenLiterally) {
  auto store = Open();
  for (const char* t : {"Hello World", "100% sure", "snake_case", "back\\slash", "二维码 中文", "plain"})
    AddText(*store, QString::fromUtf8(t));
  struct Case {
    const char* query;
    QStringList expected;
  };
  // An empty query lists all six texts in reverse order of insertion.
  const Case cases[] = {
      {"", {"plain", "二维码 中文", "back\\slash", "snake_case", "100% sure", "Hello World"}},
      {"world", {"Hello World"}},  // ASCII in any case
      {"%", {"100% sure"}},
      {"_", {"snake_case"}},
      {"\\", {"back\\slash"}},
      {"中文", {"二维码 中文"}},
      {"nothing", {}},
      {"' OR 1=1 --", {}},
  };
  // Texts is called with the query as UTF-8, so the non-ASCII case checks that Chinese text is
  // matched as a substring too.
  for (const Case& c : cases) EXPECT_EQ(Texts(*store, QString::fromUtf8(c.query)), c.expected) << c.query;
  // The second argument limits the number of results: six stored entries with a limit of 2 give 2.
  const auto limited = store->Find(QString(), 2);
  ASSERT_TRUE(limited.ok());
  EXPECT_EQ(limited->size(), 2u);
}

TEST_F(HistoryStoreTest, RemovesOneOrAll) {
  auto store = Open();
  AddText(*store, QStringLiteral("a"));
  const qint64 b = AddText(*store, QStringLiteral("b"));
  AddText(*store, QStringLiteral("c"));
  // Removing the middle id leaves the other two, still newest first.
  ASSERT_TRUE(store->Remove(b).ok());
  EXPECT_EQ(Texts(*store), (QStringList{"c", "a"}));
  ASSERT_TRUE(store->Clear().ok());
  EXPECT_EQ(*store->Count(), 0);
  // Ids keep growing after a clear, so newest-first stays true.
  const qint64 d = AddText(*store, QStringLiteral("d"));
  // The test needs ids that are not reused after Clear: d must be above b, although the table was
  // empty.
  EXPECT_GT(d, b);
}

// With a cap of 5, adding 1 to 8 leaves 8 down to 4: each add past the cap drops the oldest entry.
TEST_F(HistoryStoreTest, CapRemovesTheOldest) {
  auto store = Open(5);
  for (int i = 1; i <= 8; ++i) AddText(*store, QString::number(i));
  EXPECT_EQ(Texts(*store), (QStringList{"8", "7", "6", "5", "4"}));
  // Lowering the cap trims at once, without another Add.
  ASSERT_TRUE(store->SetCap(2).ok());
  EXPECT_EQ(Texts(*store), (QStringList{"8", "7"}));
  store.reset();
  // A smaller cap on opening trims at once; the default keeps 1,000.
  RawExec("INSERT INTO history(kind, text, at) VALUES(2, 'x', 0)");
  store = Open(1);
  EXPECT_EQ(Texts(*store), (QStringList{"x"}));
  store.reset();
  // A recursive CTE inserts 'old 1' to 'old 999' with at = i. Together with x this makes exactly
  // 1,000 rows, the default cap.
  RawExec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999)"
          " INSERT INTO history(kind, text, at) SELECT 2, 'old ' || i, i FROM n");
  store = Open();
  EXPECT_EQ(store->cap(), 1000);
  EXPECT_EQ(*store->Count(), 1000);  // x and the 999
  // Five adds drop the five lowest ids: x, then old 1 to old 4. That leaves old 5 as the oldest
  // entry listed.
  for (int i = 0; i < 5; ++i) AddText(*store, QString::number(i));
  EXPECT_EQ(*store->Count(), 1000);
  EXPECT_EQ(Texts(*store).constLast(), QStringLiteral("old 5"));
}

// The layout-1 table has none of the optional columns. Opening must add them and raise
// user_version to 2 while keeping both rows.
TEST_F(HistoryStoreTest, OlderLayoutIsBroughtUpToDate) {
  // Layout 1: kind, text and time only.
  RawExec("CREATE TABLE history(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL,"
          " text TEXT NOT NULL, at INTEGER NOT NULL);"
          "INSERT INTO history(kind, text, at) VALUES(1, 'made before', 1000);"
          "INSERT INTO history(kind, text, at) VALUES(2, 'read before', 2000);"
          "PRAGMA user_version = 1;");
  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(UserVersion(), 2);
  const auto all = store->Find();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].text, QStringLiteral("read before"));
  EXPECT_EQ((*all)[0].source, HistorySource::None);
  // The at column holds milliseconds since the epoch: the stored 2000 reads back as 2000 ms.
  EXPECT_EQ((*all)[0].time.toMSecsSinceEpoch(), 2000);
  // Stored kind 1 reads as Generated, and the new level column reads empty for an old row.
  EXPECT_EQ((*all)[1].kind, HistoryKind::Generated);
  EXPECT_TRUE((*all)[1].level.isEmpty());
  HistoryEntry e;
  e.text = QStringLiteral("new");
  e.format = QStringLiteral("EAN-13");
  e.source = HistorySource::Clipboard;
  // Add and Find with a format prove that the upgraded table has the new columns.
  ASSERT_TRUE(store->Add(e).ok());
  EXPECT_EQ((*store->Find())[0].format, QStringLiteral("EAN-13"));
}

TEST_F(HistoryStoreTest, DamagedFileIsMovedAsideAndStartedAnew) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // A file that is not a database at all, and a database whose first page is cut short.
  QByteArray header("SQLite format 3", 16);
  header += QByteArray(84, '\xff') + QByteArray(300, 'x');
  const Case cases[] = {{"garbage", QByteArray(4096, 'G')}, {"broken header", header}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts with neither a database nor an earlier moved-aside copy, so movedTo can
    // only name this round's file.
    QFile::remove(path());
    for (const QString& f : QDir(dir_.path()).entryList({QStringLiteral("*.damaged-*")})) QFile::remove(dir_.filePath(f));
    {
      QFile f(path());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.bytes);
    }
    HistoryStore::Opened opened = HistoryStore::Open(path());
    ASSERT_TRUE(opened.store) << opened.error.text().toStdString();
    EXPECT_TRUE(opened.recreated);
    // movedTo names the copy kept beside the new database. Its bytes must equal what was written.
    QFile aside(opened.movedTo);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), c.bytes);  // kept as it was
    // The new database starts empty and accepts entries.
    EXPECT_EQ(*opened.store->Count(), 0);
    AddText(*opened.store, QStringLiteral("works"));
    EXPECT_EQ(Texts(*opened.store), QStringList{"works"});
  }
}

TEST_F(HistoryStoreTest, NewerLayoutIsLeftAlone) {
  // user_version 9 is above the layout this code knows. Open must refuse it with Unsupported and
  // leave the bytes untouched.
  RawExec("CREATE TABLE history(id INTEGER PRIMARY KEY, text TEXT); PRAGMA user_version = 9;");
  QFile f(path());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The bytes are read before Open so the file can be compared byte for byte afterwards.
  const QByteArray before = f.readAll();
  f.close();
  HistoryStore::Opened opened = HistoryStore::Open(path());
  EXPECT_FALSE(opened.store);
  EXPECT_EQ(opened.error.kind, ErrorKind::Unsupported);
  EXPECT_FALSE(opened.recreated);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

TEST_F(HistoryStoreTest, UnwritableFolderIsAnError) {
  // The parent folders do not exist. The test expects no store and an Unwritable error, so Open
  // does not create them.
  HistoryStore::Opened opened = HistoryStore::Open(dir_.filePath(QStringLiteral("missing/folder/history.db")));
  EXPECT_FALSE(opened.store);
  EXPECT_EQ(opened.error.kind, ErrorKind::Unwritable);
}

TEST_F(HistoryStoreTest, RemoveHistoryFileLeavesNothing) {
  { auto store = Open(); AddText(*store, QStringLiteral("gone")); }
  ASSERT_TRUE(QFile::exists(path()));
  EXPECT_TRUE(RemoveHistoryFile(path()));
  EXPECT_FALSE(QFile::exists(path()));
  // Removing a file that is not there still returns true.
  EXPECT_TRUE(RemoveHistoryFile(path()));  // nothing there is fine
}

}  // namespace
