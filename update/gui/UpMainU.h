#pragma once
// The update window TUpMain: the change notes of an announced version, the two download
// lines, the download with its progress or speed, and the question to run the new version.
// The start-up check that opens it is TMainForm::CheckUpdate (check_update.cpp).
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QWidget>

#include <optional>

#include "DownJDThr.h"
#include "MyQQ.h"
#include "main_window.h"

namespace tessaro {

// What the update-information file announced (set by CheckUpdate; empty until then).
extern QString UpVersion;    // line 1
extern QString UpMainURL;    // line 2
extern QString UpBackupURL;  // line 3
extern QString UpFileName;   // line 4: saved in AppDir under this name and run from there
extern QString UpSignature;  // line 5: base64 Ed25519 signature of the download

class TUpMain;
// The one update window on the screen, or null. Cleared when the window closes.
extern QPointer<TUpMain> UpMain;

// The question asked when a download is complete.
inline constexpr char16_t kRunNewVersionText[] = u"下载完毕！是否关闭并运行新版？";
// Shown when the selected line has no usable address.
inline constexpr char16_t kInvalidLineText[] = u"下载地址无效，请更换其他线路下载或到网站下载。";

class TUpMain : public QWidget {
  Q_OBJECT
 public:
  // net: the Net settings (update host, home page, CA file, update key); appDir: the
  // folder the download is saved into, with a trailing '/'. A top-level window with no
  // owner: it is destroyed when it closes.
  TUpMain(const TNetSettings& net, const QString& appDir);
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

  // Test support: the client options of the two text fetches and of the download (time-outs,
  // FTP port); nullopt restores the program's own. The CA file always comes from the settings.
  static void SetNetOptionsForTests(std::optional<NetOptions> options);
  static void SetDownloadOptionsForTests(std::optional<DownloadOptions> options);
  // The options CheckUpdate and FormShow give TMyQQ.
  static NetOptions TextFetchOptions(const QString& caFile);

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
  // The completion step: the question, then run the new version or close the window.
  void AskToRunNewVersion();
  // Starts the downloaded program; false when the system could not.
  bool RunDownloadedFile(const QString& path);

  TNetSettings net_;
  QString appDir_;
  QPointer<TDownJDThr> download_;
  bool questionAsked_ = false;  // the completion question of this download was asked
  bool placed_ = false;         // centred on the desktop at the first showing
};

}  // namespace tessaro
