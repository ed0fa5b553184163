/*
 * Shows the history store's entries in a three-column list and wires the search box, the two
 * delete buttons, the Delete key and double clicks to the store. Each Refresh clears the list and
 * rebuilds it from the store's Find with the search box's text, so every change (search, delete,
 * new store) ends in a Refresh. Each row keeps the entry's id and full text in item data on column
 * 0, which is what DeleteSelected and Restore read back. With no store, every control is disabled
 * and the optional note is laid over the list.
 */
#include "history/gui/history_page.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

#include "history/history_store.h"
#include "widgets/error_texts.h"
#include "widgets/status.h"
#include "widgets/window_controls.h"

namespace tessaro {
namespace {

// Both roles live on column 0; the id lets DeleteSelected remove the exact entry, and the text
// role keeps the full text because column 2 only holds a shortened line.
constexpr int kIdRole = Qt::UserRole;
constexpr int kTextRole = Qt::UserRole + 1;

// The second column: how the entry came about.
QString SourceText(const HistoryEntry& e) {
  // A generated entry is labelled as such whatever its source field holds.
  if (e.kind == HistoryKind::Generated)
    return THistoryPage::tr("生成");
  switch (e.source) {
    case HistorySource::File:
      return THistoryPage::tr("文件");
    case HistorySource::Drop:
      return THistoryPage::tr("拖放");
    case HistorySource::Url:
      return THistoryPage::tr("网址");
    case HistorySource::Screen:
      return THistoryPage::tr("屏幕");
    case HistorySource::Clipboard:
      return THistoryPage::tr("剪贴板");
    case HistorySource::None:
      break;
  }
  // HistorySource::None, and any value outside the enum, fall through to the plain decoded label.
  return THistoryPage::tr("解码");
}

// One line of the text (the list shows the start; the whole text goes back on a double click).
QString ShownText(const QString& text) {
  QString line = text;
  // The two-character line end is replaced first, so it becomes one space rather than two.
  line.replace(QLatin1String("\r\n"), QLatin1String(" "));
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  line.replace(QLatin1Char('\r'), QLatin1Char(' '));
  // A 250-character line is cut to its first 200 characters plus an ellipsis, 201 characters in
  // all; 200 or fewer are shown whole.
  return line.size() > 200 ? line.left(200) + QChar(0x2026) : line;
}

}  // namespace

THistoryPage::THistoryPage(THistoryView view, QWidget* parent) : QWidget(parent), view_(std::move(view)) {
  setObjectName(QStringLiteral("HistoryPage"));
  search_ = MakeControl<QLineEdit>(this, "HistorySearch", 3, 6, 273, 24);
  search_->setPlaceholderText(tr("搜索"));
  search_->setClearButtonEnabled(true);
  delete_ = MakeControl<QPushButton>(this, "HistoryDelete", 282, 5, 74, 26);
  delete_->setText(tr("删除"));
  deleteAll_ = MakeControl<QPushButton>(this, "HistoryDeleteAll", 362, 5, 74, 26);
  deleteAll_->setText(tr("全部删除"));
  for (QPushButton* b : {delete_, deleteAll_}) b->setAutoDefault(false);

  list_ = MakeControl<QTreeWidget>(this, "HistoryList", 3, 36, 433, 417);
  list_->setColumnCount(3);
  list_->setHeaderLabels({
      tr("时间"),
      tr("来源"),
      tr("内容")});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setColumnWidth(0, 108);
  list_->setColumnWidth(1, 64);
  list_->header()->setStretchLastSection(true);
  list_->setToolTip(tr("双击将内容放回文本框"));

  note_ = MakeControl<QLabel>(this, "HistoryNote", 10, 60, 420, 40);
  note_->setWordWrap(true);
  note_->hide();

  connect(search_, &QLineEdit::textChanged, this, [this] { Refresh(); });
  connect(delete_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(deleteAll_, &QPushButton::clicked, this, [this] { DeleteAll(); });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { Restore(item); });
  // Qt::WidgetShortcut means the Delete key acts only while the list has focus, so pressing it in
  // the search box still edits the text.
  auto* del = new QShortcut(QKeySequence::Delete, list_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(del, &QShortcut::activated, this, [this] { DeleteSelected(); });
  // The page starts with no store: controls disabled, no note shown and an empty list.
  setStore(nullptr);
}

void THistoryPage::setStore(HistoryStore* store, const QString& note) {
  store_ = store;
  // All four controls follow whether a store is set.
  for (QWidget* w : std::initializer_list<QWidget*>{search_, delete_, deleteAll_, list_}) w->setEnabled(store_ != nullptr);
  note_->setText(note);
  // The note shows only when there is no store and a note was given; an empty note hides it even
  // without a store.
  note_->setVisible(!store_ && !note.isEmpty());
  // The note sits over the list's area, so it is raised above the list to stay visible.
  note_->raise();
  Refresh();
}

void THistoryPage::ShowError(const QString& englishWhat, const Status& status) {
  // The log gets what failed and the full detail; the status bar gets only the kind's text, so the
  // file path and the SQLite message stay out of the window.
  qWarning("history: %s: %s", qPrintable(englishWhat), qPrintable(status.error().text()));
  // The status sink is optional; without one, the error is only logged.
  if (view_.status) view_.status->ShowStatus(tr("历史记录：%1").arg(ErrorKindText(status.error().kind)));
}

void THistoryPage::Refresh() {
  // The list is cleared first, so a missing store or a failed search leaves it empty rather than
  // stale.
  list_->clear();
  if (!store_) return;
  const auto found = store_->Find(search_->text());
  if (!found.ok()) {
    ShowError(QStringLiteral("search"), found.status());
    return;
  }
  QList<QTreeWidgetItem*> items;
  items.reserve(qsizetype(found->size()));
  for (const HistoryEntry& e : *found) {
    auto* item = new QTreeWidgetItem(
        {e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), SourceText(e), ShownText(e.text)});
    item->setData(0, kIdRole, e.id);
    item->setData(0, kTextRole, e.text);
    items << item;
  }
  list_->addTopLevelItems(items);
}

void THistoryPage::DeleteSelected() {
  if (!store_) return;
  const QList<QTreeWidgetItem*> chosen = list_->selectedItems();
  if (chosen.isEmpty()) return;
  // Deletion stops at the first failure; entries removed before it stay removed, and the Refresh
  // below shows what the store actually holds.
  for (QTreeWidgetItem* item : chosen) {
    const Status removed = store_->Remove(item->data(0, kIdRole).toLongLong());
    if (!removed.ok()) {
      ShowError(QStringLiteral("delete"), removed);
      break;
    }
  }
  Refresh();
}

void THistoryPage::DeleteAll() {
  if (!store_) return;
  QMessageBox box(QMessageBox::Question, MsgCaption(),
                  tr("确定删除全部历史记录吗？"), QMessageBox::Yes | QMessageBox::No, window());
  box.setObjectName(QStringLiteral("HistoryDeleteAllBox"));
  // No is the default, so pressing Enter on the dialog deletes nothing.
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return;
  const Status cleared = store_->Clear();
  if (!cleared.ok()) ShowError(QStringLiteral("clear"), cleared);
  // The list is read again even after a failed clear, to show whatever survived.
  Refresh();
}

void THistoryPage::Restore(QTreeWidgetItem* item) {
  // A double click does nothing when the window gave no restore callback.
  if (!item || !view_.restore) return;
  view_.restore(item->data(0, kTextRole).toString());
}

}  // namespace tessaro
