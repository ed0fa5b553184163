#pragma once
// The main window, the program's composition root: its controls (object names are the
// designer names), its start-up FormCreate and the handlers of the generate, save, logo,
// text-box and tray commands. The decode, shortening and update subsystems have their own
// window parts (decode/gui, shorten/gui, update/gui); the window builds them, hands each the
// small view of itself it declares, and forwards its handler names to them.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <optional>

#include <chrono>

#include "decode/screen_capture.h"
#include "history/history_store.h"
#include "net/MyQQ.h"
#include "picture/code_picture.h"
#include "picture/compose.h"
#include "settings/folders.h"
#include "settings/net_settings.h"
#include "settings/settings_file.h"
#include "update/DownJDThr.h"
#include "update/gui/UpMainU.h"
#include "widgets/click_label.h"
#include "widgets/picture_box.h"
#include "widgets/status.h"

namespace tessaro {

class TDecodeCommands;
class THistoryPage;
class THistoryCommands;
enum class DecodeSource;

// How a main window is built. The program uses the defaults; tests shorten the waits.
struct TWindowOptions {
  // Where QRConfig.ini, the default save path, fetched pictures and update downloads go
  // (settings/folders.h); the program's own, decided at start-up, unless a test gives others.
  ProgramFolders folders = ProgramFolders::ForThisProgram();
  // How long a status text shows.
  std::chrono::milliseconds statusTime{2000};
  // The start-up check that the network library can speak TLS; empty: libcurl's own answer.
  std::function<bool()> tlsCheck;
  // Time-outs of the window's requests (the CA file always comes from the settings), and a
  // change made to them once a shortening request is under way.
  NetOptions netOptions;
  std::function<void(NetOptions&)> adjustShortenOptions;
  // Time-outs and FTP port of the update download.
  DownloadOptions downloadOptions;
  // The decode's time limit; unset: [Set] DecodeTimeout in seconds (10 when missing or not
  // above 0).
  std::optional<std::chrono::milliseconds> decodeTimeout;
  // How long a decode runs before the status pane says it is working.
  std::chrono::milliseconds decodeWorkingDelay{300};
  // How the screen is captured for decoding; empty: CaptureScreens() (decode/screen_capture.h).
  std::function<Result<ScreenCapture>()> captureScreen;
};

// The status-bar text showing the version.
QString VersionText();

// The status text of a failed save, in the window's words for the error's kind.
QString SaveFailedStatus(const Error& error);

// The status texts of the read-back check: the shown code does not read back (after a
// generate or a logo change), and a save of such a code.
QString UnreadableStatus();
QString SavedUnreadableStatus();

// A text box's text exactly as held: blocks joined by LF, every other character (no-break
// spaces, line separators) as it is.
QString TextBoxText(const QPlainTextEdit* box);

// A balloon notice the window asked the tray icon for (kept so the last one can be looked at).
struct TBalloon {
  QString title;
  QString text;
  int seconds = 0;
  bool shown = false;  // false where the desktop has no tray that shows balloons
};

class TMainForm : public QMainWindow, public TUpdateHost {
  Q_OBJECT
 public:
  // FormCreate runs here.
  explicit TMainForm(TWindowOptions options = {}, QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- Process-wide state (set by FormCreate) ----
  ProgramFolders Folders;                   // from the options
  QString AppDir;                           // the executable's folder, with a trailing '/'
  std::unique_ptr<SettingsFile> ConfigIni;  // Folders.settingsFile
  TNetSettings NetSettings;
  // The program the restart command starts: the running executable.
  QString ExecutablePath;
  // The decode's time limit (from the options or the settings, read by FormCreate).
  std::chrono::milliseconds DecodeTimeout{10'000};
  // Whether the desktop has a notification area; without one the window does not hide
  // into it on minimise and balloons are skipped.
  bool TrayAvailable = false;

  // ---- First page ----
  QTabWidget* RzPageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  TClickLabel* LabelData = nullptr;
  QLabel* Label1 = nullptr;
  QPlainTextEdit* FData = nullptr;
  QPushButton* BtnDraw = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* Button3 = nullptr;
  QToolButton* SpeedButton3 = nullptr;
  QToolButton* SpeedButton4 = nullptr;
  TPictureBox* QRImage = nullptr;
  TPictureBox* Image1 = nullptr;
  TPictureBox* Image2 = nullptr;
  QSpinBox* SpinEdit3 = nullptr;
  QLineEdit* LabeledEdit1 = nullptr;
  QLabel* LabeledEdit1Label = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QLineEdit* LabeledEdit2 = nullptr;
  QLabel* LabeledEdit2Label = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QCheckBox* CheckBox4 = nullptr;
  QCheckBox* CheckBox5 = nullptr;

  // Print-ready output (app/print_commands.cpp): the error-correction level, the PNG and
  // copied picture's size, the picture's context menu.
  QLabel* LevelLabel = nullptr;
  QComboBox* LevelBox = nullptr;
  QLabel* PngSizeLabel = nullptr;
  QSpinBox* PngSizeBox = nullptr;
  QMenu* PicturePopup = nullptr;
  QAction* CopyPictureAction = nullptr;

  // ---- Second page ----
  QWidget* TabSheet2 = nullptr;
  QListWidget* RzListBox1 = nullptr;

  // ---- Third page, the history, and the screen and clipboard decode (app/history_handlers.cpp) ----
  QWidget* TabSheet3 = nullptr;
  THistoryPage* HistoryPage = nullptr;
  QToolButton* ScreenButton = nullptr;
  QToolButton* ClipboardButton = nullptr;
  std::unique_ptr<HistoryStore> History;  // null while the history is off or cannot be used
  // Records a generated code in the history with the logo shown over it.
  void RecordGenerated(const QString& text, const QString& level);
  // The logo shown over the code: "", "banner", "wechat", "qq", "alipay" or "custom:<file>".
  QString LogoName() const;
  void ScreenDecodeClick();
  // The clipboard's picture decoded; false when it holds none (a paste of text goes on).
  bool PasteDecode();

  // ---- Status bar ----
  QStatusBar* RzStatusBar1 = nullptr;
  QLabel* RzStatusPane1 = nullptr;
  QLabel* RzStatusPane2 = nullptr;

  // ---- The strip cut off by the start-up width ----
  QLabel* Label2 = nullptr;
  QSpinBox* SpinEdit2 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QFrame* Panel1 = nullptr;
  TPictureBox* image = nullptr;  // the picture to decode

  // ---- Components without a place ----
  QFileDialog* OpenPictureDialog1 = nullptr;
  QMenu* PopupMemoB = nullptr;
  QAction* C1 = nullptr;
  QAction* D1 = nullptr;
  QAction* V1 = nullptr;
  QPointer<QPlainTextEdit> PopupMemo;  // the memo the text-box menu last opened on
  QSystemTrayIcon* RzTrayIcon1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* S1 = nullptr;
  QAction* H1 = nullptr;
  QAction* N2 = nullptr;
  QAction* R1 = nullptr;
  QAction* N1 = nullptr;

  // ---- Status routines of this window (its status bar) ----
  // Shows Str in the right status pane for the status time, nested calls included.
  void SetBarText(const QString& Str);
  // Delay on this window's clock (the status time scales every 50 ms pass).
  int Delay(int Milliseconds);

  // ---- Helpers for the handlers ----
  // FData's text as the program handles it: line breaks as CR LF.
  QString FDataText() const;
  // Replaces FData's whole text; CR, LF and CR LF each start a new line.
  void SetFDataText(const QString& text);
  // Loads an embedded picture ("BGPNG", "WXPNG", "QQPNG", "ZFBPNG") into a box; throws
  // TError when the picture is missing.
  static void LoadEmbeddedPicture(TPictureBox* box, const QString& name);
  // Runs OpenPictureDialog1 with a title and a filter of "description|patterns" pairs
  // (patterns separated by ';'); the chosen path, or nothing when cancelled.
  std::optional<QString> RunOpenPictureDialog(const QString& title, const QString& filter);
  // Loads a custom logo file into Image1; throws TError with a message for the user when it
  // cannot be loaded (Image1 then keeps its picture).
  void LoadImage1FromFile(const QString& path);
  // What the 216 x 216 QR box shows: its bitmap, then Image1 and Image2 where shown, in their
  // stacking order (the picture the save command writes).
  QImage ShownQRBox() const;
  // The overlay boxes shown over the code box, bottom to top, placed in the box's coordinates.
  std::vector<Overlay> ShownOverlays() const;
  // The code the box shows (version 0: none) with the overlays shown over it; what a PNG or
  // SVG save and the copied picture are made of.
  CodeParts ShownCodeParts() const;
  // The level chosen in LevelBox, 0..3 = L, M, Q, H.
  int Level() const;
  // The save and copy options from the quality and PNG size boxes.
  OutputOptions PrintOptions() const;
  // Whether the shown code, with what lies over it, reads back to its text (true when no code
  // is shown). checkedNow: set when this picture had not been read before.
  bool ShownCodeReads(bool* checkedNow = nullptr);
  // Puts an overlay box (Image1 or Image2) above the other one, beneath every control.
  void RaiseOverlay(TPictureBox* box);
  // Tray balloon with the information icon; skipped where balloons cannot show.
  void ShowBalloon(const QString& title, const QString& text, int seconds) override;
  // Takes down a balloon still showing (where the desktop lets the program do so).
  void HideBalloon() override;
  // A status text shown once the current event (start-up, say) is over.
  void ShowStatusLater(const QString& text) override;
  // The client options of the window's requests, from the [Net] settings; an error when the
  // CA file cannot be read.
  Result<NetOptions> ClientOptions() const;
  const TBalloon& LastBalloon() const { return lastBalloon_; }

  // Loads a picture file into the decode holder `image`, the decoder chosen by the file's
  // extension in any case; throws TError when it cannot be loaded (the holder keeps its picture).
  void LoadDecodePicture(const QString& FileName);
  // True for the extensions a dropped file is decoded by: ".jpg", ".png", ".bmp", ".gif" and
  // ".jpeg", exactly as written (".JPG" is not one of them).
  static bool FileExtB(const QString& FileExt);

  // The start-up sequence; run once by the constructor.
  void FormCreate();
  // Start-up step 15, the update check (update/gui).
  void CheckUpdate();

 public slots:
  // Generate command
  void BtnDrawClick();
  void FDataChange();
  // Settings write-back of the path and quality boxes
  void LabeledEdit1Change();
  void LabeledEdit2Change();
  void SpinEdit3Change();
  // Logo overlay
  void CheckBox1Click();
  void CheckBox2Click();
  void CheckBox3Click();
  void CheckBox4Click();
  void CheckBox5Click();
  void SpeedButton1Click();
  void Button1Click();
  void Button2Click();
  // Save command
  void BitBtn1Click();
  void SpeedButton2Click();
  // Print-ready output
  void LevelBoxChange();
  void CopyPictureClick();
  // Text box
  void PopupMemoBPopup(QObject* Sender);
  void C1Click();
  void D1Click();
  void V1Click();
  void LabelDataClick();
  // Tray
  void S1Click();
  void H1Click();
  void R1Click();
  void N1Click();
  void RzTrayIcon1Activated(QSystemTrayIcon::ActivationReason reason);
  // Decode step and its sources (decode/gui)
  void JieMa(QObject* Sender = nullptr);
  void SpeedButton3Click();
  void SpeedButton4Click();
  // The dropped-files handler: the dropped names in the drop's order.
  void WMDropFiles(const QStringList& FileNames);
  // URL shortening (net/gui)
  void Button3Click();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // Dropped files (decode/gui)
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // The code box's context menu (on its page) and the overlay boxes' moves for the read-back check.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  void BuildFirstPage();
  void BuildSecondPage();
  void BuildStrip(QWidget* client);
  void BuildStatusBar();
  void BuildMenus();
  void BuildTray();
  void BuildSubsystemParts();
  void SetKeyboardOrder();
  void connectHandlers();
  void ApplyOuterWidth();
  void WriteSetting(const QString& key, const QString& value);
  void BuildPrintControls();
  void ConnectPrintCommands();
  void LoadPrintSettings();
  void CheckShownCodeAfterChange();

  TWindowOptions options_;
  TDecodeCommands* decode_ = nullptr;
  THistoryCommands* history_ = nullptr;
  std::unique_ptr<TStatusPane> statusPane_;  // RzStatusPane2
  TBalloon lastBalloon_;
  // A balloon waits here until the tray icon has its place (TrayIconPlaced).
  bool TrayIconPlaced() const;
  void ShowLastBalloon();
  QTimer balloonWait_;
  int balloonTries_ = 0;
  // The outer width and the centring once the window manager's frame is known.
  void SettleFrame();
  QTimer frameWait_;
  int frameTries_ = 0;
  int appliedFrame_ = 0;
  int outerWidth_ = 0;  // 0 until FormCreate narrows the window
  bool placed_ = false;  // placed at the desktop's centre on the first showing
  QString shownQuality_;
  CodeParts shownCode_;            // the generated code the box shows, without overlays
  QByteArray checkedPicture_;      // the last picture the read-back check read
  bool shownReadable_ = true;      // and whether it read back
  QTimer readBackWait_;            // coalesces the steps of a logo change  // SpinEdit3's text as its change handler last saw it
};

}  // namespace tessaro
