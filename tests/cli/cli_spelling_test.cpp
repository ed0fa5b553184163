// matrix and encode with their options in every spelling (long, short, --opt=value, "--") and
// with '-' for standard input: each gives the same output as the classic spelling.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli_run.h"

namespace tessaro::test {
namespace {

// Returns an empty array when the file cannot be opened, which the callers treat as a missing
// output.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(CliSpelling, MatrixOptionsAndStandardInput) {
  QTemporaryDir dir;
  // The explicit length keeps the bytes after the embedded NUL, where a plain C string would end.
  const QByteArray data("https://tessaro.app/\xff\x00raw", 24);
  {
    QFile f(dir.filePath("data.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
  // The classic spelling with --input sets the reference that every other spelling must match byte
  // for byte.
  const QrRun reference = RunTessaroQr({"matrix", "--version", "5", "--level", "Q", "--input", dir.filePath("data.bin")});
  ASSERT_EQ(reference.exitCode, 0) << reference.err.toStdString();
  ASSERT_TRUE(reference.out.startsWith("version 5 level Q"));
  // The cases mix --opt=value, the short -i, options out of their usual order, '-' as the value of
  // --input and as the data word, a lowercase level, and level 2 given as a number. All must
  // select version 5 level Q on the same bytes.
  const struct { QStringList args; QByteArray input; } cases[] = {
      {{"matrix", "--version=5", "--level=Q", "--input=" + dir.filePath("data.bin")}, {}},
      {{"matrix", "--level", "Q", "-i", dir.filePath("data.bin"), "--version", "5"}, {}},
      {{"matrix", "--version", "5", "--level", "q", "--input", "-"}, data},
      {{"matrix", "--version", "5", "--level", "Q", "-"}, data},
      {{"matrix", "--version=5", "--level=2", "-"}, data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const QrRun r = RunTessaroQr(c.args, c.input);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, reference.out);
  }
  // After "--" a dash-led word is data, not an option.
  const QrRun dash = RunTessaroQr({"matrix", "--version", "2", "--level", "L", "--", "--level"});
  // The same word fed through standard input gives the reference for the "--" run, so both must
  // make the same symbol.
  const QrRun dashFile = RunTessaroQr({"matrix", "--version", "2", "--level", "L", "--input", "-"}, "--level");
  EXPECT_EQ(dash.exitCode, 0);
  EXPECT_EQ(dash.out, dashFile.out);
}

TEST(CliSpelling, EncodeOptionsAndStandardInput) {
  QTemporaryDir dir;
  const QString text = "https://tessaro.app/spelling";
  // Running in the temporary directory makes the relative output names land there. The reference
  // JPEG's bytes are what every later spelling must reproduce exactly.
  const QrRun reference = RunTessaroQr({"encode", "--quality", "90", "--logo", "wechat", "-o", "ref.jpg", text}, {}, dir.path());
  ASSERT_EQ(reference.exitCode, 0) << reference.err.toStdString();
  const QByteArray expected = ReadAll(dir.filePath("ref.jpg"));
  ASSERT_FALSE(expected.isEmpty());
  // Case e feeds the text plus a newline and still matches, so one trailing line break from
  // standard input is not part of the text. Case f shows that '-' after "--" still reads standard
  // input.
  const struct { QStringList args; QByteArray input; QString file; } cases[] = {
      {{"encode", "--quality=90", "--logo=wechat", "--output=a.jpg", text}, {}, "a.jpg"},
      {{"encode", "-q", "90", "-l", "wechat", "-o", "b.jpg", text}, {}, "b.jpg"},
      {{"encode", "-q90", "-lwechat", "-oc.jpg", text}, {}, "c.jpg"},
      {{"encode", text, "-o", "d.jpg", "--logo", "wechat", "--quality", "90"}, {}, "d.jpg"},
      {{"encode", "--quality", "90", "--logo", "wechat", "-o", "e.jpg", "-"}, text.toUtf8() + "\n", "e.jpg"},
      {{"encode", "--quality", "90", "--logo", "wechat", "-o", "f.jpg", "--", "-"}, text.toUtf8(), "f.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const QrRun r = RunTessaroQr(c.args, c.input, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(ReadAll(dir.filePath(c.file)), expected);
  }
  // Bad values in the new spellings are still usage errors that write nothing.
  for (const QStringList& args : {QStringList{"encode", "--quality=49", "x"}, QStringList{"encode", "--logo"},
                                  QStringList{"encode", "--nope=1", "x"}}) {
    const QrRun r = RunTessaroQr(args, {}, dir.path());
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains("Usage: tessaro-qr encode")) << r.err.toStdString();
  }
  // An empty standard input is an empty text.
  const QrRun empty = RunTessaroQr({"encode", "-o", "g.jpg", "-"}, {}, dir.path());
  // Empty text is an encoding failure: exit 1, and no output file is created.
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_TRUE(empty.err.contains("empty")) << empty.err.toStdString();
  EXPECT_FALSE(QFile::exists(dir.filePath("g.jpg")));
}

}  // namespace
}  // namespace tessaro::test
