// The save command: what the 216 x 216 QR box shows, logos included, as a JPEG file; and the
// browse button of the save path.
//
// The picture is composed from the box's bitmap and the overlay boxes rather than read from
// the screen, so a window lying over the box never ends up in the file, and the window and
// tessaro-qr encode write the same bytes for the same code and logos.
#include <QDebug>

#include <vector>

#include "picture/code_picture_qt.h"
#include "picture/compose.h"
#include "picture/jpeg_writer.h"
#include "app/main_window.h"
#include "widgets/error_texts.h"
#include "widgets/status.h"

namespace tessaro {
namespace {

// The colour the page shows at a point of the page control where no child lies: its own
// painting (the style draws the page's pane, which need not be the palette's window colour)
// over the window colour.
QColor PageColourAt(QWidget* pageControl, QPoint point) {
  QImage pixel(1, 1, QImage::Format_RGB32);
  pixel.fill(pageControl->palette().color(QPalette::Window));
  pageControl->render(&pixel, QPoint(), QRegion(point.x(), point.y(), 1, 1), QWidget::DrawWindowBackground);
  return pixel.pixelColor(0, 0);
}

}  // namespace

QString SaveFailedStatus(const Error& error) {
  return TMainForm::tr("二维码保存失败：%1").arg(SaveErrorText(error.kind));
}

std::vector<Overlay> TMainForm::ShownOverlays() const {
  // The overlay boxes in their stacking order: a sibling later in the page's child list lies
  // above an earlier one (RaiseOverlay puts a box above the other).
  std::vector<Overlay> bottomToTop;
  for (QObject* child : TabSheet1->children()) {
    auto* box = qobject_cast<TPictureBox*>(child);
    if (!box || (box != Image1 && box != Image2)) continue;
    if (box->isHidden() || !box->hasPicture()) continue;
    bottomToTop.push_back({box->picture(), box->pos() - QRImage->pos()});
  }
  return bottomToTop;
}

QImage TMainForm::ShownQRBox() const {
  // Where the box shows no bitmap, the page shows through.
  const QColor page = PageColourAt(RzPageControl1, QRImage->mapTo(RzPageControl1, QRImage->rect().center()));
  return ComposeBox(QRImage->picture(), ShownOverlays(), page);
}

void TMainForm::BitBtn1Click() {
  // The click has taken the focus, so a quality still being typed is already clamped to 50..100.
  const int quality = SpinEdit3->value();
  const QString path = LabeledEdit1->text();  // as typed: no extension added or tested
  // Written to a temporary file and renamed over the target, so a failed save leaves no
  // partial picture and keeps an existing one. A failure says why in the status bar.
  // The format follows the extension: .png and .svg are print pictures, anything else the
  // box's JPEG as always. Without a code there is only the box to save.
  CodeFormat format = CodeFormatFromPath(path);
  if (format != CodeFormat::Png && format != CodeFormat::Svg) format = CodeFormat::Jpeg;
  Status saved;
  if (shownCode_.version == 0) {
    if (format != CodeFormat::Jpeg) {
      SetBarText(tr("请先生成二维码。"));
      return;
    }
    saved = WriteJpegFile(ShownQRBox(), path, quality);
  } else {
    OutputOptions options = PrintOptions();
    options.jpegQuality = quality;
    saved = WriteCodePicture(ShownCodeParts(), path, format, options);
  }
  if (!saved.ok()) {
    qWarning().noquote() << saved.error().text();
    SetBarText(SaveFailedStatus(saved.error()));
    return;
  }
  SetBarText(ShownCodeReads() ? tr("二维码已保存成功！") : SavedUnreadableStatus());
}

void TMainForm::SpeedButton2Click() {
  const std::optional<QString> path =
      RunOpenPictureDialog(tr("请选择二维码保存路径并输入文件名"),
                           tr("支持文件类型(*.jpg)|*.jpg|PNG 图片(*.png)|*.png|SVG 矢量图(*.svg)|*.svg"));
  if (path) LabeledEdit1->setText(*path);  // its handler stores the path in Save
}

}  // namespace tessaro
