// The history in the main window: what generating and decoding record, the third tab's list,
// search, restoring by double click, deleting one or all, [Set] History=0 and HistorySize, and
// databases from an older layout or damaged on disk.
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QLineEdit>

#include <sqlite3.h>

#include "decode/gui/decode_commands.h"
#include "history/gui/history_page.h"
#include "history/history_store.h"
#include "support/gui_support.h"
#include "support/test_pictures.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Reads one column of the history page's top-level rows. Column 2 holds the entry text and column
// 1 the source label.
QStringList ListedTexts(const TMainForm& form, int column = 2) {
  QStringList out;
  QTreeWidget* list = form.HistoryPage->list();
  for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(column);
  return out;
}

// Fills the data field and runs the draw button's handler. That is the path that records a
// Generated entry.
void Generate(TMainForm& form, const QString& text) {
  form.SetFDataText(text);
  form.BtnDrawClick();
}

// A user's double click: a click, then the second press that the system reports as a double click.
void DoubleClick(QWidget* w, QPoint at) {
  QTest::mouseClick(w, Qt::LeftButton, {}, at);
  QTest::mouseDClick(w, Qt::LeftButton, {}, at);
}

// Builds a layout-1 database, with no optional columns and user_version 1, holding one entry of
// kind 2 at time 1000. A failed QVERIFY or QCOMPARE here returns only from this helper.
void MakeV1Database(const QString& path) {
  sqlite3* db = nullptr;
  QVERIFY(sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK);
  QCOMPARE(sqlite3_exec(db,
                        "CREATE TABLE history(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL,"
                        " text TEXT NOT NULL, at INTEGER NOT NULL);"
                        "INSERT INTO history(kind, text, at) VALUES(2, 'from an older version', 1000);"
                        "PRAGMA user_version = 1;",
                        nullptr, nullptr, nullptr),
           SQLITE_OK);
  sqlite3_close(db);
}

}  // namespace

class HistoryWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Exactly three tabs, with the history page third, after the two pages that were already there.
  void thirdTabBesideTheOthers() {
    TempAppDir dir;
    auto form = MakeWindow(dir);
    QCOMPARE(form->RzPageControl1->count(), 3);
    QCOMPARE(form->RzPageControl1->tabText(0), QStringLiteral("基础功能"));
    QCOMPARE(form->RzPageControl1->tabText(1), QStringLiteral("更新日志"));
    QCOMPARE(form->RzPageControl1->tabText(2), QStringLiteral("历史记录"));
    // The new buttons take free space only: they overlap no control of the first page.
    for (QWidget* added : {static_cast<QWidget*>(form->ScreenButton), static_cast<QWidget*>(form->ClipboardButton)})
      for (QWidget* w : form->TabSheet1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == added || w == form->QRImage || w == form->Image1 || w == form->Image2) continue;
        QVERIFY2(!w->geometry().intersects(added->geometry()), qPrintable(w->objectName()));
      }
    QVERIFY(!form->ScreenButton->geometry().intersects(form->QRImage->geometry()));
  }

  // Two generates plus a file load and decode plus a drop give four entries, listed newest first.
  void generateAndDecodeAreRecorded() {
    TempAppDir dir;
    auto form = MakeWindow(dir);
    QVERIFY(form->History);
    Generate(*form, QStringLiteral("made here"));
    form->CheckBox3->setChecked(true);  // the WeChat logo
    Generate(*form, QStringLiteral("made with a logo"));

    const QString file = dir.file(QStringLiteral("code.png"));
    WriteFile(file, Encoded(QrPicture("read from a file"), "PNG"));
    form->LoadDecodePicture(file);
    // Loading and decoding the file records one entry with source File. The drop below records
    // another with source Drop.
    form->JieMa();
    form->WMDropFiles({file});

    const auto all = form->History->Find();
    QVERIFY(all.ok());
    QCOMPARE(int(all->size()), 4);
    const HistoryEntry& dropped = (*all)[0];
    QCOMPARE(dropped.kind, HistoryKind::Decoded);
    QCOMPARE(dropped.source, HistorySource::Drop);
    QCOMPARE(dropped.text, QStringLiteral("read from a file"));
    QCOMPARE(dropped.format, QStringLiteral("QRCode"));
    QCOMPARE((*all)[1].source, HistorySource::File);
    QCOMPARE((*all)[2].kind, HistoryKind::Generated);
    QCOMPARE((*all)[2].text, QStringLiteral("made with a logo"));
    QCOMPARE((*all)[2].logo, QStringLiteral("wechat"));
    QCOMPARE((*all)[2].level, QStringLiteral("L"));
    // The first generate, with the checkbox unchecked, records a different logo value.
    QCOMPARE((*all)[3].logo, QStringLiteral("banner"));

    // The page lists them newest first with where they came from.
    QCOMPARE(ListedTexts(*form), (QStringList{"read from a file", "read from a file", "made with a logo", "made here"}));
    // Column 1 shows a label for each source: drop, file, generated, generated.
    QCOMPARE(ListedTexts(*form, 1), (QStringList{"拖放", "文件", "生成", "生成"}));
    // Kept for the next run.
    form.reset();
    form = MakeWindow(dir);
    QCOMPARE(ListedTexts(*form).size(), 4);
  }

  void searchAndRestoreByDoubleClick() {
    TempAppDir dir;
    auto form = MakeWindow(dir);
    // Collects any URL the window asks the system to open. It is used at the end to show that
    // restoring only fills the text.
    OpenedUrls urls;
    Generate(*form, QStringLiteral("https://example.org/page"));
    Generate(*form, QStringLiteral("第二行\r\n第三行"));
    Generate(*form, QStringLiteral("other"));
    form->RzPageControl1->setCurrentWidget(form->TabSheet3);
    // Search is case-insensitive for ASCII: "EXAMPLE" finds the lower-case URL.
    form->HistoryPage->searchBox()->setText(QStringLiteral("EXAMPLE"));
    QCOMPARE(ListedTexts(*form), QStringList{"https://example.org/page"});
    form->HistoryPage->searchBox()->setText(QStringLiteral("三行"));
    // The list shows the CR LF as a space. The stored text keeps the line break, as the restore
    // check shows.
    QCOMPARE(ListedTexts(*form), QStringList{"第二行 第三行"});  // shown on one line

    // Different text is set first so that the restore below is visible in FDataText.
    form->SetFDataText(QStringLiteral("something else"));
    QTreeWidget* list = form->HistoryPage->list();
    // The window must be shown and exposed so that visualItemRect gives real coordinates and the
    // mouse events reach the viewport.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QRect at = list->visualItemRect(list->topLevelItem(0));
    DoubleClick(list->viewport(), at.center());
    QCOMPARE(form->FDataText(), QStringLiteral("第二行\r\n第三行"));  // the whole text, its line break too
    // Restoring switches back to the first tab.
    QCOMPARE(form->RzPageControl1->currentWidget(), form->TabSheet1);

    form->RzPageControl1->setCurrentWidget(form->TabSheet3);
    form->HistoryPage->searchBox()->setText(QStringLiteral("example"));
    // With the filter "example", row 0 is the URL entry.
    DoubleClick(list->viewport(), list->visualItemRect(list->topLevelItem(0)).center());
    QCOMPARE(form->FDataText(), QStringLiteral("https://example.org/page"));
    // The short wait lets any queued request to open a URL arrive before the test checks that none
    // did.
    QTest::qWait(50);
    QVERIFY(urls.urls().isEmpty());  // shown, never opened
  }

  void deleteOneAndAll() {
    TempAppDir dir;
    auto form = MakeWindow(dir);
    for (const char* t : {"one", "two", "three"}) Generate(*form, QString::fromLatin1(t));
    QTreeWidget* list = form->HistoryPage->list();
    // Rows are newest first, so index 1 is "two".
    list->topLevelItem(1)->setSelected(true);  // "two"
    form->HistoryPage->deleteButton()->click();
    QCOMPARE(ListedTexts(*form), (QStringList{"three", "one"}));
    QCOMPARE(*form->History->Count(), 2);

    // Delete all asks first; No keeps everything.
    bool answerYes = false;
    // The catcher answers each message box as it appears and returns false for other dialogs.
    // answerYes is read when the box appears, so changing it between clicks changes the reply.
    ModalBoxCatcher catcher([&answerYes](QWidget* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      if (!box) return false;
      box->button(answerYes ? QMessageBox::Yes : QMessageBox::No)->click();
      return true;
    });
    form->HistoryPage->deleteAllButton()->click();
    // One confirmation is shown, and No leaves both entries.
    QCOMPARE(catcher.count(), 1);
    QCOMPARE(*form->History->Count(), 2);
    answerYes = true;
    form->HistoryPage->deleteAllButton()->click();
    QCOMPARE(catcher.count(), 2);
    QCOMPARE(*form->History->Count(), 0);
    QVERIFY(ListedTexts(*form).isEmpty());
  }

  void portableProgramKeepsItsHistoryBesideIt() {
    TempAppDir dir;
    TWindowOptions options = TestWindowOptions(dir);
    // Portable folders put the database beside the program, in dir.path(), instead of the data
    // path used elsewhere.
    options.folders = ProgramFolders::Portable(dir.path());
    options.statusTime = std::chrono::milliseconds(kTestStatusMs);
    auto form = MakeWindow(std::move(options));
    Generate(*form, QStringLiteral("beside the program"));
    QCOMPARE(form->History->path(), dir.file(QStringLiteral("history.db")));
    QVERIFY(QFile::exists(dir.file(QStringLiteral("history.db"))));
  }

  void historySizeCapsTheList() {
    // The settings text sets HistorySize=3, so five generates leave the newest three.
    TempAppDir dir("[Set]\r\nHistorySize=3\r\n");
    auto form = MakeWindow(dir);
    for (int i = 1; i <= 5; ++i) Generate(*form, QString::number(i));
    QCOMPARE(ListedTexts(*form), (QStringList{"5", "4", "3"}));
  }

  void historyOffRecordsNothingAndClears() {
    TempAppDir dir("[Set]\r\nHistory=0\r\n");
    {
      // A database with one entry is made first, so the test can check that a window with
      // History=0 deletes it on start.
      auto opened = HistoryStore::Open(dir.dataPath() + QStringLiteral("history.db"));
      QVERIFY(opened.store);
      HistoryEntry e;
      e.text = QStringLiteral("recorded before");
      QVERIFY(opened.store->Add(e).ok());
    }
    auto form = MakeWindow(dir);
    // With history off there is no store object at all.
    QVERIFY(!form->History);
    QVERIFY(!QFile::exists(dir.dataPath() + QStringLiteral("history.db")));
    Generate(*form, QStringLiteral("not recorded"));
    QVERIFY(!QFile::exists(dir.dataPath() + QStringLiteral("history.db")));
    QVERIFY(ListedTexts(*form).isEmpty());
    // The list is disabled and its note names the setting that turned history off.
    QVERIFY(!form->HistoryPage->list()->isEnabled());
    QVERIFY(form->HistoryPage->noteLabel()->text().contains(QStringLiteral("History=0")));
  }

  void olderDatabaseIsListed() {
    TempAppDir dir;
    // The layout-1 file sits where the window looks for its history, so the window must upgrade it
    // and list its old row.
    MakeV1Database(dir.dataPath() + QStringLiteral("history.db"));
    auto form = MakeWindow(dir);
    QVERIFY(form->History);
    Generate(*form, QStringLiteral("new entry"));
    QCOMPARE(ListedTexts(*form), (QStringList{"new entry", "from an older version"}));
  }

  void damagedDatabaseIsStartedAnewWithAStatusText() {
    TempAppDir dir;
    // 2048 bytes of one letter are not a database. The window must still start.
    WriteFile(dir.dataPath() + QStringLiteral("history.db"), QByteArray(2048, 'Z'));
    auto form = MakeWindow(dir);  // the window still starts
    // Collects the texts shown on the status pane. QTRY_VERIFY polls the collection until the
    // message appears or time runs out.
    StatusSampler sampler(form->RzStatusPane2);
    QTRY_VERIFY(sampler.seen().contains(QStringLiteral("历史记录已损坏，已重新建立")));
    QVERIFY(form->History);
    // The damaged file is kept beside the new one under a history.db.damaged- name.
    QVERIFY(!QDir(dir.dataPath()).entryList({QStringLiteral("history.db.damaged-*")}).isEmpty());
    Generate(*form, QStringLiteral("after the damage"));
    QCOMPARE(ListedTexts(*form), QStringList{"after the damage"});
  }
};

TESSARO_GUI_TEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
