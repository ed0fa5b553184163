// The generate command and the content-length label.
#include <QByteArray>

#include "app/main_window.h"
#include "app/history_handlers.h"
#include "picture/code_picture.h"
#include "picture/qr_render.h"
#include "widgets/status.h"
#include "text/string_routines.h"

namespace tessaro {

void TMainForm::BtnDrawClick() {
  // 1. Banner refresh, unless the banner is switched off or a custom picture is in use.
  if (!CheckBox1->isChecked() && !CheckBox2->isChecked()) {
    LoadEmbeddedPicture(Image1, QStringLiteral("BGPNG"));
    Image1->show();
    RaiseOverlay(Image1);
  }
  // 2. and 3. Content length; the box shows nothing until a symbol is made.
  const QString text = TrimText(FDataText());
  Label1->setText(QString::number(text.size()));
  QRImage->clearPicture();
  shownCode_ = CodeParts();

  if (text.isEmpty()) {
    // Nothing to encode: say so rather than call it too long.
    Msg(tr("没有可生成二维码的内容，请先输入网址或文本。"), -1);
    return;
  }

  // 4. to 7. The first version of the level's range (7..15 at level L) that holds the text
  // (the encoder lives for this call only).
  const VersionRange range = WindowVersionRange(Level());
  const GeneratedCode code = GenerateCode(text.toUtf8(), Level(), range.first, range.last);
  if (code.version != 0) {
    Label2->setText(QString::number(code.version));
    QRImage->setPicture(code.bitmap);
    shownCode_ = code.parts;
    RecordGenerated(text, QString(QLatin1Char(LevelName(Level()))));
    // The code as shown, logos included, must read back to the text; if not, the user hears
    // of it instead of a plain success (and may still save it).
    SetBarText(ShownCodeReads() ? tr("二维码已生成！") : UnreadableStatus());
  } else {
    Msg(tr("内容太长，无法生成二维码，请转短网址再生成。"), -1);
  }
  // 8. Final repaint, after the status wait.
  QRImage->update();
}

void TMainForm::RecordGenerated(const QString& text, const QString& level) {
  history_->RecordGenerated(text, level, LogoName());
}

void TMainForm::FDataChange() { Label1->setText(QString::number(TrimText(FDataText()).size())); }

}  // namespace tessaro
