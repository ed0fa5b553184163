#include "cli/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <unistd.h>

namespace tessaro::cli {
namespace {

// Usage first, then the description, the options and the footer.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::string usage) : usage_(std::move(usage)) {}
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
    std::ostringstream out;
    out << "Usage: tessaro-qr " << usage_ << "\n\n";
    if (!app->get_description().empty()) out << app->get_description() << "\n";
    out << make_positionals(app);
    out << make_groups(app, mode);
    const std::string footer = app->get_footer();
    if (!footer.empty()) out << "\n" << footer << "\n";
    return out.str();
  }

 private:
  std::string usage_;
};

}  // namespace

void SetUpApp(CLI::App& app, const CommandHelp& help) {
  app.description(help.description);
  app.footer(help.footer);
  app.formatter(std::make_shared<HelpFormatter>(help.usage));
  app.get_formatter()->column_width(30);
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.allow_extras();
}

ParseOutcome ParseCommandLine(CLI::App& app, int argc, char** argv) {
  ParseOutcome outcome;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    const std::string text = app.help();
    std::fwrite(text.data(), 1, text.size(), stdout);
    outcome.helpShown = true;
    return outcome;
  } catch (const CLI::ParseError& e) {
    std::string message = e.what();
    // CLI11 says "--logo: 1 required TEXT missing" and the like; keep it on one line.
    for (char& c : message)
      if (c == '\n') c = ' ';
    outcome.error = message;
    return outcome;
  }
  // Positionals go to each command's own list; whatever is left over is an option nobody knows.
  // CLI11 hands "--" itself back; what follows it went to the positionals already.
  std::vector<std::string> remaining = app.remaining();
  remaining.erase(std::remove(remaining.begin(), remaining.end(), "--"), remaining.end());
  for (const std::string& extra : remaining) {
    if (extra.size() > 1 && extra[0] == '-') {
      outcome.error = "unknown option " + extra.substr(0, extra.find('='));
      return outcome;
    }
  }
  if (!remaining.empty()) outcome.error = "unexpected argument '" + remaining.front() + "'";
  return outcome;
}

bool ReadStandardInput(std::size_t limit, std::string& out, std::string& error) {
  out.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::string("cannot read standard input: ") + std::strerror(errno);
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) {
      out.resize(limit + 1);
      return true;
    }
  }
}

}  // namespace tessaro::cli
