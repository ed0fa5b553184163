#include "base/command_line.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

namespace tessaro {
namespace {

// Usage first, then the description, the options and the footer.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::string usage) : usage_(std::move(usage)) {}
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
    std::ostringstream out;
    out << "Usage: " << usage_ << "\n\n";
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

// CLI11 says "--listen: 1 required TEXT missing" when an option ends the line or is followed
// by another option.
std::string Reworded(std::string message) {
  for (char& c : message)
    if (c == '\n') c = ' ';
  const size_t colon = message.find(": ");
  const std::string_view tail = " missing";
  if (!message.empty() && message[0] == '-' && colon != std::string::npos &&
      message.find(" required ", colon) != std::string::npos && message.size() > tail.size() &&
      message.compare(message.size() - tail.size(), tail.size(), tail) == 0)
    return "option " + message.substr(0, colon) + " needs a value";
  return message;
}

}  // namespace

void SetUpCommandLine(CLI::App& app, const std::string& program, const CommandHelp& help) {
  app.description(help.description);
  app.footer(help.footer);
  app.formatter(std::make_shared<HelpFormatter>(program + " " + help.usage));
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
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());  // the text given to set_version_flag
    outcome.helpShown = true;
    return outcome;
  } catch (const CLI::ParseError& e) {
    outcome.error = Reworded(e.what());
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

}  // namespace tessaro
