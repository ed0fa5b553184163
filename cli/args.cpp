/*
 * Matches each argument after first against the caller's lists of value options and flag options
 * and files it into a ParsedArgs, whose flag and value lookups then search only what was parsed.
 * Anything that does not start with '-', a lone '-', and everything after "--" is positional.
 */
#include "cli/args.h"

#include <algorithm>

namespace tessaro::cli {

// A linear search over every flag given, so a flag repeated on the command line is stored twice
// but still found.
bool ParsedArgs::flag(std::string_view name) const {
  return std::find(flags.begin(), flags.end(), name) != flags.end();
}

// Null when the option was not given; otherwise a pointer into the map, valid while this
// ParsedArgs and its values are unchanged.
const std::string* ParsedArgs::value(std::string_view name) const {
  auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

std::optional<std::string> ParseArgs(int argc, char** argv, int first,
                                     std::initializer_list<std::string_view> valueOptions,
                                     std::initializer_list<std::string_view> flagOptions,
                                     ParsedArgs& out) {
  auto contains = [](std::initializer_list<std::string_view> list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  };
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A lone "-" is shorter than 2, so it stays positional and can name standard input.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out.positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (contains(valueOptions, arg)) {
      if (i + 1 >= argc) return "option " + std::string(arg) + " needs a value";
      // The next argument is taken even if it starts with '-'; a repeated option overwrites the
      // earlier value.
      out.values[std::string(arg)] = argv[++i];
    } else if (contains(flagOptions, arg)) {
      out.flags.emplace_back(arg);
    } else {
      return "unknown option " + std::string(arg);
    }
  }
  return std::nullopt;
}

}  // namespace tessaro::cli
