#include "widgets/picture_box.h"

#include <QPainter>

namespace tessaro {

TPictureBox::TPictureBox(Mode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
  // The box paints only its picture: elsewhere, and through a picture's transparent
  // pixels, what lies beneath shows (the overlays stacked above the code blend over it).
  setAutoFillBackground(false);
}

void TPictureBox::setPicture(const QImage& picture) {
  picture_ = picture;
  if (mode_ == Mode::AutoSize && !picture_.isNull()) resize(picture_.size());
  update();
  emit pictureChanged();
}

void TPictureBox::clearPicture() {
  picture_ = QImage();
  update();
  emit pictureChanged();
}

QPoint TPictureBox::centreOffset() const {
  // Integer division in C++ truncates toward zero, as the box's placement rule wants.
  return {(width() - picture_.width()) / 2, (height() - picture_.height()) / 2};
}

void TPictureBox::setVisibleArea(const QRect& areaInParent) {
  visibleArea_ = areaInParent;
  update();
}

void TPictureBox::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  if (!visibleArea_.isEmpty()) painter.setClipRect(visibleArea_.translated(-pos()));
  switch (mode_) {
    case Mode::Centre:
      painter.drawImage(centreOffset(), picture_);
      break;
    case Mode::AutoSize:
      painter.drawImage(QPoint(0, 0), picture_);
      break;
    case Mode::FitCentre: {
      QSize scaled = picture_.size().scaled(size(), Qt::KeepAspectRatio);
      QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(target, picture_);
      break;
    }
  }
}

}  // namespace tessaro
