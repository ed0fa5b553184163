/*
 * Tests SettingsFile, the reader and writer of QRConfig.ini, against real files in a temporary
 * folder. Values are read with readString, readInteger and readPath and written with writeString,
 * and the file's bytes are checked directly. The tests show that every read goes to the file, so
 * two objects on one path see each other's writes. Writes rewrite the file with CR LF line endings
 * and keep unknown sections, keys and comments. A failed write returns an error naming the file
 * and leaves the old content in place.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include "settings/settings_file.h"

using tessaro::SettingsFile;

namespace {
// EXPECT is used instead of ASSERT because gtest's ASSERT needs a void function; a failed open
// returns an empty array, which then fails the caller's comparison.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}
// WriteOnly truncates, so the file holds exactly `data`; a failed ASSERT leaves only this helper,
// not the test.
void WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}
}  // namespace

// Reading does not create the file; the first write creates it with the section header and CR LF
// endings.
TEST(SettingsFile, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("QRConfig.ini");
  SettingsFile ini(path);
  EXPECT_EQ(ini.readString("Set", "Mark", "dflt"), "dflt");
  EXPECT_EQ(ini.readInteger("Set", "Quality", 80), 80);
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(ini.writeString("Set", "Save", "/tmp/Temp.jpg").ok());
  EXPECT_EQ(ReadAll(path), QByteArray("[Set]\r\nSave=/tmp/Temp.jpg\r\n"));
  EXPECT_EQ(ini.readString("Set", "Save", ""), "/tmp/Temp.jpg");
}

// Each writeString reaches the file at once, and reads keep no cached copy.
TEST(SettingsFile, WritesGoThroughAtOnceAndReadsSeeOtherWriters) {
  QTemporaryDir dir;
  const QString path = dir.filePath("QRConfig.ini");
  SettingsFile a(path), b(path);
  ASSERT_TRUE(a.writeString("Set", "Quality", "90").ok());
  EXPECT_EQ(b.readInteger("Set", "Quality", 80), 90);
  ASSERT_TRUE(b.writeString("Set", "Quality", "55").ok());
  EXPECT_EQ(a.readInteger("Set", "Quality", 80), 55);
}

// Section and key lookup ignores case, and blanks around the value are trimmed, so "mark = /a
// b.png " reads "/a b.png". A write replaces the existing line in place under the name as given
// (mark becomes Mark). A new key goes to the end of its section, after Other, and a new section
// goes to the end of the file.
TEST(SettingsFile, KeepsUnknownSectionsKeysAndCommentsAndIgnoresCase) {
  QTemporaryDir dir;
  const QString path = dir.filePath("QRConfig.ini");
  WriteAll(path, "; comment\n[Net]\nUpdateHost=127.0.0.1:8080\n\n[set]\nmark = /a b.png \nOther=x\n");
  SettingsFile ini(path);
  EXPECT_EQ(ini.readString("Set", "Mark", ""), "/a b.png");
  EXPECT_EQ(ini.readString("NET", "updatehost", ""), "127.0.0.1:8080");
  ASSERT_TRUE(ini.writeString("Set", "Mark", "/c.png").ok());
  ASSERT_TRUE(ini.writeString("Set", "Quality", "70").ok());
  ASSERT_TRUE(ini.writeString("Extra", "K", "v").ok());
  EXPECT_EQ(ReadAll(path),
            QByteArray("; comment\r\n[Net]\r\nUpdateHost=127.0.0.1:8080\r\n\r\n[set]\r\nMark=/c.png\r\n"
                       "Other=x\r\nQuality=70\r\n[Extra]\r\nK=v\r\n"));
}

TEST(SettingsFile, OnePairOfSurroundingQuotesIsRemovedOnReading) {
  QTemporaryDir dir;
  const QString path = dir.filePath("QRConfig.ini");
  SettingsFile ini(path);
  struct Case { const char* stored; const char* expected; } cases[] = {
      {"\"/tmp/logo.png\"", "/tmp/logo.png"},        // the reported case: Mark="...png"
      {"  \" /a b.jpg \"  ", " /a b.jpg "},          // blanks inside the quotes are kept
      {"\"\"", ""},
      {"\"\"x\"\"", "\"x\""},                     // one pair only
      {"\"", "\""},                                // a lone quote is no pair
      {"\"open", "\"open"},
      {"close\"", "close\""},
      {"in \"the\" middle", "in \"the\" middle"},
  };
  // The same ini object reads after each rewrite, which again shows that reads are not cached.
  for (const auto& c : cases) {
    WriteAll(path, QByteArray("[Set]\r\nMark=") + c.stored + "\r\nQuality=\"90\"\r\n");
    EXPECT_EQ(ini.readString("Set", "Mark", "dflt"), QString::fromUtf8(c.expected)) << c.stored;
  }
  // Every key and every reader of the file: a quoted number is a number.
  EXPECT_EQ(ini.readInteger("Set", "Quality", 80), 90);
  WriteAll(path, "[Set]\r\nSave=\"rel/out.jpg\"\r\n");
  // readPath removes the quotes before resolving the relative path against the settings folder.
  EXPECT_EQ(ini.readPath("Set", "Save"), dir.filePath("rel/out.jpg"));
}

TEST(SettingsFile, IntegerReadsOnlyWholeNumbers) {
  QTemporaryDir dir;
  SettingsFile ini(dir.filePath("QRConfig.ini"));
  struct Case { const char* stored; int expected; } cases[] = {
      {"30", 30}, {"-5", -5}, {"abc", 80}, {"12abc", 80}, {"", 80}, {" 100 ", 100}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ini.writeString("Set", "Quality", c.stored).ok());
    EXPECT_EQ(ini.readInteger("Set", "Quality", 80), c.expected) << c.stored;
  }
}

TEST(SettingsFile, RefusedWriteNamesTheFileAndKeepsTheOldContent) {
  QTemporaryDir dir;
  const QString path = dir.filePath("QRConfig.ini");
  WriteAll(path, "[Set]\nSave=/old.jpg\n");
  // The file stays writable by its owner and only the folder loses write permission, so the
  // expected refusal shows that writeString needs to create something in the folder.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadOther | QFile::ReadGroup | QFile::WriteOwner);
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                        QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
  // Root ignores permissions: act as an ordinary user for the write.
  const bool root = geteuid() == 0;
  if (root) {
    // seteuid changes only the effective uid, so the test can return to 0 later.
    ASSERT_EQ(seteuid(65534), 0);
  }
  SettingsFile ini(path);
  QString error = ini.writeString("Set", "Save", "/new.jpg").error().text();
  QString after = ini.readString("Set", "Save", "");
  if (root) {
    // Root is restored before permissions are reset; the reads above ran as the other user.
    ASSERT_EQ(seteuid(0), 0);
  }
  // The folder is made writable again so QTemporaryDir can remove it.
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_TRUE(error.contains("QRConfig.ini")) << error.toStdString();
  EXPECT_EQ(after, "/old.jpg");
}

TEST(SettingsFile, WriteIntoMissingFolderFailsWithMessage) {
  QTemporaryDir dir;
  // Missing folders are not created; the error still names the file.
  SettingsFile ini(dir.filePath("no/such/QRConfig.ini"));
  QString error = ini.writeString("Set", "Save", "x").error().text();
  EXPECT_TRUE(error.contains("QRConfig.ini")) << error.toStdString();
}

TEST(SettingsFile, PathsAreTakenFromTheSettingsFolderWhenRelative) {
  QTemporaryDir dir;
  const QString path = dir.filePath("QRConfig.ini");
  WriteAll(path, "[Net]\nCAFile = certs/ca.pem\nAbs=/etc/ssl/ca.pem\nEmpty=\n");
  SettingsFile ini(path);
  // A relative value is joined to the settings file's folder, an absolute one is returned as it
  // is, and an empty or missing key gives "" rather than the folder.
  EXPECT_EQ(ini.readPath("Net", "CAFile"), QDir(dir.path()).filePath("certs/ca.pem"));
  EXPECT_EQ(ini.readPath("Net", "Abs"), "/etc/ssl/ca.pem");
  EXPECT_EQ(ini.readPath("Net", "Empty"), "");
  EXPECT_EQ(ini.readPath("Net", "Missing"), "");
}
