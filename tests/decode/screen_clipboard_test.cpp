// The screen and clipboard sources through the main window (offscreen): the clipboard with a
// real picture, a copied picture file and text; the area selector driven by simulated mouse and
// key input over a prepared desktop picture (one code, several codes and the pick list, Esc,
// a desktop at device pixel ratio 2, no capture available). The desktop read from a real X
// display is in screen_capture_x11_test, the portal in portal_capture_test.
#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>

#include "decode/gui/clipboard_source.h"
#include "decode/gui/decode_commands.h"
#include "decode/gui/screen_source.h"
#include "history/history_store.h"
#include "support/gui_support.h"
#include "support/region_drag.h"
#include "support/test_pictures.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Status texts shown after a successful decode and after a failed one, compared verbatim against
// what the status pane showed.
const QString kDone = QStringLiteral("解码二维码完毕！");
const QString kFailed = QStringLiteral("解码失败，请用手机识别。");

// A desktop of 800 x 600 logical pixels at `scale`, white, with codes at logical positions.
ScreenCapture Desktop(const QList<QPair<QPoint, QImage>>& codes, qreal scale = 1) {
  ScreenCapture c;
  c.desktop = QRect(0, 0, 800, 600);
  c.scale = scale;
  // The picture is the logical size times scale, so at scale 2 it is 1600 x 1200 device pixels.
  c.image = QImage(QSize(800, 600) * scale, QImage::Format_RGB32);
  c.image.fill(Qt::white);
  QPainter p(&c.image);
  // Both the positions and the code pictures are scaled, so each code covers the same logical area
  // at any ratio.
  for (const auto& [at, code] : codes) p.drawImage(QPointF(at) * scale, code.scaled(code.size() * scale));
  p.end();
  // With its ratio set, the picture reports 800 x 600 to code that works in logical units.
  c.image.setDevicePixelRatio(scale);
  return c;
}

// Yields a default HistoryEntry when the lookup fails or nothing is stored, so a check of its
// fields fails instead of reading an empty list.
HistoryEntry Newest(TMainForm& form) {
  const auto found = form.History->Find(QString(), 1);
  return found.ok() && !found->empty() ? found->front() : HistoryEntry{};
}

void PressPaste(QWidget* w) { QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier); }

}  // namespace

// init gives each slot a fresh app directory and a shown window whose screen capture is the hook
// set in Start; a slot sets capture_ or captureError_ before it triggers a capture.
class ScreenClipboardTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempAppDir> dir_;
  std::unique_ptr<TMainForm> form_;
  ScreenCapture capture_;
  // A kind of ErrorKind::None makes the hook return capture_; any other kind is returned as the
  // failure.
  Error captureError_;

  void Start() {
    dir_ = std::make_unique<TempAppDir>();
    TWindowOptions options = TestWindowOptions(*dir_);
    // The fields are read at call time, so values set by a slot after Start still take effect.
    options.captureScreen = [this]() -> Result<ScreenCapture> {
      if (captureError_.kind != ErrorKind::None) return captureError_;
      return capture_;
    };
    form_ = MakeWindow(std::move(options));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

 private slots:
  void init() {
    // Reset before Start so a failure set by noCaptureSaysSoInTheStatusBar cannot leak into the
    // next slot.
    captureError_ = {};
    Start();
  }
  void cleanup() {
    // The window is destroyed before the temporary directory it was made with.
    form_.reset();
    dir_.reset();
  }

  // ---- Clipboard ----

  void pictureOnClipboardIsDecodedByCtrlV() {
    QGuiApplication::clipboard()->setImage(QrPicture("from the clipboard"));
    form_->SetFDataText(QStringLiteral("before"));
    form_->FData->setFocus();
    // The sampler is set up before the paste so it records every status shown during it.
    StatusSampler status(form_->RzStatusPane2);
    PressPaste(form_->FData);
    QCOMPARE(form_->FDataText(), QStringLiteral("from the clipboard"));
    QVERIFY(status.seen().contains(kDone));
    QCOMPARE(Newest(*form_).source, HistorySource::Clipboard);
    QCOMPARE(Newest(*form_).format, QStringLiteral("QRCode"));
  }

  void textOnClipboardPastesAsText() {
    // Text wins also where a picture comes with it (an office program's copied cells).
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("plain words"));
    mime->setImageData(QrPicture("not taken"));
    QGuiApplication::clipboard()->setMimeData(mime);
    form_->FData->clear();
    form_->FData->setFocus();
    PressPaste(form_->FData);
    QCOMPARE(form_->FDataText(), QStringLiteral("plain words"));
    // An empty history shows that the picture beside the text was never decoded.
    QCOMPARE(*form_->History->Count(), 0);
  }

  void copiedPictureFileIsDecoded() {
    // The upper-case extension still counts as a picture file.
    const QString file = dir_->file(QStringLiteral("copied.PNG"));
    WriteFile(file, Encoded(QrPicture("from a copied file"), "PNG"));
    QMimeData* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(file)});
    // Because the path is also offered as text, the picture file must be preferred over the text
    // for the decode to happen.
    mime->setText(file);  // file managers add the path as text
    QGuiApplication::clipboard()->setMimeData(mime);
    form_->FData->setFocus();
    PressPaste(form_->FData);
    QCOMPARE(form_->FDataText(), QStringLiteral("from a copied file"));

    // A copied picture file that cannot be loaded: the error box, and no text pasted.
    const QString broken = dir_->file(QStringLiteral("broken.png"));
    WriteFile(broken, "not a picture");
    mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(broken)});
    mime->setText(broken);
    QGuiApplication::clipboard()->setMimeData(mime);
    {
      ModalBoxCatcher boxes;
      // Exactly one modal box appears while the catcher is in scope, and the text box keeps the
      // earlier result.
      PressPaste(form_->FData);
      QCOMPARE(boxes.count(), 1);
      QVERIFY(boxes.boxes()[0].text.contains(QStringLiteral("无法载入要解码的图片")));
    }
    QCOMPARE(form_->FDataText(), QStringLiteral("from a copied file"));

    // Any other copied file is text, as before.
    const QString other = dir_->file(QStringLiteral("notes.txt"));
    // A copied file that is not a picture pastes as its path text.
    WriteFile(other, "x");
    mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(other)});
    mime->setText(other);
    QGuiApplication::clipboard()->setMimeData(mime);
    form_->FData->clear();
    PressPaste(form_->FData);
    QCOMPARE(form_->FDataText(), other);
  }

  // The button does not fall back to text: with only text on the clipboard it reports that there
  // is no picture and leaves the box alone, then decodes once a picture is there.
  void pasteButtonWithoutPictureSaysSo() {
    QGuiApplication::clipboard()->setText(QStringLiteral("only text"));
    form_->SetFDataText(QStringLiteral("kept"));
    StatusSampler status(form_->RzStatusPane2);
    form_->ClipboardButton->click();
    QVERIFY(status.seen().contains(QStringLiteral("剪贴板中没有图片")));
    QCOMPARE(form_->FDataText(), QStringLiteral("kept"));
    QGuiApplication::clipboard()->setImage(QrPicture("by the button"));
    form_->ClipboardButton->click();
    QCOMPARE(form_->FDataText(), QStringLiteral("by the button"));
  }

  void pictureWithoutCodeSaysDecodeFailed() {
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // A plain white picture holds no code, so the failure status appears and the text box is
    // untouched.
    QGuiApplication::clipboard()->setImage(blank);
    form_->SetFDataText(QStringLiteral("kept"));
    StatusSampler status(form_->RzStatusPane2);
    form_->FData->setFocus();
    PressPaste(form_->FData);
    QVERIFY(status.seen().contains(kFailed));
    QCOMPARE(form_->FDataText(), QStringLiteral("kept"));
  }

  // ---- Screen ----

  void dragOverOneCodeReadsIt() {
    // Codes drawn at x 40 and x 460; the drag from (20, 20) to (400, 400) encloses only the left
    // one.
    capture_ = Desktop({{QPoint(40, 40), QrPicture("left code")}, {QPoint(460, 40), QrPicture("right code")}});
    OnRegionSelector([](QWidget* s) { DragOn(s, QPoint(20, 20), QPoint(400, 400)); });
    form_->ScreenDecodeClick();
    QCOMPARE(form_->FDataText(), QStringLiteral("left code"));
    // 381 is 400 - 20 + 1, both corner pixels included.
    QCOMPARE(form_->image->picture().size(), QSize(381, 381));  // the dragged area, both ends in
    QCOMPARE(Newest(*form_).source, HistorySource::Screen);
  }

  void severalCodesArePickedFromAList() {
    capture_ = Desktop({{QPoint(40, 40), QrPicture("left code")}, {QPoint(460, 40), QrPicture("right code")}});
    {
      QStringList offered;
      // Only the dialog named SymbolPicker is answered, choosing the item that starts with "right
      // code"; each offered item carries the symbology in brackets.
      ModalBoxCatcher catcher([&offered](QWidget* dialog) {
        auto* d = qobject_cast<QInputDialog*>(dialog);
        if (!d || d->objectName() != QLatin1String("SymbolPicker")) return false;
        offered = d->comboBoxItems();
        for (const QString& item : offered)
          if (item.startsWith(QLatin1String("right code"))) d->setTextValue(item);
        d->accept();
        return true;
      });
      // A click without a drag takes the whole screen, so both codes are found and the picture is
      // the full 800 x 600.
      OnRegionSelector([](QWidget* s) { QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(300, 300)); });  // whole screen
      form_->ScreenDecodeClick();
      QCOMPARE(offered.size(), 2);
      QVERIFY(offered.join(QLatin1Char('|')).contains(QLatin1String("[QRCode]")));
      QCOMPARE(form_->FDataText(), QStringLiteral("right code"));
      QCOMPARE(form_->image->picture().size(), QSize(800, 600));
    }

    // Cancelling the list leaves the text box alone.
    form_->SetFDataText(QStringLiteral("kept"));
    // Rejects any input dialog, which here is the pick list.
    ModalBoxCatcher canceller([](QWidget* dialog) {
      if (!qobject_cast<QInputDialog*>(dialog)) return false;
      static_cast<QDialog*>(dialog)->reject();
      return true;
    });
    OnRegionSelector([](QWidget* s) { QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(5, 5)); });
    form_->ScreenDecodeClick();
    QCOMPARE(form_->FDataText(), QStringLiteral("kept"));
  }

  void escapeCancels() {
    capture_ = Desktop({{QPoint(40, 40), QrPicture("never read")}});
    form_->SetFDataText(QStringLiteral("kept"));
    StatusSampler status(form_->RzStatusPane2);
    // Esc arrives in the middle of a drag, before the button is released.
    OnRegionSelector([](QWidget* s) {
      QTest::mousePress(s, Qt::LeftButton, {}, QPoint(10, 10));
      QTest::mouseMove(s, QPoint(300, 300));
      QTest::keyClick(s, Qt::Key_Escape);
    });
    form_->ScreenDecodeClick();
    QCOMPARE(form_->FDataText(), QStringLiteral("kept"));
    QVERIFY(status.seen().contains(ScreenCancelledStatus()));
    QVERIFY(!ShownRegionSelector());
    // A cancelled selection writes nothing to the history.
    QCOMPARE(*form_->History->Count(), 0);
  }

  void selectionAtDevicePixelRatioTwo() {
    // Logical drag over the right half picks device pixels of the right half.
    capture_ = Desktop({{QPoint(40, 40), QrPicture("left code")}, {QPoint(460, 40), QrPicture("right code")}}, 2);
    // At ratio 2 the logical drag of 361 x 411 pixels (790 - 430 + 1 by 420 - 10 + 1) becomes 722
    // x 822 device pixels, enclosing the code at x 460 but not the one at x 40.
    OnRegionSelector([](QWidget* s) { DragOn(s, QPoint(430, 10), QPoint(790, 420)); });
    form_->ScreenDecodeClick();
    QCOMPARE(form_->FDataText(), QStringLiteral("right code"));
    QCOMPARE(form_->image->picture().size(), QSize(722, 822));
  }

  void noCaptureSaysSoInTheStatusBar() {
    struct Case {
      ErrorKind kind;
      QString status;
    };
    // Each capture failure kind has its own status text; NotConfigured reads as a cancel.
    const Case cases[] = {{ErrorKind::Unsupported, ScreenUnavailableStatus()},
                          {ErrorKind::NotConfigured, ScreenCancelledStatus()},
                          {ErrorKind::BadReply, ScreenFailedStatus()}};
    for (const Case& c : cases) {
      // Fills kind, text and an empty third member of the error.
      captureError_ = {c.kind, QStringLiteral("test"), {}};
      StatusSampler status(form_->RzStatusPane2);
      form_->ScreenDecodeClick();
      QVERIFY2(status.seen().contains(c.status), qPrintable(c.status));
      QVERIFY(!ShownRegionSelector());
    }
    // Pins the exact wording of the unavailable status.
    QCOMPARE(ScreenUnavailableStatus(), QStringLiteral("此桌面无法截屏"));
  }

  void screenShortcutOpensTheSelector() {
    capture_ = Desktop({{QPoint(100, 100), QrPicture("by the key")}});
    form_->activateWindow();
    OnRegionSelector([](QWidget* s) { QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(5, 5)); });
    // Ctrl+Shift+S starts the same screen decode as the button.
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // Polled because the decode may finish only after keyClick has returned.
    QTRY_COMPARE(form_->FDataText(), QStringLiteral("by the key"));
  }
};

TESSARO_GUI_TEST_MAIN(ScreenClipboardTest)
#include "screen_clipboard_test.moc"
