/*
 * Helpers for the look of windows: a pixel-sized sans-serif font with fallback families, one
 * colour for window, button and entry text, and centring on the screen's available area.
 */
#include "widgets/window_controls.h"

#include <QPalette>
#include <QScreen>

namespace tessaro {

QFont WindowFont(int pixelSize) {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  return font;
}

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::WindowText, colour);
  pal.setColor(QPalette::ButtonText, colour);
  pal.setColor(QPalette::Text, colour);
  widget->setPalette(pal);
}

void CentreOnDesktop(QWidget* window) {
  QScreen* screen = window->screen();
  if (!screen) return;
  const QRect desktop = screen->availableGeometry();
  const QSize outer = window->frameGeometry().size();
  // The outer frame, title bar included, is centred. A window larger than the area gets a position
  // left of or above its origin.
  window->move(desktop.x() + (desktop.width() - outer.width()) / 2,
               desktop.y() + (desktop.height() - outer.height()) / 2);
}

}  // namespace tessaro
