// The history page (third tab) and its recording, and the screen and clipboard decode sources:
// their buttons beside the code box, their keys, and the forwarders to decode/gui.
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QShortcut>

#include "app/main_window.h"
#include "decode/clipboard_picture.h"
#include "decode/gui/clipboard_source.h"
#include "decode/gui/decode_commands.h"
#include "decode/gui/screen_source.h"
#include "history/gui/history_page.h"
#include "widgets/application.h"
#include "widgets/window_controls.h"

namespace tessaro {
namespace {

// Ctrl+V in the text box with a picture on the clipboard decodes it; text pastes as before.
class TPictureFromPaste : public QObject {
 public:
  explicit TPictureFromPaste(TMainForm* form) : QObject(form), form_(form) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
      return false;
    if (!PictureOnClipboard(QGuiApplication::clipboard()->mimeData()).any()) return false;
    // A picture: the key is taken even when its decode fails (the error shows as any handler's).
    Guarded([this] { form_->PasteDecode(); })();
    return true;
  }

 private:
  TMainForm* form_;
};

QToolButton* MakeSourceButton(QWidget* page, const char* name, int top, QStyle::StandardPixmap icon, const QString& text) {
  auto* b = MakeControl<QToolButton>(page, name, 340, top, 92, 30);
  b->setIcon(page->style()->standardIcon(icon));
  b->setText(text);
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

void TMainForm::BuildHistoryPage() {
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  THistoryView view;
  view.status = statusPane_.get();
  view.restore = [this](const QString& text) {
    SetFDataText(text);
    RzPageControl1->setCurrentWidget(TabSheet1);
  };
  HistoryPage = new THistoryPage(std::move(view), TabSheet3);
  HistoryPage->setGeometry(0, 0, 440, 456);
  RzPageControl1->addTab(TabSheet3, tr("历史记录"));

  // Beside the code box, under the picture-URL button: free space of the first page.
  ScreenButton = MakeSourceButton(TabSheet1, "ScreenButton", 121, QStyle::SP_DesktopIcon, tr("屏幕解码"));
  ScreenButton->setToolTip(tr("框选屏幕区域并解码其中的二维码 (Ctrl+Shift+S)"));
  ClipboardButton = MakeSourceButton(TabSheet1, "ClipboardButton", 155, QStyle::SP_FileDialogContentsView, tr("粘贴解码"));
  ClipboardButton->setToolTip(tr("解码剪贴板中的图片 (Ctrl+V)"));
  connect(ScreenButton, &QToolButton::clicked, this, Guarded([this] { ScreenDecodeClick(); }));
  connect(ClipboardButton, &QToolButton::clicked, this, Guarded([this] {
            if (!PasteDecode()) SetBarText(tr("剪贴板中没有图片"));
          }));
  auto* screenKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this);
  connect(screenKey, &QShortcut::activated, this, Guarded([this] { ScreenDecodeClick(); }));
  // Ctrl+V: the text box's own paste unless a picture is on the clipboard; elsewhere in the
  // window (a button has the focus) only a picture is taken.
  FData->installEventFilter(new TPictureFromPaste(this));
  auto* pasteKey = new QShortcut(QKeySequence::Paste, this);
  connect(pasteKey, &QShortcut::activated, this, Guarded([this] { PasteDecode(); }));
}

void TMainForm::OpenHistory() {
  History.reset();
  const QString file = Folders.HistoryFile();
  if (ConfigIni->readInteger(QStringLiteral("Set"), QStringLiteral("History"), 1) == 0) {
    RemoveHistoryFile(file);
    HistoryPage->setStore(nullptr, tr("历史记录已关闭（[Set] History=0）。"));
    return;
  }
  int cap = ConfigIni->readInteger(QStringLiteral("Set"), QStringLiteral("HistorySize"), HistoryStore::kDefaultCap);
  if (cap < 1) cap = HistoryStore::kDefaultCap;
  HistoryStore::Opened opened = HistoryStore::Open(file, cap);
  if (!opened.store) {
    qWarning("history: %s", qPrintable(opened.error.text()));
    const QString text = tr("无法使用历史记录。");
    HistoryPage->setStore(nullptr, text);
    ShowStatusLater(text);
    return;
  }
  if (opened.recreated) {
    qWarning("history: damaged database moved to %s", qPrintable(opened.movedTo));
    ShowStatusLater(tr("历史记录已损坏，已重新建立"));
  }
  History = std::move(opened.store);
  HistoryPage->setStore(History.get());
}

QString TMainForm::LogoName() const {
  if (CheckBox2->isChecked()) return QStringLiteral("custom:") + LabeledEdit2->text();
  if (CheckBox3->isChecked()) return QStringLiteral("wechat");
  if (CheckBox4->isChecked()) return QStringLiteral("qq");
  if (CheckBox5->isChecked()) return QStringLiteral("alipay");
  return CheckBox1->isChecked() ? QString() : QStringLiteral("banner");
}

void TMainForm::RecordGenerated(const QString& text, const QString& level) {
  if (!History) return;
  HistoryEntry e;
  e.kind = HistoryKind::Generated;
  e.text = text;
  e.level = level;
  e.logo = LogoName();
  if (const auto added = History->Add(e); !added.ok()) qWarning("history: %s", qPrintable(added.error().text()));
  HistoryPage->Refresh();
}

void TMainForm::RecordDecoded(const QString& text, const QString& format, DecodeSource source) {
  if (!History) return;
  HistoryEntry e;
  e.kind = HistoryKind::Decoded;
  e.text = text;
  e.format = format;
  switch (source) {
    case DecodeSource::File: e.source = HistorySource::File; break;
    case DecodeSource::Drop: e.source = HistorySource::Drop; break;
    case DecodeSource::Url: e.source = HistorySource::Url; break;
    case DecodeSource::Screen: e.source = HistorySource::Screen; break;
    case DecodeSource::Clipboard: e.source = HistorySource::Clipboard; break;
  }
  if (const auto added = History->Add(e); !added.ok()) qWarning("history: %s", qPrintable(added.error().text()));
  HistoryPage->Refresh();
}

void TMainForm::ScreenDecodeClick() { DecodeFromScreen(*decode_, options_.captureScreen); }

bool TMainForm::PasteDecode() { return DecodeFromClipboard(*decode_); }

}  // namespace tessaro
