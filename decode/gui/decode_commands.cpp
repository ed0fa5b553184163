// The decode step JieMa and the two local sources: the file dialog (SpeedButton3) and files
// dropped onto the window.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMetaObject>
#include <QMimeData>
#include <QUrl>

#include "application.h"
#include "decode_step.h"
#include "main_window.h"
#include "picture_box.h"
#include "picture_loader.h"
#include "status.h"

namespace tessaro {
namespace {

// The extension of a file name: from the last dot of its last part on, the dot included;
// empty when there is none.
QString FileExtension(const QString& name) {
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > slash ? name.mid(dot) : QString();
}

// The local files a drag carries, in its order; empty when it carries none.
QStringList DroppedFileNames(const QMimeData* mime) {
  QStringList names;
  if (!mime || !mime->hasUrls()) return names;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) names << url.toLocalFile();
  return names;
}

// A drag that carries local files is welcome (as a copy); false for any other drag.
bool AcceptFileDrag(QDropEvent* event) {
  if (DroppedFileNames(event->mimeData()).isEmpty()) return false;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

// Takes a drop of local files for the window's dropped-files handler; false for any other drop.
// The drop is released first and the files are handled from the event loop, so the program
// the files came from is not held up by the decode, its status wait or an error box.
bool TakeFileDrop(TMainForm* form, QDropEvent* event) {
  const QStringList names = DroppedFileNames(event->mimeData());
  if (names.isEmpty()) return false;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  QMetaObject::invokeMethod(form, Guarded([form, names] { form->WMDropFiles(names); }), Qt::QueuedConnection);
  return true;
}

// Files dropped anywhere on the window reach the window's drop handler, also over the text
// boxes, which would otherwise take the file names as text. Other drags (text, web links)
// stay with the box under the pointer.
class TFileDropRouter : public QObject {
 public:
  explicit TFileDropRouter(TMainForm* form) : QObject(form), form_(form) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
        return AcceptFileDrag(static_cast<QDropEvent*>(event));
      case QEvent::Drop:
        return TakeFileDrop(form_, static_cast<QDropEvent*>(event));
      default:
        return false;
    }
  }

 private:
  TMainForm* form_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The decode step

void TMainForm::JieMa(QObject* /*Sender*/) {
  QString status;
  {
    // 1. and 2. The held picture at full resolution, as luminance; 3. a new reader, one pass.
    // The working copy and the reader's result are released at the end of this block.
    const QImage working = image->picture();
    const DecodeOutcome outcome = DecodePicture(working);
    // A failure inside the reader (as distinct from finding nothing) is the caller's.
    if (!outcome.error.isEmpty()) throw TError(outcome.error);
    // 4. The text replaces the text box's content; its change handler updates Label1.
    if (outcome.found) {
      FData->setPlainText(TextForTextBox(outcome.text));
      status = QString::fromUtf8(kDecodeDoneStatus);
    } else {
      status = QString::fromUtf8(kDecodeFailedStatus);
    }
  }
  // 5. Only then the status text, shown for its full time.
  SetBarText(status);
}

void TMainForm::LoadDecodePicture(const QString& FileName) {
  LoadedPicture loaded = LoadPictureFile(FileName);
  // The holder keeps its picture; the box leads with a line in the window's language.
  if (!loaded.ok()) throw TError(QStringLiteral("无法载入要解码的图片。\n") + loaded.error);
  image->setPicture(loaded.image);
}

// ---------------------------------------------------------------------------------------
// Local picture

void TMainForm::SpeedButton3Click() {
  const std::optional<QString> file = RunOpenPictureDialog(
      QStringLiteral("请选择解码图片文件"),
      QStringLiteral("支持文件类型(*.png;*.jpg;*.jpeg;*.gif;*.bmp)|*.png;*.jpg;*.jpeg;*.gif;*.bmp"));
  if (!file) return;
  LoadDecodePicture(*file);
  JieMa(nullptr);
}

// ---------------------------------------------------------------------------------------
// Dropped files

bool TMainForm::FileExtB(const QString& FileExt) {
  static const QStringList kAccepted = {QStringLiteral(".jpg"), QStringLiteral(".png"), QStringLiteral(".bmp"),
                                        QStringLiteral(".gif"), QStringLiteral(".jpeg")};
  return kAccepted.contains(FileExt, Qt::CaseSensitive);
}

void TMainForm::WMDropFiles(const QStringList& FileNames) {
  const QPointer<TMainForm> self(this);
  for (const QString& dropped : FileNames) {
    PM();
    if (!self) return;  // the window went away meanwhile
    // The whole name: a path longer than 259 characters is ordinary here and must not be cut.
    const QString& name = dropped;
    // Folders are skipped; a name whose attributes cannot be read is not skipped here.
    const QFileInfo info(name);
    if (info.exists() && info.isDir()) continue;
    if (!FileExtB(FileExtension(name))) continue;
    // The first accepted file is the only one decoded. An error ends the drop here and
    // reaches the default error handling, and the window is not brought forward.
    LoadDecodePicture(name);
    JieMa(nullptr);
    break;
  }
  if (!self) return;
  raise();
  activateWindow();
}

void TMainForm::RouteFileDropsToWindow() {
  auto* router = new TFileDropRouter(this);
  if (!centralWidget()) return;
  for (QWidget* w : centralWidget()->findChildren<QWidget*>())
    if (w->acceptDrops()) w->installEventFilter(router);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!AcceptFileDrag(event)) QMainWindow::dragEnterEvent(event);
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
  if (!AcceptFileDrag(event)) QMainWindow::dragMoveEvent(event);
}

void TMainForm::dropEvent(QDropEvent* event) {
  if (!TakeFileDrop(this, event)) QMainWindow::dropEvent(event);
}

}  // namespace tessaro
