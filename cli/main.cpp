// tessaro-qr: the front. It answers --help and --version itself and runs the program of the
// command asked for (tessaro-qr-<command>, in the folder CMake chose), so that a call loads the
// libraries of that one command and nothing else.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/version.h"
#include "cli/command_list.h"
#include "cli/options.h"

#ifndef TESSARO_QR_COMMAND_DIR
#define TESSARO_QR_COMMAND_DIR "."  // the command programs' folder, relative to the front's
#endif
#ifndef TESSARO_QR_COMMAND_FALLBACK_DIR
#define TESSARO_QR_COMMAND_FALLBACK_DIR ""  // where to look when the front was copied elsewhere
#endif

namespace {

using namespace tessaro::cli;

std::string Footer() {
  std::string text = "Commands:\n";
  for (const CommandEntry& c : kCommands) {
    std::string name(c.name);
    name.resize(10, ' ');
    text += "  " + name + std::string(c.summary) + "\n";
  }
  text +=
      "\nRun 'tessaro-qr COMMAND --help' for the options of a command.\n"
      "\nExit codes (each command's help gives its own):\n"
      "  0  done\n"
      "  1  the command ran but failed (nothing found, text too long, a row failed, ...)\n"
      "  2  bad usage, or an input that cannot be read\n"
      "\nExamples:\n"
      "  tessaro-qr encode -o site.jpg https://tessaro.app\n"
      "  tessaro-qr decode --all --json scan.png\n"
      "  tessaro-qr batch links.csv --out pictures/\n"
      "  tessaro-qr matrix --version 7 --level M https://tessaro.app";
  return text;
}

// This program's path, from the kernel's link to the running executable.
std::string OwnPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The command's program gets this program's path as its argv[0]: QRConfig.ini is looked for
// beside the tessaro-qr that was called (see cli/config_folder.h).
int RunCommand(const CommandEntry& command, const std::vector<std::string>& args) {
  const std::string self = OwnPath();
  const std::string name = "/tessaro-qr-" + std::string(command.name);
  std::string program = FolderOf(self) + "/" + TESSARO_QR_COMMAND_DIR + name;
  if (::access(program.c_str(), X_OK) != 0 && *TESSARO_QR_COMMAND_FALLBACK_DIR != '\0' &&
      ::access((TESSARO_QR_COMMAND_FALLBACK_DIR + name).c_str(), X_OK) == 0)
    program = TESSARO_QR_COMMAND_FALLBACK_DIR + name;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(self.empty() ? program.c_str() : self.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  ::execv(program.c_str(), argv.data());
  std::fprintf(stderr, "tessaro-qr: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // The command and everything after it belong to the command's program.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.empty() || arg[0] == '-') {
      if (arg == "--") break;
      continue;
    }
    const std::vector<std::string> rest(argv + i + 1, argv + argc);
    for (const CommandEntry& c : kCommands)
      if (c.name == arg) {
        if (i > 1) break;  // options before the command: let the parser below complain
        return RunCommand(c, rest);
      }
    if (arg == "help" && i == 1) {  // "tessaro-qr help [COMMAND]"
      if (!rest.empty())
        for (const CommandEntry& c : kCommands)
          if (c.name == rest.front()) return RunCommand(c, {"--help"});
      break;
    }
    std::fprintf(stderr, "tessaro-qr: unknown command '%s' (try --help)\n", argv[i]);
    return kExitUsage;
  }

  CLI::App app;
  SetUpApp(app, {"", "COMMAND [OPTIONS] [ARGUMENTS]",
                 "Tessaro's QR codes on the command line: make them (encode, batch, matrix), read "
                 "barcodes (decode) and shorten web addresses (shorten).",
                 ""});
  app.footer(Footer());
  app.set_version_flag("-V,--version", std::string("tessaro-qr ") + tessaro::kVersion,
                       "Print the version and exit");
  if (argc >= 2 && std::string_view(argv[1]) == "help") argv[1] = const_cast<char*>("--help");
  if (argc < 2) {
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    std::printf("tessaro-qr %s\n", tessaro::kVersion);
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "tessaro-qr: %s (try --help)\n", e.what());
    return kExitUsage;
  }
  if (!app.remaining().empty()) {
    std::fprintf(stderr, "tessaro-qr: unknown option %s (try --help)\n", app.remaining().front().c_str());
    return kExitUsage;
  }
  std::fputs("tessaro-qr: no command given (try --help)\n", stderr);
  return kExitUsage;
}
