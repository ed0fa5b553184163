// tessaro-qr matrix, run as a program: output format, defaults, failures and usage errors.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include "encoder/QRCoder.h"
#include "support/special_files.h"
#include "test_util.h"

// POSIX declares environ as the program's own environment; it is passed to posix_spawn so
// tessaro-qr inherits it unchanged.
extern char** environ;

namespace {

// exitCode stays -1 when the program could not be started or did not exit normally.
struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

// Runs tessaro-qr with the arguments and collects both output streams.
Outcome RunQr(const std::vector<std::string>& args) {
  // argv[0] is the TESSARO_QR path itself, since posix_spawn, unlike posix_spawnp, does not search
  // PATH. The char* pointers point into all, which must outlive the spawn.
  std::vector<std::string> all = {TESSARO_QR};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int outPipe[2], errPipe[2];
  // If a pipe cannot be made, an Outcome with exit code -1 and empty streams is returned.
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // The child gets the write ends as fd 1 and 2 and drops the read ends.
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its copies of the write ends. Otherwise read would never see end of
  // file, and the loop below would wait forever after the child exits.
  close(outPipe[1]);
  close(errPipe[1]);
  Outcome o;
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    o.err = "spawn failed";
    return o;
  }
  // Both pipes are polled together. This way a child filling the stderr pipe cannot block while
  // the parent waits on stdout, or the other way round.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&o.out, &o.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        // A read of 0 (end of file) or an error retires that pipe. Setting fd to -1 makes the loop
        // skip it from then on, and poll ignores negative descriptors.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // The child is reaped only after both pipes are closed; a death by signal leaves exit code -1.
  waitpid(pid, &status, 0);
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// getline drops each line's '\n' and a final newline adds no empty entry, so a header plus 21 rows
// gives 22 lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The output the contract asks for, built from the library for the same bytes.
std::string Expected(const std::vector<uint8_t>& data, int version, int level) {
  auto q = std::make_unique<TQRCoder>();
  const int n = q->MakeMatrix(data, version, level);
  // A zero size means the library refused the data. The empty string then matches the empty stdout
  // that the failure cases expect.
  if (n == 0) return {};
  // "LMQH" turns level index 0 to 3 into its letter, so Eclevel 1 prints M. The header carries the
  // version and mask the library chose, not the ones asked for.
  std::string s = "version " + std::to_string(q->Version()) + " level " + "LMQH"[q->Eclevel()] + " mask " +
                  std::to_string(q->Masktype()) + " size " + std::to_string(n) + "\n";
  for (int y = 0; y < n; ++y) {
    // Rows run top to bottom and x runs left to right, with '1' for a set module.
    for (int x = 0; x < n; ++x) s += q->SymbolPoint(static_cast<uint16_t>(x), static_cast<uint16_t>(y)) ? '1' : '0';
    s += '\n';
  }
  return s;
}

class TempFile {
 public:
  // mkstemp fills in the XXXXXX and creates the file. path_ is kept even if that fails, and the
  // write must store every byte or the test fails.
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    char name[] = "/tmp/tessaro-matrix-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(fd);
    }
  }
  // The file is removed when the object goes out of scope, including after a failed ASSERT returns
  // from the test.
  ~TempFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(CliMatrix, KnownSymbol) {
  const Outcome o = RunQr({"matrix", "--version", "1", "--level", "M", "01234567"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const auto lines = Lines(o.out);
  // Version 1 is 21 modules square, so the output is a header plus 21 rows.
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], "version 1 level M mask 7 size 21");
  const uint32_t rows[21] = {0x1FC77F, 0x104841, 0x174E5D, 0x174B5D, 0x174F5D, 0x105041, 0x1FD57F,
                             0x000400, 0x12D7A0, 0x1A16A2, 0x0A527C, 0x1D39FB, 0x04EEE1, 0x0010D0,
                             0x1FC358, 0x10544B, 0x1749CF, 0x1758E7, 0x174AE5, 0x10472A, 0x1FD0AC};
  for (int y = 0; y < 21; ++y) {
    std::string expected;
    // Each row is a 21-bit number with column 0 in bit 20: x = 0 shifts by 20 and x = 20 by 0. So
    // the highest of the 21 bits is the leftmost module.
    for (int x = 0; x < 21; ++x) expected += (rows[y] >> (20 - x)) & 1 ? '1' : '0';
    EXPECT_EQ(lines[y + 1], expected) << "row " << y;
  }
}

TEST(CliMatrix, SuccessCases) {
  struct Case {
    std::vector<std::string> args;  // after "matrix"
    std::string text;               // the data given
    int version, level;             // as passed to the encoder
    std::string header;             // first line
  };
  const std::string url = "https://www.example.com/articles/2024/qr-codes?utm_source=tessaro";
  // Version and level hold the raw values passed to Expected, so out-of-range inputs are checked
  // against what the library itself makes of them. Those inputs are version 0, 41 or -1 and level
  // 4 or -1, and the headers show they end at version 4 or level L here.
  const Case cases[] = {
      {{"--version", "7", "--level", "L", url}, url, 7, 0, "version 7 level L mask"},
      {{url, "--level", "H", "--version", "15"}, url, 15, 3, "version 15 level H mask"},
      {{"--version", "0", "--level", "Q", "HELLO"}, "HELLO", 0, 2, "version 4 level Q mask"},
      {{"--version", "41", "--level", "M", "HELLO"}, "HELLO", 41, 1, "version 4 level M mask"},
      {{"--version", "-1", "--level", "L", "HELLO"}, "HELLO", -1, 0, "version 4 level L mask"},
      {{"--version", "2", "--level", "4", "HELLO"}, "HELLO", 2, 4, "version 2 level L mask"},
      {{"--version", "2", "--level", "-1", "HELLO"}, "HELLO", 2, -1, "version 2 level L mask"},
      {{"--version", "2", "--level", "2", "HELLO"}, "HELLO", 2, 2, "version 2 level Q mask"},
      {{"--version", "3", "--level", "q", "  spaced text \n"}, "  spaced text \n", 3, 2, "version 3 level Q mask"},
      {{"--version", "2", "--level", "L", "--", "-dash"}, "-dash", 2, 0, "version 2 level L mask"},
      {{"--version", "5", "--level", "L", "中文 テキスト"}, "中文 テキスト", 5, 0, "version 5 level L mask"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"matrix"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunQr(args);
    SCOPED_TRACE(c.text);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, Expected(enc_test::Bytes(c.text), c.version, c.level));
    // rfind with position 0 checks that stdout starts with the header.
    EXPECT_EQ(o.out.rfind(c.header, 0), 0u) << o.out.substr(0, 40);
  }
}

TEST(CliMatrix, InputFileIsTakenByteForByte) {
  // The bytes include a NUL, 0xFF, a CR LF pair and a trailing tab and newline. Any trimming,
  // line-ending change or stop at the NUL would alter the symbol.
  std::vector<uint8_t> bytes = {' ', 0x00, 0xFF, '\r', '\n', 'A', 0x80, '1', '2', '3', '\t', '\n'};
  const TempFile file(bytes);
  const Outcome o = RunQr({"matrix", "--version", "3", "--level", "M", "--input", file.path()});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.out, Expected(bytes, 3, 1));

  // The largest input: 7089 digits fill version 40 at level L.
  const std::vector<uint8_t> digits(7089, '4');
  // Version 40 is 177 modules square, so a header plus 177 rows makes 178 lines.
  const TempFile big(digits);
  const Outcome full = RunQr({"matrix", "--version", "40", "--level", "L", "--input", big.path()});
  ASSERT_EQ(full.exitCode, 0) << full.err;
  EXPECT_EQ(full.out, Expected(digits, 40, 0));
  EXPECT_EQ(Lines(full.out).size(), 178u);
}

// MakeMatrix gives 0: nothing on stdout, one line on stderr, exit 1.
TEST(CliMatrix, EncoderFailures) {
  const TempFile empty(std::vector<uint8_t>{});
  const TempFile tooLong(std::vector<uint8_t>(7090, '4'));
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  // The cases cover data too long for the forced version and version 0, whose message names the
  // version 4 it ended at. They also cover empty text given both ways, and 7090 digits, one past
  // the 7089 limit.
  const Case cases[] = {
      {{"--version", "1", "--level", "H", std::string(40, 'x')}, "version 1 level H"},
      {{"--version", "0", "--level", "L", std::string(79, 'x')}, "version 4 level L"},
      {{"--version", "1", "--level", "L", ""}, "empty"},
      {{"--version", "1", "--level", "L", "--input", empty.path()}, "empty"},
      {{"--version", "40", "--level", "L", "--input", tooLong.path()}, "7089"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"matrix"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunQr(args);
    SCOPED_TRACE(c.mentions);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "");
    ASSERT_FALSE(o.err.empty());
    // The only '\n' must be the last byte, so stderr is exactly one line.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
  }
}

TEST(CliMatrix, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  // Each case must exit 2 with empty stdout and one stderr line naming the offending word. The
  // cases are unknown options, an option missing its value, a nonexistent or directory input,
  // malformed or eleven-digit versions, an unknown level, missing options, no data, data given
  // both ways, and two data words.
  const Case cases[] = {
      {{"--version", "7", "--level", "L", "--colour", "red", "text"}, "--colour"},
      {{"--level", "L", "text", "--version"}, "--version"},
      {{"--version", "7", "--level", "L", "--input", "/nonexistent/tessaro/data.bin"}, "/nonexistent/tessaro/data.bin"},
      {{"--version", "7", "--level", "L", "--input", "/tmp"}, "/tmp"},
      {{"--version", "abc", "--level", "L", "text"}, "abc"},
      {{"--version", "7x", "--level", "L", "text"}, "7x"},
      {{"--version", "", "--level", "L", "text"}, "version"},
      {{"--version", "99999999999", "--level", "L", "text"}, "99999999999"},
      {{"--version", "7", "--level", "X", "text"}, "'X'"},
      {{"--level", "L", "text"}, "--version"},
      {{"--version", "7", "text"}, "--level"},
      {{"--version", "7", "--level", "L"}, "no data"},
      {{"--version", "7", "--level", "L", "--input", "/etc/hostname", "text"}, "not both"},
      {{"--version", "7", "--level", "L", "two", "words"}, "one argument"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"matrix"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunQr(args);
    SCOPED_TRACE(c.mentions);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.out, "");
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
  }
}


// --input names a regular file: a FIFO (which once hung the command), a device node or a link to
// /dev/zero is refused at once; more than 7,090 bytes is "too long" without reading on.
TEST(CliMatrix, InputMustBeARegularFile) {
  QTemporaryDir dir;
  const auto specials = tessaro::test::MakeSpecialFiles(dir.path(), ".bin");
  // The test stops here when the special files cannot be made.
  ASSERT_FALSE(specials.empty()) << "cannot make the special files (mknod needs root)";
  // Should the command wait on the FIFO, a writer comes after 10 s and closes it at once, so the
  // command ends (reading nothing) and this test fails instead of hanging.
  std::atomic<bool> done{false};
  // 600 rounds of 50 ms bound the thread to about 30 s, and the first 200 rounds (10 s) only
  // sleep. Opening a FIFO for writing with O_NONBLOCK fails while no reader has it open, so the
  // open is retried every 50 ms until the command opens the FIFO or done is set.
  std::thread writer([&] {
    // The first special file is the one opened as the FIFO.
    const QByteArray fifo = QFile::encodeName(specials[0].path);
    for (int i = 0; i < 600 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (i < 200) continue;
      const int fd = open(fifo.constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        close(fd);
        break;
      }
    }
  });
  // Each special file must be refused with exit 2 and a message containing its mentions.
  for (const tessaro::test::SpecialFile& f : specials) {
    SCOPED_TRACE(f.what);
    const Outcome o = RunQr({"matrix", "--version", "1", "--level", "L", "--input", QFile::encodeName(f.path).toStdString()});
    EXPECT_EQ(o.exitCode, 2) << o.err;
    EXPECT_NE(o.err.find(f.mentions), std::string::npos) << o.err;
  }
  // done is set before the join, so a writer still waiting stops within one 50 ms sleep.
  done = true;
  writer.join();

  // 1 << 20 is 1,048,576 bytes, far beyond 7089. The failure is exit 1, the same class as the
  // encoder's own refusals, not a usage error.
  const TempFile huge(std::vector<uint8_t>(1 << 20, '4'));
  const Outcome o = RunQr({"matrix", "--version", "40", "--level", "L", "--input", huge.path()});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("more than 7089 bytes"), std::string::npos) << o.err;
}

}  // namespace
