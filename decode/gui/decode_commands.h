#pragma once
// The decode step's window part: the step itself (the window's JieMa) and its three sources, the
// open-picture dialog, files dropped onto the window and a picture URL. It knows the window
// only through TDecodeView, which the window fills in.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include "base/error.h"
#include "net/MyQQ.h"

class QDropEvent;
class QFileDialog;
class QToolButton;
class QWidget;

namespace tessaro {

class TPictureBox;
class TStatusSink;

// Status texts of the decode step (translated in the context "tessaro::TDecodeCommands").
inline constexpr char kDecodeDoneStatus[] = QT_TRANSLATE_NOOP("tessaro::TDecodeCommands", "解码二维码完毕！");
inline constexpr char kDecodeFailedStatus[] = QT_TRANSLATE_NOOP("tessaro::TDecodeCommands", "解码失败，请用手机识别。");
inline constexpr char kDecodeNoUrlStatus[] = QT_TRANSLATE_NOOP("tessaro::TDecodeCommands", "错误：请输入图片的网址！");
// Shown while a decode that takes a moment is running.
inline constexpr char kDecodeWorkingStatus[] = QT_TRANSLATE_NOOP("tessaro::TDecodeCommands", "正在解码…");
// A decode stopped at its time limit (the limit in seconds is filled in).
QString DecodeTimedOutStatus(std::chrono::milliseconds limit);

// Where the picture of a decode came from (the window records it in the history).
enum class DecodeSource { File, Drop, Url, Screen, Clipboard };

// What the decode sources need from the window that hosts them.
struct TDecodeView {
  QWidget* window = nullptr;            // brought forward after a drop
  TPictureBox* holder = nullptr;        // the picture to decode
  QToolButton* urlButton = nullptr;     // disabled while a picture URL is fetched
  QFileDialog* pictureDialog = nullptr; // the shared open-picture dialog
  TStatusSink* status = nullptr;
  std::function<QString()> text;                        // the text box's text, CR LF line breaks
  std::function<void(const QString&)> setText;          // replaces the text box's text
  std::function<Result<NetOptions>()> clientOptions;    // options for fetching a picture URL
  QString tempFolder;                   // where a fetched picture passes through, trailing '/'
  std::function<std::chrono::milliseconds()> decodeTimeout;  // the decode's time limit
  // How long a decode runs before the working text shows (a quick one shows none).
  std::chrono::milliseconds workingDelay{300};
  // Told of every text put into the text box: the text as decoded, the reader's format name.
  std::function<void(const QString& text, const QString& format, DecodeSource source)> decoded;
};

class TDecodeCommands : public QObject {
  Q_OBJECT
 public:
  TDecodeCommands(TDecodeView view, QObject* parent);

  const TDecodeView& view() const { return view_; }

  // The decode step: the held picture, read once in a helper process while the window goes on
  // answering; the text into the text box, then the status. Past the time limit the helper is
  // stopped and the status says so.
  void Decode(DecodeSource source = DecodeSource::File);
  // A text found by a source that reads symbols itself (the screen): into the text box, the
  // status, and the `decoded` notice, as the decode step does.
  void ShowDecoded(const QString& text, const QString& format, DecodeSource source);
  // Loads a picture file into the holder; throws TError (in the window's language) when it
  // cannot be loaded, and the holder keeps its picture.
  void LoadPicture(const QString& FileName);
  // The open-picture dialog, then the decode step.
  void OpenLocalPicture();
  // The text box's text as a picture URL, fetched on a worker thread, then the decode step.
  void FetchPictureUrl();
  // Dropped files in the drop's order: the first with a picture extension is decoded.
  void DropFiles(const QStringList& FileNames);
  // True for the extensions a dropped file is decoded by (exactly as written).
  static bool FileExtB(const QString& FileExt);

  // Files dropped anywhere under root reach DropFiles, also over the text boxes, which would
  // otherwise take the file names as text.
  void RouteFileDrops(QWidget* root);
  // A drag that carries local files is welcome (as a copy); false for any other drag.
  static bool AcceptFileDrag(QDropEvent* event);
  // Takes a drop of local files for DropFiles, handled from the event loop so the program the
  // files came from is not held up; false for any other drop.
  bool TakeFileDrop(QDropEvent* event);

 private:
  TDecodeView view_;
};

}  // namespace tessaro
