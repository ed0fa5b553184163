#pragma once
// Decoding from the screen: the desktop is captured (decode/screen_capture.h), the user drags a
// rectangle over it, every symbol in that area is read; with several, the user picks one.
#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "base/error.h"
#include "decode/decode_step.h"
#include "decode/screen_capture.h"

class QEventLoop;

namespace tessaro {

class TDecodeCommands;

// A window over the whole desktop showing the captured picture, on which the user drags a
// rectangle. Esc (or the right button) cancels; a click without dragging takes everything.
class TRegionSelector : public QWidget {
  Q_OBJECT
 public:
  explicit TRegionSelector(const ScreenCapture& capture);

  // Shows the selector and waits for the user: the chosen area in the picture's pixels, or
  // nothing when cancelled.
  std::optional<QRect> Run();

  // A press and release closer than this (logical pixels, either way) is a click.
  static constexpr int kClickSlop = 4;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Finish(std::optional<QRect> area);
  QRect Dragged() const;  // the dragged rectangle in widget coordinates

  const ScreenCapture& capture_;
  QPoint from_, to_;
  bool dragging_ = false;
  bool done_ = false;
  std::optional<QRect> result_;
  QEventLoop* loop_ = nullptr;
};

// Every symbol of the window's formats in the picture, in the reader's order.
SymbolsOutcome FindScreenSymbols(const QImage& picture);

// Asks the user which of several symbols to take (a short list); its index, or nothing.
std::optional<int> PickSymbol(QWidget* parent, const std::vector<FoundSymbol>& symbols);

// Captures the screen with `capture` (CaptureScreens() when empty), lets the user select an
// area and decodes it into the text box. Where the screen cannot be captured the status says so.
void DecodeFromScreen(TDecodeCommands& commands, const std::function<Result<ScreenCapture>()>& capture);

// The status texts of the screen source.
QString ScreenUnavailableStatus();
QString ScreenCancelledStatus();
QString ScreenFailedStatus();

}  // namespace tessaro
