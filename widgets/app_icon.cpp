#include "widgets/app_icon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <utility>

namespace tessaro {

QIcon AppIcon() {
  // A small code-like mark: three finder squares and a few modules.
  QIcon icon;
  for (int side : {16, 32, 64}) {
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    const double m = side / 8.0;  // one module
    auto finder = [&](double x, double y) {
      p.fillRect(QRectF(x, y, 3 * m, 3 * m), QColor(0, 0, 128));
      p.fillRect(QRectF(x + m * 0.6, y + m * 0.6, 1.8 * m, 1.8 * m), Qt::white);
      p.fillRect(QRectF(x + m, y + m, m, m), QColor(0, 0, 128));
    };
    finder(m * 0.5, m * 0.5);
    finder(m * 4.5, m * 0.5);
    finder(m * 0.5, m * 4.5);
    for (auto [x, y] : {std::pair{5, 5}, {6, 6}, {5, 7}, {7, 5}, {4, 6}})
      p.fillRect(QRectF(x * m, y * m, m, m), Qt::black);
    icon.addPixmap(QPixmap::fromImage(img));
  }
  return icon;
}

}  // namespace tessaro
