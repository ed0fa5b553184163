#pragma once
// The picture-URL worker: fetches one URL on its own thread with its own HTTP client, then has
// the main thread load the bytes into the decode holder and run the decode step.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>

#include "net/MyQQ.h"

namespace tessaro {

class TDecodeCommands;
class TPictureBox;

class TGetPvodeThread : public QThread {
  Q_OBJECT
 public:
  // Job kinds; fetch-and-decode is the only one.
  static constexpr int kFetchAndDecode = 1;

  // Create on the main thread. Image: the holder to fill; ID: the job kind; URL: taken by the
  // click handler; Options: the client's. The decode commands give the folder of the
  // temporary file, the button to enable again and the decode step. The thread starts at
  // once and deletes itself when it is done.
  TGetPvodeThread(TDecodeCommands* Commands, TPictureBox* Image, int ID, const QString& URL, const NetOptions& Options);
  ~TGetPvodeThread() override;

  // Fetchers created and not yet deleted (each is gone only after its completion step).
  static int Alive();

 protected:
  void run() override;  // Execute

 private:
  // Completion step after a successful fetch (main thread, the worker waits).
  void LoadFetchedPicture();
  // After a failed fetch (main thread, the worker waits): only the button comes back.
  void FetchFailed();
  // When the program ends with the fetch still running: nothing of the window is touched any
  // more; waits a moment for the thread, then leaves it to the end of the process.
  void Abandon();

  QPointer<TDecodeCommands> FCommands;
  QPointer<TPictureBox> FImage;
  int FID;
  QString FURL;
  QString FAppDir;
  NetOptions FOptions;
  QByteArray* FData = nullptr;  // the fetched bytes; created and released by run()
  std::atomic<bool> abandoned_{false};
};

}  // namespace tessaro
