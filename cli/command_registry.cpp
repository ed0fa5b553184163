/*
 * Keeps every registered Command in one function-local static list, created on first use, so
 * CommandRegistration objects in other files work during static initialization; Commands returns a
 * sorted copy.
 */
#include "cli/command_registry.h"

#include <algorithm>

namespace tessaro::cli {
namespace {
std::vector<Command>& Registry() {
  static std::vector<Command> registry;
  return registry;
}
}  // namespace

void RegisterCommand(const Command& command) { Registry().push_back(command); }

std::vector<Command> Commands() {
  std::vector<Command> sorted = Registry();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return a.order < b.order; });
  return sorted;
}

}  // namespace tessaro::cli
