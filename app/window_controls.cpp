/*
 * Two widget helpers: a sans-serif font at a pixel size with fallback families, and a palette
 * change that gives a widget one text colour.
 */
#include "window_controls.h"

#include <QPalette>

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
  // The palette from palette() is a copy, so the change only takes effect once it is set back.
  widget->setPalette(pal);
}

}  // namespace tessaro
