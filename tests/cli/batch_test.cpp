// tessaro-qr batch run as a program: a CSV with quotes, commas, line breaks, a byte-order mark
// and bad rows; 1,000 rows; file names that must be refused; each written picture read back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "cli_run.h"
#include "support/readers.h"

namespace tessaro::test {
namespace {

// Opens for writing, which creates or truncates the file. A failed ASSERT here returns only from
// this helper, so the calling test carries on and fails later on the missing file.
void Write(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// Decodes the file as JPEG whatever its extension and expects 216 × 216, naming the path on a
// mismatch. An unreadable picture yields the marker text, so the caller's comparison fails with a
// message instead of touching an empty result.
QByteArray ReadBack(const QString& path) {
  const QImage picture(path, "JPEG");
  EXPECT_EQ(picture.size(), QSize(216, 216)) << path.toStdString();
  const auto read = ReadWithZXing(picture);
  return read ? read->bytes : QByteArray("<unreadable>");
}

// Hidden files are listed too, so a dot-named output or a leftover file would show up. Names are
// sorted, so the expected lists below must follow that order. Folders are not listed.
QStringList Files(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(BatchCommand, QuotedFieldsBadRowsAndReadBack) {
  QTemporaryDir dir;
  // Text posing as a picture: row 8 names it as its logo, so loading the logo fails.
  Write(dir.filePath("logo.txt"), "not a picture");
  // Rows count CSV records, not physical lines, with the header as row 1. Row 4's quoted line
  // break keeps it one record, so the unsafe name on the seventh physical line is still row 6. The
  // BOM has to be dropped for the header to be recognised, and the ten rows after it are what the
  // summary counts.
  const QByteArray csv =
      "\xEF\xBB\xBFtext,file,logo\r\n"                                  // row 1: header after a BOM
      "https://tessaro.app/a,a.jpg\r\n"                                 // row 2
      "\"https://tessaro.app/b?x=1,2\",\"b, with comma.jpg\",none\r\n"  // row 3
      "\"line one\r\nline \"\"two\"\"\",c.jpg,wechat\r\n"               // row 4 (spans two lines)
      "   ,empty.jpg\r\n"                                               // row 5: empty text
      "https://tessaro.app/d,../d.jpg\r\n"                              // row 6: unsafe name
      "https://tessaro.app/e,a.jpg\r\n"                                 // row 7: name taken
      "https://tessaro.app/f,f.jpg,logo.txt\r\n"                        // row 8: unreadable logo
      "only one column\r\n"                                             // row 9
      "\"" + QByteArray(600, 'x') + "\",long.jpg\r\n"                   // row 10: too long
      "二维码,中文.jpg\r\n";                                             // row 11
  Write(dir.filePath("rows.csv"), csv);
  const QrRun r = RunTessaroQr({"batch", dir.filePath("rows.csv"), "--out", dir.filePath("out")});
  // Exit code 1 means some rows failed while the run itself went ahead; usage errors give 2
  // instead.
  EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
  const QString out = dir.filePath("out");
  // Only the four good rows leave a file, since a failed row writes nothing. The a.jpg here is row
  // 2's, not row 7's.
  EXPECT_EQ(Files(out), (QStringList{"a.jpg", "b, with comma.jpg", "c.jpg", "中文.jpg"}));
  EXPECT_EQ(ReadBack(out + "/a.jpg"), "https://tessaro.app/a");
  EXPECT_EQ(ReadBack(out + "/b, with comma.jpg"), "https://tessaro.app/b?x=1,2");
  // Doubled quotes come back as single ones, and the CRLF inside the quoted field is kept as
  // written.
  EXPECT_EQ(ReadBack(out + "/c.jpg"), "line one\r\nline \"two\"");
  // Compares UTF-8 bytes, since ReadBack returns the raw payload.
  EXPECT_EQ(ReadBack(out + "/中文.jpg"), QString("二维码").toUtf8());
  const QString err = QString::fromUtf8(r.err);
  // Each failed row is reported with its row number. The texts are prefixes, so the wording after
  // them may vary.
  for (const char* line : {"row 5: the text is empty", "row 6: the file name \"../d.jpg\"", "row 7: the file name \"a.jpg\" is used",
                           "row 8: Cannot load the picture", "row 9: expected 2 or 3 columns", "row 10: the text is too long"})
    EXPECT_TRUE(err.contains(QString::fromUtf8(line))) << line << " in\n" << r.err.toStdString();
  // Six newlines means one line per failed row and nothing else on stderr.
  EXPECT_EQ(r.err.count('\n'), 6) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains('\r')) << "no progress bar when stderr is not a terminal";
  // The summary counts the ten data rows and leaves the header out: 4 written of 10.
  EXPECT_EQ(r.out, "4 of 10 pictures written to " + out.toUtf8() + "\n");
}

// Batch takes encode's picture options; each file is what encode writes for the same text,
// options and name (its extension giving the format), and a picture that does not read back is
// a failed row unless --force.
TEST(BatchCommand, PictureOptionsAndFormatsAsEncodeWritesThem) {
  QTemporaryDir dir;
  // Used as the logo of row 6, it covers so much of the code that the picture fails its read-back
  // check.
  QImage opaque(150, 60, QImage::Format_RGB32);  // over most of the code: unreadable even at level M
  opaque.fill(qRgb(30, 90, 200));
  ASSERT_TRUE(opaque.save(dir.filePath("opaque.png"), "PNG"));
  const QByteArray hidden = "https://tessaro.app/a/fairly/long/path?with=query&and=more";
  // There is no header line here, so the first record is row 1 and the hidden text falls on row 6.
  // The name n has no extension at all.
  Write(dir.filePath("rows.csv"),
        "https://tessaro.app/p,p.png\n"
        "https://tessaro.app/s,s.svg\n"
        "https://tessaro.app/j,j.jpg\n"
        "https://tessaro.app/t,t.txt\n"
        "https://tessaro.app/n,n\n" +
            hidden + ",hidden.png,opaque.png\n");
  // The same options go to both commands, so batch output can be compared byte for byte with
  // encode's.
  const QStringList options = {"--level", "M", "--fg", "navy", "--bg", "#ffffe0"};
  const QrRun r = RunTessaroQr(QStringList{"batch", dir.filePath("rows.csv"), "--out", dir.filePath("out")} + options);
  EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("row 6: the picture does not read back")) << r.err.toStdString();
  EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  // hidden.png is absent because its row failed. The others are all written despite their
  // different extensions, n included.
  EXPECT_EQ(Files(dir.filePath("out")), (QStringList{"j.jpg", "n", "p.png", "s.svg", "t.txt"}));
  for (const char* name : {"p.png", "s.svg", "j.jpg", "t.txt", "n"}) {
    SCOPED_TRACE(name);
    const QString text = "https://tessaro.app/" + QString(name).left(1);
    // The encode- prefix keeps encode's files out of the batch folder. Each keeps the extension,
    // or lack of one, that picks its format.
    const QString expected = dir.filePath(QString("encode-") + name);
    const QrRun e = RunTessaroQr(QStringList{"encode"} + options + QStringList{"-o", expected, text});
    ASSERT_EQ(e.exitCode, 0) << e.err.toStdString();
    QFile a(dir.filePath("out/") + name), b(expected);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Equal bytes show that batch writes exactly what encode writes for the same text, options and
    // extension.
    EXPECT_EQ(a.readAll(), b.readAll());
  }
  // This run drops the level and colour options and adds --force, so row 6 is written even though
  // it does not read back. --format png applies to every row.
  const QrRun forced = RunTessaroQr({"batch", dir.filePath("rows.csv"), "--out", dir.filePath("forced"), "--force", "--format", "png"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
  // Six files: every row, the forced one included.
  EXPECT_EQ(Files(dir.filePath("forced")).size(), 6);
  // Loading j.jpg as PNG succeeds only if its content really is PNG. 1024 × 1024 is what this run
  // gives with no size option.
  EXPECT_EQ(QImage(dir.filePath("forced/j.jpg"), "PNG").size(), QSize(1024, 1024)) << "--format wins over the name";
}

TEST(BatchCommand, RefusesUnsafeNames) {
  QTemporaryDir dir;
  // Parent steps, subfolders, a leading dot, the dot entries, control characters and a backslash,
  // each of which must be refused.
  const char* names[] = {"../up.jpg", "a/b.jpg", ".hidden.jpg", "..", ".", "tab\there.jpg", "bell\x07.jpg", "back\\slash.jpg"};
  QByteArray csv;
  // Quoting keeps every name a single field. With no header, these are rows 1 to 8 and fine.jpg is
  // row 9.
  for (const char* name : names) csv += QByteArray("https://tessaro.app,\"") + name + "\"\n";
  csv += "https://tessaro.app,fine.jpg\n";
  // The CSV comes on standard input through -, and --out is given in its = form.
  const QrRun r = RunTessaroQr({"batch", "--out=" + dir.filePath("out"), "-"}, csv);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Files(dir.filePath("out")), QStringList{"fine.jpg"});
  // The out folder itself is not listed, so only a file that escaped upward would appear here.
  EXPECT_EQ(Files(dir.path()), QStringList{});  // nothing escaped into the parent folder
  // Each refused name is reported under its own row number.
  for (int row = 1; row <= 8; ++row)
    EXPECT_TRUE(r.err.contains(QString("row %1: ").arg(row).toUtf8())) << row << "\n" << r.err.toStdString();
}

TEST(BatchCommand, AThousandRowsOnEveryCore) {
  QTemporaryDir dir;
  QByteArray csv = "text,file\n";
  // A header plus 1000 rows: item i goes to pi.jpg, with a text ending in i.
  for (int i = 1; i <= 1000; ++i) csv += "https://tessaro.app/item/" + QByteArray::number(i) + ",p" + QByteArray::number(i) + ".jpg\n";
  Write(dir.filePath("many.csv"), csv);
  // Uses the short -o and -q forms, with the CSV path after the options.
  const QrRun r = RunTessaroQr({"batch", "-o", dir.filePath("out"), "--logo", "none", "-q", "90", dir.filePath("many.csv")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // When every row succeeds, stderr stays empty, with no summary or progress line.
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  const QStringList files = Files(dir.filePath("out"));
  EXPECT_EQ(files.size(), 1000);  // and no temporary file left behind
  // Spot checks at both ends and in the middle of the run.
  for (int i : {1, 2, 500, 999, 1000})
    EXPECT_EQ(ReadBack(dir.filePath("out/p%1.jpg").arg(i)), "https://tessaro.app/item/" + QByteArray::number(i));
  // The same bytes encode writes for the same text and options.
  const QrRun one = RunTessaroQr({"encode", "--logo", "none", "-q", "90", "-o", dir.filePath("single.jpg"), "https://tessaro.app/item/7"});
  ASSERT_EQ(one.exitCode, 0);
  QFile a(dir.filePath("single.jpg")), b(dir.filePath("out/p7.jpg"));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  // Row 7 from the parallel run must match a lone encode byte for byte, so splitting the work does
  // not change the output.
  EXPECT_EQ(a.readAll(), b.readAll());
}

TEST(BatchCommand, UsageErrors) {
  QTemporaryDir dir;
  Write(dir.filePath("bad.csv"), "a,b\n\"open,c.jpg\n");
  Write(dir.filePath("ok.csv"), "a,b.jpg\n");
  // Each case pairs arguments with a fragment its error must contain. The folder case passes an
  // existing file as --out.
  const struct { QStringList args; const char* says; } cases[] = {
      {{"batch", dir.filePath("ok.csv")}, "--out DIR is required"},
      {{"batch", "--out", dir.filePath("o")}, "no CSV file given"},
      {{"batch", "--out", dir.filePath("o"), dir.filePath("missing.csv")}, "missing.csv"},
      {{"batch", "--out", dir.filePath("o"), dir.filePath("bad.csv")}, "malformed at line 2"},
      {{"batch", "--out", dir.filePath("o"), "--quality", "20", dir.filePath("ok.csv")}, "quality"},
      {{"batch", "--out", dir.filePath("ok.csv"), dir.filePath("ok.csv")}, "cannot make the folder"},
  };
  for (const auto& c : cases) {
    const QrRun r = RunTessaroQr(c.args);
    // Every usage error exits 2, set apart from the 1 used for failed rows.
    EXPECT_EQ(r.exitCode, 2) << c.says;
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
  }
  // The quality case has a valid CSV and folder, so this shows the bad option is refused before
  // ok.csv's row is written.
  EXPECT_FALSE(QFile::exists(dir.filePath("o/b.jpg")));
}

}  // namespace
}  // namespace tessaro::test
