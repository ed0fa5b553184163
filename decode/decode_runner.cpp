/*
 * Runs the decode of one raster in a child process that can be killed. The parent turns the
 * picture into luminance and writes a 12-byte header and then the pixels into an anonymous memory
 * file. It starts the helper with that file as its standard input and waits, in a nested event
 * loop when an application exists and blocking otherwise, until the helper ends or the deadline
 * passes. The helper maps the file, checks the header against its size, runs DecodeLuminance and
 * answers with one letter and UTF-8 text. Both sides share the file layout and the answer letters
 * defined here.
 */
#include "decode/decode_runner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {
namespace {

// The memory file: "TQLR", width and height (32-bit, host order), then the pixels.
constexpr char kMagic[4] = {'T', 'Q', 'L', 'R'};
// 4 bytes of magic plus two 4-byte sizes.
constexpr size_t kHeaderSize = 12;

// The answer on the helper's standard output: one letter, then UTF-8.
constexpr char kFound = 'F';
// N carries no text; F and E are followed by text.
constexpr char kNothing = 'N';
// Also written by the helper for its own failures, so the parent shows them as the reader's error
// text.
constexpr char kReaderError = 'E';

// Every failure of the helper machinery is reported as an Internal error.
Error HelperError(const QString& detail, const QString& subject = {}) {
  return {ErrorKind::Internal, detail, subject};
}

// Repeats until every byte is written, since a write may take only part of the data. A call cut
// short by a signal is retried. An error or a write of 0 bytes gives false.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// The raster in a new anonymous memory file, closed on exec (the helper gets its own copy of
// the descriptor as standard input); -1 when it cannot be made.
int RasterMemoryFile(const uint8_t* pixels, int width, int height) {
  // Close-on-exec keeps this descriptor out of the helper. The dup2 in the child makes a new
  // descriptor 0 without that flag, so the helper still gets the file.
  const int fd = ::memfd_create("tessaro-decode", MFD_CLOEXEC);
  if (fd < 0) return -1;
  char header[kHeaderSize];
  // Written in host order; the helper runs on the same machine, so it reads them back the same
  // way.
  const uint32_t w = uint32_t(width), h = uint32_t(height);
  std::memcpy(header, kMagic, 4);
  std::memcpy(header + 4, &w, 4);
  std::memcpy(header + 8, &h, 4);
  // The pixel count is computed in size_t so that large sides cannot overflow int: 50000 × 50000
  // is 2.5 billion.
  if (!WriteAll(fd, header, kHeaderSize) ||
      !WriteAll(fd, reinterpret_cast<const char*>(pixels), size_t(width) * size_t(height))) {
    ::close(fd);
    // A failed header or pixel write closes the file, so the caller has only -1 and nothing to
    // close.
    return -1;
  }
  return fd;
}

// Seconds for messages, up to 6 significant digits with trailing zeros dropped: 10000 ms gives
// "10", and 1500 ms gives "1.5".
QString LimitText(std::chrono::milliseconds limit) {
  return QString::number(double(limit.count()) / 1000.0, 'g', 6);
}

}  // namespace

// Tries folders in order and takes the first regular, executable file with the helper's name. The
// application folder counts only when a QCoreApplication exists. The canonical path of
// /proc/self/exe resolves links, so a program started through a symlink still finds the helper
// beside its real file.
QString DecodeHelperPath() {
  QStringList folders;
  if (QCoreApplication::instance()) folders << QCoreApplication::applicationDirPath();
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (!exe.isEmpty()) folders << QFileInfo(exe).absolutePath();
#ifdef TESSARO_LIBEXEC_DIR
  folders << QStringLiteral(TESSARO_LIBEXEC_DIR);
#endif
  for (const QString& folder : folders) {
    const QFileInfo helper(folder + QLatin1Char('/') + QLatin1String(kDecodeHelperName));
    if (helper.isFile() && helper.isExecutable()) return helper.absoluteFilePath();
  }
  return {};
}

// A null image yields an empty raster with width 0, which the next call treats as nothing to find,
// without starting a helper.
DecodeOutcome DecodeInHelper(const QImage& image, std::chrono::milliseconds timeout) {
  int width = 0;
  int height = 0;
  const std::vector<uint8_t> raster = Luminance(image, width, height);
  return DecodeLuminanceInHelper(raster.data(), width, height, timeout);
}

DecodeOutcome DecodeLuminanceInHelper(const uint8_t* pixels, int width, int height,
                                      std::chrono::milliseconds timeout) {
  DecodeOutcome outcome;
  if (pixels == nullptr || width <= 0 || height <= 0) return outcome;  // nothing to find
  // A limit of 0 or less becomes the 10-second default.
  if (timeout.count() <= 0) timeout = kDefaultDecodeTimeout;

  const QString helper = DecodeHelperPath();
  if (helper.isEmpty()) {
    outcome.error = HelperError(QStringLiteral("the decode helper was not found"), QLatin1String(kDecodeHelperName));
    return outcome;
  }
  // Made before the process so the child modifier can capture its number; the parent closes it
  // once the helper has ended or the wait is over.
  const int memory = RasterMemoryFile(pixels, width, height);
  if (memory < 0) {
    outcome.error = HelperError(QStringLiteral("cannot hand the picture to the decode helper: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return outcome;
  }

  QProcess process;
  process.setProgram(helper);
  // The null device stops QProcess from opening an input pipe; the modifier below puts the memory
  // file in that place.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::SeparateChannels);
  // Standard error is kept separate, so nothing the helper prints there can mix into the answer
  // read from standard output.
  process.setReadChannel(QProcess::StandardOutput);
  // Runs in the child between fork and exec: the memory file becomes its standard input.
  process.setChildProcessModifier([memory] { ::dup2(memory, STDIN_FILENO); });

  // Set only by the deadline or the blocking wait. It separates an expired limit from a loop that
  // ended while the helper was still running.
  bool timedOut = false;
  if (QCoreApplication::instance()) {
    // A nested event loop: the caller's window goes on answering while the helper works.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // Precise: a coarse timer may fire up to 5% early, stopping a decode before its limit.
    deadline.setTimerType(Qt::PreciseTimer);
    // The deadline marks the timeout and ends the loop; the helper is killed after the loop.
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
      timedOut = true;
      loop.quit();
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // Only a failed start ends the loop here; after a crash QProcess still emits finished, which
    // ends it.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
      if (error == QProcess::FailedToStart) loop.quit();
    });
    // Started before the process, so start-up time counts toward the limit.
    deadline.start(timeout);
    process.start(QIODevice::ReadOnly);
    // A start that fails at once leaves the state NotRunning, so the loop is skipped rather than
    // left to wait for the deadline.
    if (process.state() != QProcess::NotRunning) loop.exec(QEventLoop::AllEvents);
  } else {
    process.start(QIODevice::ReadOnly);
    // Without an application: no limit on starting, then at most the timeout in milliseconds for
    // finishing. A false return there counts as a timeout.
    if (process.waitForStarted(-1) && !process.waitForFinished(int(timeout.count()))) timedOut = true;
  }
  ::close(memory);

  if (process.error() == QProcess::FailedToStart) {
    outcome.error = HelperError(QStringLiteral("the decode helper could not be started"), helper);
    return outcome;
  }
  // Still running after the wait means the deadline passed or the loop was ended from outside, as
  // QCoreApplication::exit does.
  if (process.state() != QProcess::NotRunning) {
    // Out of time, or the application is ending: the helper is stopped and its CPU freed.
    process.kill();
    // Waits after the kill so the process is reaped and its state is final before the outcome
    // returns.
    process.waitForFinished(-1);
    if (timedOut) {
      outcome.timedOut = true;
      outcome.error = HelperError(QStringLiteral("decoding took longer than %1 s and was stopped").arg(LimitText(timeout)));
    } else {
      outcome.cancelled = true;
      outcome.error = HelperError(QStringLiteral("decoding was stopped as the program ended"));
    }
    return outcome;
  }

  const QByteArray answer = process.readAllStandardOutput();
  // A crash, a non-zero exit or an empty output (no letter at all) counts as no answer. A crash is
  // shown as exit -1.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || answer.isEmpty()) {
    outcome.error = HelperError(QStringLiteral("the decode helper ended without an answer (exit %1)")
                                    .arg(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1),
                                helper);
    return outcome;
  }
  // Everything after the answer letter, as UTF-8.
  const QString text = QString::fromUtf8(answer.constData() + 1, answer.size() - 1);
  switch (answer.front()) {
    case kFound: {
      // The format's name, a line break, then the text.
      const qsizetype cut = text.indexOf(QLatin1Char('\n'));
      outcome.found = true;
      outcome.format = cut < 0 ? QString() : text.left(cut);
      outcome.text = cut < 0 ? text : text.mid(cut + 1);
      break;
    }
    case kNothing:
      break;
    case kReaderError:
      // The helper's own message is passed on as it stands, with no subject.
      outcome.error = {ErrorKind::Internal, text, {}};
      break;
    default:
      outcome.error = HelperError(QStringLiteral("the decode helper gave an answer of an unknown kind"), helper);
      break;
  }
  return outcome;
}

// The helper's side. Every failure it can describe is written as an E answer with exit code 0, so
// the parent shows the reason instead of "ended without an answer".
int RunDecodeHelper() {
  const auto fail = [](const char* why) {
    const std::string line = std::string(1, kReaderError) + "decode helper: " + why;
    WriteAll(STDOUT_FILENO, line.data(), line.size());
    return 0;
  };
  struct stat st {};
  // Anything but a regular file at least as large as the header, such as a terminal or a pipe, is
  // refused before mapping.
  if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) < kHeaderSize)
    return fail("standard input is not a picture memory file");
  const size_t size = size_t(st.st_size);
  // Read-only private mapping of the whole file: the header and the raster are read in place
  // without copying.
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
  if (mapped == MAP_FAILED) return fail("cannot map the picture");
  const auto* bytes = static_cast<const uint8_t*>(mapped);
  uint32_t w = 0, h = 0;
  std::memcpy(&w, bytes + 4, 4);
  std::memcpy(&h, bytes + 8, 4);
  // Checks the magic, non-zero sides that fit in int, and an exact payload size computed in 64
  // bits. A 3 × 2 raster needs a file of exactly 12 + 6 = 18 bytes.
  if (std::memcmp(bytes, kMagic, 4) != 0 || w == 0 || h == 0 || w > uint32_t(INT32_MAX) ||
      h > uint32_t(INT32_MAX) || uint64_t(w) * h != size - kHeaderSize)
    return fail("the picture memory file is malformed");

  const DecodeOutcome outcome = DecodeLuminance(bytes + kHeaderSize, int(w), int(h));
  QByteArray answer;
  if (outcome.failed())
    answer = kReaderError + outcome.error.text().toUtf8();
  else if (outcome.found)
    answer = kFound + outcome.format.toUtf8() + '\n' + outcome.text.toUtf8();
  else
    answer = QByteArray(1, kNothing);
  ::munmap(mapped, size);
  // If the answer cannot be written, the exit code is 1, which the parent reports as no answer.
  return WriteAll(STDOUT_FILENO, answer.constData(), size_t(answer.size())) ? 0 : 1;
}

}  // namespace tessaro
