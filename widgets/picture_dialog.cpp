#include "widgets/picture_dialog.h"

#include <QGridLayout>
#include <QImageReader>
#include <QLabel>

namespace tessaro {

QStringList NameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << parts[i] + QLatin1String(" (") + patterns + QLatin1Char(')');
  }
  return out;
}

QFileDialog* MakeOpenPictureDialog(QWidget* parent) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QStringLiteral("OpenPictureDialog1"));
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix(QString());
  auto* preview = new QLabel(dialog);
  preview->setObjectName(QStringLiteral("PicturePreview"));
  preview->setFixedSize(160, 160);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
    grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
  QObject::connect(dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 156 || size.height() > 156))
      reader.setScaledSize(size.scaled(156, 156, Qt::KeepAspectRatio));
    const QImage picture = reader.read();
    preview->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
  });
  return dialog;
}

std::optional<QString> RunOpenPictureDialog(QFileDialog* dialog, const QString& title, const QString& filter) {
  dialog->setWindowTitle(title);
  dialog->setNameFilters(NameFilters(filter));
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

}  // namespace tessaro
