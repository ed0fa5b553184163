#pragma once
// Status routines used by every command of the window.
#include <QString>

namespace tessaro {

// The caption of every information box of the program.
inline constexpr char16_t kMsgCaption[] = u"Tessaro1.1.0 提醒您";

// Shows Str in the right status pane, waits 2 seconds with Delay(2000) while the window
// keeps handling events, then empties the pane. Nested calls made during the wait show
// their own text for their full time; the pane is empty after the last wait.
void SetBarText(const QString& Str);

// Modal information box with the text S, the caption above and one OK button. H < 0 means
// no owner window. May be called from any thread (the box always runs on the GUI thread).
void Msg(const QString& S, int H = -1);

// Handles every event pending for the GUI thread, then returns; it never waits.
void PM();

// Waits Milliseconds in passes of 50 ms, handling pending events after each pass; makes
// ceil(Milliseconds / 50) passes, none for 0 or less. Returns the number of passes.
int Delay(int Milliseconds);

// Opens a web address with the desktop's default program; an empty URL does nothing, and
// the desktop's answer is ignored.
void OpenURL(const QString& URL);

// Test support: the real length of SetBarText's 2 seconds (every 50 ms pass of Delay is
// scaled by ms / 2000, so Delay keeps its number of passes). 2000 restores the real time.
void SetStatusDurationForTests(int ms);

}  // namespace tessaro
