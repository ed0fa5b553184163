// tessaro-qr matrix: the module matrix of one symbol at a named version and level, as text.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_kind.h"
#include "encoder/QRCoder.h"
#include "cli/options.h"

namespace {

using namespace tessaro::cli;

// Printed in every usage error after the message.
constexpr char kUsage[] = "matrix --version N --level L|M|Q|H (--input FILE | TEXT)";

constexpr CommandHelp kHelp = {
    "matrix", kUsage,
    "Print the modules of one QR symbol at the version and error-correction level given. The data is\n"
    "the raw bytes of FILE or of TEXT, nothing trimmed; '-' as FILE or TEXT reads standard input.\n"
    "The first line is 'version N level X mask M size S', then S rows of 0 and 1 (1 a dark module),\n"
    "top row first. A version outside 1 to 40 means 4; a level outside L, M, Q, H (or 0 to 3) means L.",
    "Exit codes:\n"
    "  0  the matrix was printed\n"
    "  1  the data is empty or does not fit that version and level\n"
    "  2  bad usage, or the input file cannot be read\n"
    "\nExamples:\n"
    "  tessaro-qr matrix --version 7 --level L https://tessaro.app\n"
    "  tessaro-qr matrix --version=40 --level=H --input data.bin\n"
    "  printf 'raw\\377bytes' | tessaro-qr matrix --version 3 --level M -"};
// The position of each letter is its level number, so index 0 is L and index 3 is H. The table is
// also indexed with the coder's Eclevel() when printing.
constexpr char kLevelLetters[] = "LMQH";

// Prints the message and the usage line together on one line of stderr, then returns kExitUsage.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr matrix: %s (usage: tessaro-qr %s)\n", message.c_str(), kUsage);
  return kExitUsage;
}

// Prints one line of stderr and returns kExitFailed, which is code 1 in the help.
int Failure(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr matrix: %s\n", message.c_str());
  return kExitFailed;
}

// The whole text must be a number. Empty text, trailing characters ("12x" stops at 'x') and
// out-of-range values are all rejected. A leading '-' is accepted by from_chars.
bool ParseInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// L, M, Q, H (either case) are 0..3; a whole number is passed on as it is.
bool ParseLevel(const std::string& text, int& out) {
  if (text.size() == 1) {
    // Clearing bit 0x20 turns lowercase ASCII letters into capitals, so 'q' becomes 'Q'.
    const char* p = std::strchr(kLevelLetters, text[0] & ~0x20);
    // strchr also matches the terminating NUL. Checking *p rejects a character that masks to '\0',
    // such as a space.
    if (p != nullptr && *p != '\0') {
      out = static_cast<int>(p - kLevelLetters);
      return true;
    }
  }
  // Any other text must be a whole number, for example "2" for Q. Values outside 0 to 3 are passed
  // on as they are.
  return ParseInt(text, out);
}

// Reads at most `limit` bytes (more means "too long" anyway). A named file must be a regular
// file, opened without blocking, so a FIFO or a device can neither hang the command nor feed it
// without end; the name is used as its bytes.
bool ReadFile(const std::string& path, size_t limit, std::vector<uint8_t>& out, std::string& error) {
  // "-" reads standard input with the same byte limit.
  if (IsStdin(path)) {
    std::string all;
    if (!ReadStandardInput(limit, all, error)) return false;
    out.assign(all.begin(), all.end());
    return true;
  }
  // With O_NONBLOCK, opening a FIFO that has no writer returns at once instead of waiting.
  // O_NOCTTY keeps a terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // A failed fstat leaves st zeroed. Either case is refused with the kind of file named.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "cannot read '" + path + "': it is " + tessaro::SpecialFileKind(st.st_mode) + ", not a regular file";
    return false;
  }
  // The buffer is sized to the limit up front, and the loop fills it until end of file or the
  // limit.
  out.resize(limit);
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, out.data() + got, limit - got);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read '" + path + "': " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Shrinks the buffer to the bytes actually read.
  out.resize(got);
  return true;
}

int Run(int argc, char** argv) {
  CLI::App app;
  SetUpApp(app, kHelp);
  std::string versionOption, levelOption, inputOption;
  std::vector<std::string> positional;
  CLI::Option* versionSet =
      app.add_option("--version", versionOption, "Symbol version, 1 to 40 (required)")->type_name("N");
  CLI::Option* levelSet =
      app.add_option("--level", levelOption, "Error-correction level L, M, Q or H, or 0 to 3 (required)")
          ->type_name("L|M|Q|H");
  CLI::Option* inputSet =
      app.add_option("-i,--input", inputOption, "Read the data from FILE ('-' for standard input)")->type_name("FILE");
  app.add_option("TEXT", positional, "The data as one argument ('-' for standard input)")->type_name("");
  const ParseOutcome parsed = ParseCommandLine(app, argc, argv);
  if (parsed.helpShown) return kExitOk;
  if (parsed.error) return UsageError(*parsed.error);
  // count() tells an option that was given apart from one left at its empty default.
  const std::string* versionText = versionSet->count() ? &versionOption : nullptr;
  const std::string* levelText = levelSet->count() ? &levelOption : nullptr;
  const std::string* input = inputSet->count() ? &inputOption : nullptr;
  if (versionText == nullptr) return UsageError("--version N is required");
  if (levelText == nullptr) return UsageError("--level L|M|Q|H is required");
  int version = 0;
  if (!ParseInt(*versionText, version))
    return UsageError("version must be a whole number, not '" + *versionText + "'");
  int level = 0;
  if (!ParseLevel(*levelText, level))
    return UsageError("level must be L, M, Q, H or a whole number, not '" + *levelText + "'");
  // These checks run in order: both sources given, then neither, then more than one TEXT argument.
  if (input != nullptr && !positional.empty()) return UsageError("give either --input FILE or TEXT, not both");
  if (input == nullptr && positional.empty()) return UsageError("no data: give --input FILE or TEXT");
  if (positional.size() > 1) return UsageError("give the text as one argument (quote it)");

  std::vector<uint8_t> data;
  if (input != nullptr) {
    std::string error;
    // Reading one byte past kMaxInput lets a too-long input be detected and reported as too long.
    // A read error is code 2.
    if (!ReadFile(*input, TQRCoder::kMaxInput + 1, data, error)) return UsageError(error);
  } else {
    const std::string& text = positional.front();
    if (IsStdin(text)) {
      std::string error;
      if (!ReadFile(text, TQRCoder::kMaxInput + 1, data, error)) return UsageError(error);
    } else {
      // TEXT is encoded as its bytes exactly, with nothing trimmed.
      data.assign(text.begin(), text.end());
    }
  }

  auto coder = std::make_unique<TQRCoder>();
  // MakeMatrix returns the side length in modules, or 0 when no symbol could be built.
  const int size = coder->MakeMatrix(data, version, level);
  // The cause is chosen in order: empty data, more than kMaxInput bytes, otherwise too long for
  // the version and level. The message shows the version and level the coder reports.
  if (size == 0) {
    if (data.empty()) return Failure("no data to encode: the input is empty");
    if (data.size() > static_cast<size_t>(TQRCoder::kMaxInput))
      return Failure("data too long: more than " + std::to_string(TQRCoder::kMaxInput) + " bytes");
    return Failure("data too long for version " + std::to_string(coder->Version()) + " level " +
                   kLevelLetters[coder->Eclevel()] + " (" + std::to_string(data.size()) + " bytes)");
  }

  // The header line looks like "version 7 level L mask 3 size 45". A version-7 symbol is 17 + 4 ×
  // 7 = 45 modules wide.
  std::string out = "version " + std::to_string(coder->Version()) + " level " + kLevelLetters[coder->Eclevel()] +
                    " mask " + std::to_string(coder->Masktype()) + " size " + std::to_string(size) + "\n";
  // The reserve covers size rows of size digits plus a newline each, for example 45 × 46 = 2070
  // characters.
  out.reserve(out.size() + static_cast<size_t>(size) * (size + 1));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x)
      out.push_back(coder->SymbolPoint(static_cast<uint16_t>(x), static_cast<uint16_t>(y)) ? '1' : '0');
    out.push_back('\n');
  }
  // The whole matrix is written at once. A failed write or flush is code 1.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    return Failure(std::string("cannot write the output: ") + std::strerror(errno));
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
