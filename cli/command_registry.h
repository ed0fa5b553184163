#pragma once
// Subcommands of tessaro-qr register themselves here, one file per subcommand,
// so adding a subcommand never touches the dispatcher.
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::cli {

// argv[0] is the subcommand's name; returns the process exit code.
using CommandFn = int (*)(int argc, char** argv);

struct Command {
  std::string_view name;
  std::string_view usage;  // one line, shown by --help
  int order;               // position in --help
  CommandFn run;
};

void RegisterCommand(const Command& command);
std::vector<Command> Commands();  // sorted by order

struct CommandRegistration {
  explicit CommandRegistration(const Command& command) { RegisterCommand(command); }
};

// Exit codes shared by the subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

}  // namespace tessaro::cli
