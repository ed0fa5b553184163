/*
 * Decodes a symbol from an area of the screen the user picks. DecodeFromScreen takes a capture and
 * shows it full-size in a TRegionSelector, whose Run blocks in a local event loop until Finish
 * records a rectangle or a cancel. It then crops the picture, puts it in the holder and reads
 * every symbol in it. One symbol is shown at once; several go through a list dialog first. A
 * QPointer watches the commands object across each step that runs an event loop.
 */
#include "decode/gui/screen_source.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include "decode/gui/decode_commands.h"
#include "widgets/application.h"
#include "widgets/error_texts.h"
#include "widgets/picture_box.h"
#include "widgets/status.h"

namespace tessaro {

QString ScreenUnavailableStatus() {
  return QCoreApplication::translate("TScreenSource", "此桌面无法截屏");
}

QString ScreenCancelledStatus() {
  return QCoreApplication::translate("TScreenSource", "已取消截屏解码");
}

QString ScreenFailedStatus() {
  return QCoreApplication::translate("TScreenSource", "截屏失败");
}

// ---------------------------------------------------------------------------------------
// The selector

TRegionSelector::TRegionSelector(const ScreenCapture& capture) : QWidget(nullptr), capture_(capture) {
  setObjectName(QStringLiteral("RegionSelector"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
  // The selector lives on the stack in DecodeFromScreen, so closing it must not delete it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setCursor(Qt::CrossCursor);
  setMouseTracking(false);
  setGeometry(capture_.desktop);
}

std::optional<QRect> TRegionSelector::Run() {
  QEventLoop loop;
  loop_ = &loop;
  show();
  raise();
  activateWindow();
  grabKeyboard();
  // Finish may already have run while the window was shown; entering the loop then would wait for
  // a quit that has already happened.
  if (!done_) loop.exec();
  loop_ = nullptr;
  releaseKeyboard();
  hide();
  return result_;
}

QRect TRegionSelector::Dragged() const { return QRect(from_, to_).normalized(); }

void TRegionSelector::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(rect(), capture_.image);
  // Everything outside the selection is dimmed.
  const QRect sel = dragging_ ? Dragged() : QRect();
  const QColor dim(0, 0, 0, 110);
  if (sel.isEmpty()) {
    p.fillRect(rect(), dim);
    return;
  }
  p.fillRect(QRect(0, 0, width(), sel.top()), dim);
  // QRect::bottom() is top + height - 1, hence the + 1. The four bands meet the selection without
  // covering it.
  p.fillRect(QRect(0, sel.bottom() + 1, width(), height() - sel.bottom() - 1), dim);
  p.fillRect(QRect(0, sel.top(), sel.left(), sel.height()), dim);
  p.fillRect(QRect(sel.right() + 1, sel.top(), width() - sel.right() - 1, sel.height()), dim);
  p.setPen(QPen(QColor(0, 120, 215), 1));
  // drawRect with a 1-pixel pen spans one pixel more than the rectangle, so it is shrunk to lie on
  // the selection's edge pixels.
  p.drawRect(sel.adjusted(0, 0, -1, -1));
}

void TRegionSelector::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    Finish(std::nullopt);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  from_ = to_ = event->position().toPoint();
  dragging_ = true;
  update();
}

void TRegionSelector::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  to_ = event->position().toPoint();
  update();
}

void TRegionSelector::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  to_ = event->position().toPoint();
  dragging_ = false;
  const QRect whole = capture_.image.rect();
  // A press and release less than kClickSlop apart on both axes counts as a click and selects the
  // whole capture.
  if (std::abs(to_.x() - from_.x()) < kClickSlop && std::abs(to_.y() - from_.y()) < kClickSlop) {
    Finish(whole);
    return;
  }
  // Widget (logical) pixels to the picture's pixels.
  const qreal sx = width() > 0 ? qreal(whole.width()) / width() : 1;
  const qreal sy = height() > 0 ? qreal(whole.height()) / height() : 1;
  const QRect sel = Dragged();
  // Floor on the start and ceil on the end keep every picture pixel the selection touches.
  // Example: a 1920 × 1080 picture in a 960 × 540 widget gives sx = 2, and widget columns 10 to 19
  // become picture columns 20 to 39.
  const QRect area = QRect(QPoint(qFloor(sel.left() * sx), qFloor(sel.top() * sy)),
                           QPoint(qCeil((sel.right() + 1) * sx) - 1, qCeil((sel.bottom() + 1) * sy) - 1))
                         .intersected(whole);
  // A selection that lies wholly outside the picture counts as a cancel.
  Finish(area.isEmpty() ? std::optional<QRect>() : area);
}

void TRegionSelector::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Finish(std::nullopt);
    return;
  }
  QWidget::keyPressEvent(event);
}

void TRegionSelector::closeEvent(QCloseEvent* event) {
  Finish(std::nullopt);
  event->accept();
}

void TRegionSelector::Finish(std::optional<QRect> area) {
  // Only the first outcome counts; a later close or key press cannot change it.
  if (done_) return;
  done_ = true;
  result_ = area;
  if (loop_) loop_->quit();
}

// ---------------------------------------------------------------------------------------
// Reading and picking

SymbolsOutcome FindScreenSymbols(const QImage& picture) {
  SymbolQuery query;
  query.all = true;
  return DecodeSymbols(picture, query);
}

std::optional<int> PickSymbol(QWidget* parent, const std::vector<FoundSymbol>& symbols) {
  QStringList items;
  for (const FoundSymbol& s : symbols) {
    QString text = s.text.simplified();
    // Texts over 60 characters are cut to 60 and end with an ellipsis.
    if (text.size() > 60) text = text.left(60) + QChar(0x2026);
    items << QStringLiteral("%1  [%2]").arg(text, s.format);
  }
  QInputDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("SymbolPicker"));
  dialog.setWindowTitle(MsgCaption());
  dialog.setLabelText(QCoreApplication::translate("TScreenSource", "找到 %1 个码，请选择一个：").arg(symbols.size()));
  dialog.setComboBoxItems(items);
  dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
  dialog.setTextValue(items.value(0));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The row is found by its text, so if two symbols give the same row text, indexOf returns the
  // first of them.
  const int index = int(items.indexOf(dialog.textValue()));
  return index < 0 ? std::nullopt : std::optional<int>(index);
}

void DecodeFromScreen(TDecodeCommands& commands, const std::function<Result<ScreenCapture>()>& capture) {
  const TDecodeView& view = commands.view();
  const QPointer<TDecodeCommands> self(&commands);
  // A capture function given by the caller replaces CaptureScreens.
  const Result<ScreenCapture> shot = capture ? capture() : CaptureScreens();
  if (!self) return;
  if (!shot.ok()) {
    qWarning("screen: %s", qPrintable(shot.error().text()));
    const ErrorKind kind = shot.error().kind;
    view.status->ShowStatus(kind == ErrorKind::Unsupported     ? ScreenUnavailableStatus()
                            : kind == ErrorKind::NotConfigured ? ScreenCancelledStatus()
                                                               : ScreenFailedStatus());
    return;
  }
  std::optional<QRect> area;
  {
    // The inner block destroys the selector before the picture is read.
    TRegionSelector selector(*shot);
    area = selector.Run();
  }
  if (!self) return;
  if (!area) {
    view.status->ShowStatus(ScreenCancelledStatus());
    return;
  }
  QImage picture = shot->image.copy(*area);
  // The crop is in the picture's own pixels. A ratio of 1 makes its logical size equal its pixel
  // size.
  picture.setDevicePixelRatio(1);
  view.holder->setPicture(picture);
  const SymbolsOutcome found = FindScreenSymbols(picture);
  if (found.failed()) {
    qWarning("decode: %s", qPrintable(found.error.text()));
    throw TError(ErrorText(found.error));
  }
  if (found.symbols.empty()) {
    view.status->ShowStatus(QCoreApplication::translate("tessaro::TDecodeCommands", kDecodeFailedStatus));
    return;
  }
  std::optional<int> chosen = 0;
  if (found.symbols.size() > 1) chosen = PickSymbol(view.window, found.symbols);
  // The dialog ran an event loop, during which the commands object may have been deleted.
  if (!self || !chosen) return;
  const FoundSymbol& symbol = found.symbols[size_t(*chosen)];
  commands.ShowDecoded(symbol.text, symbol.format, DecodeSource::Screen);
}

}  // namespace tessaro
