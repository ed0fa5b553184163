#pragma once
// The history page (the window's third tab): the recorded texts newest first, a search box,
// deleting one entry or all. A double click hands an entry's text back to the window; nothing
// in the list is ever opened.
#include <QWidget>

#include <functional>

#include "base/error.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessaro {

class HistoryStore;
class TStatusSink;

struct THistoryView {
  TStatusSink* status = nullptr;
  std::function<void(const QString&)> restore;  // puts a text back into the text box
};

class THistoryPage : public QWidget {
  Q_OBJECT
 public:
  THistoryPage(THistoryView view, QWidget* parent = nullptr);

  // The store the page shows (owned by the window); null: history is off or unusable, and the
  // page says so with `note`.
  void setStore(HistoryStore* store, const QString& note = QString());
  // Reads the list again with the search box's text.
  void Refresh();
  // Deletes the selected entries / every entry (after the user confirms).
  void DeleteSelected();
  void DeleteAll();
  // Puts the entry's text back (what a double click does).
  void Restore(QTreeWidgetItem* item);

  QLineEdit* searchBox() const { return search_; }
  QTreeWidget* list() const { return list_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* deleteAllButton() const { return deleteAll_; }
  QLabel* noteLabel() const { return note_; }

 private:
  void ShowError(const QString& englishWhat, const Status& status);

  THistoryView view_;
  HistoryStore* store_ = nullptr;
  QLineEdit* search_;
  QPushButton* delete_;
  QPushButton* deleteAll_;
  QTreeWidget* list_;
  QLabel* note_;
};

}  // namespace tessaro
