// Decoding from the screen in the window, from the end of the selection (the mouse button
// released on the area selector) to the text in the text box, on a 1920 x 1080 desktop picture
// with one code (goal: under 150 ms):
//   BM_SelectionToText/whole:1   a click: the whole desktop is read
//   BM_SelectionToText/whole:0   a 400 x 400 area dragged around the code
// The desktop is a prepared picture (the capture itself happens before the selection).
// Run with QT_QPA_PLATFORM=offscreen (scripts/bench.sh sets it).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/main_window.h"
#include "decode/gui/screen_source.h"
#include "picture/qr_render.h"
#include "widgets/application.h"

namespace {

using namespace tessaro;

QWidget* Selector() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("RegionSelector") && w->isVisible()) return w;
  return nullptr;
}

ScreenCapture Desktop() {
  ScreenCapture c;
  c.desktop = QRect(0, 0, 1920, 1080);
  c.image = QImage(1920, 1080, QImage::Format_RGB32);
  c.image.fill(QColor(235, 238, 242));
  QPainter p(&c.image);
  p.fillRect(QRect(0, 0, 1920, 40), QColor(40, 44, 52));  // something that is not a code
  const GeneratedCode code = GenerateCode("https://example.org/bench/screen", kLevelL, kFirstVersion, kLastVersion);
  const QImage symbol = code.bitmap.convertToFormat(QImage::Format_RGB32);
  // The window's code box as it would show in another program: 216 x 216 at (1200, 600).
  p.drawImage(QPoint(1200, 600), symbol);
  p.end();
  return c;
}

void BM_SelectionToText(benchmark::State& state) {
  const bool whole = state.range(0) != 0;
  QTemporaryDir dir;
  TWindowOptions options;
  options.folders = ProgramFolders::Portable(dir.path());
  options.statusTime = std::chrono::milliseconds(1);
  const ScreenCapture desktop = Desktop();
  options.captureScreen = [&desktop]() -> Result<ScreenCapture> { return desktop; };
  TMainForm form(std::move(options));
  QElapsedTimer clock;
  qint64 textAt = -1;
  QObject::connect(form.FData, &QPlainTextEdit::textChanged, [&] {
    if (clock.isValid() && textAt < 0) textAt = clock.nsecsElapsed();
  });
  for (auto _ : state) {
    form.SetFDataText(QStringLiteral("-"));
    textAt = -1;
    clock.invalidate();
    // Once the selector shows (polled from its event loop), the user's drag or click.
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* s = Selector();
      if (!s) return;
      poll.stop();
      const QPoint from = whole ? QPoint(900, 500) : QPoint(1110, 510);
      const QPoint to = whole ? from : QPoint(1510, 910);
      QTest::mousePress(s, Qt::LeftButton, {}, from);
      QTest::mouseMove(s, to);
      clock.start();  // the release ends the selection
      QTest::mouseRelease(s, Qt::LeftButton, {}, to);
    });
    poll.start();
    form.ScreenDecodeClick();
    if (textAt < 0 || form.FDataText() != QStringLiteral("https://example.org/bench/screen")) {
      state.SkipWithError("the code was not read");
      break;
    }
    state.SetIterationTime(double(textAt) / 1e9);
  }
}
BENCHMARK(BM_SelectionToText)->ArgName("whole")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tessaro::TApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
