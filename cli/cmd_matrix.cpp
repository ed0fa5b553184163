// tessaro-qr matrix: the module matrix of one symbol at a named version and level, as text.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encoder/QRCoder.h"
#include "picture/input_file.h"
#include "cli/args.h"
#include "cli/command_registry.h"

namespace {

using namespace tessaro::cli;

constexpr char kUsage[] = "matrix --version N --level L|M|Q|H (--input FILE | TEXT)";
constexpr char kLevelLetters[] = "LMQH";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr matrix: %s (usage: tessaro-qr %s)\n", message.c_str(), kUsage);
  return kExitUsage;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr matrix: %s\n", message.c_str());
  return kExitFailed;
}

bool ParseInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// L, M, Q, H (either case) are 0..3; a whole number is passed on as it is.
bool ParseLevel(const std::string& text, int& out) {
  if (text.size() == 1) {
    const char* p = std::strchr(kLevelLetters, text[0] & ~0x20);
    if (p != nullptr && *p != '\0') {
      out = static_cast<int>(p - kLevelLetters);
      return true;
    }
  }
  return ParseInt(text, out);
}

// Reads the file named by its bytes as given: a regular file only, opened without blocking (a
// FIFO or device cannot hang the command), at most `limit` bytes (more means "too long").
enum class ReadResult { Ok, Failed, TooLong };
ReadResult ReadFile(const std::string& path, size_t limit, std::vector<uint8_t>& out, std::string& error) {
  const QByteArray native(path.data(), static_cast<qsizetype>(path.size()));
  const tessaro::Result<QByteArray> read = tessaro::ReadInputFile(native, static_cast<qint64>(limit), tessaro::ShownFileName(native));
  if (!read.ok()) {
    if (read.error().kind == tessaro::ErrorKind::TooLarge) return ReadResult::TooLong;
    error = "cannot read '" + path + "': " + read.error().detail.toStdString();
    return ReadResult::Failed;
  }
  out.assign(read.value().begin(), read.value().end());
  return ReadResult::Ok;
}

int Run(int argc, char** argv) {
  ParsedArgs args;
  if (auto error = ParseArgs(argc, argv, 1, {"--version", "--level", "--input"}, {"--help", "-h"}, args))
    return UsageError(*error);
  if (args.flag("--help") || args.flag("-h")) {
    std::printf("Usage: tessaro-qr %s\n", kUsage);
    return kExitOk;
  }
  const std::string* versionText = args.value("--version");
  const std::string* levelText = args.value("--level");
  const std::string* input = args.value("--input");
  if (versionText == nullptr) return UsageError("--version N is required");
  if (levelText == nullptr) return UsageError("--level L|M|Q|H is required");
  int version = 0;
  if (!ParseInt(*versionText, version))
    return UsageError("version must be a whole number, not '" + *versionText + "'");
  int level = 0;
  if (!ParseLevel(*levelText, level))
    return UsageError("level must be L, M, Q, H or a whole number, not '" + *levelText + "'");
  if (input != nullptr && !args.positional.empty()) return UsageError("give either --input FILE or TEXT, not both");
  if (input == nullptr && args.positional.empty()) return UsageError("no data: give --input FILE or TEXT");
  if (args.positional.size() > 1) return UsageError("give the text as one argument (quote it)");

  std::vector<uint8_t> data;
  if (input != nullptr) {
    std::string error;
    switch (ReadFile(*input, TQRCoder::kMaxInput + 1, data, error)) {
      case ReadResult::Ok: break;
      case ReadResult::Failed: return UsageError(error);
      case ReadResult::TooLong:
        return Failure("data too long: more than " + std::to_string(TQRCoder::kMaxInput) + " bytes");
    }
  } else {
    const std::string& text = args.positional.front();
    data.assign(text.begin(), text.end());
  }

  auto coder = std::make_unique<TQRCoder>();
  const int size = coder->MakeMatrix(data, version, level);
  if (size == 0) {
    if (data.empty()) return Failure("no data to encode: the input is empty");
    if (data.size() > static_cast<size_t>(TQRCoder::kMaxInput))
      return Failure("data too long: more than " + std::to_string(TQRCoder::kMaxInput) + " bytes");
    return Failure("data too long for version " + std::to_string(coder->Version()) + " level " +
                   kLevelLetters[coder->Eclevel()] + " (" + std::to_string(data.size()) + " bytes)");
  }

  std::string out = "version " + std::to_string(coder->Version()) + " level " + kLevelLetters[coder->Eclevel()] +
                    " mask " + std::to_string(coder->Masktype()) + " size " + std::to_string(size) + "\n";
  out.reserve(out.size() + static_cast<size_t>(size) * (size + 1));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x)
      out.push_back(coder->SymbolPoint(static_cast<uint16_t>(x), static_cast<uint16_t>(y)) ? '1' : '0');
    out.push_back('\n');
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    return Failure(std::string("cannot write the output: ") + std::strerror(errno));
  return kExitOk;
}

const CommandRegistration reg{{"matrix", kUsage, 20, &Run}};

}  // namespace
