#pragma once
// The main window: its controls (object names are the designer names), its start-up
// FormCreate and the handlers of the generate, text-box and tray commands.
//
// Other subsystems add their handlers as slots here and wire them in connectHandlers()
// (main_window.cpp), one block per subsystem.
#include <QAction>
#include <QCheckBox>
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
#include <QToolButton>

#include <functional>
#include <memory>
#include <optional>

#include "picture_box.h"
#include "settings_file.h"

namespace tessaro {

// A label that reports a click with the left button.
class TClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Section "Net" of QRConfig.ini: read at start-up, never written by the program.
struct TNetSettings {
  QString UpdateHost;   // host[:port] of the update server; empty: not configured
  QString ShortenHost;  // host[:port] of the URL-shortening service; empty: not configured
  QString HomePage;     // the home page opened by the tray menu and at a failed start
  QString CAFile;       // extra CA bundle for a self-hosted service (relative: from AppDir); empty: none
  QString UpdateKey;    // base64 raw Ed25519 public key for update signatures; empty: none
};

inline constexpr char kDefaultHomePage[] = "https://tessaro.app";
inline constexpr char16_t kVersionText[] = u"Ver1.1.0 2020.12.07 By RT.Vaal";

// A balloon notice the window asked the tray icon for (kept so the last one can be looked at).
struct TBalloon {
  QString title;
  QString text;
  int seconds = 0;
  bool shown = false;  // false where the desktop has no tray that shows balloons
};

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  // appDir: the folder of QRConfig.ini and of the program's own files, with or without a
  // trailing '/'; the executable's folder unless a test gives another. FormCreate runs here.
  explicit TMainForm(const QString& appDir = AppDirPath(), QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- Process-wide state (set by FormCreate) ----
  QString AppDir;                           // with a trailing '/'
  std::unique_ptr<SettingsFile> ConfigIni;  // AppDir + "QRConfig.ini"
  TNetSettings NetSettings;
  // The program the restart command starts: the running executable.
  QString ExecutablePath;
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

  // ---- Second page ----
  QWidget* TabSheet2 = nullptr;
  QListWidget* RzListBox1 = nullptr;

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
  // Tray balloon with the information icon; skipped where balloons cannot show.
  void ShowBalloon(const QString& title, const QString& text, int seconds);
  // Takes down a balloon still showing (where the desktop lets the program do so).
  void HideBalloon();
  const TBalloon& LastBalloon() const { return lastBalloon_; }

  // Loads a picture file into the decode holder `image`, the decoder chosen by the file's
  // extension in any case; throws TError when it cannot be loaded (the holder keeps its picture).
  void LoadDecodePicture(const QString& FileName);
  // True for the extensions a dropped file is decoded by: ".jpg", ".png", ".bmp", ".gif" and
  // ".jpeg", exactly as written (".JPG" is not one of them).
  static bool FileExtB(const QString& FileExt);

  // The start-up sequence; run once by the constructor.
  void FormCreate();
  // Start-up step 15, the update check: the update subsystem provides it.
  void CheckUpdate();

  // Test support: replaces the step-10 check that the network library can do TLS
  // (nullptr restores the real check).
  static void SetTlsCheckForTests(std::function<bool()> check);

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

 private:
  void BuildLayout();
  void BuildFirstPage();
  void BuildSecondPage();
  void BuildStrip(QWidget* client);
  void BuildStatusBar();
  void BuildMenus();
  void BuildTray();
  void BuildOpenPictureDialog();
  void SetKeyboardOrder();
  void connectHandlers();
  void RouteFileDropsToWindow();  // files dropped on any box go to the window's handler
  void ApplyOuterWidth();
  void WriteSetting(const QString& key, const QString& value);

  TBalloon lastBalloon_;
  int outerWidth_ = 0;  // 0 until FormCreate narrows the window
  bool placed_ = false;  // placed at the desktop's centre on the first showing
  QString shownQuality_;  // SpinEdit3's text as its change handler last saw it
};

// The main window, set before FormCreate runs; null when there is none.
extern TMainForm* MainForm;

// The application's icon (window and tray).
QIcon AppIcon();

}  // namespace tessaro
