#pragma once
// The shared open-picture dialog: the chosen file need not exist, no overwrite prompt, no
// default extension, and a preview of the picture under the cursor.
#include <QFileDialog>
#include <QString>

#include <optional>

namespace tessaro {

// A new dialog named "OpenPictureDialog1", owned by parent.
QFileDialog* MakeOpenPictureDialog(QWidget* parent);

// Runs the dialog with a title and a filter of "description|patterns" pairs (patterns
// separated by ';'); the chosen path, or nothing when cancelled.
std::optional<QString> RunOpenPictureDialog(QFileDialog* dialog, const QString& title, const QString& filter);

// "description|patterns|description|patterns" -> Qt name filters "description (p1 p2)".
QStringList NameFilters(const QString& filter);

}  // namespace tessaro
