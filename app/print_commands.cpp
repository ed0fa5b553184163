// Print-ready output in the window: the error-correction level and the PNG size boxes, the
// picture's context menu with "copy picture", the keyboard shortcuts of generate, save and
// copy, and the read-back check of the shown code after every generate and logo change.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDebug>
#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>

#include "app/main_window.h"
#include "decode/read_back.h"
#include "picture/code_picture_qt.h"
#include "widgets/application.h"
#include "widgets/window_controls.h"

namespace tessaro {
namespace {

constexpr int kDefaultPngSize = 1024;
constexpr int kMinPngSize = 64;
constexpr int kMaxPngSize = 8192;

// Shows the level box's letters with what each one means in the list.
const char* const kLevelLetters[kLevelCount] = {"L", "M", "Q", "H"};

}  // namespace

QString UnreadableStatus() {
  return TMainForm::tr("水印遮挡过多，二维码可能无法识别：请提高纠错级别或使用更小的水印。");
}

QString SavedUnreadableStatus() {
  return TMainForm::tr("二维码已保存，但可能无法识别：请提高纠错级别或使用更小的水印。");
}

void TMainForm::BuildPrintControls() {
  QWidget* page = TabSheet1;
  // In the free column left of the code box (the screen and clipboard decode buttons take the
  // right one).
  LevelLabel = MakeControl<QLabel>(page, "LevelLabel", 8, 125, 97, 16);
  LevelLabel->setText(tr("纠错级别(&L)"));
  LevelBox = MakeControl<QComboBox>(page, "LevelBox", 8, 142, 97, 24);
  LevelBox->addItem(tr("L（7%）"), 0);
  LevelBox->addItem(tr("M（15%）"), 1);
  LevelBox->addItem(tr("Q（25%）"), 2);
  LevelBox->addItem(tr("H（30%）"), 3);
  LevelBox->setToolTip(tr("二维码可被遮挡或损坏而仍能识别的比例。\n\n级别越高，可放越大的水印，\n但二维码越密。"));
  LevelLabel->setBuddy(LevelBox);
  // Outside the page's Tab cycle (which stays as it is); Alt with the label's letter reaches it.
  LevelBox->setFocusPolicy(Qt::ClickFocus);

  PngSizeLabel = MakeControl<QLabel>(page, "PngSizeLabel", 8, 178, 97, 16);
  PngSizeLabel->setText(tr("图片尺寸(&P)"));
  PngSizeBox = MakeControl<QSpinBox>(page, "PngSizeBox", 8, 195, 97, 24);
  PngSizeBox->setRange(kMinPngSize, kMaxPngSize);
  PngSizeBox->setSingleStep(64);
  PngSizeBox->setValue(kDefaultPngSize);
  PngSizeBox->setSuffix(tr(" 像素"));
  PngSizeBox->setToolTip(tr("保存为 PNG 及复制图片时的边长（像素）。\n每个模块都是整数个像素。"));
  PngSizeLabel->setBuddy(PngSizeBox);
  PngSizeBox->setFocusPolicy(Qt::ClickFocus);

  PicturePopup = new QMenu(this);
  PicturePopup->setObjectName(QStringLiteral("PicturePopup"));
  CopyPictureAction = PicturePopup->addAction(tr("复制图片(&C)"));
  CopyPictureAction->setObjectName(QStringLiteral("CopyPictureAction"));
  CopyPictureAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  CopyPictureAction->setShortcutContext(Qt::WindowShortcut);
  addAction(CopyPictureAction);  // the shortcut works anywhere in the window

  // The code box lets clicks through to the page; the page opens the menu over the box.
  page->installEventFilter(this);

  // Ctrl+Enter generates (also from inside the text box, where Enter makes a new line),
  // Ctrl+S saves.
  auto* generateKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  generateKey->setObjectName(QStringLiteral("GenerateShortcut"));
  auto* generateKeypad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
  auto* saveKey = new QShortcut(QKeySequence::Save, this);
  saveKey->setObjectName(QStringLiteral("SaveShortcut"));
  connect(generateKey, &QShortcut::activated, this, Guarded([this] { BtnDrawClick(); }));
  connect(generateKeypad, &QShortcut::activated, this, Guarded([this] { BtnDrawClick(); }));
  connect(saveKey, &QShortcut::activated, this, Guarded([this] { BitBtn1Click(); }));

  readBackWait_.setSingleShot(true);
  readBackWait_.setInterval(0);
}

void TMainForm::ConnectPrintCommands() {
  connect(LevelBox, &QComboBox::currentIndexChanged, this, Guarded([this] { LevelBoxChange(); }));
  connect(PngSizeBox, &QSpinBox::valueChanged, this,
          Guarded([this](int value) { WriteSetting(QStringLiteral("PngSize"), QString::number(value)); }));
  connect(CopyPictureAction, &QAction::triggered, this, Guarded([this] { CopyPictureClick(); }));
  // Every change of what lies over the code is checked once the change is complete (the
  // handlers move, show and hide the boxes in several steps).
  connect(&readBackWait_, &QTimer::timeout, this, Guarded([this] { CheckShownCodeAfterChange(); }));
  for (TPictureBox* box : {Image1, Image2}) {
    connect(box, &TPictureBox::pictureChanged, &readBackWait_, qOverload<>(&QTimer::start));
    box->installEventFilter(this);
  }
}

void TMainForm::LoadPrintSettings() {
  const QString levelName = ConfigIni->readString(QStringLiteral("Set"), QStringLiteral("Level"), QStringLiteral("L"));
  int level = 0;
  if (!LevelFromName(levelName.trimmed().toStdString(), level)) level = 0;
  {
    const QSignalBlocker quiet(LevelBox);  // reading the setting is no change of it
    LevelBox->setCurrentIndex(level);
  }
  const int size = ConfigIni->readInteger(QStringLiteral("Set"), QStringLiteral("PngSize"), kDefaultPngSize);
  const QSignalBlocker quiet(PngSizeBox);
  PngSizeBox->setValue(size);  // clamped by the box
}

int TMainForm::Level() const { return LevelBox ? LevelBox->currentIndex() : 0; }

void TMainForm::LevelBoxChange() {
  WriteSetting(QStringLiteral("Level"), QString(QLatin1Char(LevelName(Level()))));
  // A shown code is made again at the new level.
  if (shownCode_.version != 0) BtnDrawClick();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TabSheet1 && event->type() == QEvent::ContextMenu) {
    auto* menu = static_cast<QContextMenuEvent*>(event);
    if (QRImage->geometry().contains(menu->pos())) {
      CopyPictureAction->setEnabled(shownCode_.version != 0);
      PicturePopup->popup(menu->globalPos());
      return true;
    }
  }
  if ((watched == Image1 || watched == Image2) &&
      (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Move))
    readBackWait_.start();
  return QMainWindow::eventFilter(watched, event);
}

CodeParts TMainForm::ShownCodeParts() const {
  CodeParts parts = shownCode_;
  parts.overlays.clear();
  for (const Overlay& overlay : ShownOverlays()) parts.overlays.push_back(PictureOverlay(overlay.picture, overlay.topLeft));
  return parts;
}

OutputOptions TMainForm::PrintOptions() const {
  OutputOptions options;
  options.jpegQuality = SpinEdit3->value();
  options.size = PngSizeBox->value();
  return options;
}

void TMainForm::CopyPictureClick() {
  if (shownCode_.version == 0) {
    SetBarText(tr("请先生成二维码。"));
    return;
  }
  const QImage picture = PrintPicture(ShownCodeParts(), PrintOptions());
  if (picture.isNull()) {
    SetBarText(tr("无法按此尺寸生成图片。"));
    return;
  }
  QGuiApplication::clipboard()->setImage(picture);
  SetBarText(tr("图片已复制到剪贴板（%1 × %1 像素）").arg(picture.width()));
}

bool TMainForm::ShownCodeReads(bool* checkedNow) {
  if (checkedNow) *checkedNow = false;
  if (shownCode_.version == 0 || !QRImage->hasPicture()) return true;
  const CodeParts parts = ShownCodeParts();
  const RgbRaster box = ComposeBoxRaster(parts);
  // Each picture is read once: a change that puts back what was read is not read again.
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(box.pixels.data()), qsizetype(box.pixels.size())));
  hash.addData(QByteArrayView(parts.text.data(), qsizetype(parts.text.size())));
  const QByteArray key = hash.result();
  if (key != checkedPicture_) {
    checkedPicture_ = key;
    shownReadable_ = ReadsBack(box, parts.text);
    if (checkedNow) *checkedNow = true;
  }
  return shownReadable_;
}

void TMainForm::CheckShownCodeAfterChange() {
  bool checkedNow = false;
  if (!ShownCodeReads(&checkedNow) && checkedNow) SetBarText(UnreadableStatus());
}

}  // namespace tessaro
