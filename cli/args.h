#pragma once
// A small "--option value" parser shared by the subcommands.
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::cli {

struct ParsedArgs {
  std::map<std::string, std::string, std::less<>> values;  // --option value (last one wins)
  std::vector<std::string> flags;                           // --flag
  std::vector<std::string> positional;

  bool has(std::string_view name) const { return values.find(name) != values.end(); }
  bool flag(std::string_view name) const;
  const std::string* value(std::string_view name) const;
};

// Parses argv[first..argc). Options named in valueOptions take the next argument as their
// value even when it starts with '-' (so "--version -1" works); "-o" style short names are
// allowed too. "--" ends the options. Returns an error message for an unknown option or a
// missing value.
std::optional<std::string> ParseArgs(int argc, char** argv, int first,
                                     std::initializer_list<std::string_view> valueOptions,
                                     std::initializer_list<std::string_view> flagOptions,
                                     ParsedArgs& out);

}  // namespace tessaro::cli
