#pragma once
// Argument parsing of the tessaro-qr programs: the one CLI11 set-up of base/command_line.h, and
// standard input for '-'.
#include <string>

#include "base/command_line.h"

namespace tessaro::cli {

using tessaro::CommandHelp;
using tessaro::kExitFailed;
using tessaro::kExitOk;
using tessaro::kExitUsage;
using tessaro::ParseCommandLine;
using tessaro::ParseOutcome;

// The shared layout (base/command_line.h) with "Usage: tessaro-qr <usage>".
inline void SetUpApp(CLI::App& app, const CommandHelp& help) { SetUpCommandLine(app, "tessaro-qr", help); }

// "-" alone: standard input instead of a file or a text.
inline bool IsStdin(const std::string& arg) { return arg == "-"; }

// Reads standard input whole, at most `limit` bytes (one more byte read tells "too long").
// False with an error message when reading fails.
bool ReadStandardInput(std::size_t limit, std::string& out, std::string& error);

}  // namespace tessaro::cli
