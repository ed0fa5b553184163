#pragma once
// The change-log list: one row per line; a line beginning "//" is a group heading,
// drawn in the group style without its "//".
#include <QListWidget>
#include <QStringList>
#include <QStyledItemDelegate>

namespace tessaro {

inline constexpr int kGroupHeadingRole = Qt::UserRole + 1;  // bool: the row is a heading
inline constexpr int kSourceLineRole = Qt::UserRole + 2;    // QString: the line as stored

// Draws heading rows as a band with bold text and a rule beneath.
class TGroupListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Fills the list with the lines, replacing what it held.
void LoadChangeLog(QListWidget* list, const QStringList& lines);

}  // namespace tessaro
