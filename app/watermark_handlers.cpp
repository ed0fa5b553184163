// The logo overlay: the five check boxes, the custom picture's path box and browse button,
// and the nudge buttons of Image1.
//
// CheckBox1/CheckBox2 exclude each other, and so do CheckBox3..CheckBox5. The exclusion works
// by unticking the other box from program code, which runs that box's handler nested inside
// this one (toggled fires on programmatic changes and only on real ones).
#include <initializer_list>

#include "widgets/application.h"
#include "picture/formats.h"
#include "picture/logo_picture.h"
#include "app/main_window.h"

namespace tessaro {
namespace {

// Why a custom picture did not load, in words for the user.
QString LoadFailure(const Error& error) {
  const QString where = QStringLiteral("\n%1").arg(error.subject);
  switch (error.kind) {
    case ErrorKind::NotConfigured: return TMainForm::tr("水印图片无法加载：未设置水印文件路径。");
    case ErrorKind::Unsupported:
      return TMainForm::tr("水印图片无法加载：不支持的文件类型（仅支持 .png、.jpg、.jpeg、.gif、.bmp）。") + where;
    case ErrorKind::NotFound: return TMainForm::tr("水印图片无法加载：文件不存在。") + where;
    case ErrorKind::NotAFile: return TMainForm::tr("水印图片无法加载：这是一个文件夹。") + where;
    case ErrorKind::Unreadable: return TMainForm::tr("水印图片无法加载：文件无法读取。") + where;
    default: return TMainForm::tr("水印图片无法加载：文件已损坏，或内容与扩展名不符。") + where;
  }
}

// A nudge step of SpinEdit2: its text as a number, 1 when it is not one.
int NudgeStep(const QSpinBox* spin) {
  bool ok = false;
  const int step = spin->cleanText().trimmed().toInt(&ok);
  return ok ? step : 1;
}

// An icon box (CheckBox3..CheckBox5): ticked, it unticks the other two in the given order
// (each that was ticked hides Image2 through its own handler), then shows its icon on top;
// unticked, it hides Image2.
void IconBoxClick(TMainForm& form, QCheckBox* box, std::initializer_list<QCheckBox*> others, const char* icon) {
  if (!box->isChecked()) {
    form.Image2->hide();
    return;
  }
  for (QCheckBox* other : others) other->setChecked(false);
  TMainForm::LoadEmbeddedPicture(form.Image2, QLatin1String(icon));
  form.Image2->show();
  form.RaiseOverlay(form.Image2);
}

}  // namespace

void TMainForm::LoadImage1FromFile(const QString& path) {
  const Result<QImage> picture = LoadLogoPicture(path);
  if (!picture.ok()) {
    qWarning("logo: %s", qPrintable(picture.error().text()));
    throw TError(LoadFailure(picture.error()));
  }
  Image1->setPicture(picture.value());
}

void TMainForm::CheckBox1Click() {
  // Unticked: nothing; Image1 stays hidden until the next generate brings the banner back.
  if (!CheckBox1->isChecked()) return;
  CheckBox2->setChecked(false);  // when it was ticked: MarkB = "0" and the custom picture emptied
  Image1->hide();
}

void TMainForm::CheckBox2Click() {
  if (CheckBox2->isChecked()) {
    CheckBox1->setChecked(false);  // its handler does nothing when unticked
    WriteSetting(QStringLiteral("MarkB"), QStringLiteral("1"));
    // A picture that cannot be loaded ends the handler here: the box stays ticked and
    // Image1 keeps its picture and visibility.
    LoadImage1FromFile(LabeledEdit2->text());
    Image1->show();
    RaiseOverlay(Image1);
  } else {
    WriteSetting(QStringLiteral("MarkB"), QStringLiteral("0"));
    Image1->clearPicture();  // stays visible, showing nothing until the next generate
  }
}

void TMainForm::CheckBox3Click() { IconBoxClick(*this, CheckBox3, {CheckBox4, CheckBox5}, "WXPNG"); }

void TMainForm::CheckBox4Click() { IconBoxClick(*this, CheckBox4, {CheckBox3, CheckBox5}, "QQPNG"); }

void TMainForm::CheckBox5Click() { IconBoxClick(*this, CheckBox5, {CheckBox3, CheckBox4}, "ZFBPNG"); }

void TMainForm::SpeedButton1Click() {
  const std::optional<QString> path =
      RunOpenPictureDialog(tr("请选择水印文件"), PictureFileFilter(tr("支持文件类型")));
  if (!path) return;
  LabeledEdit2->setText(*path);  // its handler stores the path in Mark
  // Shown in place of what Image1 showed; the check boxes and Image1's visibility stay.
  LoadImage1FromFile(*path);
}

QString TMainForm::LogoName() const {
  if (CheckBox2->isChecked()) return QStringLiteral("custom:") + LabeledEdit2->text();
  if (CheckBox3->isChecked()) return QStringLiteral("wechat");
  if (CheckBox4->isChecked()) return QStringLiteral("qq");
  if (CheckBox5->isChecked()) return QStringLiteral("alipay");
  return CheckBox1->isChecked() ? QString() : QStringLiteral("banner");
}

void TMainForm::Button1Click() { Image1->move(Image1->x(), Image1->y() - NudgeStep(SpinEdit2)); }

void TMainForm::Button2Click() { Image1->move(Image1->x(), Image1->y() + NudgeStep(SpinEdit2)); }

}  // namespace tessaro
