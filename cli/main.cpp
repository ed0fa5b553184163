// tessaro-qr: the command-line face of Tessaro. Each subcommand lives in its own cmd_*.cpp.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/command_registry.h"

namespace {
void PrintHelp(std::FILE* out) {
  std::fprintf(out, "Usage: tessaro-qr COMMAND [OPTIONS]\n\nCommands:\n");
  for (const auto& command : tessaro::cli::Commands())
    std::fprintf(out, "  %.*s\n", static_cast<int>(command.usage.size()), command.usage.data());
  std::fprintf(out, "\nRun 'tessaro-qr --help' for this list.\n");
}
}  // namespace

int main(int argc, char** argv) {
  using namespace tessaro::cli;
  if (argc < 2) {
    PrintHelp(stderr);
    return kExitUsage;
  }
  std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return kExitOk;
  }
  for (const auto& command : Commands())
    if (command.name == name) return command.run(argc - 1, argv + 1);
  std::fprintf(stderr, "tessaro-qr: unknown command '%s' (try --help)\n", argv[1]);
  return kExitUsage;
}
