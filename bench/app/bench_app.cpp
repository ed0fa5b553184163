// Start-up of the main window (the update check not in place yet):
//   BM_StartupToShown/first   FormCreate on an empty folder (first start, writes Save), show,
//                             until the window is exposed
//   BM_StartupToShown/saved   the same with a settings file holding every key
//   BM_ProgramToSettingsWrite the real program from process spawn to its start-up write of
//                             Save (step 12 of 15; the loop starts right after the last steps)
// Run with QT_QPA_PLATFORM=offscreen (scripts/bench.sh sets it).
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "widgets/application.h"
#include "app/main_window.h"

namespace {

void WriteFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(data);
}

void BM_StartupToShown(benchmark::State& state) {
  const bool withSettings = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<QTemporaryDir>();
    if (withSettings)
      WriteFile(dir->filePath("QRConfig.ini"),
                "[Set]\r\nMark=/tmp/mark.png\r\nMarkB=0\r\nSave=/tmp/out.jpg\r\nQuality=90\r\n"
                "[Net]\r\nHomePage=https://tessaro.app\r\n");
    state.ResumeTiming();

    tessaro::TWindowOptions options;
    options.folders = tessaro::ProgramFolders::Portable(dir->path());
    auto form = std::make_unique<tessaro::TMainForm>(std::move(options));
    form->show();
    // Shown: the platform window is exposed (its first paint happens with the expose).
    QElapsedTimer limit;
    limit.start();
    while (!(form->windowHandle() && form->windowHandle()->isExposed()) && limit.elapsed() < 5000)
      QCoreApplication::processEvents();
    if (!form->windowHandle()->isExposed()) state.SkipWithError("window not exposed");

    state.PauseTiming();
    form.reset();
    QCoreApplication::processEvents();
    dir.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupToShown)->ArgName("saved")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ProgramToSettingsWrite(benchmark::State& state) {
  QTemporaryDir dir;
  const QString exe = dir.filePath("tessaro");
  QFile::copy(QStringLiteral(TESSARO_PROGRAM), exe);
  const QString ini = dir.filePath("QRConfig.ini");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(ini);
    QFileSystemWatcher watcher({dir.path()});
    QEventLoop loop;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, [&] {
      if (QFile::exists(ini)) loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    QProcess program;
    program.setProcessEnvironment(env);
    state.ResumeTiming();

    program.start(exe, {});
    if (!QFile::exists(ini)) loop.exec();

    state.PauseTiming();
    if (!QFile::exists(ini)) state.SkipWithError("no settings write");
    program.kill();
    program.waitForFinished();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ProgramToSettingsWrite)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform reports every window it cannot size-hint; keep the table readable.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type != QtDebugMsg && !msg.contains(QLatin1String("propagateSizeHints")))
      fprintf(stderr, "%s\n", qPrintable(msg));
  });
  tessaro::TApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
