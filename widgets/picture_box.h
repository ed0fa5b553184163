#pragma once
// A picture box: holds one picture (or none) and draws it in one of three ways.
#include <QImage>
#include <QWidget>

namespace tessaro {

class TPictureBox : public QWidget {
  Q_OBJECT
 public:
  enum class Mode {
    Centre,       // unscaled, centred; a larger picture is cut at all four sides
    AutoSize,     // the box takes the size of its picture, keeping its top-left corner
    FitCentre,    // scaled to fit the box, aspect ratio kept, centred
  };

  explicit TPictureBox(Mode mode, QWidget* parent = nullptr);

  Mode mode() const { return mode_; }
  const QImage& picture() const { return picture_; }
  bool hasPicture() const { return !picture_.isNull(); }

  // Replaces the picture and repaints; in AutoSize mode the box then takes its size.
  void setPicture(const QImage& picture);
  // Empties the picture (an auto-size box keeps its size, as an emptied picture box does).
  void clearPicture();

  // Where the picture's top-left pixel lies in the box in Centre mode:
  // (box - picture) / 2 in each direction, truncated toward zero.
  QPoint centreOffset() const;

  // Limits what the box shows to an area given in its parent's coordinates (an empty
  // rectangle: no limit). An overlay shows nothing of itself outside the box it lies on.
  void setVisibleArea(const QRect& areaInParent);

 signals:
  void pictureChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Mode mode_;
  QImage picture_;
  QRect visibleArea_;
};

}  // namespace tessaro
