// tessaro-qr decode: the barcodes (QR code first of all) in picture files, at picture URLs or on
// standard input, read with the window's reader settings unless asked for more.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/config_folder.h"
#include "cli/options.h"
#include "decode/clipboard_picture.h"
#include "decode/decode_runner.h"
#include "decode/decode_step.h"
#include "decode/picture_content.h"
#include "decode/picture_loader.h"
#include "decode/picture_url.h"
#include "decode/screen_capture.h"
#include "net/client_options.h"
#include "net/MyQQ.h"
#include "settings/net_settings.h"
#include "settings/settings_file.h"
#include "text/string_routines.h"

namespace {

// Set by main before Run is called, and read only by LoadFromUrl to find the settings file.
const char* gArgv0 = nullptr;  // the front's path when called through it

using namespace tessaro;
using namespace tessaro::cli;

// The short synopsis that UsageError prints after each usage message. The full text is in kHelp.
constexpr char kUsage[] = "decode FILE|URL";  // the short form usage errors show

// Passed to SetUpApp in Run. The exit-code table in this text must stay in step with the codes
// that Report and UsageError return from the functions below.
constexpr CommandHelp kHelp = {
    "decode", "decode [OPTIONS] FILE|URL|- ...",
    "Read the barcodes in picture files, at picture URLs, or ('-') in a picture on standard input, and\n"
    "print one line per symbol: its text, preceded by the input's name and ': ' when more than one\n"
    "input is given. By default the first symbol of each picture is read with the window's reader:\n"
    "QR Code first of all, also Data Matrix, Code 128, Code 39, Code 93, EAN-13, EAN-8, UPC-A, UPC-E\n"
    "and ITF. A file's type is taken from its content, whatever its name: PNG, JPEG, GIF, BMP, WebP,\n"
    "TIFF, PBM, PGM and PPM. An argument starting with http:// or https:// that is not an existing\n"
    "file is fetched as a URL (a BMP, PNG, GIF or JPEG picture; CAFile in section [Net] of\n"
    "QRConfig.ini adds a CA for HTTPS). Pictures above 150 megapixels are refused. Reading one\n"
    "picture may take at most --timeout seconds (default 10); past that the command stops.\n"
    "--screen reads the whole desktop (every screen, X11 or the desktop portal on Wayland) and\n"
    "--clipboard the picture on the clipboard (or a copied picture file); both need a graphical\n"
    "session and count as inputs named 'screen' and 'clipboard'. The screen's picture stays in memory.",
    "Output with --json, one object per line and symbol:\n"
    "  {\"input\": NAME, \"text\": TEXT, \"format\": \"QRCode\", \"ecLevel\": \"M\" (where the format has\n"
    "   one), \"position\": [[x,y] top-left, top-right, bottom-right, bottom-left], \"bytes\": BASE64}\n"
    "\nFormats for --formats (comma list, case and '-' ignored): window (the default ten), all, QRCode,\n"
    "MicroQRCode, DataMatrix, Aztec, PDF417, MaxiCode, Code128, Code39, Code93, Codabar, ITF, EAN-13,\n"
    "EAN-8, UPC-A, UPC-E, DataBar, DataBarExpanded.\n"
    "\nExit codes (for the whole call):\n"
    "  0  every input gave at least one symbol\n"
    "  1  some input holds no barcode (or a URL holds no picture), none was unreadable\n"
    "  2  some input cannot be read or decoded, a URL cannot be fetched, or bad usage\n"
    "\nExamples:\n"
    "  tessaro-qr decode scan.png\n"
    "  tessaro-qr decode --all --json shelf.jpg\n"
    "  tessaro-qr decode --raw code.png > payload.bin\n"
    "  tessaro-qr decode --formats=qrcode,aztec,pdf417 --try-harder a.webp b.tiff\n"
    "  tessaro-qr decode --screen --all\n"
    "  curl -s https://example.com/code.png | tessaro-qr decode -"};

// Prints the message and the short usage line to stderr, then returns kExitUsage, so callers can
// write `return UsageError(...)`.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr decode: %s\nUsage: tessaro-qr %s\n", message.c_str(), kUsage);
  return kExitUsage;
}

// Prints one line to stderr and returns the code it was given. Callers pick that code: kExitUsage
// when an input cannot be read, kExitFailed when it holds nothing.
int Report(int code, const QString& message) {
  std::fprintf(stderr, "tessaro-qr decode: %s\n", message.toUtf8().constData());
  return code;
}

// The image readers report damaged data on their own (Qt's warning channel, and libpng
// straight to standard error); the command gives its own one-line reason instead.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Only critical and fatal messages pass through. Debug, info and warning messages from Qt are
  // dropped for the rest of the run, and that includes the reader's warnings.
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

// Points file descriptor 2 at /dev/null for the object's lifetime and puts it back when the object
// is destroyed. It works below stdio, so it also silences C libraries that write to stderr
// directly. The redirect covers the whole process, other threads included.
class SilencedStderr {
 public:
  SilencedStderr() {
    // Flushes first so that text already buffered goes to the real stderr, not to /dev/null.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirects only when both descriptors exist. If dup failed there would be nothing to restore,
    // so stderr is left where it is.
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    // fd 2 now holds its own reference to /dev/null, so the spare descriptor can be closed at
    // once.
    if (null >= 0) ::close(null);
  }
  ~SilencedStderr() {
    // Flushes while fd 2 still points at /dev/null, so output buffered during the silenced stretch
    // is thrown away instead of appearing after the restore.
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  // Copying is deleted because two copies would both dup2 and close the same saved_ descriptor.
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;

 private:
  // The duplicate of the original stderr. It stays -1 when dup failed, and then the destructor
  // does nothing.
  int saved_ = -1;
};

// Runs the loader with stderr silenced. The guard's destructor runs after load() returns, so
// stderr comes back before the picture or its error is reported.
LoadedPicture QuietLoad(const std::function<LoadedPicture()>& load) {
  const SilencedStderr quiet;
  return load();
}

// The picture at a URL; its type is taken from the first byte, whatever the URL says.
int LoadFromUrl(const QString& url, LoadedPicture& picture) {
  // The settings file is found from the program path saved in main. It is read again for each URL
  // argument.
  const SettingsFile settings(SettingsFileFor(gArgv0));
  // Net settings that ClientOptions rejects end the input with a usage-class code, the same code
  // as a failed fetch.
  const Result<NetOptions> options = ClientOptions(ReadNetSettings(settings));
  if (!options.ok()) return Report(kExitUsage, options.error().text());
  QByteArray data;
  TMyQQ client(options.value());
  // SSLGetM fills data on success. A false return covers every fetch failure and gives exit code
  // 2.
  if (!client.SSLGetM(url, data))
    return Report(kExitUsage, QStringLiteral("cannot fetch %1 (unreachable, timed out, certificate not trusted, "
                                             "or an error status)")
                                  .arg(url));
  PictureFormat format;
  // The type is judged from the fetched bytes. Bytes that are not a supported picture count as "no
  // barcode" (code 1), not as a fetch error.
  if (!PictureFormatFromFetchedType(DetectFetchedType(data), format))
    return Report(kExitFailed, QStringLiteral("no barcode found: %1 is not a BMP, PNG, GIF or JPEG picture").arg(url));
  // The bytes are decoded under the detected format with stderr silenced. A picture that fails to
  // load still gives code 1.
  picture = QuietLoad([&] { return LoadPictureData(data, format, url); });
  if (!picture.ok()) return Report(kExitFailed, QStringLiteral("no barcode found: %1").arg(picture.error().text()));
  return kExitOk;
}

// The settings one decode call needs. query goes to DecodeSymbols, json and raw choose the output
// form in Run, and timeout arms DecodeWatchdog.
struct Options {
  SymbolQuery query;
  bool json = false;
  bool raw = false;
  // Replaced in Run when --timeout is given.
  std::chrono::milliseconds timeout = kDefaultDecodeTimeout;
};

// Ends the process when one picture's decode runs past the time limit: the reader cannot be
// interrupted, and ending the process frees the CPU at once.
class DecodeWatchdog {
 public:
  // The time limit starts counting here, because the thread starts in the constructor body and not
  // when decoding begins.
  DecodeWatchdog(std::chrono::milliseconds limit, QString name) : limit_(limit), name_(std::move(name)) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      // The predicate is checked before waiting, so a finish signalled before the thread blocks is
      // still seen and spurious wakeups are ignored. A true result means the decode ended within
      // the limit, and the thread simply returns.
      if (done_.wait_for(lock, limit_, [this] { return finished_; })) return;
      // For example, a limit of 2500 ms is printed as "2.5 s".
      const double seconds = static_cast<double>(limit_.count()) / 1000.0;
      const QByteArray line = QStringLiteral("tessaro-qr decode: %1: decoding took longer than %2 s and was stopped\n")
                                  .arg(name_, QString::number(seconds, 'g', 6))
                                  .toUtf8();
      // std::_Exit does not flush stdio buffers, so symbols already printed for earlier inputs are
      // flushed here first, or they would be lost.
      std::fflush(stdout);
      std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
      // Ends the process at once without destructors or atexit handlers, so the blocked decoding
      // thread never has to return.
      std::_Exit(kExitFailed);
    });
  }
  // Sets finished_ under the lock, wakes the thread and joins it. The destructor therefore returns
  // only after the watchdog thread has returned.
  ~DecodeWatchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::chrono::milliseconds limit_;
  QString name_;
  std::mutex mutex_;
  std::condition_variable done_;
  // Guarded by mutex_. It is set only by the destructor.
  bool finished_ = false;
  std::thread thread_;
};

// A loaded picture's symbols, or exit code 1 with the reason printed.
int DecodeLoaded(const QImage& picture, const Options& options, std::vector<FoundSymbol>& symbols, const QString& name) {
  // Declared outside the block so the result outlives the watchdog.
  SymbolsOutcome outcome;
  {
    // The scope ends right after DecodeSymbols. The limit covers only the decoding, not loading or
    // printing, and the watchdog has stopped before the result is examined.
    const DecodeWatchdog watchdog(options.timeout, name);
    outcome = DecodeSymbols(picture, options.query);
  }
  if (outcome.failed()) return Report(kExitFailed, outcome.error.text());
  // A decode that finds nothing leaves symbols untouched, so Run prints nothing for this input.
  if (outcome.symbols.empty()) return Report(kExitFailed, QStringLiteral("no barcode found in %1").arg(name));
  symbols = std::move(outcome.symbols);
  return kExitOk;
}

// One input's symbols, or its exit code (1 nothing found, 2 unreadable) with the reason printed.
int DecodeInput(const std::string& argument, const Options& options, std::vector<FoundSymbol>& symbols,
                QString& name) {
  LoadedPicture picture;
  const QString source = QString::fromLocal8Bit(argument);
  // Defaults to the argument as typed. Each branch below replaces it with the form used in
  // messages and output.
  name = source;
  if (IsStdin(argument)) {
    name = QStringLiteral("-");
    std::string data;
    std::string error;
    // Reads the whole of standard input, bounded by kMaxPictureContentBytes. Read errors end this
    // input with code 2.
    if (!ReadStandardInput(static_cast<std::size_t>(kMaxPictureContentBytes), data, error))
      return Report(kExitUsage, QString::fromLocal8Bit(error));
    // A buffer longer than kMaxPictureContentBytes is refused here with its own message, instead
    // of being passed to the loader.
    if (data.size() > static_cast<std::size_t>(kMaxPictureContentBytes))
      return Report(kExitUsage, QStringLiteral("standard input is too large for a picture"));
    const QByteArray bytes(data.data(), static_cast<qsizetype>(data.size()));
    // The type is judged from the bytes. "standard input" is the name the loader's messages use,
    // while the output name stays "-".
    picture = QuietLoad([&] { return LoadPictureContent(bytes, QStringLiteral("standard input")); });
    // Unreadable picture data counts as unreadable input (code 2), not as "no barcode".
    if (!picture.ok()) return Report(kExitUsage, picture.error().text());
  } else if (IsPictureUrl(source) && !QFileInfo(source).isFile()) {
    // Like the window, only a text starting with http:// or https:// is a URL; a file that
    // exists under that name is still read as the file.
    name = TrimText(source);
    // The trimmed text is used both as the URL to fetch and as the input's name. LoadFromUrl's own
    // code is passed through unchanged.
    if (const int code = LoadFromUrl(name, picture); code != kExitOk) return code;
  } else {
    // The file's type comes from its content, not its extension. A load error is code 2.
    picture = QuietLoad([&] { return LoadPictureFileByContent(source); });
    if (!picture.ok()) return Report(kExitUsage, picture.error().text());
    // The name is set only after a successful load. On failure the message comes from the loader,
    // not from this name.
    name = QDir::toNativeSeparators(source);
  }

  // All three branches meet here with a loaded picture.
  return DecodeLoaded(picture.value(), options, symbols, name);
}

// The desktop or the clipboard's picture (a QGuiApplication runs), then as any input.
int DecodeFromSession(bool screen, const Options& options, std::vector<FoundSymbol>& symbols, QString& name) {
  // These names match the ones the help promises for prefixes and JSON output.
  name = screen ? QStringLiteral("screen") : QStringLiteral("clipboard");
  QImage picture;
  if (screen) {
    const Result<ScreenCapture> shot = CaptureScreens();
    // A failed capture is code 2, the same as an unreadable file.
    if (!shot.ok()) return Report(kExitUsage, QStringLiteral("cannot capture the screen: %1").arg(shot.error().text()));
    picture = shot->image;
    // Resets the ratio to 1 so the captured image carries no high-DPI scale into the reader.
    picture.setDevicePixelRatio(1);
  } else {
    const Result<QImage> pasted = LoadClipboardPicture();
    if (!pasted.ok()) {
      // An empty clipboard counts as "nothing found" (code 1). Every other clipboard failure is
      // code 2.
      if (pasted.error().kind == ErrorKind::NotFound) return Report(kExitFailed, QStringLiteral("no picture on the clipboard"));
      return Report(kExitUsage, pasted.error().text());
    }
    picture = pasted.value();
  }
  return DecodeLoaded(picture, options, symbols, name);
}

// Builds one JSON line for a symbol. QJsonObject keeps its keys sorted, so they come out
// alphabetically (bytes, ecLevel, format, input, position, text), not in insertion order. ecLevel
// is left out when the format has none. The payload is Base64, so binary bytes survive in JSON.
QByteArray JsonLine(const QString& input, const FoundSymbol& s) {
  QJsonObject object;
  object.insert(QStringLiteral("input"), input);
  object.insert(QStringLiteral("text"), s.text);
  object.insert(QStringLiteral("format"), s.format);
  if (!s.ecLevel.isEmpty()) object.insert(QStringLiteral("ecLevel"), s.ecLevel);
  QJsonArray corners;
  // Each corner becomes a two-element [x, y] array, in the order s.corners holds them.
  for (const QPoint& p : s.corners) corners.append(QJsonArray{p.x(), p.y()});
  object.insert(QStringLiteral("position"), corners);
  object.insert(QStringLiteral("bytes"), QString::fromLatin1(s.bytes.toBase64()));
  // Compact output has no inner newlines, so each symbol stays on exactly one line.
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

int Run(int argc, char** argv) {
  CLI::App app;
  SetUpApp(app, kHelp);
  Options options;
  // --raw and --binary are separate flags and are merged into options.raw after parsing.
  bool raw = false;
  bool binary = false;
  // "window" is the default format set. capture_default_str makes it appear in --help.
  std::string formats = "window";
  std::vector<std::string> inputs;
  // --all and --try-harder write straight into the query passed to DecodeSymbols.
  app.add_flag("-a,--all", options.query.all, "Every symbol in each picture, not only the first");
  app.add_flag("-j,--json", options.json, "One JSON object per symbol and line (see below)");
  app.add_flag("-r,--raw", raw, "The payload bytes exactly as stored, no newline or name added");
  app.add_flag("--binary", binary, "Same as --raw");
  app.add_option("-f,--formats", formats, "The barcode formats to look for, a comma list (see below)")
      ->type_name("LIST")
      ->capture_default_str();
  app.add_flag("-t,--try-harder", options.query.tryHarder,
               "Also look for rotated, small and inverted (light on dark) symbols; slower");
  // Kept as text so that fractions and the range can be checked below with this command's own
  // message.
  std::string timeoutText;
  app.add_option("--timeout", timeoutText, "Time limit for reading one picture, in seconds (default 10)")
      ->type_name("SECONDS");
  bool screen = false;
  bool clipboard = false;
  app.add_flag("--screen", screen, "Read the whole desktop (every screen)");
  app.add_flag("--clipboard", clipboard, "Read the picture on the clipboard");
  app.add_option("FILE|URL|-", inputs, "Picture files, picture URLs, or '-' for standard input")->type_name("");
  const ParseOutcome parsed = ParseCommandLine(app, argc, argv);
  // Printing help is a success (code 0).
  if (parsed.helpShown) return kExitOk;
  if (parsed.error) return UsageError(*parsed.error);
  if (inputs.empty() && !screen && !clipboard)
    return UsageError("no picture file or URL given");
  options.raw = raw || binary;
  // Checked after merging, so --binary together with --json is refused too.
  if (options.raw && options.json) return UsageError("--raw and --json exclude each other");
  QString unknown;
  // On failure, unknown holds the format name that the error message quotes.
  if (!ParseBarcodeFormats(QString::fromLocal8Bit(formats), options.query.formats, unknown))
    return UsageError("unknown barcode format '" + unknown.toStdString() + "' in --formats (see --help)");

  // The decode's time limit in seconds (fractions allowed), as the window's setting.
  if (!timeoutText.empty()) {
    bool ok = false;
    const double seconds = QString::fromStdString(timeoutText).toDouble(&ok);
    // `!(seconds > 0)` also rejects NaN, because any comparison with NaN is false. The upper bound
    // is one day.
    if (!ok || !(seconds > 0) || seconds > 86400) return UsageError("--timeout needs a number of seconds above 0");
    // Converts seconds to milliseconds with at least 1 ms. For example, 2.5 becomes 2500 ms, and
    // 0.0004 truncates to 0 and is raised to 1 ms.
    options.timeout = std::chrono::milliseconds(std::max<long long>(1, static_cast<long long>(seconds * 1000)));
  }

  // Qt sees only the program name, not the command's options. QCoreApplication keeps a reference
  // to argc, and qtApp is declared after fakeArgc so it is destroyed first.
  int fakeArgc = 1;
  char* fakeArgv[] = {argv[0], nullptr};
  std::unique_ptr<QCoreApplication> qtApp;
  // Checked before any QGuiApplication is created, so a missing session gives a usage error
  // instead of a failure inside Qt's platform setup. A set QT_QPA_PLATFORM counts as a session.
  if ((screen || clipboard) && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    return UsageError("--screen and --clipboard need a graphical session (DISPLAY or WAYLAND_DISPLAY)");
  // An application object that already exists is reused, not replaced.
  if (!QCoreApplication::instance()) {
    // The screen and the clipboard need Qt's platform; files and URLs do not.
    if (screen || clipboard)
      qtApp = std::make_unique<QGuiApplication>(fakeArgc, fakeArgv);
    else
      qtApp = std::make_unique<QCoreApplication>(fakeArgc, fakeArgv);
  }
  // Installed after the application exists, and it stays in force for every decode below.
  qInstallMessageHandler(QuietMessages);

  // Prefixes are used when there is more than one input, counting --screen and --clipboard. For
  // example, `--screen a.png` counts 2, so each line starts with its input's name.
  const bool named = inputs.size() + (screen ? 1 : 0) + (clipboard ? 1 : 0) > 1;
  // Holds the highest code seen. That code is the worst outcome, since the codes rise with
  // severity as the help's table lists.
  int exitCode = kExitOk;
  // The screen and the clipboard first, then the named inputs in their order.
  enum class From { Argument, Screen, Clipboard };
  std::vector<std::pair<From, std::string>> all;
  if (screen) all.emplace_back(From::Screen, std::string());
  if (clipboard) all.emplace_back(From::Clipboard, std::string());
  for (const std::string& input : inputs) all.emplace_back(From::Argument, input);
  // Each input is decoded and printed before the next one starts. A failing input does not stop
  // later ones, but the watchdog can end the whole process.
  for (const auto& [from, input] : all) {
    std::vector<FoundSymbol> symbols;
    QString name;
    const int code = from == From::Argument ? DecodeInput(input, options, symbols, name)
                                            : DecodeFromSession(from == From::Screen, options, symbols, name);
    exitCode = std::max(exitCode, code);
    for (const FoundSymbol& s : symbols) {
      QByteArray out;
      if (options.json) {
        out = JsonLine(name, s);
      } else if (options.raw) {
        // Raw bytes have no separator. With --all, several symbols' payloads run together in the
        // output.
        out = s.bytes;
      } else {
        // The name is prefixed only when there are several inputs.
        if (named) out = name.toUtf8() + ": ";
        out += s.text.toUtf8() + '\n';
      }
      std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    }
  }
  // A failed final flush, such as a full disk or a closed pipe, raises the code to at least
  // kExitFailed.
  if (std::fflush(stdout) != 0) return std::max(exitCode, kExitFailed);
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // Must be stored before Run, because LoadFromUrl reads it to locate the settings file.
  gArgv0 = argv[0];
  return Run(argc, argv);
}
