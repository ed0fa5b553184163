// tessaro-qr encode: the picture the window saves for a text and a logo (JPEG), or a print-size
// PNG, an SVG or terminal text, each read back before it is written.
//
// Built twice: tessaro-qr-encode links no Qt (built-in logos, the Qt-free picture core) and
// hands a call with a logo file over to tessaro-qr-encode-logo, the same source built with
// TESSARO_ENCODE_LOGO_FILES, which loads the file with Qt's image readers.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "cli/encode_options.h"
#include "cli/options.h"
#include "picture/code_picture.h"

#ifdef TESSARO_ENCODE_LOGO_FILES
#include <QFile>

#include "cli/logo_file.h"
#endif

namespace {

using namespace tessaro;
using namespace tessaro::cli;

// Serves both as the synopsis in kHelp and as the usage line in UsageError.
constexpr char kUsage[] =
    "encode [--format jpeg|png|svg|utf8|ansi] [--level L|M|Q|H] [--logo none|banner|wechat|qq|alipay|FILE] "
    "[OPTIONS] [-o OUT] TEXT";

// The help text promises exit codes 0, 1 and 2. They correspond to the kExitOk, kExitFailed and
// kExitUsage values that Run returns.
constexpr CommandHelp kHelp = {
    "encode", kUsage,
    "Write the QR code of TEXT. The default is the picture the window saves: a 216 x 216 JPEG holding a\n"
    "code of version 7 to 15 at level L (the first that holds the text), with a logo over its centre;\n"
    "at level M, Q or H versions up to 20. PNG is lossless at --size pixels with every module a whole\n"
    "number of pixels and a quiet zone of --margin modules (the pixels left over widen it evenly), the\n"
    "logo scaled with the code. SVG draws the modules as one path with the logo embedded as a PNG.\n"
    "utf8 prints two module rows per line in half blocks for light text on a dark terminal; ansi\n"
    "colours every cell, for any terminal (neither draws the logo). The text is trimmed of spaces and\n"
    "control characters at both ends first and encoded as the bytes given; '-' reads it from standard\n"
    "input. Before anything is written the picture is read back; one that does not read back as the\n"
    "text is refused unless --force is given. A file is written whole or not at all (a temporary file\n"
    "renamed over OUT); '-o -' writes to standard output. Without -o: Temp.jpg (Temp.png, Temp.svg for\n"
    "those formats; standard output for utf8 and ansi).",
    "Exit codes:\n"
    "  0  the picture was written (to a file: one line on stdout with file, version, level, size)\n"
    "  1  the text is empty or too long, the picture does not read back, the logo cannot be read,\n"
    "     or the file cannot be written\n"
    "  2  bad usage (an unknown option or format, a bad number or colour, colours too close)\n"
    "\nExamples:\n"
    "  tessaro-qr encode -o site.jpg https://tessaro.app\n"
    "  tessaro-qr encode --logo=banner,wechat --quality=95 -o shop.jpg https://tessaro.app/shop\n"
    "  tessaro-qr encode --level H --size 2048 -o poster.png https://tessaro.app\n"
    "  tessaro-qr encode --fg navy --bg '#ffffe0' --logo none -o flyer.svg https://tessaro.app\n"
    "  tessaro-qr encode --format ansi https://tessaro.app\n"
    "  echo https://tessaro.app | tessaro-qr encode --logo none -o code.jpg -"};

// Returns kExitUsage for malformed calls, matching code 2 in the help.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr encode: %s\nUsage: tessaro-qr %s\n", message.c_str(), kUsage);
  return kExitUsage;
}

// Returns kExitFailed for anything that goes wrong after the arguments are accepted.
int Failure(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr encode: %s\n", message.c_str());
  return kExitFailed;
}

#ifndef TESSARO_ENCODE_LOGO_FILES
// Runs tessaro-qr-encode-logo (beside this program) with the same arguments.
int RunWithLogoFiles(char** argv) {
  // Finds this executable through Linux's /proc/self/exe and runs tessaro-qr-encode-logo from the
  // same directory with the unchanged argv, so the other program parses the call again.
  char self[PATH_MAX];
  // readlink does not add a terminating NUL, so only the returned length n is used. The -1 keeps
  // the buffer from being filled to the brim.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return Failure("cannot find tessaro-qr-encode-logo: " + std::string(std::strerror(errno)));
  std::string program(self, static_cast<size_t>(n));
  // Keeps everything up to and including the last '/'. For example, /usr/bin/tessaro-qr-encode
  // becomes /usr/bin/tessaro-qr-encode-logo. With no slash, npos + 1 is 0 and the bare name
  // remains.
  program = program.substr(0, program.rfind('/') + 1) + "tessaro-qr-encode-logo";
  // exec replaces the process and discards unflushed stdio buffers, so pending output is flushed
  // first.
  std::fflush(stdout);
  ::execv(program.c_str(), argv);
  // execv returns only when it failed, and errno then tells why.
  return Failure("cannot run " + program + ": " + std::strerror(errno));
}
#endif

// True only when every byte was written and the flush succeeded.
bool WriteStandardOutput(const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

int Run(int argc, char** argv) {
  CLI::App app;
  SetUpApp(app, kHelp);
  EncodeSettings settings;
  AddEncodeOptions(app, settings);
  // This default applies only to JPEG. When -o is absent, it is replaced below according to the
  // chosen format.
  std::string out = "Temp.jpg";
  app.add_option("-o,--output", out,
                 "The file to write (the name as given, no extension added; '-' for standard output); without -o "
                 "Temp.png or Temp.svg for those formats, standard output for utf8 and ansi")
      ->type_name("OUT")
      ->capture_default_str();
  std::vector<std::string> positional;
  app.add_option("TEXT", positional, "The text to encode, as one argument ('-' for standard input)")->type_name("");
  const ParseOutcome parsed = ParseCommandLine(app, argc, argv);
  if (parsed.helpShown) return kExitOk;
  if (parsed.error) return UsageError(*parsed.error);
  if (positional.size() != 1)
    return UsageError(positional.empty() ? "no text given" : "give the text as one argument (quote it)");
  // CheckEncodeSettings returns an empty string when the settings are acceptable.
  if (const std::string problem = CheckEncodeSettings(settings); !problem.empty()) return UsageError(problem);
  // out already holds a default, so the option's count is the only way to tell whether -o was
  // actually given.
  const bool outGiven = app.get_option("--output")->count() > 0;
  if (outGiven && out.empty()) return UsageError("the output file name is empty");
  // For example, `--format png` without -o writes Temp.png, and `--format ansi` writes to standard
  // output.
  if (!outGiven) {
    const CodeFormat chosen = settings.format.value_or(CodeFormat::Jpeg);
    out = chosen == CodeFormat::Utf8 || chosen == CodeFormat::Ansi ? "-"
          : chosen == CodeFormat::Png                              ? "Temp.png"
          : chosen == CodeFormat::Svg                              ? "Temp.svg"
                                                                   : "Temp.jpg";
  }
  // IsStdin tests for "-", which here means standard output.
  const bool toStdout = IsStdin(out);
  // For standard output the format is --format or JPEG. For a file, FormatFor decides from the
  // settings and the output name.
  const CodeFormat format = toStdout ? settings.format.value_or(CodeFormat::Jpeg) : FormatFor(settings, out);
  // Some options are checked only now that the final format is known.
  if (const std::string problem = CheckOptionsForFormat(settings, format); !problem.empty()) return UsageError(problem);

  std::vector<CodeOverlay> overlays;
  // Built-in logo names need no Qt. Anything else is treated as a logo file.
  if (!BuiltInLogoOverlays(settings.logo, overlays)) {
#ifdef TESSARO_ENCODE_LOGO_FILES
    QString error;
    if (!LogoOverlays(QFile::decodeName(settings.logo.c_str()), {}, overlays, error))
      return Failure(error.toLocal8Bit().toStdString());
#else
    // In the Qt-free build the whole call is handed over. On success exec replaces this process,
    // so nothing below runs.
    return RunWithLogoFiles(argv);
#endif
  }

  std::string typed = positional.front();
  if (IsStdin(typed)) {
    std::string error;
    // Standard input is read up to kMaxTextBytes. A read error is code 1.
    if (!ReadStandardInput(kMaxTextBytes, typed, error)) return Failure(error);
  }
  // Trimming happens after standard input is read, so the trailing newline from `echo` is removed.
  const std::string text = TrimmedText(typed);
  MadePicture made;
  if (const std::string error = MakePicture(text, overlays, settings, format, made); !error.empty()) return Failure(error);
  // The picture is made and read back before anything is written. An unreadable result is refused
  // unless --force is given.
  if (made.unreadable && !settings.force) return Failure(UnreadableMessage());

  if (toStdout) {
    if (!WriteStandardOutput(made.bytes)) return Failure(std::string("cannot write to standard output: ") + std::strerror(errno));
    return kExitOk;
  }
  // The file is written whole or not at all. On failure the error names the file and the reason.
  if (const PictureError saved = WriteFileAtomically(out, made.bytes); !saved.ok())
    return Failure("Cannot save the picture to \"" + saved.subject + "\": " + saved.detail);
  const char level = LevelName(settings.level);
  switch (format) {
    // The level appears only when it is not L. For example, level H adds ", level H" before the
    // newline.
    case CodeFormat::Jpeg:
      std::printf("%s: version %d, 216x216 JPEG, quality %d%s\n", out.c_str(), made.version, settings.output.jpegQuality,
                  level == 'L' ? "" : (std::string(", level ") + level).c_str());
      break;
    case CodeFormat::Png:
    case CodeFormat::Svg:
      std::printf("%s: version %d, level %c, %dx%d %s\n", out.c_str(), made.version, level, settings.output.size,
                  settings.output.size, format == CodeFormat::Png ? "PNG" : "SVG");
      break;
    case CodeFormat::Utf8:
    case CodeFormat::Ansi:
      std::printf("%s: version %d, level %c, %s text\n", out.c_str(), made.version, level, CodeFormatName(format));
      break;
  }
  // This warning goes to stderr after the summary line, so stdout keeps only the one summary line.
  if (made.unreadable)
    std::fprintf(stderr, "tessaro-qr encode: warning: written as --force asks, but the picture does not read back as the text\n");
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // One short run that makes a few pictures of up to some MB: blocks freed by one step (the
  // picture, then its read-back) are reused by the next instead of being handed back to the
  // system and faulted in afresh, which costs this program more than its arithmetic.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  // Free memory at the top of the heap is handed back to the system only above 128 MiB.
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  return Run(argc, argv);
}
