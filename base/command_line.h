#pragma once
// Command lines of Tessaro's programs (tessaro-qr and its commands, tessaro-server): CLI11 set up
// one way for all of them (long and short options, --opt=value, "--" ends the options, help with
// the defaults, exit codes and examples), and the exit codes they share. No Qt.
#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace tessaro {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the command ran but failed
inline constexpr int kExitUsage = 2;   // bad usage

// What --help shows besides the options.
struct CommandHelp {
  const char* name;         // "decode"; empty for a program's front
  const char* usage;        // after "Usage: PROGRAM ", e.g. "decode [OPTIONS] FILE|URL..."
  const char* description;  // a paragraph
  const char* footer;       // exit codes and examples
};

// A CLI11 app with the shared layout: help first line "Usage: <program> <usage>", then the
// description, the options with their defaults, then the footer. Unknown options are
// collected (see ParseCommandLine) so the message can name them.
void SetUpCommandLine(CLI::App& app, const std::string& program, const CommandHelp& help);

// The outcome of parsing: help (or a version flag's text) was printed (exit 0), or a usage
// error message, or go on.
struct ParseOutcome {
  bool helpShown = false;
  std::optional<std::string> error;  // one line, no program prefix
};

// Parses argv[1..argc) (argv[0] is the program). --help/-h prints the help on stdout, and so
// does a version flag (CLI::App::set_version_flag) its text. A missing
// value reads "option --name needs a value", a name nobody knows "unknown option --name".
ParseOutcome ParseCommandLine(CLI::App& app, int argc, char** argv);

}  // namespace tessaro
