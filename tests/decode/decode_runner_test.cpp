// The decode step in its helper process: the same answers as the step run in place, and a
// picture the reader would spend minutes on is stopped at the time limit with its helper gone.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>

#include <unistd.h>

#include "decode/decode_runner.h"
#include "decode/decode_step.h"
#include "support/test_pictures.h"

namespace {

using namespace tessaro;
using namespace tessaro::test;
using namespace std::chrono_literals;

// Processes whose parent is this one (helpers not yet reaped count too).
int ChildProcesses() {
  int children = 0;
  const QString self = QString::number(::getpid());
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // pid (comm) state ppid ...: comm may hold blanks, so count from the last ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[1] == self.toLatin1()) ++children;
  }
  return children;
}

struct RunnerCase {
  const char* name;
  QImage picture;
};

TEST(DecodeRunner, TheHelperIsFoundBesideTheProgram) {
  const QString helper = DecodeHelperPath();
  ASSERT_FALSE(helper.isEmpty());
  EXPECT_TRUE(helper.endsWith(QStringLiteral("/tessaro-decode-helper")));
}

TEST(DecodeRunner, GivesTheSameAnswersAsTheStepInPlace) {
  QImage blank(300, 200, QImage::Format_RGB32);
  blank.fill(Qt::white);
  const RunnerCase cases[] = {
      {"QR code", QrPicture("in the helper")},
      {"UTF-8 text and line breaks", QrPicture(QStringLiteral("二维码\r\n第二行").toUtf8())},
      {"nothing to find", blank},
      {"no picture at all", QImage()},
      {"large picture through the memory file", Padded(QrPicture("big", 10), 600)},
      {"linear code", ZintPicture({"-b", "20", "-d", "CODE128", "--scale=3"})},
  };
  for (const RunnerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeOutcome inPlace = DecodePicture(c.picture);
    const DecodeOutcome helper = DecodeInHelper(c.picture, 30s);
    EXPECT_FALSE(helper.failed()) << helper.error.text().toStdString();
    EXPECT_FALSE(helper.timedOut);
    EXPECT_EQ(helper.found, inPlace.found);
    EXPECT_EQ(helper.text, inPlace.text);
  }
  EXPECT_TRUE(DecodeInHelper(QrPicture("found"), 30s).found);
  EXPECT_EQ(ChildProcesses(), 0);
}

TEST(DecodeRunner, AReaderThatRunsOnIsStoppedAtTheLimitAndItsHelperIsGone) {
  QElapsedTimer clock;
  clock.start();
  const DecodeOutcome outcome = DecodeInHelper(FinderGridPicture(), 1s);
  const qint64 took = clock.elapsed();
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_TRUE(outcome.failed());
  EXPECT_FALSE(outcome.found);
  EXPECT_TRUE(outcome.error.detail.contains(QStringLiteral("longer than 1 s"))) << outcome.error.text().toStdString();
  // Stopped at the limit (not after the minutes the reader would take), helper killed and reaped.
  EXPECT_GE(took, 1000);
  EXPECT_LT(took, 30'000);
  EXPECT_EQ(ChildProcesses(), 0);
  // The next decode starts afresh.
  EXPECT_TRUE(DecodeInHelper(QrPicture("after the time-out"), 30s).found);
}

}  // namespace
