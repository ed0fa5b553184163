/*
 * Fills the change-log list from text lines and draws its heading rows. LoadChangeLog marks each
 * line starting "//" as a heading under kGroupHeadingRole, shows it bold without the marker, and
 * keeps the raw line under kSourceLineRole. TGroupListDelegate reads that role to paint headings
 * as a tinted band with a rule and extra height, and leaves other rows to the default painting.
 */
#include "app/change_log.h"

#include <QPainter>

namespace tessaro {
namespace {

const QColor kHeadingBand(0xE4, 0xEA, 0xF4);
const QColor kHeadingRule(0x8A, 0x9B, 0xBA);
const QColor kHeadingText(0x00, 0x00, 0x80);

}  // namespace

void TGroupListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  // Ordinary lines keep the standard look, selection included.
  if (!index.data(kGroupHeadingRole).toBool()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  painter->save();
  const QRect band = opt.rect;
  // A selected heading takes the palette's highlight, so the selection stays visible over the
  // band.
  painter->fillRect(band, (opt.state & QStyle::State_Selected) ? opt.palette.highlight().color() : kHeadingBand);
  painter->setPen(kHeadingRule);
  painter->drawLine(band.bottomLeft(), band.bottomRight());
  painter->setFont(opt.font);
  painter->setPen((opt.state & QStyle::State_Selected) ? opt.palette.highlightedText().color() : kHeadingText);
  // The text is inset 4 px at the left and 2 px at the right, and stops 1 px short of the bottom
  // so it never covers the rule.
  painter->drawText(band.adjusted(4, 0, -2, -1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, opt.text);
  painter->restore();
}

QSize TGroupListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  if (index.data(kGroupHeadingRole).toBool()) size += QSize(6, 4);  // room for the band's padding and rule
  return size;
}

void LoadChangeLog(QListWidget* list, const QStringList& lines) {
  list->clear();
  for (const QString& line : lines) {
    auto* item = new QListWidgetItem(list);
    const bool heading = line.startsWith(QLatin1String("//"));
    item->setData(kSourceLineRole, line);
    item->setData(kGroupHeadingRole, heading);
    if (heading) {
      // "//Fixes" shows as "Fixes"; a bare "//" gives an empty heading row.
      item->setText(line.mid(2));
      QFont bold = list->font();
      bold.setBold(true);
      item->setFont(bold);
    } else {
      item->setText(line);
    }
  }
}

}  // namespace tessaro
