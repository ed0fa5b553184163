#pragma once
// The update window TUpMain: the change notes of an announced version, the two download
// lines, the download with its progress or speed, and the question to run the new version.
// The start-up check that opens it is CheckUpdate (check_update.cpp).
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QWidget>

#include <functional>

#include "base/error.h"
#include "net/MyQQ.h"
#include "settings/net_settings.h"
#include "update/DownJDThr.h"
#include "widgets/click_label.h"

namespace tessaro {

// What the update-information file announced (set by CheckUpdate; empty until then).
extern QString UpVersion;    // line 1
extern QString UpMainURL;    // line 2
extern QString UpBackupURL;  // line 3
extern QString UpFileName;   // line 4: saved in the download folder under this name
extern QString UpSignature;  // line 5: base64 Ed25519 signature of the download

class TUpMain;
// The one update window on the screen, or null. Cleared when the window closes.
extern QPointer<TUpMain> UpMain;

// The window's messages (translated in the context "tessaro::TUpMain").
// Shown when a download fails.
inline constexpr char kDownloadFailedText[] = QT_TRANSLATE_NOOP("tessaro::TUpMain", "下载失败，请选择其他线路或到网站去下载。");
// The question asked when a download is complete.
inline constexpr char kRunNewVersionText[] = QT_TRANSLATE_NOOP("tessaro::TUpMain", "下载完毕！是否关闭并运行新版？");
// The question asked instead by an installed program, which cannot replace itself: the file
// is opened by the desktop's handler for its type (a package opens in the software installer).
inline constexpr char kOpenDownloadText[] = QT_TRANSLATE_NOOP("tessaro::TUpMain", "下载完毕！是否用系统的软件安装程序打开新版？");
// Shown when the selected line has no usable address.
inline constexpr char kInvalidLineText[] = QT_TRANSLATE_NOOP("tessaro::TUpMain", "下载地址无效，请更换其他线路下载或到网站下载。");

// The FTP speed label: "下载速度 12.34 KB/s" (the number as SpeedNumber writes it).
QString SpeedText(double kibPerSecond, const QLocale& locale = QLocale());

// What the update check and window need from the program that hosts them.
struct TUpdateContext {
  TNetSettings net;  // update host, home page, CA file, update key
  QString downloadFolder;  // the folder the download is saved into, with or without a trailing '/'
  // An installed program: the verified download is offered to the desktop's handler instead
  // of being run, and the program keeps running.
  bool openWithDesktop = false;
  NetOptions netOptions;            // time-outs of the two text fetches (the CA file comes from net)
  DownloadOptions downloadOptions;  // time-outs of the download (the CA file comes from net)
};

// What the update check needs from the window: its tray balloons and its status bar.
class TUpdateHost {
 public:
  virtual ~TUpdateHost() = default;
  virtual void ShowBalloon(const QString& title, const QString& text, int seconds) = 0;
  virtual void HideBalloon() = 0;
  virtual void ShowStatusLater(const QString& text) = 0;  // once start-up is over
};

// Start-up step 15: asks the update server whether another version is out; if so announces
// it in a balloon and opens the update window. Runs on the main thread; start-up waits for it.
void CheckUpdate(TUpdateHost& host, const TUpdateContext& context);

class TUpMain : public QWidget {
  Q_OBJECT
 public:
  // A top-level window with no owner: it is destroyed when it closes.
  explicit TUpMain(const TUpdateContext& context);
  ~TUpMain() override;

  QPlainTextEdit* Memo1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton3 = nullptr;
  QPushButton* Button1 = nullptr;
  QProgressBar* RzProgressBar1 = nullptr;
  TClickLabel* RzURLLabel1 = nullptr;
  QLabel* RzLabel1 = nullptr;

  // The line addresses, copied from UpMainURL and UpBackupURL once the notes have arrived.
  QString MainLineURL;
  QString BackupLineURL;

  // The download started by the last Button1Click while it runs; null otherwise.
  TDownJDThr* Download() const { return download_.data(); }

  // The options of the two text fetches, with the settings' CA file; an error when it
  // cannot be read.
  static Result<NetOptions> TextFetchOptions(const TUpdateContext& context);

 public slots:
  void FormShow();
  void Button1Click();
  void RzURLLabel1Click();
  // The progress report: percent 0..100; 100 with DownloadDone == 1 means complete.
  void DownProgress(int LParam);

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The completion step: the question, then run the new version (or, installed, open it with
  // the desktop's handler) or close the window.
  void AskToRunNewVersion();
  // Starts the downloaded program; false when the system could not.
  bool RunDownloadedFile(const QString& path);

  TUpdateContext context_;
  QPointer<TDownJDThr> download_;
  bool questionAsked_ = false;  // the completion question of this download was asked
  bool placed_ = false;         // centred on the desktop at the first showing
};

}  // namespace tessaro
