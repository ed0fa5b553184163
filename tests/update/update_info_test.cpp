// Pure parts of the update subsystem: the update-information file, file-name checks,
// progress and speed arithmetic, FTP URL parsing and the Ed25519 check.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLocale>

#include <limits>
#include <QTemporaryDir>

#include "update/DownJDThr.h"
#include "signing/signing.h"
#include "support/update_servers.h"
#include "update/update_info.h"
#include "update/gui/UpMainU.h"
#include "signing/update_manifest.h"

using namespace tessaro;
using namespace tessaro::update;

namespace {

TEST(UpdateInfoTest, SplitLinesAtCrLfCrOrLf) {
  struct Case {
    QString text;
    QStringList lines;
  };
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"a\r\nb\r\nc", {"a", "b", "c"}},
      {"a\rb\nc\r\n", {"a", "b", "c"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\n", {""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then a lone CR: two breaks
      {"a\r\r\nb", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitLines(c.text), c.lines) << c.text.toStdString();
  }
}

TEST(UpdateInfoTest, ParsesMarkerLinesAndSignature) {
  struct Case {
    const char* what;
    QString text;
    bool hasMarker;
    int linesTaken;
    QStringList values;  // version, main, backup, file name, signature
    bool offersUpdate;
  };
  const Case cases[] = {
      {"full file, CR LF", "1.2.0\r\nhttp://h/zq7/a.exe\r\nftp://u:p@h/b.exe\r\nTessaro.exe\r\nU0lH\r\n", true, 4,
       {"1.2.0", "http://h/zq7/a.exe", "ftp://u:p@h/b.exe", "Tessaro.exe", "U0lH"}, true},
      {"marker in another line, LF, old format without signature", "1.0.9\nhttp://a\nhttp://b\nzq7.exe", true, 4,
       {"1.0.9", "http://a", "http://b", "zq7.exe", ""}, true},
      {"further lines ignored, signature trimmed", "zq7\rm\rb\rf\r  c2ln \rmore\rlines", true, 4,
       {"zq7", "m", "b", "f", "c2ln"}, true},
      {"own version offers nothing", "1.1.0\nhttp://zq7/a\nhttp://b\nf.exe\n", true, 4,
       {"1.1.0", "http://zq7/a", "http://b", "f.exe", ""}, false},
      {"own version with a trailing space is another version", "1.1.0 \nhttp://zq7/a\nb\nf.exe", true, 4,
       {"1.1.0 ", "http://zq7/a", "b", "f.exe", ""}, true},
      {"no marker: nothing taken", "1.2.0\nhttp://a\nhttp://b\nf.exe\n", false, 0, {"", "", "", "", ""}, false},
      {"marker is case-sensitive", "1.2.0\nhttp://ZQ7\nhttp://b\nf.exe\n", false, 0, {"", "", "", "", ""}, false},
      {"three lines: values so far kept", "2.0\nhttp://zq7\nhttp://b\n", true, 3,
       {"2.0", "http://zq7", "http://b", "", ""}, false},
      {"one line", "zq7", true, 1, {"zq7", "", "", "", ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UpdateInfo info = ParseUpdateInfo(c.text);
    EXPECT_EQ(info.hasMarker, c.hasMarker);
    EXPECT_EQ(info.linesTaken, c.linesTaken);
    EXPECT_EQ(QStringList({info.UpVersion, info.UpMainURL, info.UpBackupURL, info.UpFileName, info.Signature}),
              c.values);
    EXPECT_EQ(info.isComplete(), c.hasMarker && c.linesTaken == 4);
    EXPECT_EQ(info.offersUpdate(), c.offersUpdate);
  }
  EXPECT_FALSE(IsOtherVersion("1.1.0"));
  EXPECT_TRUE(IsOtherVersion("1.1.1"));
  EXPECT_TRUE(IsOtherVersion(""));
}

// Line 5 is a signed manifest of version, file name and SHA-256; one for another version or
// file than lines 1 and 4 (an older release's line 5 under a new number) is no signature.
TEST(UpdateInfoTest, ManifestMustNameTheAnnouncedVersionAndFile) {
  const test::SigningKey key;
  const QByteArray file("the update");
  const QString good = key.manifest("Tessaro.exe", file, "1.2.0");
  const auto info = [](const QString& version, const QString& line5) {
    return ParseUpdateInfo(version + "\nhttp://h/zq7/a.exe\nhttp://b\nTessaro.exe\n" + line5 + "\n");
  };
  EXPECT_EQ(info("1.2.0", good).Signature, good);
  EXPECT_EQ(info("1.3.0", good).Signature, "") << "rollback: 1.2.0's manifest announced as 1.3.0";
  EXPECT_EQ(info("1.2.0", key.manifest("QRConfig.ini", file, "1.2.0")).Signature, "");

  const Result<update::UpdateManifest> parsed = update::ParseManifestLine(good);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text().toStdString();
  EXPECT_EQ(parsed.value().version, "1.2.0");
  EXPECT_EQ(parsed.value().fileName, "Tessaro.exe");
  EXPECT_EQ(parsed.value().sha256, QCryptographicHash::hash(file, QCryptographicHash::Sha256));
  EXPECT_TRUE(good.startsWith("tessaro-manifest-1 1.2.0 Tessaro.exe " +
                              QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex() + " "));
  EXPECT_TRUE(update::VerifyManifest(good, "1.2.0", "Tessaro.exe", key.publicKeyBase64()).ok());

  // Names with blanks and non-ASCII letters survive the percent-encoding.
  const QString spaced = key.manifest(QString::fromUtf8("新 版.exe"), file, "2.0 beta");
  EXPECT_TRUE(update::VerifyManifest(spaced, "2.0 beta", QString::fromUtf8("新 版.exe"), key.publicKeyBase64()).ok());

  const struct { const char* what; QString line, version, file; const char* reason; } refused[] = {
      {"old bare signature", key.signBase64(file), "1.2.0", "Tessaro.exe", "bare signature"},
      {"empty", "", "1.2.0", "Tessaro.exe", "no signed manifest"},
      {"unknown format", "tessaro-manifest-2 a b c d", "1.2.0", "Tessaro.exe", "unknown manifest format"},
      {"missing field", good.section(' ', 0, 3), "1.2.0", "Tessaro.exe", "fields"},
      {"upper-case hash", good.section(' ', 0, 2) + ' ' + good.section(' ', 3, 3).toUpper() + ' ' + good.section(' ', 4),
       "1.2.0", "Tessaro.exe", "malformed SHA-256"},
      {"another version", good, "1.3.0", "Tessaro.exe", "signed for version"},
      {"another file", good, "1.2.0", "Setup.exe", "signed for the file"},
      {"version changed in the line", QString(good).replace(" 1.2.0 ", " 1.3.0 "), "1.3.0", "Tessaro.exe",
       "signature does not match"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const auto checked = update::VerifyManifest(c.line, c.version, c.file, key.publicKeyBase64());
    EXPECT_EQ(checked.error().kind, ErrorKind::Untrusted);
    EXPECT_TRUE(checked.error().detail.contains(c.reason)) << checked.error().detail.toStdString();
  }
}

TEST(UpdateInfoTest, ProgramFilesAreNoDownloadName) {
  for (const char* own : {"QRConfig.ini", "qrconfig.ini", "history.db", "tessaro", "tessaro-qr", "tessaro-server"})
    EXPECT_TRUE(IsProgramFileName(own)) << own;
  for (const char* other : {"Tessaro.exe", "tessaro-1.2.0.tar.gz", "QRConfig.ini.bak", "history.db-old"})
    EXPECT_FALSE(IsProgramFileName(other)) << other;
}

TEST(UpdateInfoTest, AcceptsOnlyPlainFileNames) {
  struct Case {
    QString name;
    bool plain;
  };
  const Case cases[] = {
      {"Tessaro.exe", true},
      {"Tessaro 1.2.0 setup.exe", true},
      {QString::fromUtf8("升级包.zip"), true},
      {"a..b", true},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"../escape.exe", false},
      {"sub/file.exe", false},
      {"/etc/passwd", false},
      {"..\\escape.exe", false},
      {"bad\nname", false},
      {QString("nul") + QChar(0) + "x", false},
      {QString("del") + QChar(0x7F), false},
      {QString("c1") + QChar(0x85), false},
      {QString("invoice") + QChar(0x202E) + "gnp.exe", false},  // right-to-left override
      {QString(QChar(0xD800)) + "x", false},                      // lone surrogate
      {QString(255, 'a'), true},
      {QString(256, 'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name.toStdString();
  }
}

TEST(UpdateInfoTest, BuiltInKeyIsUsedWhenTheSettingIsEmpty) {
  EXPECT_EQ(UpdateKeyOrBuiltIn(""), QString(kBuiltInUpdateKey));
  EXPECT_EQ(UpdateKeyOrBuiltIn("  \t"), QString(kBuiltInUpdateKey));
  EXPECT_EQ(UpdateKeyOrBuiltIn(" abc= "), QString("abc="));
  EXPECT_EQ(DecodePublicKey(kBuiltInUpdateKey).size(), 32);
  // The built-in key is a usable Ed25519 key: a random signature is checked and refused.
  const Status checked = VerifyEd25519("data", QString(QByteArray(64, 'x').toBase64()), kBuiltInUpdateKey);
  EXPECT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().detail, "signature does not match");
}

TEST(DownloadArithmeticTest, ProgressPercentRoundsUp) {
  struct Case {
    qint64 received, total;
    int percent;
  };
  const Case cases[] = {
      {1, 1000, 1},  {500, 2000, 25}, {1000, 2000, 50},       {1500, 2000, 75}, {2000, 2000, 100},
      {3, 10, 30},   {7, 100, 7},     {999, 1000, 100},       {1001, 1000, 100}, {0, 2000, 0},
      {5, 0, 0},     {5, -1, 0},      {(qint64(1) << 40) - 1, qint64(1) << 40, 100},
      {qint64(1) << 39, qint64(1) << 40, 50},
      // Totals near 2^63 (received * 100 once overflowed; the sanitizer build aborted).
      {std::numeric_limits<qint64>::max() / 2, std::numeric_limits<qint64>::max(), 50},
      {qint64(1) << 62, std::numeric_limits<qint64>::max(), 51},  // a hair over one half
      {1, std::numeric_limits<qint64>::max(), 1},
      {std::numeric_limits<qint64>::max() - 1, std::numeric_limits<qint64>::max(), 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressPercent(c.received, c.total), c.percent) << c.received << " of " << c.total;
  }
}

TEST(DownloadArithmeticTest, SpeedTextFromBytesAndElapsedTime) {
  using std::chrono::milliseconds;
  struct Case {
    qint64 received;
    milliseconds elapsed;
    double previous;
    QLocale locale;
    QString text;
  };
  const QString p = QString::fromUtf8("下载速度 ");
  const Case cases[] = {
      {2048 * 1024, milliseconds(4000), 0, QLocale::c(), p + "512.00 KB/s"},
      {2048 * 1024, milliseconds(4000), 0, QLocale(QLocale::German), p + "512,00 KB/s"},
      {2048 * 1024, milliseconds(0), 7.5, QLocale::c(), p + "7.50 KB/s"},  // no time passed: previous value
      {0, milliseconds(1000), 3, QLocale::c(), p + "0.00 KB/s"},
      {1024, milliseconds(3000), 0, QLocale::c(), p + "0.33 KB/s"},
      {2 * 1024, milliseconds(3000), 0, QLocale::c(), p + "0.67 KB/s"},  // rounded
      {qint64(5000) * 1024 * 1024, milliseconds(1000), 0, QLocale(QLocale::English), p + "5120000.00 KB/s"},
      {qint64(5000) * 1024 * 1024, milliseconds(1000), 0, QLocale(QLocale::German), p + "5120000,00 KB/s"},
      {1536, milliseconds(1), 0, QLocale::c(), p + "1500.00 KB/s"},
  };
  for (const Case& c : cases) {
    const double speed = AverageSpeedKiB(c.received, c.elapsed, c.previous);
    EXPECT_EQ(SpeedText(speed, c.locale), c.text) << c.received << " bytes in " << c.elapsed.count() << " ms";
  }
}

// Read as a URL: user and password end at the "@" before the host and are percent-decoded,
// so a password may hold "@", ":" and "/" written as URLs require.
TEST(FtpUrlTest, ParsesUserPasswordAndHostAsAUrl) {
  struct Case {
    QString url;
    bool valid;
    QString user, password, host;
    int port;
  };
  const Case cases[] = {
      {"ftp://alice:s3cret@files.example.com/pub/new.exe", true, "alice", "s3cret", "files.example.com", -1},
      {"ftp://alice:pa:ss@10.0.0.1/x", true, "alice", "pa:ss", "10.0.0.1", -1},
      {"ftp://alice:p%40ss%3Aw%2Fd@10.0.0.1/x", true, "alice", "p@ss:w/d", "10.0.0.1", -1},
      {"ftp://al%20ice%40corp:pw@host/f", true, "al ice@corp", "pw", "host", -1},
      {"ftp://bob:pw@host:2121/dir/f", true, "bob", "pw", "host", 2121},
      {"ftp://bob:pw@host", true, "bob", "pw", "host", -1},
      {"ftp://files.example.com/new.exe", true, "", "", "files.example.com", -1},
      {"ftp://anon@host/f", true, "anon", "", "host", -1},
      {"ftp://u:p@[::1]/f", true, "u", "p", "[::1]", -1},
      {"mirror ftp://u:p@h/f", true, "u", "p", "h", -1},  // "ftp://" anywhere selects the FTP route
      {"ftp://u:p@ss@host/f", false, "", "", "", -1},     // a raw "@" in the password
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    const FtpLogin login = ParseFtpURL(c.url);
    EXPECT_EQ(login.valid, c.valid);
    EXPECT_EQ(login.user, c.user);
    EXPECT_EQ(login.password, c.password);
    EXPECT_EQ(login.host, c.host);
    EXPECT_EQ(login.port, c.port);
  }
}

TEST(SignatureTest, AcceptsOnlyTheSignerAndTheExactBytes) {
  const test::SigningKey key;
  const test::SigningKey otherKey;
  const QByteArray data("update program bytes\r\n\0\xff", 25);
  const QString good = key.signBase64(data);
  ASSERT_FALSE(good.isEmpty());
  QByteArray flipped = data;
  flipped[3] = char(flipped[3] ^ 1);
  QByteArray badSig = QByteArray::fromBase64(good.toLatin1());
  badSig[10] = char(badSig[10] ^ 0x40);

  struct Case {
    const char* what;
    QByteArray data;
    QString signature;
    QString key;
    bool ok;
    QString error;
  };
  const Case cases[] = {
      {"signed bytes", data, good, key.publicKeyBase64(), true, ""},
      {"signature with white space around", data, " " + good + "\r\n", key.publicKeyBase64(), true, ""},
      {"empty file signed", QByteArray(), key.signBase64(QByteArray()), key.publicKeyBase64(), true, ""},
      {"one bit of data changed", flipped, good, key.publicKeyBase64(), false, "signature does not match"},
      {"one bit of signature changed", data, QString(badSig.toBase64()), key.publicKeyBase64(), false,
       "signature does not match"},
      {"other key", data, good, otherKey.publicKeyBase64(), false, "signature does not match"},
      {"no signature", data, "", key.publicKeyBase64(), false, "no signature"},
      {"signature not base64", data, "not*base64", key.publicKeyBase64(), false, "malformed signature"},
      {"signature too short", data, QString(QByteArray(63, 'a').toBase64()), key.publicKeyBase64(), false,
       "malformed signature"},
      {"key too short", data, good, QString(QByteArray(31, 'k').toBase64()), false, "malformed public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Status checked = VerifyEd25519(c.data, c.signature, c.key);
    EXPECT_EQ(checked.ok(), c.ok);
    EXPECT_EQ(checked.error().detail, c.error);
  }

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("f.bin");
  ASSERT_TRUE(test::WriteFile(path, data));
  EXPECT_TRUE(VerifyFileEd25519(path, good, key.publicKeyBase64()));
  ASSERT_TRUE(test::WriteFile(path, flipped));
  EXPECT_FALSE(VerifyFileEd25519(path, good, key.publicKeyBase64()));
  ASSERT_TRUE(test::WriteFile(path, QByteArray()));
  EXPECT_TRUE(VerifyFileEd25519(path, key.signBase64(QByteArray()), key.publicKeyBase64()));
  const Status missing = VerifyFileEd25519(dir.filePath("missing.bin"), good, key.publicKeyBase64());
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().detail.startsWith("cannot read")) << missing.error().text().toStdString();
}

}  // namespace
