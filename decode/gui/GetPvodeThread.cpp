// The picture-URL command: SpeedButton4Click on the main thread, the fetch on a
// TGetPvodeThread, and the completion step back on the main thread.
#include "decode/gui/GetPvodeThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include <QToolButton>

#include "decode/fetched_picture_file.h"
#include "decode/picture_url.h"
#include "decode/gui/decode_commands.h"
#include "text/string_routines.h"
#include "widgets/error_texts.h"
#include "widgets/picture_box.h"
#include "widgets/status.h"

namespace tessaro {
namespace {

std::atomic<int> g_alive{0};

// How long the end of the program waits for a fetch still under way. The client's own
// time-outs bound a fetch, but not to a time worth making the user wait at exit.
constexpr int kEndWaitMs = 2000;

}  // namespace

TGetPvodeThread::TGetPvodeThread(TDecodeCommands* Commands, TPictureBox* Image, int ID, const QString& URL,
                                 const NetOptions& Options)
    : FCommands(Commands), FImage(Image), FID(ID), FURL(URL), FOptions(Options) {
  ++g_alive;
  if (Commands) FAppDir = Commands->view().tempFolder;
  // Step 1 of Execute: the thread frees itself when it ends.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { Abandon(); });
  start();
}

TGetPvodeThread::~TGetPvodeThread() { --g_alive; }

int TGetPvodeThread::Alive() { return g_alive.load(); }

void TGetPvodeThread::run() {
  // 2. The stream and a client of this thread's own (its cookies live for this fetch only).
  QByteArray data;
  bool fetched = false;
  try {
    TMyQQ client(FOptions);
    // 3. Fetch.
    if (FID == kFetchAndDecode) fetched = client.SSLGetM(FURL, data);
  } catch (...) {
    fetched = false;
  }
  if (abandoned_) return;
  // 4. The main thread carries on while this thread waits.
  FData = &data;
  QMetaObject::invokeMethod(
      this, [this, fetched] { fetched ? LoadFetchedPicture() : FetchFailed(); }, Qt::BlockingQueuedConnection);
  FData = nullptr;
  // 5. The stream goes with this frame.
}

void TGetPvodeThread::LoadFetchedPicture() {
  TDecodeCommands* commands = FCommands.data();
  if (abandoned_ || !commands || !FData) return;  // the window is gone: nothing to show the result in
  // 1. to 3. The type comes from the first byte; the bytes pass through a new temporary file
  // in AppDir (never a file of the user's) that is gone again once loaded. Unknown or empty
  // data, a folder that cannot be written and data the decoder rejects leave the holder
  // cleared, without a message.
  try {
    const LoadedPicture loaded = tessaro::LoadFetchedPicture(*FData, FAppDir);
    if (FImage) {
      if (loaded.ok())
        FImage->setPicture(loaded.value());
      else
        FImage->clearPicture();
    }
  } catch (...) {
    if (FImage) FImage->clearPicture();
  }
  // 4. The button comes back before the decode and its status wait.
  commands->view().urlButton->setEnabled(true);
  // 5. An error of the decode step is not reported on this path.
  try {
    commands->Decode(DecodeSource::Url);
  } catch (...) {
  }
}

void TGetPvodeThread::FetchFailed() {
  if (abandoned_ || !FCommands) return;
  FCommands->view().urlButton->setEnabled(true);
}

void TGetPvodeThread::Abandon() {
  abandoned_ = true;
  const QDeadlineTimer deadline(kEndWaitMs);
  while (!wait(QDeadlineTimer(20))) {
    // A hand-over the worker has already asked for is answered (it does nothing now), so the
    // worker is not left waiting for an event loop that has ended.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (deadline.hasExpired()) return;
  }
}

// ---------------------------------------------------------------------------------------
// The picture-URL command

void TDecodeCommands::FetchPictureUrl() {
  // 1. Only a text starting with http:// or https:// (in this spelling) is taken for a picture
  // address; without a scheme the network library would guess plain HTTP.
  const QString text = view_.text();
  if (!IsPictureUrl(text)) {
    view_.status->ShowStatus(QCoreApplication::translate("tessaro::TDecodeCommands", kDecodeNoUrlStatus));
    return;
  }
  // The extra CA file must be readable, as for every request of the program.
  const Result<NetOptions> options = view_.clientOptions();
  if (!options.ok()) {
    view_.status->ShowStatus(CAFileErrorText(options.error()));
    return;
  }
  // 2. One fetch at a time.
  view_.urlButton->setEnabled(false);
  // 3. The URL and the cleared holder, both on this thread.
  const QString url = TrimText(text);
  view_.holder->clearPicture();
  // 4. The worker runs on its own and frees itself.
  new TGetPvodeThread(this, view_.holder, TGetPvodeThread::kFetchAndDecode, url, options.value());
}

}  // namespace tessaro
