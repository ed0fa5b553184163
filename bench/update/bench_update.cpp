// Update download of a 100 MiB file from a loopback HTTP server: throughput and memory.
//
// BM_UpdateDownload runs the real download thread (stream to a temporary file while hashing,
// the manifest check, rename, reports through the event loop). BM_PlainCurlToFile is the ceiling on this
// machine: one libcurl transfer from the same server written to a file, nothing else.
//
// Counters: MiB/s over the whole download (to the completion report) and over the transfer
// alone (to the last percentage); peak RSS of the process while the body streams in (sampled
// at every percentage) and at the end (getrusage ru_maxrss: the whole download including the
// check; run with --benchmark_filter=BM_UpdateDownload for that number to be the download's own).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "update/DownJDThr.h"
#include "signing/signing.h"
#include "signing/update_manifest.h"

namespace {

constexpr size_t kBlock = 1 << 20;                // the body repeats one 1 MiB block
constexpr size_t kBodySize = 100 * kBlock;        // 100 MiB
std::string g_block;
QString g_publicKey;
QString g_signature;  // a bare signature of the whole body, for BM_VerifyFile
QString g_manifest;   // line 5 for the download: the signed manifest
int g_port = 0;

double MiB(double bytes) { return bytes / double(1 << 20); }

// Resident set size now, in MiB (from /proc/self/statm).
double CurrentRssMiB() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return MiB(double(resident) * double(sysconf(_SC_PAGESIZE)));
}

double PeakRssMiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;  // KiB
}

EVP_PKEY* g_key = nullptr;

// The key and the download's manifest: SHA-256 taken block by block, the short text signed.
bool MakeKeyAndManifest() {
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY*& key = g_key;
  if (!kctx || EVP_PKEY_keygen_init(kctx) != 1 || EVP_PKEY_keygen(kctx, &key) != 1) return false;
  EVP_PKEY_CTX_free(kctx);
  unsigned char pub[32];
  size_t publen = sizeof pub;
  EVP_PKEY_get_raw_public_key(key, pub, &publen);
  g_publicKey = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(pub), 32).toBase64());
  {
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    for (size_t i = 0; i < kBodySize / kBlock; ++i) sha256.addData(QByteArrayView(g_block.data(), qsizetype(kBlock)));
    const QByteArray hash = sha256.result();
    const QByteArray text = tessaro::update::ManifestSignedText("1.2.0", "Tessaro-setup.bin", hash);
    unsigned char sig[64];
    size_t siglen = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestSign(ctx, sig, &siglen, reinterpret_cast<const unsigned char*>(text.data()),
                                   size_t(text.size())) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) return false;
    g_manifest = tessaro::update::ManifestLine("1.2.0", "Tessaro-setup.bin", hash,
                                               QByteArray(reinterpret_cast<char*>(sig), 64).toBase64());
  }
  return true;
}

// A bare signature of the 100 MiB body for BM_VerifyFile, made in a child process (a one-shot
// Ed25519 signature needs the whole message in memory), when that benchmark runs: neither this
// process's peak nor that of the whole run (/usr/bin/time) counts it otherwise.
bool MakeBareSignature() {
  EVP_PKEY* key = g_key;
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    std::string body;
    body.reserve(kBodySize);
    for (size_t i = 0; i < kBodySize / kBlock; ++i) body += g_block;
    unsigned char sig[64];
    size_t siglen = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestSign(ctx, sig, &siglen, reinterpret_cast<const unsigned char*>(body.data()),
                                   body.size()) == 1;
    if (ok) (void)!write(fds[1], sig, 64);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  unsigned char sig[64];
  const ssize_t n = read(fds[0], sig, sizeof sig);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n != 64 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  g_signature = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(sig), 64).toBase64());
  return true;
}

// Receives the reports of one download on the main thread.
class Receiver : public QObject {
 public:
  qint64 lastPercentNs = 0;
  qint64 completeNs = 0;
  double peakTransferRss = 0;
  bool complete = false;
  QElapsedTimer* clock = nullptr;
  bool event(QEvent* e) override {
    if (e->type() != tessaro::DownProgressEvent::eventType()) return QObject::event(e);
    const int percent = static_cast<tessaro::DownProgressEvent*>(e)->percent();
    if (percent == 100 && tessaro::DownloadDone.load() == 1 && lastPercentNs != 0) {
      complete = true;
      completeNs = clock->nsecsElapsed();
    } else {
      peakTransferRss = std::max(peakTransferRss, CurrentRssMiB());
      if (percent == 100) lastPercentNs = clock->nsecsElapsed();
    }
    return true;
  }
};

void BM_UpdateDownload(benchmark::State& state) {
  QTemporaryDir dir;
  const QString name = "Tessaro-setup.bin";
  const QString url = QString("http://127.0.0.1:%1/%2").arg(g_port).arg(name);
  double transferSeconds = 0, totalSeconds = 0, finishSeconds = 0, peakTransferRss = 0;
  bool failed = false;
  const bool replace = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    if (replace) {
      if (!QFile::exists(dir.filePath(name))) QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
    } else {
      QFile::remove(dir.filePath(name));
    }
    state.ResumeTiming();
    Receiver receiver;
    QElapsedTimer clock;
    receiver.clock = &clock;
    QString failure;
    clock.start();
    auto* thread = new tessaro::TDownJDThr(url, dir.filePath(name), name, &receiver, g_manifest, g_publicKey);
    QObject::connect(thread, &tessaro::TDownJDThr::failed, &receiver,
                     [&](const tessaro::Error& error) { failure = error.text(); });
    // An event loop that sleeps between reports, as the window's does; it ends when the
    // thread has deleted itself.
    QEventLoop loop;
    QObject::connect(thread, &QObject::destroyed, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    QCoreApplication::processEvents();
    const double total = double(receiver.completeNs) / 1e9;  // start to completion report
    state.SetIterationTime(total > 0 ? total : double(clock.nsecsElapsed()) / 1e9);
    if (!receiver.complete || !failure.isEmpty() || QFile(dir.filePath(name)).size() != qint64(kBodySize)) {
      state.SkipWithError(("download failed: " + failure.toStdString()).c_str());
      failed = true;
      break;
    }
    totalSeconds += total;
    transferSeconds += double(receiver.lastPercentNs) / 1e9;
    finishSeconds += double(receiver.completeNs - receiver.lastPercentNs) / 1e9;
    peakTransferRss = std::max(peakTransferRss, receiver.peakTransferRss);
  }
  if (failed) return;
  const double n = double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
  state.counters["MiB/s_total"] = MiB(double(kBodySize)) / (totalSeconds / n);
  state.counters["MiB/s_transfer"] = MiB(double(kBodySize)) / (transferSeconds / n);
  state.counters["check_and_rename_ms"] = finishSeconds / n * 1e3;
  state.counters["peakRSS_transfer_MiB"] = peakTransferRss;
  state.counters["peakRSS_end_MiB"] = PeakRssMiB();
}

size_t FileWrite(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void BM_PlainCurlToFile(benchmark::State& state) {
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.filePath("plain.bin"));
  const std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/plain.bin";
  for (auto _ : state) {
    FILE* f = std::fopen(path.constData(), "wb");
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &FileWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    std::fclose(f);
    if (rc != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(rc));
      return;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

// The one-shot signature check of the whole file alone (file in the page cache).
void BM_VerifyFile(benchmark::State& state) {
  if (g_signature.isEmpty() && !MakeBareSignature()) {
    state.SkipWithError("could not make the test signature");
    return;
  }
  QTemporaryDir dir;
  const QString path = dir.filePath("signed.bin");
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
      state.SkipWithError("cannot write the file");
      return;
    }
    for (size_t i = 0; i < kBodySize / kBlock; ++i) f.write(g_block.data(), qint64(kBlock));
  }
  for (auto _ : state) {
    if (!tessaro::VerifyFileEd25519(path, g_signature, g_publicKey).ok()) {
      state.SkipWithError("signature check failed");
      return;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

// Plain first: its peak memory is libcurl's alone, before the download thread's.
BENCHMARK(BM_PlainCurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// Arg 0: a new file name (the usual case); 1: an older file of that name is replaced, which
// on ext4 makes the rename start writing the new file out (auto_da_alloc).
BENCHMARK(BM_UpdateDownload)->ArgName("replace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_VerifyFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  for (const char* name : {"http_proxy", "all_proxy", "HTTP_PROXY", "ALL_PROXY"}) ::unsetenv(name);  // loopback only
  g_block.resize(kBlock);
  for (size_t i = 0; i < kBlock; ++i) g_block[i] = char((i * 131 + (i >> 9)) & 0xFF);
  if (!MakeKeyAndManifest()) {
    std::fprintf(stderr, "bench_update: could not make the test signature\n");
    return 1;
  }

  QCoreApplication app(argc, argv);
  httplib::Server server;
  server.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kBodySize, "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               const size_t at = offset % kBlock;
                               return sink.write(g_block.data() + at, std::min(length, kBlock - at));
                             });
  });
  g_port = server.bind_to_any_port("127.0.0.1");
  std::thread serverThread([&] { server.listen_after_bind(); });

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server.stop();
  serverThread.join();
  return 0;
}
