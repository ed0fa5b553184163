// tessaro-qr batch: one picture per row of a CSV file (text, file name, optional logo), made on
// every core. A bad row is reported with its row number and does not stop the others.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <malloc.h>
#include <vector>

#include <unistd.h>

#include "cli/batch_rows.h"
#include "cli/csv.h"
#include "cli/encode_options.h"
#include "cli/options.h"
#include "cli/logo_file.h"
#include "text/string_routines.h"

namespace {

using namespace tessaro;
using namespace tessaro::cli;

// Shared by the help text and every usage error.
constexpr char kUsage[] = "batch [OPTIONS] CSV --out DIR";

constexpr CommandHelp kHelp = {
    "batch", kUsage,
    "Write one picture per row of CSV ('-' for standard input), as 'encode' writes it, using every\n"
    "core, in the format --format names or else the file name's extension gives (.png, .svg; JPEG\n"
    "for any other or none), with encode's picture options. Columns: the text, the file name, and optionally a logo for that row (as --logo takes it;\n"
    "a relative file name is relative to the CSV file's folder). A first row 'text,file[,logo]' is a\n"
    "header and skipped. The CSV follows RFC 4180: fields in double quotes may hold commas, line\n"
    "breaks and doubled quotes; a UTF-8 byte-order mark is skipped. A file name must be a plain\n"
    "name inside DIR: no '/', no leading '.', no control characters, and no name twice. Each file is\n"
    "written whole or not at all (a temporary file renamed into place). A bad row (empty or too long\n"
    "text, unsafe or repeated file name, unreadable logo, a picture that does not read back (unless\n"
    "--force), unwritable file) is reported on stderr as\n"
    "'row N: reason' (N counts the CSV's rows from 1, header included) and the others go on. On a\n"
    "terminal a progress bar shows the count, the rate and the time left.",
    "Exit codes:\n"
    "  0  every row's picture was written\n"
    "  1  some row failed (the others were written)\n"
    "  2  bad usage, the CSV cannot be read or is malformed, or DIR cannot be made\n"
    "\nExamples:\n"
    "  tessaro-qr batch links.csv --out pictures\n"
    "  tessaro-qr batch --out=pictures --logo=none --quality=95 links.csv\n"
    "  tessaro-qr batch --format png --size 600 --level M -o posters links.csv\n"
    "  printf 'https://tessaro.app,home.jpg\\n' | tessaro-qr batch - -o pictures"};

// Returns kExitUsage so that callers can return its result directly.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr batch: %s\nUsage: tessaro-qr %s\n", message.c_str(), kUsage);
  return kExitUsage;
}

// The progress line on a terminal: count, bar, rate and time left.
class Progress {
 public:
  // The bar is drawn only on a terminal and only with rows to make; total > 0 also guards the
  // division by total_ in Show.
  explicit Progress(size_t total) : total_(total), shown_(total > 0 && ::isatty(STDERR_FILENO) == 1) {}
  void Show(size_t done) {
    if (!shown_) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The rate is 0 when no time has passed yet, and the time left then stays "?".
    const double rate = seconds > 0 ? double(done) / seconds : 0;
    constexpr int kWidth = 30;
    // Integer division: 50 of 200 done gives 30*50/200 = 7 '#' followed by 23 '.'.
    const int filled = static_cast<int>(kWidth * done / total_);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    char left[32] = "?";
    // Remaining rows over the rate: 150 left at 50/s prints "3.0 s".
    if (rate > 0) std::snprintf(left, sizeof left, "%.1f s", double(total_ - done) / rate);
    // '\r' redraws the same line; the trailing spaces cover leftovers from a longer earlier line.
    std::fprintf(stderr, "\r%zu/%zu [%s] %.0f/s, %s left  ", done, total_, bar.c_str(), rate, left);
    std::fflush(stderr);
  }
  // Draws the final count, then ends the line so the row errors printed afterwards start on a line
  // of their own.
  void Finish(size_t done) {
    if (!shown_) return;
    Show(done);
    std::fputc('\n', stderr);
  }

 private:
  size_t total_;
  bool shown_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

int Run(int argc, char** argv) {
  CLI::App app;
  SetUpApp(app, kHelp);
  EncodeSettings settings;
  std::string outDir;
  std::string csvPath;
  // hardware_concurrency may return 0, hence the floor of one.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> positional;
  app.add_option("-o,--out", outDir, "The folder the pictures are written to (made when missing; required)")
      ->type_name("DIR");
  AddEncodeOptions(app, settings);
  app.add_option("-j,--jobs", jobs, "Pictures made at the same time (default: one per core)")->type_name("N");
  app.add_option("CSV", positional, "The CSV file ('-' for standard input)")->type_name("");
  const ParseOutcome parsed = ParseCommandLine(app, argc, argv);
  if (parsed.helpShown) return kExitOk;
  if (parsed.error) return UsageError(*parsed.error);
  if (positional.size() != 1) return UsageError(positional.empty() ? "no CSV file given" : "give one CSV file");
  if (outDir.empty()) return UsageError("--out DIR is required");
  if (jobs == 0) return UsageError("--jobs must be at least 1");
  if (const std::string problem = CheckEncodeSettings(settings); !problem.empty()) return UsageError(problem);
  csvPath = positional.front();

  // The CSV, whole.
  std::string data;
  // Stays empty when the CSV comes from standard input.
  QString baseDir;
  if (IsStdin(csvPath)) {
    std::string error;
    if (!ReadStandardInput(kMaxCsvBytes, data, error)) return UsageError(error);
  } else {
    QFile file(QFile::decodeName(csvPath.c_str()));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
      return UsageError("cannot read the CSV file '" + csvPath + "'" +
                        (QFileInfo::exists(file.fileName()) ? "" : ": it does not exist"));
    // Reads at most one byte past the limit, so an oversized file is caught at the size check
    // without being read whole: a 300 MB file yields 256 MiB + 1 bytes and is rejected.
    const QByteArray bytes = file.read(static_cast<qint64>(kMaxCsvBytes) + 1);
    data.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    baseDir = QFileInfo(file.fileName()).absolutePath();
  }
  if (data.size() > kMaxCsvBytes) return UsageError("the CSV is larger than " + std::to_string(kMaxCsvBytes >> 20) + " MB");
  std::vector<CsvRecord> records;
  CsvError csvError;
  if (!ParseCsv(data, records, csvError))
    return UsageError("the CSV is malformed at line " + std::to_string(csvError.line) + ": " + csvError.message);

  const QString dir = QFile::decodeName(outDir.c_str());
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(dir)) return UsageError("cannot make the folder '" + outDir + "'");

  std::vector<CodeOverlay> defaultOverlays;
  QString logoError;
  // A default logo that cannot be loaded stops the run with the failure code before any row is
  // planned.
  if (!LogoOverlays(QFile::decodeName(settings.logo.c_str()), {}, defaultOverlays, logoError)) {
    std::fprintf(stderr, "tessaro-qr batch: %s\n", logoError.toLocal8Bit().constData());
    return kExitFailed;
  }

  std::vector<BatchRow> rows = PlanRows(records, baseDir, defaultOverlays);
  // Indices into rows; rows that failed planning are never handed to a worker.
  std::vector<size_t> ready;  // rows still to make
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].error.isEmpty()) ready.push_back(i);

  // Each fetch-and-increment of next hands out one index, so each ready row is made by exactly one
  // worker. done counts rows finished, whether failed or committed, and drives both the progress
  // bar and the wait loop.
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  const QDir target(dir);
  // Each worker commits its pictures in groups: one flush of the disk per group instead of one
  // per file, each file still whole or absent.
  constexpr size_t kCommitGroup = 64;
  // Each worker keeps its own staged indices and files; rows is shared, but each index is written
  // by only one worker.
  auto work = [&] {
    std::vector<size_t> staged;
    std::vector<StagedFile> files;
    // CommitStaged returns one result per file in order, matching staged. done advances only once
    // a group is committed, so the count can lag by up to 63 pictures per worker.
    auto commit = [&] {
      const std::vector<PictureError> errors = CommitStaged(files);
      for (size_t i = 0; i < staged.size(); ++i) rows[staged[i]].error = SaveError(errors[i]);
      done += staged.size();
      staged.clear();
      files.clear();
    };
    for (size_t k = next++; k < ready.size(); k = next++) {
      BatchRow& row = rows[ready[k]];
      StagedFile file;
      row.error = MakeRowPicture(row, target, settings, file);
      if (!row.error.isEmpty()) {
        // A row that failed to make counts as done at once, with nothing staged.
        ++done;
        continue;
      }
      staged.push_back(ready[k]);
      files.push_back(std::move(file));
      if (files.size() == kCommitGroup) commit();
    }
    // Commits the last partial group; without this, its files would never take their names.
    commit();
  };
  Progress progress(ready.size());
  std::vector<std::thread> workers;
  // No more threads than ready rows, but at least one: with 8 jobs and 3 ready rows, 3 threads
  // run.
  const unsigned count = std::min<unsigned>(jobs, static_cast<unsigned>(std::max<size_t>(ready.size(), 1)));
  for (unsigned t = 0; t < count; ++t) workers.emplace_back(work);
  // The main thread polls every 100 ms; with no ready rows the loop does not run.
  while (done.load() < ready.size()) {
    progress.Show(done.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (std::thread& t : workers) t.join();
  progress.Finish(done.load());

  size_t failed = 0;
  // Runs after every worker has joined, so the errors from planning and from making are read
  // without races and reported in row order.
  for (const BatchRow& row : rows) {
    if (row.error.isEmpty()) continue;
    ++failed;
    std::fprintf(stderr, "tessaro-qr batch: row %d: %s\n", row.row, row.error.toLocal8Bit().constData());
  }
  // The header is never a row, so it is not counted in either total.
  std::printf("%zu of %zu pictures written to %s\n", rows.size() - failed, rows.size(),
              QFile::encodeName(QDir::toNativeSeparators(dir)).constData());
  // A failed flush of stdout, such as a closed pipe, becomes the failure exit code.
  if (std::fflush(stdout) != 0) return kExitFailed;
  return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // Every row makes pictures of some MB: blocks freed by one row are reused by the next instead
  // of being handed back to the system and faulted in afresh.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  // Free memory at the top of the heap is handed back only beyond 128 MiB, twice the mmap
  // threshold.
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  return Run(argc, argv);
}
