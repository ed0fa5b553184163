#pragma once
// The history page (third tab) and its recording, and the screen and clipboard decode sources
// (their buttons beside the code box and their keys). The window builds one and hands it the
// small view of itself below.
#include <QObject>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>

#include <functional>
#include <memory>

#include "decode/gui/decode_commands.h"
#include "decode/screen_capture.h"
#include "history/history_store.h"
#include "settings/settings_file.h"
#include "widgets/status.h"

namespace tessaro {

class THistoryPage;

struct THistoryWindowView {
  QWidget* window = nullptr;       // owns the keys
  QTabWidget* pages = nullptr;     // the third tab is added here
  QWidget* firstPage = nullptr;    // the source buttons are placed here; restore shows it
  QPlainTextEdit* textBox = nullptr;
  TStatusSink* status = nullptr;
  std::function<void(const QString&)> setText;          // the text box's whole text
  std::function<void(const QString&)> showStatusLater;  // a status once start-up is over
  TDecodeCommands* decode = nullptr;
  std::function<Result<ScreenCapture>()> captureScreen;  // empty: CaptureScreens()
};

class THistoryCommands : public QObject {
  Q_OBJECT
 public:
  // Builds the page and the source buttons and keys. The store lives in store (the window's
  // member, so tests reach it); null while the history is off or cannot be used.
  THistoryCommands(THistoryWindowView view, std::unique_ptr<HistoryStore>& store, QObject* parent);

  THistoryPage* page() const { return page_; }
  QWidget* tab() const { return tab_; }
  QToolButton* screenButton() const { return screenButton_; }
  QToolButton* clipboardButton() const { return clipboardButton_; }

  // [Set] History and HistorySize and the database file: History=0 records nothing and removes
  // the file; a damaged file is moved aside and a new one started, with a status text.
  void Open(const SettingsFile& settings, const QString& file);
  void RecordGenerated(const QString& text, const QString& level, const QString& logo);
  void RecordDecoded(const QString& text, const QString& format, DecodeSource source);
  void ScreenDecode();
  // Decodes a picture on the clipboard; false when there is none.
  bool PasteDecode();

 private:
  THistoryWindowView view_;
  std::unique_ptr<HistoryStore>& store_;
  QWidget* tab_ = nullptr;
  THistoryPage* page_ = nullptr;
  QToolButton* screenButton_ = nullptr;
  QToolButton* clipboardButton_ = nullptr;
};

}  // namespace tessaro
