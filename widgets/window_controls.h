#pragma once
// Small helpers for laying out controls at fixed places, shared by the program's windows.
#include <QColor>
#include <QFont>
#include <QLatin1String>
#include <QWidget>

namespace tessaro {

// A new control named after its designer name, at (left, top) in its parent; a fixed size when given.
template <class W>
W* MakeControl(QWidget* parent, const char* name, int left, int top, int width = -1, int height = -1) {
  auto* w = new W(parent);
  w->setObjectName(QLatin1String(name));
  w->move(left, top);
  if (width >= 0 && height >= 0) w->setFixedSize(width, height);
  return w;
}

// Tahoma where installed; otherwise the desktop's sans fonts, with a CJK face for the Chinese texts.
QFont WindowFont(int pixelSize);

// The control's text drawn in this colour (labels, buttons and edit boxes alike).
void SetTextColour(QWidget* widget, const QColor& colour);

// Moves a top-level window so that its frame sits at the centre of its screen's free area.
void CentreOnDesktop(QWidget* window);

}  // namespace tessaro
