#pragma once
// TDownJDThr: the worker thread that downloads the announced update over HTTP(S) or FTP into
// the application folder and reports to the update window without touching any widget.
//
// Reports, all delivered on the main thread in the order the thread made them:
//  - DownProgressEvent(percent) to the receiver (skipped when the receiver is gone):
//    HTTP percentages while the size is known, then 100 once the file is complete, verified
//    and in place; DownloadDone is 1 before that final 100 is delivered.
//  - speedChanged(KiB/s): the FTP transfer's average speed, whenever its two-decimal value
//    changes; speedEnded() when the transfer ends. The window words the label (update/gui).
//  - failed(error): DownloadDone is already 0; the error's kind for the window's message, its
//    detail a short technical cause (never a password). Connect it twice: with the window as
//    context to enable its button, and with an application-wide context to show the message,
//    which must appear even when the window has been closed.
//
// Use: create, connect, then start(). The object deletes itself when the thread ends.
#include <QEvent>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>

#include "base/error.h"

namespace tessaro {

// 1 = the last download completed, 0 = it failed (or one is running). Written by the
// download thread before it delivers its final report; read on the main thread.
extern std::atomic<int> DownloadDone;

// Progress report: a percentage 0..100. With DownloadDone == 1, 100 means complete.
class DownProgressEvent final : public QEvent {
 public:
  explicit DownProgressEvent(int percent) : QEvent(eventType()), percent_(percent) {}
  int percent() const { return percent_; }
  static QEvent::Type eventType();

 private:
  int percent_;
};

struct DownloadOptions {
  std::chrono::milliseconds connectTimeout{15000};
  // A transfer that receives nothing for this long fails (login and waiting for a reply included).
  std::chrono::milliseconds stallTimeout{30000};
  // Extra CA bundle (PEM) trusted for https:// downloads besides the system's roots.
  QString caFile;
  // The FTP control port. Always 21 in the program; tests point it at their own servers.
  quint16 ftpPort = 21;
  // A transfer slower than minBytesPerSecond on average over minRateWindow (whole seconds)
  // fails, however steadily the trickle comes.
  qint64 minBytesPerSecond = 1024;
  std::chrono::milliseconds minRateWindow{30000};
};

// ⌈received ÷ total × 100⌉ in exact integer arithmetic, at most 100; 0 when total is not positive.
int ProgressPercent(qint64 received, qint64 total);
// The average speed in KiB/s since the transfer began; previous when no time has passed.
double AverageSpeedKiB(qint64 received, std::chrono::milliseconds elapsed, double previous);
// The speed with two decimals, the locale's decimal separator, no grouping ("12.34").
QString SpeedNumber(double kibPerSecond, const QLocale& locale = QLocale());

// The host, user and password of an ftp:// URL as a URL parser reads them (QUrl): user and
// password percent-decoded, so "ftp://u:p%40ss@host/" has the password "p@ss"; an IPv6 host
// in brackets. All empty when the URL does not parse.
struct FtpLogin {
  bool valid = false;  // the URL parsed
  int port = -1;       // -1 when the URL names none
  QString host;
  QString user;
  QString password;
};
FtpLogin ParseFtpURL(const QString& url);

class TDownJDThr final : public QThread {
  Q_OBJECT

 public:
  // AURL: download URL; ASavePath: full local path, whose file name must be Aname; Aname:
  // the file name (also the remote file for FTP), never one of the program's own files;
  // AReceiver: receives DownProgressEvent and lives on the main thread; ASignature: line 5,
  // the signed manifest (update/update_manifest.h), which must name Aname; the file's SHA-256,
  // taken while it streams in, must match it. AKey: base64 raw Ed25519 public key. Create on
  // the main thread.
  TDownJDThr(const QString& AURL, const QString& ASavePath, const QString& Aname, QObject* AReceiver,
             const QString& ASignature, const QString& AKey, const DownloadOptions& options = {});
  // Asks a running download to stop and waits for the thread.
  ~TDownJDThr() override;

 signals:
  void speedChanged(double kibPerSecond);
  void speedEnded();
  void failed(const tessaro::Error& error);

 protected:
  void run() override;

 private:
  struct Transfer;
  friend struct TransferAccess;

  void DoDownload();
  Status CheckBeforeConnecting() const;
  bool HttpDownload(Transfer& t);
  bool FtpDownload(Transfer& t);
  bool Perform(void* handle, Transfer& t);
  bool Finish(Transfer& t);

  // Work handlers, called on this thread by the transfer.
  bool HttpWorkBegin(Transfer& t);
  void HttpWork(Transfer& t);
  void FtpWorkBegin(Transfer& t);
  void FtpWork(Transfer& t);
  void FtpWorkEnd(Transfer& t);

  // A failed write: "disk full" with the folder as subject for ENOSPC, else the cause.
  static Error WriteError(int error, const QString& folder, const QString& savePath);
  void PostProgress(int percent);
  void ReportCompletion();
  void ReportFailure(const Error& error);

  void* FIDHttp = nullptr;  // CURL easy handle for http(s)
  void* FIDFtp = nullptr;   // CURL easy handle for ftp
  qint64 FMaxProgres = 0;
  QString FURL;
  QString Fname;
  QString FSavePath;
  QPointer<QObject> FHandle;
  QString FSignature;
  QString FKey;
  DownloadOptions FOptions;
  std::chrono::steady_clock::time_point STime;
  double DownSpeed = 0;
  int lastPercent_ = -1;
  QString lastSpeedNumber_;
};

}  // namespace tessaro
