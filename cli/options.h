#pragma once
// Argument parsing shared by the tessaro-qr programs: CLI11 set up one way for all of them
// (long and short options, --opt=value, "--" ends the options, help with defaults, exit
// codes and examples), and the exit codes every command uses.
#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tessaro::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// What --help shows besides the options.
struct CommandHelp {
  const char* name;         // "decode"; empty for the front program
  const char* usage;        // after "Usage: tessaro-qr ", e.g. "decode [OPTIONS] FILE|URL..."
  const char* description;  // a paragraph
  const char* footer;       // exit codes and examples
};

// A CLI11 app with the shared layout: help first line "Usage: tessaro-qr <usage>", then the
// description, the options with their defaults, then the footer. Unknown options are
// collected (see ParseCommandLine) so the message can name them.
void SetUpApp(CLI::App& app, const CommandHelp& help);

// The outcome of parsing: help was printed (exit 0), or a usage error message, or go on.
struct ParseOutcome {
  bool helpShown = false;
  std::optional<std::string> error;  // one line, no program prefix
};

// Parses argv[1..argc) (argv[0] is the program). --help/-h prints the help on stdout.
ParseOutcome ParseCommandLine(CLI::App& app, int argc, char** argv);

// "-" alone: standard input instead of a file or a text.
inline bool IsStdin(const std::string& arg) { return arg == "-"; }

// Reads standard input whole, at most `limit` bytes (one more byte read tells "too long").
// False with an error message when reading fails.
bool ReadStandardInput(std::size_t limit, std::string& out, std::string& error);

}  // namespace tessaro::cli
