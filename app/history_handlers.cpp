// The history page (third tab) and its recording, and the screen and clipboard decode sources:
// their buttons beside the code box, their keys, and the forwarders to decode/gui.
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStyle>

#include "app/history_handlers.h"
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
  explicit TPictureFromPaste(THistoryCommands* commands) : QObject(commands), commands_(commands) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
      return false;
    if (!PictureOnClipboard(QGuiApplication::clipboard()->mimeData()).any()) return false;
    // A picture: the key is taken even when its decode fails (the error shows as any handler's).
    Guarded([this] { commands_->PasteDecode(); })();
    return true;
  }

 private:
  THistoryCommands* commands_;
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

THistoryCommands::THistoryCommands(THistoryWindowView view, std::unique_ptr<HistoryStore>& store, QObject* parent)
    : QObject(parent), view_(std::move(view)), store_(store) {
  tab_ = new QWidget;
  tab_->setObjectName(QStringLiteral("TabSheet3"));
  THistoryView pageView;
  pageView.status = view_.status;
  pageView.restore = [this](const QString& text) {
    view_.setText(text);
    view_.pages->setCurrentWidget(view_.firstPage);
  };
  page_ = new THistoryPage(std::move(pageView), tab_);
  page_->setGeometry(0, 0, 440, 456);
  view_.pages->addTab(tab_, tr("历史记录"));

  // Beside the code box, under the picture-URL button: free space of the first page.
  screenButton_ = MakeSourceButton(view_.firstPage, "ScreenButton", 121, QStyle::SP_DesktopIcon, tr("屏幕解码"));
  screenButton_->setToolTip(tr("框选屏幕区域并解码其中的二维码 (Ctrl+Shift+S)"));
  clipboardButton_ =
      MakeSourceButton(view_.firstPage, "ClipboardButton", 155, QStyle::SP_FileDialogContentsView, tr("粘贴解码"));
  clipboardButton_->setToolTip(tr("解码剪贴板中的图片 (Ctrl+V)"));
  connect(screenButton_, &QToolButton::clicked, this, Guarded([this] { ScreenDecode(); }));
  connect(clipboardButton_, &QToolButton::clicked, this, Guarded([this] {
            if (!PasteDecode()) view_.status->ShowStatus(tr("剪贴板中没有图片"));
          }));
  auto* screenKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), view_.window);
  connect(screenKey, &QShortcut::activated, this, Guarded([this] { ScreenDecode(); }));
  // Ctrl+V: the text box's own paste unless a picture is on the clipboard; elsewhere in the
  // window (a button has the focus) only a picture is taken.
  view_.textBox->installEventFilter(new TPictureFromPaste(this));
  auto* pasteKey = new QShortcut(QKeySequence::Paste, view_.window);
  connect(pasteKey, &QShortcut::activated, this, Guarded([this] { PasteDecode(); }));
}

void THistoryCommands::Open(const SettingsFile& settings, const QString& file) {
  store_.reset();
  if (settings.readInteger(QStringLiteral("Set"), QStringLiteral("History"), 1) == 0) {
    RemoveHistoryFile(file);
    page_->setStore(nullptr, tr("历史记录已关闭（[Set] History=0）。"));
    return;
  }
  int cap = settings.readInteger(QStringLiteral("Set"), QStringLiteral("HistorySize"), HistoryStore::kDefaultCap);
  if (cap < 1) cap = HistoryStore::kDefaultCap;
  HistoryStore::Opened opened = HistoryStore::Open(file, cap);
  if (!opened.store) {
    qWarning("history: %s", qPrintable(opened.error.text()));
    const QString text = tr("无法使用历史记录。");
    page_->setStore(nullptr, text);
    view_.showStatusLater(text);
    return;
  }
  if (opened.recreated) {
    qWarning("history: damaged database moved to %s", qPrintable(opened.movedTo));
    view_.showStatusLater(tr("历史记录已损坏，已重新建立"));
  }
  store_ = std::move(opened.store);
  page_->setStore(store_.get());
}

void THistoryCommands::RecordGenerated(const QString& text, const QString& level, const QString& logo) {
  if (!store_) return;
  HistoryEntry e;
  e.kind = HistoryKind::Generated;
  e.text = text;
  e.level = level;
  e.logo = logo;
  if (const auto added = store_->Add(e); !added.ok()) qWarning("history: %s", qPrintable(added.error().text()));
  page_->Refresh();
}

void THistoryCommands::RecordDecoded(const QString& text, const QString& format, DecodeSource source) {
  if (!store_) return;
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
  if (const auto added = store_->Add(e); !added.ok()) qWarning("history: %s", qPrintable(added.error().text()));
  page_->Refresh();
}

void THistoryCommands::ScreenDecode() { DecodeFromScreen(*view_.decode, view_.captureScreen); }

bool THistoryCommands::PasteDecode() { return DecodeFromClipboard(*view_.decode); }

}  // namespace tessaro
