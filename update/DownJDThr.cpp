#include "update/DownJDThr.h"

#include "base/version.h"
#include "net/curl_setup.h"
#include "signing/signing.h"
#include "text/string_routines.h"
#include "update/update_info.h"
#include "signing/update_manifest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tessaro {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::atomic<int> DownloadDone{0};

namespace {

// Receive buffer per read; larger blocks mean fewer callbacks on fast links.
constexpr long kReceiveBufferSize = 256 * 1024;
const QByteArray kUserAgent = QByteArrayLiteral("Tessaro/") + kVersion;
// A larger announced length is taken as no length at all (no real download comes near it), so
// the progress arithmetic never meets a value near 2^63.
constexpr qint64 kMaxPlausibleLength = qint64(1) << 50;  // 1 PiB

// The host as it may stand in an ftp:// URL (ASCII form), or empty when it is not a plain
// host name or bracketed IPv6 address. Anything else ("user@host", "host:port", ...) would
// change what the URL means, and cannot be a host in any case.
QByteArray HostForUrl(const QString& host) {
  if (host.isEmpty()) return {};
  if (host.startsWith(u'[') && host.endsWith(u']') && host.size() > 2) {
    for (const QChar c : QStringView(host).mid(1, host.size() - 2)) {
      if (!(c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f') || c == u':' || c == u'.')) return {};
    }
    return host.toLatin1();
  }
  const QByteArray ace = QUrl::toAce(host);
  if (ace.isEmpty()) return {};
  for (const char c : ace) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return {};
  }
  return ace;
}

}  // namespace

QEvent::Type DownProgressEvent::eventType() {
  static const QEvent::Type type = QEvent::Type(QEvent::registerEventType(QEvent::User + 1001));
  return type;
}

int ProgressPercent(qint64 received, qint64 total) {
  if (total <= 0 || received <= 0) return 0;
  if (received >= total) return 100;
  // Exact ceiling in integers (floating point would turn 3 of 10 into 31), in 128 bits so that
  // no total up to 2^63 - 1 overflows.
  const unsigned __int128 r = static_cast<unsigned __int128>(received), n = static_cast<unsigned __int128>(total);
  return int((r * 100 + n - 1) / n);
}

double AverageSpeedKiB(qint64 received, milliseconds elapsed, double previous) {
  if (elapsed.count() <= 0) return previous;
  return double(received) / 1024.0 / (double(elapsed.count()) / 1000.0);
}

QString SpeedNumber(double kibPerSecond, const QLocale& locale) {
  QString number = QString::number(kibPerSecond, 'f', 2);  // ASCII digits, no grouping
  const QString point = locale.decimalPoint();
  if (point != QLatin1String(".")) number.replace(u'.', point);
  return number;
}

FtpLogin ParseFtpURL(const QString& url) {
  // Parsed as a URL: the user and password end at the last "@" before the host and are
  // percent-decoded, so a password may hold "@", ":" or "/" (written %40, %3A, %2F).
  FtpLogin login;
  // The URL from its "ftp://" on: that text anywhere selects the FTP route.
  const qsizetype start = url.indexOf(QLatin1String("ftp://"));
  const QUrl parsed(url.mid(start < 0 ? 0 : start).trimmed(), QUrl::StrictMode);
  if (!parsed.isValid()) return login;
  login.valid = true;
  login.port = parsed.port();
  login.host = parsed.host(QUrl::FullyDecoded);
  if (login.host.contains(u':')) login.host = QLatin1Char('[') + login.host + QLatin1Char(']');  // IPv6
  login.user = parsed.userName(QUrl::FullyDecoded);
  login.password = parsed.password(QUrl::FullyDecoded);
  return login;
}

// State of one transfer, shared with the libcurl callbacks on the download thread.
struct TDownJDThr::Transfer {
  TDownJDThr* self = nullptr;
  CURL* handle = nullptr;
  bool ftp = false;
  QTemporaryFile* file = nullptr;
  QString folder;                 // where the file goes, for a "disk full" report
  QCryptographicHash sha256{QCryptographicHash::Sha256};  // of the bytes as they are written
  qint64 received = 0;
  bool begun = false;
  Error error;  // why the transfer failed; never holds a password
  steady_clock::time_point lastActivity;
  curl_off_t lastDlnow = 0;
  char errorBuffer[CURL_ERROR_SIZE] = {};
};

// The libcurl callbacks (C linkage style), with access to the thread's work handlers.
struct TransferAccess {
  static size_t Write(char* data, size_t size, size_t count, void* userdata) {
    auto& t = *static_cast<TDownJDThr::Transfer*>(userdata);
    const size_t n = size * count;
    if (!t.begun) {
      t.begun = true;
      if (t.ftp) {
        t.self->FtpWorkBegin(t);
      } else if (!t.self->HttpWorkBegin(t)) {
        return 0;  // not a 2xx reply: nothing of its body is kept
      }
    }
    // Written straight to the descriptor, so a full disk is reported as such, at once.
    for (size_t done = 0; done < n;) {
      const ssize_t w = ::write(t.file->handle(), data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        t.error = TDownJDThr::WriteError(w < 0 ? errno : ENOSPC, t.folder, t.self->FSavePath);
        return 0;
      }
      done += size_t(w);
    }
    t.sha256.addData(QByteArrayView(data, qsizetype(n)));
    t.received += qint64(n);
    if (t.ftp) {
      t.self->FtpWork(t);
    } else {
      t.self->HttpWork(t);
    }
    return n;
  }

  static int Progress(void* userdata, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto& t = *static_cast<TDownJDThr::Transfer*>(userdata);
    if (t.self->isInterruptionRequested()) {
      t.error = {ErrorKind::Internal, QStringLiteral("download stopped"), {}};
      return 1;
    }
    const auto now = steady_clock::now();
    if (dlnow != t.lastDlnow) {
      t.lastDlnow = dlnow;
      t.lastActivity = now;
    } else if (now - t.lastActivity >= t.self->FOptions.stallTimeout) {
      t.error = {ErrorKind::Network, QStringLiteral("nothing received for %1 ms").arg(t.self->FOptions.stallTimeout.count()), {}};
      return 1;
    }
    return 0;
  }
};

TDownJDThr::TDownJDThr(const QString& AURL, const QString& ASavePath, const QString& Aname,
                       QObject* AReceiver, const QString& ASignature, const QString& AKey,
                       const DownloadOptions& options)
    : FURL(AURL), Fname(Aname), FSavePath(ASavePath), FHandle(AReceiver), FSignature(ASignature),
      FKey(AKey), FOptions(options) {
  net::InitCurl();
  qRegisterMetaType<tessaro::Error>();
  FIDHttp = curl_easy_init();
  FIDFtp = curl_easy_init();
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TDownJDThr::~TDownJDThr() {
  requestInterruption();
  wait();
  curl_easy_cleanup(static_cast<CURL*>(FIDHttp));
  curl_easy_cleanup(static_cast<CURL*>(FIDFtp));
}

void TDownJDThr::run() {
  try {
    DoDownload();
  } catch (const std::exception& e) {
    ReportFailure({ErrorKind::Internal, QStringLiteral("unexpected error: %1").arg(QString::fromLocal8Bit(e.what())), {}});
  } catch (...) {
    ReportFailure({ErrorKind::Internal, QStringLiteral("unexpected error"), {}});
  }
}

void TDownJDThr::DoDownload() {
  // A report of 100 during the transfer must never pass for completion.
  DownloadDone.store(0);

  if (Status checked = CheckBeforeConnecting(); !checked.ok()) {
    ReportFailure(checked.error());
    return;
  }

  // The download goes into a hidden temporary file beside the target and is renamed over it
  // only when complete and verified, so a failure never leaves a partial file under the
  // real name and an older file of that name survives a failed attempt.
  const QString folder = QFileInfo(FSavePath).absolutePath();
  QTemporaryFile file(folder + QStringLiteral("/.") + Fname + QStringLiteral(".XXXXXX.part"));
  if (!file.open()) {
    ReportFailure({ErrorKind::Unwritable, QStringLiteral("cannot create a file (%1)").arg(file.errorString()), folder});
    return;
  }

  Transfer t;
  t.self = this;
  t.file = &file;
  t.folder = folder;
  t.ftp = FURL.contains(QLatin1String("ftp://"), Qt::CaseSensitive);
  const bool ok = t.ftp ? FtpDownload(t) : HttpDownload(t);
  if (ok && Finish(t)) {
    ReportCompletion();
  } else {
    ReportFailure(t.error.kind != ErrorKind::None ? t.error : Error{ErrorKind::Network, QStringLiteral("download failed"), {}});
  }
}

Status TDownJDThr::CheckBeforeConnecting() const {
  if (!update::IsPlainFileName(Fname))
    return Status::Fail(ErrorKind::BadReply, QStringLiteral("refused file name (not a plain file name)"), Fname);
  if (QFileInfo(FSavePath).fileName() != Fname)
    return Status::Fail(ErrorKind::BadInput, QStringLiteral("the save path does not end in the file name"), FSavePath);
  if (update::IsProgramFileName(Fname))
    return Status::Fail(ErrorKind::BadReply, QStringLiteral("refused file name (one of the program's own files)"), Fname);
  if (DecodePublicKey(FKey).isEmpty()) return Status::Fail(ErrorKind::BadInput, QStringLiteral("malformed update key"));
  if (FSignature.trimmed().isEmpty())
    return Status::Fail(ErrorKind::Untrusted, QStringLiteral("no signature for the download"));
  // The manifest is checked before connecting: signed by the key, for this very file name.
  const Result<update::UpdateManifest> manifest = update::ParseManifestLine(FSignature);
  if (!manifest.ok()) return manifest.error();
  return update::VerifyManifest(FSignature, manifest.value().version, Fname, FKey).status();
}

bool TDownJDThr::HttpDownload(Transfer& t) {
  CURL* h = static_cast<CURL*>(FIDHttp);
  if (!h) {
    t.error = {ErrorKind::Internal, QStringLiteral("no HTTP client"), {}};
    return false;
  }
  curl_easy_reset(h);
  t.handle = h;
  const QByteArray url = QUrl(FURL, QUrl::TolerantMode).toEncoded();
  const QByteArray caFile = QFile::encodeName(FOptions.caFile);
  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  // Only the web schemes: "FTP://" and the like must not slip into an FTP transfer here.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // a 3xx reply is a failure
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent.constData());
  if (!caFile.isEmpty() && !QFileInfo(FOptions.caFile).isReadable()) {
    t.error = {ErrorKind::Unreadable, QStringLiteral("cannot read the CA file"), FOptions.caFile};
    return false;
  }
  net::ApplyTls(h, &caFile);
  if (!Perform(h, t)) return false;
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200 || code > 299) {  // e.g. a redirect or error reply without a body
    t.error = {ErrorKind::BadReply, QStringLiteral("HTTP status %1").arg(code), {}};
    return false;
  }
  return true;
}

bool TDownJDThr::FtpDownload(Transfer& t) {
  FtpLogin login = ParseFtpURL(FURL);
  const QByteArray host = HostForUrl(login.host);
  if (!login.valid) {
    t.error = {ErrorKind::BadReply, QStringLiteral("invalid FTP URL (\"@\", \":\" or \"/\" in a user name or password must be percent-encoded)"), {}};
    return false;
  }
  if (host.isEmpty() || login.port != -1) {  // the FTP port is always the standard one
    t.error = {ErrorKind::BadReply, login.host.isEmpty() ? QStringLiteral("no FTP host in the URL") : QStringLiteral("invalid FTP host"), {}};
    return false;
  }
  CURL* h = static_cast<CURL*>(FIDFtp);
  if (!h) {
    t.error = {ErrorKind::Internal, QStringLiteral("no FTP client"), {}};
    return false;
  }
  curl_easy_reset(h);
  t.handle = h;
  // The remote file is Fname in the login directory; the URL's own path is not used.
  const QByteArray url = "ftp://" + host + ':' + QByteArray::number(FOptions.ftpPort) + '/' +
                         QUrl::toPercentEncoding(Fname);
  QByteArray user = login.user.toUtf8();
  QByteArray password = login.password.toUtf8();
  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
  if (!login.user.isEmpty()) {  // else libcurl logs in as "anonymous"
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
  }
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);  // TYPE I: the copy must be byte-exact
  const bool ok = Perform(h, t);
  curl_easy_reset(h);  // drops libcurl's copy of the credentials
  password.fill('\0');
  login.password.fill(u'\0');
  FtpWorkEnd(t);
  return ok;
}

bool TDownJDThr::Perform(void* handle, Transfer& t) {
  CURL* h = static_cast<CURL*>(handle);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(FOptions.connectTimeout.count()));
  // A server that keeps the transfer alive with a trickle is given up on.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, long(FOptions.minBytesPerSecond));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(std::max<qint64>(1, FOptions.minRateWindow.count() / 1000)));
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TransferAccess::Write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TransferAccess::Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  t.lastActivity = steady_clock::now();
  t.lastDlnow = 0;
  const CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) return true;
  if (rc == CURLE_OPERATION_TIMEDOUT && t.error.kind == ErrorKind::None)
    t.error = {ErrorKind::Network,
               QStringLiteral("the download stayed below %1 bytes/s for %2 s").arg(FOptions.minBytesPerSecond).arg(
                   std::max<qint64>(1, FOptions.minRateWindow.count() / 1000)),
               {}};
  if (rc == CURLE_SSL_CACERT_BADFILE && !FOptions.caFile.isEmpty())
    t.error = {ErrorKind::Unreadable, QStringLiteral("the CA file holds no usable certificate"), FOptions.caFile};
  if (t.error.kind == ErrorKind::None) {
    const bool trust = rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE;
    t.error = {trust ? ErrorKind::Untrusted : ErrorKind::Network,
               t.errorBuffer[0] ? QString::fromLocal8Bit(t.errorBuffer) : QString::fromLatin1(curl_easy_strerror(rc)), {}};
  }
  return false;
}

Error TDownJDThr::WriteError(int error, const QString& folder, const QString& savePath) {
  if (error == ENOSPC || error == EDQUOT)
    return {ErrorKind::Unwritable, QStringLiteral("disk full: no space left in the folder"), QDir::toNativeSeparators(folder)};
  return {ErrorKind::Unwritable, QStringLiteral("cannot write (%1)").arg(QString::fromLocal8Bit(std::strerror(error))), savePath};
}

bool TDownJDThr::Finish(Transfer& t) {
  QTemporaryFile& file = *t.file;
  // On disk before it takes the real name: after a power cut the old file or the new one.
  if (::fsync(file.handle()) != 0) {
    t.error = WriteError(errno, t.folder, FSavePath);
    return false;
  }
  // The hash made while the bytes streamed in is checked against the signed manifest (checked
  // before connecting); the file is not read again.
  const Result<update::UpdateManifest> manifest = update::ParseManifestLine(FSignature);
  if (!manifest.ok() || t.sha256.result() != manifest.value().sha256) {
    t.error = {ErrorKind::Untrusted, QStringLiteral("the downloaded file does not match its signed manifest (SHA-256)"), {}};
    return false;  // the temporary file is removed with `file`
  }
  file.close();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther);
  // rename() replaces an existing file of that name in one step.
  if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(FSavePath).constData()) != 0) {
    t.error = {ErrorKind::Unwritable, QStringLiteral("cannot replace the file (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))), FSavePath};
    return false;
  }
  file.setAutoRemove(false);
  if (const int dir = ::open(QFile::encodeName(t.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool TDownJDThr::HttpWorkBegin(Transfer& t) {
  long code = 0;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200 || code > 299) {
    t.error = {ErrorKind::BadReply, QStringLiteral("HTTP status %1").arg(code), {}};
    return false;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  FMaxProgres = length > 0 && length <= kMaxPlausibleLength ? qint64(length) : 0;
  return true;
}

void TDownJDThr::HttpWork(Transfer& t) {
  if (FMaxProgres == 0) return;  // no size: the bar waits for the completion report
  const int percent = ProgressPercent(t.received, FMaxProgres);
  if (percent == lastPercent_) return;  // same bar position: nothing new to report
  lastPercent_ = percent;
  PostProgress(percent);
}

void TDownJDThr::FtpWorkBegin(Transfer&) {
  STime = steady_clock::now();
  DownSpeed = 0;
}

void TDownJDThr::FtpWork(Transfer& t) {
  const auto elapsed = std::chrono::duration_cast<milliseconds>(steady_clock::now() - STime);
  DownSpeed = AverageSpeedKiB(t.received, elapsed, DownSpeed);
  const QString number = SpeedNumber(DownSpeed, QLocale::c());
  if (number == lastSpeedNumber_) return;
  lastSpeedNumber_ = number;
  emit speedChanged(DownSpeed);
}

void TDownJDThr::FtpWorkEnd(Transfer& t) {
  if (!t.begun) return;
  DownSpeed = 0;
  lastSpeedNumber_.clear();
  emit speedEnded();
}

void TDownJDThr::PostProgress(int percent) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // The receiver is checked on the main thread, where it is destroyed: a check made here
  // could pass just before the window goes away.
  QPointer<QObject> receiver = FHandle;
  QMetaObject::invokeMethod(
      app,
      [receiver, percent] {
        if (!receiver) return;
        DownProgressEvent event(percent);
        QCoreApplication::sendEvent(receiver.data(), &event);
      },
      Qt::QueuedConnection);
}

void TDownJDThr::ReportCompletion() {
  DownloadDone.store(1);
  PostProgress(100);
}

void TDownJDThr::ReportFailure(const Error& error) {
  DownloadDone.store(0);
  emit failed(error);
}

}  // namespace tessaro
