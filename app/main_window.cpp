// The main window's layout, its wiring and the start-up sequence FormCreate.
#include "app/main_window.h"

#include "app/history_handlers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "app/change_log.h"
#include "base/version.h"
#include "decode/gui/decode_commands.h"
#include "net/client_options.h"
#include "net/curl_setup.h"
#include "resources/embedded_resources.h"
#include "shorten/gui/shorten_command.h"
#include "widgets/app_icon.h"
#include "widgets/application.h"
#include "widgets/error_texts.h"
#include "widgets/picture_dialog.h"
#include "widgets/status.h"
#include "widgets/window_controls.h"

namespace tessaro {

QString VersionText() { return QStringLiteral("Ver%1 2020.12.07 By RT.Vaal").arg(QLatin1String(kVersion)); }

namespace {

// Designed client area; FormCreate narrows the window to this outer width.
constexpr int kClientWidth = 686;
constexpr int kClientHeight = 500;
constexpr int kOuterWidth = 451;
constexpr int kStatusBarHeight = 19;

const QColor kNavy(0, 0, 128);

// Hint timing for the whole application: a hint shows 60 ms after the pointer rests.
class THintTimingStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_ToolTip_WakeUpDelay) return 60;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Hints are written with CR LF line breaks.
QString Hint(QString text) { return text.replace(QLatin1String("\r\n"), QLatin1String("\n")); }

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, int left, int top, int width, int height,
                             QStyle::StandardPixmap glyph, const QString& text) {
  auto* b = MakeControl<QToolButton>(parent, name, left, top, width, height);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);  // a speed button never takes the focus
  b->setIcon(parent->style()->standardIcon(glyph));
  if (text.isEmpty()) {
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  } else {
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
  return b;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, int left, int top, const QString& caption) {
  auto* c = MakeControl<QCheckBox>(parent, name, left, top);
  c->setText(caption);
  SetTextColour(c, kNavy);
  c->adjustSize();
  return c;
}

// The quality box: a number typed outside the range stays as typed (150 is not cut to 15) until
// the box loses the focus, and then becomes the nearest bound.
class TQualityBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  QValidator::State validate(QString& input, int& pos) const override {
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state != QValidator::Invalid) return state;
    const QString digits = input.trimmed();
    bool number = !digits.isEmpty() && digits.size() <= 9;
    for (QChar c : digits) number = number && c.isDigit() && c.unicode() < 128;
    return number ? QValidator::Intermediate : QValidator::Invalid;
  }
  void fixup(QString& input) const override {
    bool ok = false;
    const int typed = input.trimmed().toInt(&ok);
    if (ok) input = QString::number(std::clamp(typed, minimum(), maximum()));
  }
};

// The text box: what Ctrl+C and dragging copy is the selection exactly as held (the box's own
// copy turns no-break spaces into plain ones), blocks joined by LF.
class TTextBox : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  QMimeData* createMimeDataFromSelection() const override {
    QString text = QTextDocumentFragment(textCursor()).toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    auto* data = new QMimeData;
    data->setText(text);
    return data;
  }
};

// Shift+Enter in the text box starts a new line like Enter: the box would otherwise put a line
// separator (U+2028) there, which looks the same but is a different character in the code.
class TPlainLineBreaks : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->matches(QKeySequence::InsertLineSeparator)) return false;
    if (auto* box = qobject_cast<QPlainTextEdit*>(watched)) {
      if (box->isReadOnly()) return false;
      QTextCursor cursor = box->textCursor();
      cursor.insertBlock();
      box->setTextCursor(cursor);
      box->ensureCursorVisible();
      return true;
    }
    return false;
  }
};

}  // namespace

TMainForm::TMainForm(TWindowOptions options, QWidget* parent) : QMainWindow(parent), options_(std::move(options)) {
  Folders = options_.folders;
  AppDir = Folders.programFolder;
  ExecutablePath = QCoreApplication::applicationFilePath();
  TrayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
  TApplication::ClearTerminate();  // a new window starts a new run

  balloonWait_.setInterval(50);
  connect(&balloonWait_, &QTimer::timeout, this, [this] {
    if (TrayIconPlaced())
      ShowLastBalloon();
    else if (++balloonTries_ >= 100)
      balloonWait_.stop();  // 5 s without a place: no balloon
  });
  frameWait_.setInterval(20);
  connect(&frameWait_, &QTimer::timeout, this, [this] { SettleFrame(); });

  BuildLayout();
  BuildSubsystemParts();
  connectHandlers();
  // An error in FormCreate is shown like any handler's and ends FormCreate at that step;
  // the window still opens.
  try {
    FormCreate();
  } catch (...) {
    HandleError(std::current_exception());
  }
}

TMainForm::~TMainForm() {
  // The controls die after this object's own part: a signal they emit on the way out
  // (a spin box settling its text, say) must not reach a handler of this window any more.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

// ---------------------------------------------------------------------------------------
// Layout

void TMainForm::BuildLayout() {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Tessaro"));
  setWindowIcon(AppIcon());
  // Single fixed border, system menu and minimise box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(WindowFont(11));
  setFixedSize(kClientWidth, kClientHeight);

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(client);

  RzPageControl1 = MakeControl<QTabWidget>(client, "RzPageControl1", 2, 2, 443, 479);
  RzPageControl1->setDocumentMode(false);
  RzPageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  RzPageControl1->addTab(TabSheet1, tr("基础功能"));
  RzPageControl1->addTab(TabSheet2, tr("更新日志"));

  BuildFirstPage();
  BuildPrintControls();
  BuildSecondPage();
  BuildStrip(client);
  BuildStatusBar();
  BuildMenus();
  BuildTray();
  OpenPictureDialog1 = MakeOpenPictureDialog(this);
  SetKeyboardOrder();
}

void TMainForm::BuildFirstPage() {
  QWidget* page = TabSheet1;

  LabelData = MakeControl<TClickLabel>(page, "LabelData", 5, 5);
  LabelData->setText(tr("网址/文本内容/图片地址："));
  LabelData->setToolTip(Hint(tr("网址的话，请在前面输入http://或https://")));
  LabelData->adjustSize();

  Label1 = MakeControl<QLabel>(page, "Label1", 398, 3, 40, 16);
  Label1->setText(QStringLiteral("Label1"));
  Label1->setToolTip(Hint(tr("内容长度")));
  SetTextColour(Label1, kNavy);

  FData = MakeControl<TTextBox>(page, "FData", 3, 22, 428, 57);
  FData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FData->setTabChangesFocus(true);
  FData->setContextMenuPolicy(Qt::CustomContextMenu);
  FData->setPlainText(QStringLiteral("http://tessaro.app"));
  FData->installEventFilter(new TPlainLineBreaks(FData));

  BtnDraw = MakeControl<QPushButton>(page, "BtnDraw", 3, 85, 74, 30);
  BtnDraw->setText(tr("生成二维码"));
  BitBtn1 = MakeControl<QPushButton>(page, "BitBtn1", 82, 85, 74, 30);
  BitBtn1->setText(tr("保存二维码"));
  Button3 = MakeControl<QPushButton>(page, "Button3", 162, 85, 74, 30);
  Button3->setText(tr("生成短网址"));
  for (QPushButton* b : {BtnDraw, BitBtn1, Button3}) b->setAutoDefault(false);

  SpeedButton3 = MakeSpeedButton(page, "SpeedButton3", 242, 85, 92, 30, QStyle::SP_DialogOpenButton,
                                 tr("解码二维码", "a local picture file"));
  SpeedButton3->setToolTip(Hint(tr("对【本地二维码图片】解码\r\n\r\n√支持拖放本地图片到软件中自动解码")));
  SpeedButton4 = MakeSpeedButton(page, "SpeedButton4", 340, 85, 92, 30, QStyle::SP_DriveNetIcon,
                                 tr("解码二维码", "a picture URL"));
  SpeedButton4->setToolTip(Hint(tr("对【二维码图片网址】解码")));

  // The code box and the two overlay boxes stacked above it (created later = drawn on top).
  QRImage = new TPictureBox(TPictureBox::Mode::Centre, page);
  QRImage->setObjectName(QStringLiteral("QRImage"));
  QRImage->setGeometry(111, 121, 216, 216);
  Image1 = new TPictureBox(TPictureBox::Mode::AutoSize, page);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(157, 210, 124, 29);
  LoadEmbeddedPicture(Image1, QStringLiteral("BGPNG"));
  Image2 = new TPictureBox(TPictureBox::Mode::AutoSize, page);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setGeometry(200, 210, 38, 38);
  LoadEmbeddedPicture(Image2, QStringLiteral("WXPNG"));
  Image2->hide();
  // The code box and its overlays never take a click, lie beneath every control, and show
  // nothing of a logo outside the code box's area (however large the logo, wherever nudged).
  for (TPictureBox* box : {QRImage, Image1, Image2}) box->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (TPictureBox* box : {Image1, Image2}) box->setVisibleArea(QRImage->geometry());

  SpinEdit3 = MakeControl<TQualityBox>(page, "SpinEdit3", 380, 308, 53, 29);
  SpinEdit3->setRange(50, 100);
  SpinEdit3->setValue(80);
  SpinEdit3->setFocusPolicy(Qt::ClickFocus);  // no tab stop
  // A typed value outside the range is replaced by the nearest bound when the box loses the focus.
  SpinEdit3->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  QFont spinFont = font();
  spinFont.setPixelSize(16);
  SpinEdit3->setFont(spinFont);
  SpinEdit3->setToolTip(Hint(tr("保存二维码图的品质 (80-100)")));
  shownQuality_ = SpinEdit3->text();

  LabeledEdit1Label = MakeControl<QLabel>(page, "LabeledEdit1Label", 8, 348);
  LabeledEdit1Label->setText(tr("二维码保存路径："));
  LabeledEdit1Label->adjustSize();
  LabeledEdit1 = MakeControl<QLineEdit>(page, "LabeledEdit1", 8, 364, 396, 21);
  SpeedButton2 = MakeSpeedButton(page, "SpeedButton2", 410, 364, 23, 21, QStyle::SP_DirOpenIcon, QString());

  CheckBox2 = MakeCheckBox(page, "CheckBox2", 8, 399, tr("使用自定义水印"));
  LabeledEdit2Label = MakeControl<QLabel>(page, "LabeledEdit2Label", 117, 381);
  LabeledEdit2 = MakeControl<QLineEdit>(page, "LabeledEdit2", 117, 397, 287, 21);
  LabeledEdit2->setToolTip(Hint(tr("设置水印文件路径\r\n\r\n推荐尺寸 116*23")));
  SpeedButton1 = MakeSpeedButton(page, "SpeedButton1", 410, 397, 23, 21, QStyle::SP_DirOpenIcon, QString());
  SpeedButton1->setToolTip(Hint(tr("设置水印文件路径\r\n\r\n推荐尺寸 116*23")));

  CheckBox1 = MakeCheckBox(page, "CheckBox1", 8, 429, tr("关闭Pelko水印"));
  CheckBox3 = MakeCheckBox(page, "CheckBox3", 121, 429, tr("使用微信水印"));
  CheckBox4 = MakeCheckBox(page, "CheckBox4", 227, 429, tr("使用QQ水印"));
  CheckBox5 = MakeCheckBox(page, "CheckBox5", 327, 429, tr("使用支付宝水印"));

  // Bottom of the page's stacking order: the code box, then Image1, then Image2.
  Image2->lower();
  Image1->lower();
  QRImage->lower();
}

void TMainForm::RaiseOverlay(TPictureBox* box) {
  // Above the other overlay, still beneath every control (raise() would lift it over them).
  // The box moves itself (as raise() did), to just above the other overlay.
  TPictureBox* other = box == Image1 ? Image2 : Image1;
  const QObjectList& stack = TabSheet1->children();
  for (qsizetype i = stack.indexOf(other) + 1; i < stack.size(); ++i) {
    auto* above = qobject_cast<QWidget*>(stack[i]);
    if (above && above != box) {
      box->stackUnder(above);
      return;
    }
  }
  box->raise();  // not reached: controls always lie above the overlays
}

void TMainForm::BuildSecondPage() {
  RzListBox1 = MakeControl<QListWidget>(TabSheet2, "RzListBox1", 3, 6, 433, 447);
  RzListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  RzListBox1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  RzListBox1->setTextElideMode(Qt::ElideNone);
  RzListBox1->setWordWrap(false);
  RzListBox1->setItemDelegate(new TGroupListDelegate(RzListBox1));
}

void TMainForm::BuildStrip(QWidget* client) {
  Label2 = MakeControl<QLabel>(client, "Label2", 483, 184, 60, 16);
  Label2->setText(QStringLiteral("Label1"));
  Label2->setToolTip(Hint(tr("二维码版本")));
  SetTextColour(Label2, Qt::red);

  SpinEdit2 = MakeControl<QSpinBox>(client, "SpinEdit2", 483, 215, 65, 29);
  SpinEdit2->setRange(1, 10);
  SpinEdit2->setValue(5);
  SpinEdit2->setFocusPolicy(Qt::NoFocus);

  Button1 = MakeControl<QPushButton>(client, "Button1", 479, 246, 30, 25);
  Button1->setText(tr("上"));
  Button2 = MakeControl<QPushButton>(client, "Button2", 518, 246, 30, 25);
  Button2->setText(tr("下"));
  for (QPushButton* b : {Button1, Button2}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
  }

  Panel1 = MakeControl<QFrame>(client, "Panel1", 480, 277, 147, 136);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  image = new TPictureBox(TPictureBox::Mode::FitCentre, Panel1);
  image->setObjectName(QStringLiteral("image"));
  image->setGeometry(1, 1, 145, 134);
}

void TMainForm::BuildStatusBar() {
  RzStatusBar1 = new QStatusBar(this);
  RzStatusBar1->setObjectName(QStringLiteral("RzStatusBar1"));
  RzStatusBar1->setSizeGripEnabled(false);
  RzStatusBar1->setFixedHeight(kStatusBarHeight);
  RzStatusPane1 = new QLabel(RzStatusBar1);
  RzStatusPane1->setObjectName(QStringLiteral("RzStatusPane1"));
  RzStatusPane1->setFixedWidth(185);
  RzStatusPane2 = new QLabel(RzStatusBar1);
  RzStatusPane2->setObjectName(QStringLiteral("RzStatusPane2"));
  RzStatusBar1->addWidget(RzStatusPane1);
  RzStatusBar1->addWidget(RzStatusPane2, 1);
  setStatusBar(RzStatusBar1);
  statusPane_ = std::make_unique<TStatusPane>(RzStatusPane2, options_.statusTime);
}

void TMainForm::BuildMenus() {
  PopupMemoB = new QMenu(this);
  PopupMemoB->setObjectName(QStringLiteral("PopupMemoB"));
  C1 = PopupMemoB->addAction(tr(" 复制(&C)"));
  C1->setObjectName(QStringLiteral("C1"));
  D1 = PopupMemoB->addAction(tr(" 清空(&D)"));
  D1->setObjectName(QStringLiteral("D1"));
  V1 = PopupMemoB->addAction(tr(" 清空+粘贴(&V)"));
  V1->setObjectName(QStringLiteral("V1"));

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  S1 = PopupMenu1->addAction(tr(" 显示主界面[&S]"));
  S1->setObjectName(QStringLiteral("S1"));
  H1 = PopupMenu1->addAction(tr(" Orlenta官网[&H]"));
  H1->setObjectName(QStringLiteral("H1"));
  N2 = PopupMenu1->addSeparator();
  N2->setObjectName(QStringLiteral("N2"));  // a line only: no caption beside it
  R1 = PopupMenu1->addAction(tr(" 重启Tessaro[&R]"));
  R1->setObjectName(QStringLiteral("R1"));
  N1 = PopupMenu1->addAction(tr(" 退出程序[&X]"));
  N1->setObjectName(QStringLiteral("N1"));
}

void TMainForm::BuildTray() {
  RzTrayIcon1 = new QSystemTrayIcon(AppIcon(), this);
  RzTrayIcon1->setObjectName(QStringLiteral("RzTrayIcon1"));
  RzTrayIcon1->setContextMenu(PopupMenu1);  // opens on a right-click
  if (TrayAvailable) RzTrayIcon1->show();
}

void TMainForm::BuildSubsystemParts() {
  // The decode sources: the holder `image`, the URL button, the shared dialog, this window's
  // status bar and text box.
  TDecodeView view;
  view.window = this;
  view.holder = image;
  view.urlButton = SpeedButton4;
  view.pictureDialog = OpenPictureDialog1;
  view.status = statusPane_.get();
  view.text = [this] { return FDataText(); };
  view.setText = [this](const QString& text) { FData->setPlainText(text); };
  view.clientOptions = [this] { return ClientOptions(); };
  view.tempFolder = Folders.tempFolder;
  view.decodeTimeout = [this] { return DecodeTimeout; };
  view.workingDelay = options_.decodeWorkingDelay;
  view.decoded = [this](const QString& text, const QString& format, DecodeSource from) {
    history_->RecordDecoded(text, format, from);
  };
  decode_ = new TDecodeCommands(std::move(view), this);

  // The history (third tab) and the screen and clipboard sources.
  THistoryWindowView history;
  history.window = this;
  history.pages = RzPageControl1;
  history.firstPage = TabSheet1;
  history.textBox = FData;
  history.status = statusPane_.get();
  history.setText = [this](const QString& text) { SetFDataText(text); };
  history.showStatusLater = [this](const QString& text) { ShowStatusLater(text); };
  history.decode = decode_;
  history.captureScreen = options_.captureScreen;
  history_ = new THistoryCommands(std::move(history), History, this);
  TabSheet3 = history_->tab();
  HistoryPage = history_->page();
  ScreenButton = history_->screenButton();
  ClipboardButton = history_->clipboardButton();
}

void TMainForm::SetKeyboardOrder() {
  const QList<QWidget*> order = {FData,        BtnDraw,   BitBtn1,   Button3,   LabeledEdit1, LabeledEdit2,
                                 CheckBox1,    CheckBox2, CheckBox3, CheckBox4, CheckBox5};
  for (int i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
}

// ---------------------------------------------------------------------------------------
// Wiring: every handler is connected here, one block per subsystem. Handlers are wrapped
// with Guarded(), so an error they raise goes to the default error handling.

void TMainForm::connectHandlers() {
  // Generate command, settings write-back of the path and quality boxes
  connect(BtnDraw, &QPushButton::clicked, this, Guarded([this] { BtnDrawClick(); }));
  connect(FData, &QPlainTextEdit::textChanged, this, Guarded([this] { FDataChange(); }));
  connect(LabeledEdit1, &QLineEdit::textChanged, this, Guarded([this] { LabeledEdit1Change(); }));
  connect(LabeledEdit2, &QLineEdit::textChanged, this, Guarded([this] { LabeledEdit2Change(); }));
  // The quality box's text changes by program (QSpinBox reports it) and with every keystroke,
  // also while the text is not yet a valid value (only its editor reports that); each change
  // of the shown text is handled once.
  const auto qualityTextChanged = [this] {
    if (SpinEdit3->text() == shownQuality_) return;
    shownQuality_ = SpinEdit3->text();
    SpinEdit3Change();
  };
  connect(SpinEdit3, &QSpinBox::textChanged, this, Guarded(qualityTextChanged));
  connect(SpinEdit3->findChild<QLineEdit*>(), &QLineEdit::textEdited, this, Guarded(qualityTextChanged));

  // Text box and caption label
  connect(FData, &QWidget::customContextMenuRequested, this, Guarded([this](const QPoint& pos) {
            PopupMemoBPopup(FData);
            PopupMemoB->popup(FData->viewport()->mapToGlobal(pos));
          }));
  connect(C1, &QAction::triggered, this, Guarded([this] { C1Click(); }));
  connect(D1, &QAction::triggered, this, Guarded([this] { D1Click(); }));
  connect(V1, &QAction::triggered, this, Guarded([this] { V1Click(); }));
  connect(LabelData, &TClickLabel::clicked, this, Guarded([this] { LabelDataClick(); }));

  // Tray icon and its menu
  connect(S1, &QAction::triggered, this, Guarded([this] { S1Click(); }));
  connect(H1, &QAction::triggered, this, Guarded([this] { H1Click(); }));
  connect(R1, &QAction::triggered, this, Guarded([this] { R1Click(); }));
  connect(N1, &QAction::triggered, this, Guarded([this] { N1Click(); }));
  connect(RzTrayIcon1, &QSystemTrayIcon::activated, this,
          Guarded([this](QSystemTrayIcon::ActivationReason reason) { RzTrayIcon1Activated(reason); }));

  // Watermark and save. toggled fires on programmatic changes too (only on real ones): the
  // mutual exclusion of the check boxes relies on it.
  connect(CheckBox1, &QCheckBox::toggled, this, Guarded([this] { CheckBox1Click(); }));
  connect(CheckBox2, &QCheckBox::toggled, this, Guarded([this] { CheckBox2Click(); }));
  connect(CheckBox3, &QCheckBox::toggled, this, Guarded([this] { CheckBox3Click(); }));
  connect(CheckBox4, &QCheckBox::toggled, this, Guarded([this] { CheckBox4Click(); }));
  connect(CheckBox5, &QCheckBox::toggled, this, Guarded([this] { CheckBox5Click(); }));
  connect(SpeedButton1, &QToolButton::clicked, this, Guarded([this] { SpeedButton1Click(); }));
  connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
  connect(Button2, &QPushButton::clicked, this, Guarded([this] { Button2Click(); }));
  connect(BitBtn1, &QPushButton::clicked, this, Guarded([this] { BitBtn1Click(); }));
  connect(SpeedButton2, &QToolButton::clicked, this, Guarded([this] { SpeedButton2Click(); }));

  // Decode sources: SpeedButton3, SpeedButton4, dropped files (anywhere on the window)
  connect(SpeedButton3, &QToolButton::clicked, this, Guarded([this] { SpeedButton3Click(); }));
  connect(SpeedButton4, &QToolButton::clicked, this, Guarded([this] { SpeedButton4Click(); }));
  decode_->RouteFileDrops(centralWidget());

  // URL shortening: Button3
  connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(); }));

  // Update check: CheckUpdate() is called by FormCreate

  // Print-ready output: level, PNG size, copy picture, read-back check
  ConnectPrintCommands();
}

// ---------------------------------------------------------------------------------------
// Start-up

void TMainForm::FormCreate() {
  // 1. Start-up balloon (the update check takes it down when it has its answer).
  ShowBalloon(QStringLiteral("Tessaro"), tr("程序启动，参数初始化中..."), 10);
  // 2. Tooltip of the tray icon.
  RzTrayIcon1->setToolTip(tr("Tessaro V%1\n为站长/小编助攻").arg(QLatin1String(kVersion)));
  // 3. Hint timing: shown 60 ms after the pointer rests, kept 10 s.
  if (!dynamic_cast<THintTimingStyle*>(QApplication::style()))
    QApplication::setStyle(new THintTimingStyle(QApplication::style()->name()));
  for (QWidget* w : findChildren<QWidget*>())
    if (!w->toolTip().isEmpty()) w->setToolTipDuration(10000);
  // 4. Outer width 451: the strip right of the page control is cut off.
  outerWidth_ = kOuterWidth;
  ApplyOuterWidth();
  // 5. and 6. The program's folders (given to the constructor) and the settings file; section Net too.
  ConfigIni = std::make_unique<SettingsFile>(Folders.settingsFile);
  NetSettings = ReadNetSettings(*ConfigIni);
  // The decode's time limit, in whole seconds in the settings.
  if (options_.decodeTimeout) {
    DecodeTimeout = *options_.decodeTimeout;
  } else {
    const int seconds = ConfigIni->readInteger(QStringLiteral("Set"), QStringLiteral("DecodeTimeout"), 10);
    DecodeTimeout = std::chrono::seconds(seconds > 0 ? seconds : 10);
  }
  history_->Open(*ConfigIni, Folders.HistoryFile());  // [Set] History and the history database
  // 7. Version text.
  RzStatusPane1->setText(VersionText());
  // 8. The two labels start empty.
  Label1->setText(QString());
  Label2->setText(QString());
  // 9. Dropped files are welcome (the decode sources handle them).
  setAcceptDrops(true);
  // 10. The network library must speak TLS; otherwise tell the user, open the home page and end.
  if (!(options_.tlsCheck ? options_.tlsCheck() : net::HasTls())) {
    Msg(tr("缺少程序运行必要的libeay32.dll或ssleay32.dll文件，\r\n请到Orlenta官网下载完整版。"), -1);
    OpenURL(NetSettings.HomePage);
    TApplication::Terminate();
  }
  // 11. Watermark path. A refused settings write in 11 to 13 is shown by the box's handler
  //     and start-up goes on.
  const QString mark = ConfigIni->readString(QStringLiteral("Set"), QStringLiteral("Mark"), QString());
  if (mark.size() < 2) {
    LoadEmbeddedPicture(Image1, QStringLiteral("BGPNG"));
  } else {
    LabeledEdit2->setText(mark);  // its handler writes the same value back to Mark
    // CheckBox2 starts unticked at every start, so the remembered custom picture is not loaded here.
  }
  // 12. Save path.
  const QString save = ConfigIni->readString(QStringLiteral("Set"), QStringLiteral("Save"), QString());
  LabeledEdit1->setText(save.size() < 3 ? Folders.DefaultSavePath() : save);
  // 13. Quality, clamped by the box to 50..100 (written back only when the shown text changes).
  SpinEdit3->setValue(ConfigIni->readInteger(QStringLiteral("Set"), QStringLiteral("Quality"), 80));
  // The error-correction level and the PNG size (L and 1024 when missing).
  LoadPrintSettings();
  // 14. Change log.
  LoadChangeLog(RzListBox1, ChangeLogLines());
  // 15. Update check; start-up waits for it.
  CheckUpdate();
}

void TMainForm::WriteSetting(const QString& key, const QString& value) {
  if (!ConfigIni) return;
  const Status written = ConfigIni->writeString(QStringLiteral("Set"), key, value);
  if (!written.ok()) {
    qWarning("settings: %s", qPrintable(written.error().text()));
    throw TError(tr("无法写入设置文件 %1").arg(written.error().subject));
  }
}

void TMainForm::LabeledEdit1Change() { WriteSetting(QStringLiteral("Save"), LabeledEdit1->text()); }

void TMainForm::LabeledEdit2Change() { WriteSetting(QStringLiteral("Mark"), LabeledEdit2->text()); }

void TMainForm::SpinEdit3Change() {
  // The box's value as typed: its text as an integer (not yet clamped), 50 when not a number.
  bool ok = false;
  int value = SpinEdit3->cleanText().trimmed().toInt(&ok);
  if (!ok) value = SpinEdit3->minimum();
  WriteSetting(QStringLiteral("Quality"), QString::number(value));
}

// ---------------------------------------------------------------------------------------
// Window frame

void TMainForm::ApplyOuterWidth() {
  if (outerWidth_ <= 0) return;
  // The frame's width is known once the window is on screen; until then it counts as 0.
  const int frame = isVisible() ? frameGeometry().width() - width() : 0;
  const int client = outerWidth_ - frame;
  if (width() != client) setFixedSize(client, kClientHeight);
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  ApplyOuterWidth();
  if (!placed_) {
    // The first showing places the window at the centre of the desktop.
    placed_ = true;
    CentreOnDesktop(this);
    // A window manager adds its frame only after the window is mapped: until the frame is
    // known (or for 2 s), narrow the client area to it and centre again.
    appliedFrame_ = frameGeometry().width() - width();
    frameTries_ = 0;
    frameWait_.start();
  }
}

void TMainForm::SettleFrame() {
  const int frame = frameGeometry().width() - width();
  if (frame != appliedFrame_) {
    appliedFrame_ = frame;
    ApplyOuterWidth();
    CentreOnDesktop(this);  // within the first moments after showing: not yet moved by anyone
  }
  if (frame > 0 || ++frameTries_ >= 100) frameWait_.stop();
}

void TMainForm::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  ApplyOuterWidth();  // a window manager reports its frame when it places the window
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The close box ends the program at once.
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) TApplication::Terminate();
}

// ---------------------------------------------------------------------------------------
// Helpers

QString TextBoxText(const QPlainTextEdit* box) {
  // The raw text keeps no-break spaces as they are; blocks are separated by U+2029. A line
  // separator (U+2028) inside a block is a character of the text (pasted, or decoded): the
  // box's own Shift+Enter makes a new block instead (TPlainLineBreaks).
  QString text = box->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return text;
}

QString TMainForm::FDataText() const {
  QString text = TextBoxText(FData);
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return text;
}

void TMainForm::SetFDataText(const QString& text) {
  QString plain = text;
  plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  FData->setPlainText(plain);
}

void TMainForm::LoadEmbeddedPicture(TPictureBox* box, const QString& name) {
  const QImage picture = EmbeddedPicture(name);
  if (picture.isNull()) throw TError(tr("内置图片 %1 无法读取").arg(name));
  box->setPicture(picture);
}

std::optional<QString> TMainForm::RunOpenPictureDialog(const QString& title, const QString& filter) {
  return tessaro::RunOpenPictureDialog(OpenPictureDialog1, title, filter);
}

// ---------------------------------------------------------------------------------------
// Status routines

void TMainForm::SetBarText(const QString& Str) { statusPane_->ShowStatus(Str); }

int TMainForm::Delay(int Milliseconds) { return statusPane_->Delay(Milliseconds); }

void TMainForm::ShowStatusLater(const QString& text) {
  QTimer::singleShot(0, this, Guarded([this, text] { SetBarText(text); }));
}

Result<NetOptions> TMainForm::ClientOptions() const { return tessaro::ClientOptions(NetSettings, options_.netOptions); }

// ---------------------------------------------------------------------------------------
// The subsystems' window parts, under the names the window's handlers have always had

void TMainForm::JieMa(QObject*) { decode_->Decode(); }
void TMainForm::LoadDecodePicture(const QString& FileName) { decode_->LoadPicture(FileName); }
bool TMainForm::FileExtB(const QString& FileExt) { return TDecodeCommands::FileExtB(FileExt); }
void TMainForm::SpeedButton3Click() { decode_->OpenLocalPicture(); }
void TMainForm::SpeedButton4Click() { decode_->FetchPictureUrl(); }
void TMainForm::WMDropFiles(const QStringList& FileNames) { decode_->DropFiles(FileNames); }
void TMainForm::ScreenDecodeClick() { history_->ScreenDecode(); }
bool TMainForm::PasteDecode() { return history_->PasteDecode(); }

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!TDecodeCommands::AcceptFileDrag(event)) QMainWindow::dragEnterEvent(event);
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
  if (!TDecodeCommands::AcceptFileDrag(event)) QMainWindow::dragMoveEvent(event);
}

void TMainForm::dropEvent(QDropEvent* event) {
  if (!decode_->TakeFileDrop(event)) QMainWindow::dropEvent(event);
}

void TMainForm::Button3Click() {
  TShortenView view;
  view.button = Button3;
  view.status = statusPane_.get();
  view.text = [this] { return FDataText(); };
  view.setText = [this](const QString& text) { SetFDataText(text); };
  view.serviceHost = [this] { return NetSettings.ShortenHost; };
  view.serviceToken = [this] { return NetSettings.ShortenToken; };
  view.clientOptions = [this] { return ClientOptions(); };
  view.adjustOptions = options_.adjustShortenOptions;
  ShortenCommand(view);
}

void TMainForm::CheckUpdate() {
  TUpdateContext context;
  context.net = NetSettings;
  context.downloadFolder = Folders.downloadFolder;
  context.openWithDesktop = !Folders.portable;
  context.netOptions = options_.netOptions;
  context.downloadOptions = options_.downloadOptions;
  tessaro::CheckUpdate(*this, context);
}

}  // namespace tessaro
