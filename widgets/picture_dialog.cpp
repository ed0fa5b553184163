#include "widgets/picture_dialog.h"

#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QTreeView>
#include <QImageReader>
#include <QLabel>

namespace tessaro {

QStringList NameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // A description that already ends with its patterns in the form the dialog reads
    // ("支持文件类型(*.jpg)") is the whole filter: appending them again showed them twice.
    if (parts[i].endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
      out << parts[i];
    else
      out << parts[i] + QLatin1String(" (") + patterns + QLatin1Char(')');
  }
  return out;
}

namespace {

// A text of Qt's file dialog (the type column of a folder) that Debian's qtbase_zh_CN.qm leaves
// in English; the program's own translations carry it.
[[maybe_unused]] constexpr const char* kQtFolderText[] =
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Folder", "All other platforms");

// The picture at path scaled into the preview; nothing for a path that is no picture.
void ShowPreview(QLabel* preview, const QString& path) {
  QImage picture;
  if (!path.isEmpty() && QFileInfo(path).isFile()) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 156 || size.height() > 156))
      reader.setScaledSize(size.scaled(156, 156, Qt::KeepAspectRatio));
    picture = reader.read();
  }
  preview->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
}

// Shows the selected file's picture whenever the dialog shows, and makes the list's columns
// wide enough for their contents.
class TPreviewOnShow : public QObject {
 public:
  TPreviewOnShow(QFileDialog* dialog, QLabel* preview) : QObject(dialog), dialog_(dialog), preview_(preview) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      const QStringList selected = dialog_->selectedFiles();
      ShowPreview(preview_, selected.isEmpty() ? QString() : selected.first());
      FitColumns();
    }
    return false;
  }

 private:
  // Size, Type and Date modified as wide as their contents; the name takes the rest.
  void FitColumns() {
    auto* list = dialog_->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list) return;
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }

  QFileDialog* dialog_;
  QLabel* preview_;
};

}  // namespace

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
  QObject::connect(dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) { ShowPreview(preview, path); });
  // Opened again with a file still selected, the dialog reports no change: the preview is
  // brought up to date each time it shows.
  dialog->installEventFilter(new TPreviewOnShow(dialog, preview));
  // Room for every column of the detailed list beside the preview.
  dialog->resize(dialog->sizeHint().expandedTo(QSize(820, 460)));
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
