/*
 * Emits clicked when a left-button release lands inside the label, after QLabel's own handling.
 */
#include "widgets/click_label.h"

#include <QMouseEvent>

namespace tessaro {

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

}  // namespace tessaro
