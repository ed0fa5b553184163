// The decode step and the two local sources: the file dialog and files dropped onto
// the window. The picture-URL source is in GetPvodeThread.cpp.
#include "decode/gui/decode_commands.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMetaObject>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "decode/decode_runner.h"
#include "decode/decode_step.h"
#include "decode/picture_loader.h"
#include "picture/formats.h"
#include "widgets/application.h"
#include "widgets/error_texts.h"
#include "widgets/picture_box.h"
#include "widgets/picture_dialog.h"
#include "widgets/status.h"

namespace tessaro {
namespace {

// The local files a drag carries, in its order; empty when it carries none.
QStringList DroppedFileNames(const QMimeData* mime) {
  QStringList names;
  if (!mime || !mime->hasUrls()) return names;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) names << url.toLocalFile();
  return names;
}

// Sends file drags and drops on the widgets it watches to the decode commands.
class TFileDropRouter : public QObject {
 public:
  explicit TFileDropRouter(TDecodeCommands* commands) : QObject(commands), commands_(commands) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
        return TDecodeCommands::AcceptFileDrag(static_cast<QDropEvent*>(event));
      case QEvent::Drop:
        return commands_->TakeFileDrop(static_cast<QDropEvent*>(event));
      default:
        return false;
    }
  }

 private:
  TDecodeCommands* commands_;
};

}  // namespace

TDecodeCommands::TDecodeCommands(TDecodeView view, QObject* parent) : QObject(parent), view_(std::move(view)) {}

QString DecodeTimedOutStatus(std::chrono::milliseconds limit) {
  return TDecodeCommands::tr("解码超时：%1 秒内未能完成，已停止解码。请用手机识别。")
      .arg(QString::number(double(limit.count()) / 1000.0, 'g', 6));
}

// ---------------------------------------------------------------------------------------
// The decode step

void TDecodeCommands::Decode(DecodeSource source) {
  const QPointer<TDecodeCommands> self(this);
  const std::chrono::milliseconds limit = view_.decodeTimeout ? view_.decodeTimeout() : kDefaultDecodeTimeout;
  QString status;
  {
    // 1. and 2. The held picture at full resolution, as luminance; 3. a new reader, one pass, in
    // the helper. The working copy and the reader's result are released at the end of this block.
    const QImage working = view_.holder->picture();
    // A decode that takes a moment says so; a quick one shows nothing before its result.
    QTimer workingText;
    workingText.setSingleShot(true);
    bool workingShown = false;
    connect(&workingText, &QTimer::timeout, this, [this, &workingShown] {
      workingShown = true;
      view_.status->ShowWorking(QCoreApplication::translate("tessaro::TDecodeCommands", kDecodeWorkingStatus));
    });
    if (!working.isNull()) workingText.start(view_.workingDelay);
    const DecodeOutcome outcome = DecodeInHelper(working, limit);
    if (!self) return;  // the window went away meanwhile
    workingText.stop();
    if (workingShown) view_.status->ShowWorking(QString());
    if (outcome.cancelled) return;  // the program is ending
    if (outcome.timedOut) {
      qWarning("decode: %s", qPrintable(outcome.error.text()));
      status = DecodeTimedOutStatus(limit);
    } else if (outcome.failed()) {
      // A failure inside the reader (as distinct from finding nothing) is the caller's.
      qWarning("decode: %s", qPrintable(outcome.error.text()));
      throw TError(ErrorText(outcome.error));
    } else if (outcome.found) {
      // 4. The text replaces the text box's content; its change handler updates the length label.
      view_.setText(TextForTextBox(outcome.text));
      status = QCoreApplication::translate("tessaro::TDecodeCommands", kDecodeDoneStatus);
      if (view_.decoded) view_.decoded(outcome.text, outcome.format, source);
    } else {
      status = QCoreApplication::translate("tessaro::TDecodeCommands", kDecodeFailedStatus);
    }
  }
  // 5. Only then the status text, shown for its full time.
  view_.status->ShowStatus(status);
}

void TDecodeCommands::ShowDecoded(const QString& text, const QString& format, DecodeSource source) {
  view_.setText(TextForTextBox(text));
  if (view_.decoded) view_.decoded(text, format, source);
  view_.status->ShowStatus(QCoreApplication::translate("tessaro::TDecodeCommands", kDecodeDoneStatus));
}

void TDecodeCommands::LoadPicture(const QString& FileName) {
  const LoadedPicture loaded = LoadPictureFile(FileName);
  // The holder keeps its picture; the box leads with a line in the window's language.
  if (!loaded.ok()) {
    qWarning("decode: %s", qPrintable(loaded.error().text()));
    throw TError(tr("无法载入要解码的图片。\n%1").arg(ErrorText(loaded.error())));
  }
  view_.holder->setPicture(loaded.value());
}

// ---------------------------------------------------------------------------------------
// Local picture

void TDecodeCommands::OpenLocalPicture() {
  const std::optional<QString> file = RunOpenPictureDialog(
      view_.pictureDialog, tr("请选择解码图片文件"), PictureFileFilter(tr("支持文件类型")));
  if (!file) return;
  LoadPicture(*file);
  Decode();
}

// ---------------------------------------------------------------------------------------
// Dropped files

bool TDecodeCommands::FileExtB(const QString& FileExt) { return IsDropExtension(FileExt); }

void TDecodeCommands::DropFiles(const QStringList& FileNames) {
  const QPointer<QWidget> window(view_.window);
  for (const QString& dropped : FileNames) {
    PM();
    if (!window) return;  // the window went away meanwhile
    // The whole name: a path longer than 259 characters is ordinary here and must not be cut.
    const QString& name = dropped;
    // Folders are skipped; a name whose attributes cannot be read is not skipped here.
    const QFileInfo info(name);
    if (info.exists() && info.isDir()) continue;
    if (!FileExtB(FileExtension(name))) continue;
    // The first accepted file is the only one decoded. An error ends the drop here and
    // reaches the default error handling, and the window is not brought forward.
    LoadPicture(name);
    Decode(DecodeSource::Drop);
    break;
  }
  if (!window) return;
  window->raise();
  window->activateWindow();
}

void TDecodeCommands::RouteFileDrops(QWidget* root) {
  auto* router = new TFileDropRouter(this);
  if (!root) return;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->acceptDrops()) w->installEventFilter(router);
}

bool TDecodeCommands::AcceptFileDrag(QDropEvent* event) {
  if (DroppedFileNames(event->mimeData()).isEmpty()) return false;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

bool TDecodeCommands::TakeFileDrop(QDropEvent* event) {
  const QStringList names = DroppedFileNames(event->mimeData());
  if (names.isEmpty()) return false;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  QPointer<TDecodeCommands> self(this);
  QMetaObject::invokeMethod(
      this, Guarded([self, names] {
        if (self) self->DropFiles(names);
      }),
      Qt::QueuedConnection);
  return true;
}

}  // namespace tessaro
