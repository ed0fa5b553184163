#pragma once
// Status routines shared by every window part: the information box, event pumping, the
// timed wait, opening an address, and the status sink a window part reports through.
#include <QString>

#include <chrono>

class QLabel;

namespace tessaro {

// The caption of every information box of the program ("Tessaro<version> 提醒您").
QString MsgCaption();

// Where a window part shows a status text.
class TStatusSink {
 public:
  virtual ~TStatusSink() = default;
  virtual void ShowStatus(const QString& text) = 0;
  // A text that stays while a longer task runs ("正在解码…"); an empty text takes it down.
  // A timed status shown meanwhile covers it for its time.
  virtual void ShowWorking(const QString& text) = 0;
};

// A status pane of a window: shows a text for the status time while the window keeps
// handling events, then empties the pane; nested calls made during the wait show their own
// text for their full time, and the pane is empty after the last wait. The window that owns
// the status bar owns this object. statusTime scales every 50 ms pass of the wait (Delay keeps
// its number of passes).
class TStatusPane : public TStatusSink {
 public:
  TStatusPane(QLabel* pane, std::chrono::milliseconds statusTime);
  void ShowStatus(const QString& text) override;
  void ShowWorking(const QString& text) override;
  // Delay on this pane's clock.
  int Delay(int Milliseconds) const;

 private:
  QLabel* pane_;
  QString working_;  // shown when no timed status is
  std::chrono::microseconds pass_;
};

// Modal information box with the text S, the caption above and one OK button. H < 0 means
// no owner window (else the active window owns it). May be called from any thread (the box
// always runs on the GUI thread).
void Msg(const QString& S, int H = -1);

// Handles every event pending for the GUI thread, then returns; it never waits.
void PM();

// The real length of one pass of Delay.
inline constexpr std::chrono::microseconds kDelayPass{50'000};

// Waits Milliseconds in passes of 50 ms, handling pending events after each pass; makes
// ceil(Milliseconds / 50) passes, none for 0 or less. Each pass lasts `pass` (50 ms unless the
// caller runs on a shorter clock). Returns the number of passes.
int Delay(int Milliseconds, std::chrono::microseconds pass = kDelayPass);

// Opens a web address with the desktop's default program; an empty URL does nothing, and
// the desktop's answer is ignored.
void OpenURL(const QString& URL);

}  // namespace tessaro
