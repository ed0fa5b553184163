// The tessaro-qr front and every command's help: versions, help texts that name every option
// with its default, exit codes and examples, and the ways of asking for them.
#include <gtest/gtest.h>

#include "base/version.h"
#include "cli_run.h"

namespace tessaro::test {
namespace {

// Both spellings must print exactly one line: the program name, a space and kVersion, with nothing
// on stderr. Extra text or a missing newline fails the equality.
TEST(CliFront, VersionInEverySpelling) {
  for (const QStringList& args : {QStringList{"--version"}, QStringList{"-V"}}) {
    const QrRun r = RunTessaroQr(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QByteArray("tessaro-qr ") + kVersion + "\n");
    EXPECT_TRUE(r.err.isEmpty());
  }
}

TEST(CliFront, HelpListsEveryCommandWithExitCodes) {
  // All three ways of asking must succeed and print the general help on stdout.
  for (const QStringList& args : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"help"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const QrRun r = RunTessaroQr(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith("Usage: tessaro-qr COMMAND")) << r.out.toStdString();
    // Each name is matched with a leading newline, two spaces and a trailing space. So the command
    // must open its own indented line in the list, not merely appear somewhere in the text.
    for (const char* command : {"encode", "batch", "matrix", "decode", "shorten"})
      EXPECT_TRUE(r.out.contains(QByteArray("\n  ") + command + " ")) << command;
    EXPECT_TRUE(r.out.contains("Exit codes")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("--version"));
  }
}

TEST(CliFront, BadUsageExitsTwo) {
  // Each case's text must appear on stderr while stdout stays empty. No arguments at all counts as
  // bad usage, and an unknown option given before any command is named in the message.
  const struct { QStringList args; const char* says; } cases[] = {
      {{}, "Usage: tessaro-qr"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"--colour"}, "--colour"},
  };
  for (const auto& c : cases) {
    const QrRun r = RunTessaroQr(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.says;
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
  }
}

// Each command's help, asked for in each way, names all its options (with defaults where they
// have one), its exit codes and examples.
TEST(CliFront, CommandHelpIsComplete) {
  // The mentions hold exact option spellings, so "-q,--quality N=80" checks the short and long
  // forms, the value name and the default 80 at once. "  1  " checks for a row for exit code 1 in
  // the matrix help.
  const struct { const char* command; std::vector<const char*> mentions; } commands[] = {
      {"matrix", {"--version N", "--level", "-i,--input FILE", "Exit codes:", "  1  ", "Examples:"}},
      {"encode", {"-q,--quality N=80", "-l,--logo LOGO=banner", "-o,--output OUT=Temp.jpg", "Exit codes:", "Examples:"}},
      {"decode", {"-a,--all", "-j,--json", "-r,--raw", "--binary", "-f,--formats LIST=window", "-t,--try-harder",
                  "Exit codes", "Examples:", "MicroQRCode", "Aztec", "PDF417", "Codabar"}},
      {"shorten", {"-s,--service", "--cafile FILE", "QRConfig.ini", "Exit codes:", "Examples:"}},
      {"batch", {"-o,--out DIR", "-q,--quality N=80", "-l,--logo LOGO=banner", "-j,--jobs N", "row N",
                 "Exit codes:", "Examples:"}},
  };
  for (const auto& c : commands) {
    // Each command's help is asked for three ways: two after the command name and one through the
    // help command. Each must succeed with the same kind of output.
    for (const QStringList& args : {QStringList{c.command, "--help"}, QStringList{c.command, "-h"},
                                    QStringList{"help", c.command}}) {
      SCOPED_TRACE(args.join(' ').toStdString());
      const QrRun r = RunTessaroQr(args);
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
      EXPECT_TRUE(r.out.startsWith(QByteArray("Usage: tessaro-qr ") + c.command)) << r.out.toStdString();
      EXPECT_TRUE(r.out.contains("-h,--help"));
      for (const char* part : c.mentions) EXPECT_TRUE(r.out.contains(part)) << part << " in\n" << r.out.toStdString();
    }
  }
}

}  // namespace
}  // namespace tessaro::test
