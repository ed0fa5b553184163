// The generate command and the content-length label.
#include <QByteArray>

#include <memory>
#include <span>

#include "QRCoder.h"
#include "main_window.h"
#include "qr_render.h"
#include "status.h"
#include "string_routines.h"

namespace tessaro {

void TMainForm::BtnDrawClick() {
  // 1. Banner refresh, unless the banner is switched off or a custom picture is in use.
  if (!CheckBox1->isChecked() && !CheckBox2->isChecked()) {
    LoadEmbeddedPicture(Image1, QStringLiteral("BGPNG"));
    Image1->show();
    Image1->raise();
  }
  // 2. and 3. Content length; the box shows nothing until a symbol is made.
  const QString text = TrimText(FDataText());
  Label1->setText(QString::number(text.size()));
  QRImage->clearPicture();

  if (text.isEmpty()) {
    // Nothing to encode: say so rather than call it too long.
    Msg(QStringLiteral("没有可生成二维码的内容，请先输入网址或文本。"), -1);
    return;
  }

  // 4. to 7. The encoder lives for this command only (released on every path).
  auto coder = std::make_unique<TQRCoder>();
  const QByteArray bytes = text.toUtf8();
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                      static_cast<size_t>(bytes.size()));
  bool made = false;
  for (int version = 7; version <= 15 && !made; ++version) {
    const int size = coder->MakeMatrix(data, version, 0);  // level L
    if (size == 0) continue;
    Label2->setText(QString::number(version));
    QRImage->setPicture(RenderSymbol(*coder, size, VersionScale(version)));
    made = true;
    SetBarText(QStringLiteral("二维码已生成！"));
  }
  if (!made) Msg(QStringLiteral("内容太长，无法生成二维码，请转短网址再生成。"), -1);
  coder.reset();
  // 8. Final repaint, after the status wait.
  QRImage->update();
}

void TMainForm::FDataChange() { Label1->setText(QString::number(TrimText(FDataText()).size())); }

}  // namespace tessaro
