// The text-box menu with the clipboard, the caption label, the tray icon with its menu,
// minimising into the tray, restart and exit.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextCursor>

#include <QHeaderView>
#include <QTreeView>

#include "settings/settings_file.h"
#include "support/gui_support.h"

using namespace tessaro;
using namespace tessaro::test;

class WindowCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    form_ = MakeWindow(dir_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void menuItemsHaveTheirCaptions_data();
  void menuItemsHaveTheirCaptions();
  void textBoxMenuBelongsToTheTextBoxOnly();
  void copyPutsTheWholeTextOnTheClipboard();
  void clearEmptiesTheBoxAndZeroesTheLength();
  void clearAndPasteTakesTheClipboardText_data();
  void clearAndPasteTakesTheClipboardText();
  void captionLabelClearsTheTextBox();
  void captionLabelClearingCanBeUndone();
  void textKeepsNoBreakSpacesAndLineSeparators();
  void typedQualityOutsideTheRangeStaysUntilTheFocusLeaves();
  void openPictureDialogPreviewsTheSelectionWhenReopened();
  void startUpSetsTooltipAndBalloon();
  void minimiseHidesIntoTheTrayWhereThereIsOne();
  void showCommandAndDoubleClickRestore();
  void showCommandLeavesAShownWindowAlone();
  void homePageCommandOpensTheHomePage();
  void exitCommandDetachesMenuShowsBalloonWaitsAndEnds();
  void restartStartsTheProgramAndEnds();
  void closeBoxEndsTheProgram();
  void openPictureDialogTakesTitleFilterAndAnyName();

 private:
  // Opens the text-box menu the way a right-click does and chooses an item by its access key.
  void chooseFromTextBoxMenu(char key);

  TempAppDir dir_;
  std::unique_ptr<TMainForm> form_;
};

// Opens the text-box menu with a context-menu event of the mouse kind, sent straight to the text
// box's viewport the way a right-click arrives. It then presses the access-key letter on the menu
// itself. A QVERIFY failure here only returns from this helper; the failure is still recorded
// against the calling test.
void WindowCommandsTest::chooseFromTextBoxMenu(char key) {
  QWidget* viewport = form_->FData->viewport();
  // A point well inside the viewport; the event carries both this local position and its global
  // counterpart, as a real click would.
  const QPoint at(20, 10);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QCoreApplication::sendEvent(viewport, &event);
  // sendEvent is synchronous, so this check can only pass if the menu is opened without a blocking
  // exec; a blocking menu would already be closed again when sendEvent returns.
  QVERIFY(form_->PopupMemoB->isVisible());
  // The menu must have recorded the text box it was opened on before an item is chosen, since the
  // items act on that recorded box.
  QCOMPARE(form_->PopupMemo.data(), form_->FData);
  QTest::keyClick(form_->PopupMemoB, key);
}

// Each row names a menu object and lists its actions' object names and captions in menu order. The
// & in a caption marks the access key that chooseFromTextBoxMenu presses ('c', 'd', 'v').
void WindowCommandsTest::menuItemsHaveTheirCaptions_data() {
  QTest::addColumn<QString>("menu");
  QTest::addColumn<QStringList>("names");
  QTest::addColumn<QStringList>("captions");
  QTest::newRow("text box") << "PopupMemoB" << QStringList{"C1", "D1", "V1"}
                            << QStringList{" 复制(&C)", " 清空(&D)", " 清空+粘贴(&V)"};
  // The tray menu has five entries with the separator N2 in the middle; its empty caption is what
  // the separator check below expects.
  QTest::newRow("tray") << "PopupMenu1" << QStringList{"S1", "H1", "N2", "R1", "N1"}
                        << QStringList{" 显示主界面[&S]", " Orlenta官网[&H]", "", " 重启Tessaro[&R]", " 退出程序[&X]"};
}

void WindowCommandsTest::menuItemsHaveTheirCaptions() {
  QFETCH(QString, menu);
  QFETCH(QStringList, names);
  QFETCH(QStringList, captions);
  // The menu is looked up by object name anywhere under the form, so a renamed menu object fails
  // here rather than later.
  auto* m = form_->findChild<QMenu*>(menu);
  QVERIFY(m);
  const QList<QAction*> actions = m->actions();
  // Comparing the counts first keeps the index loop below inside both lists.
  QCOMPARE(actions.size(), names.size());
  for (int i = 0; i < actions.size(); ++i) {
    QCOMPARE(actions[i]->objectName(), names[i]);
    QCOMPARE(actions[i]->text(), captions[i]);
    // The separator is a line with no caption (a "-" caption showed beside the line).
    QCOMPARE(actions[i]->isSeparator(), names[i] == "N2");
    if (actions[i]->isSeparator()) QCOMPARE(actions[i]->text(), QString());
    // Every entry, the separator included, has to be enabled and visible.
    QVERIFY(actions[i]->isEnabled() && actions[i]->isVisible());
  }
}

// The custom menu is attached to FData alone, while the two line edits keep Qt's own context menu.
void WindowCommandsTest::textBoxMenuBelongsToTheTextBoxOnly() {
  QCOMPARE(form_->FData->contextMenuPolicy(), Qt::CustomContextMenu);
  QVERIFY(form_->PopupMemo.isNull());  // empty until the menu opens
  for (QWidget* other : {static_cast<QWidget*>(form_->LabeledEdit1), static_cast<QWidget*>(form_->LabeledEdit2)})
    QCOMPARE(other->contextMenuPolicy(), Qt::DefaultContextMenu);
  // The menu remembers the memo it opened on; for any other sender it forgets.
  form_->PopupMemoBPopup(form_->FData);
  QCOMPARE(form_->PopupMemo.data(), form_->FData);
  // A different sender clears the recorded box to null instead of leaving the previous one in
  // place.
  form_->PopupMemoBPopup(form_->LabeledEdit1);
  QVERIFY(form_->PopupMemo.isNull());
}

void WindowCommandsTest::copyPutsTheWholeTextOnTheClipboard() {
  // The text is given with CR LF, but the box and the clipboard hold LF line ends (see the checks
  // below).
  form_->SetFDataText(QStringLiteral("第一行 http://a.b\r\nline two"));
  QTextCursor cursor = form_->FData->textCursor();
  // Selects characters 3 to 6 only, so a copy that took the selection instead of the whole text
  // would fail the clipboard check.
  cursor.setPosition(3);
  cursor.setPosition(6, QTextCursor::KeepAnchor);  // only a part selected
  form_->FData->setTextCursor(cursor);
  // Seeds the clipboard with a known value, so a copy that did nothing is noticed.
  QGuiApplication::clipboard()->setText(QStringLiteral("old"));

  // The status message must appear and be gone again by the time the menu command returns (see the
  // empty-pane check). It is therefore caught by a zero-interval timer that samples the pane on
  // each pass of the event loop and keeps each distinct non-empty text once.
  QStringList paneTexts;
  QTimer sampler;
  sampler.setInterval(0);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const QString t = form_->RzStatusPane2->text();
    if (!t.isEmpty() && !paneTexts.contains(t)) paneTexts << t;
  });
  sampler.start();
  chooseFromTextBoxMenu('c');
  sampler.stop();
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("第一行 http://a.b\nline two"));
  // Exactly one distinct message was seen during the copy, and it is the copied notice.
  QCOMPARE(paneTexts, QStringList{QStringLiteral("已复制到剪贴板")});
  QCOMPARE(form_->RzStatusPane2->text(), QString());
  QCOMPARE(form_->FData->toPlainText(), QStringLiteral("第一行 http://a.b\nline two"));  // unchanged
}

void WindowCommandsTest::clearEmptiesTheBoxAndZeroesTheLength() {
  // "  some text  " is 13 characters, but the length label shows 9, the length of "some text" with
  // the outer blanks left out.
  form_->SetFDataText(QStringLiteral("  some text  "));
  QCOMPARE(form_->Label1->text(), QStringLiteral("9"));
  chooseFromTextBoxMenu('d');
  QCOMPARE(form_->FData->toPlainText(), QString());
  QCOMPARE(form_->Label1->text(), QStringLiteral("0"));
  QCOMPARE(form_->RzStatusPane2->text(), QString());
}

void WindowCommandsTest::clearAndPasteTakesTheClipboardText_data() {
  // A null QString (as opposed to an empty one) marks the row where the clipboard holds only a
  // picture.
  QTest::addColumn<QString>("clipboardText");  // null: a picture and no text
  QTest::addColumn<QString>("shown");          // the box's lines, joined by LF
  QTest::addColumn<QString>("length");
  QTest::newRow("plain") << "http://x.y/z" << "http://x.y/z" << "12";
  // Worked length: the blanks around the text are dropped and the lone CR becomes a line break.
  // That leaves a, CR LF, b, CR LF, c, which is 1+2+1+2+1 = 7.
  QTest::newRow("CR LF lines, blanks around") << " a\r\nb\rc \r\n" << " a\nb\nc \n" << "7";  // a CR LF b CR LF c
  // With no text on the clipboard the box is still emptied, and the length falls to 0.
  QTest::newRow("picture only") << QString() << "" << "0";
}

void WindowCommandsTest::clearAndPasteTakesTheClipboardText() {
  QFETCH(QString, clipboardText);
  QFETCH(QString, shown);
  QFETCH(QString, length);
  form_->SetFDataText(QStringLiteral("previous text"));
  // isNull is used rather than isEmpty, so that only the picture row takes this branch.
  if (clipboardText.isNull()) {
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(picture);
    // Confirms that the clipboard really offers no text, so the row does test the no-text path.
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasText());
  } else {
    QGuiApplication::clipboard()->setText(clipboardText);
  }
  chooseFromTextBoxMenu('v');
  QCOMPARE(form_->FData->toPlainText(), shown);
  QCOMPARE(form_->Label1->text(), length);
}

void WindowCommandsTest::captionLabelClearsTheTextBox() {
  form_->SetFDataText(QStringLiteral("abc"));
  QCOMPARE(form_->Label1->text(), QStringLiteral("3"));
  // A click on the caption label does the same as the menu's clear command.
  QTest::mouseClick(form_->LabelData, Qt::LeftButton);
  QCOMPARE(form_->FData->toPlainText(), QString());
  QCOMPARE(form_->Label1->text(), QStringLiteral("0"));
}

void WindowCommandsTest::captionLabelClearingCanBeUndone() {
  form_->SetFDataText(QStringLiteral("keep me\r\nplease"));
  QTest::mouseClick(form_->LabelData, Qt::LeftButton);
  QCOMPARE(form_->FData->toPlainText(), QString());
  QCOMPARE(form_->Label1->text(), QStringLiteral("0"));
  form_->FData->setFocus();
  // Ctrl+Z can only bring the text back if the clear went through the box's own undo history
  // rather than replacing its document.
  QTest::keyClick(form_->FData, Qt::Key_Z, Qt::ControlModifier);
  // FDataText gives CR LF line ends, whereas toPlainText gives LF. The length 15 is "keep me" (7)
  // + CR LF (2) + "please" (6).
  QCOMPARE(form_->FDataText(), QStringLiteral("keep me\r\nplease"));
  QCOMPARE(form_->Label1->text(), QStringLiteral("15"));
}

void WindowCommandsTest::textKeepsNoBreakSpacesAndLineSeparators() {
  const QString nbsp(QChar(0x00A0));
  const QString ls(QChar::LineSeparator);
  // Copy: the whole text with its no-break spaces (and a line separator) as they are.
  form_->SetFDataText(QStringLiteral("a") + nbsp + QStringLiteral("b\r\nc") + ls + QStringLiteral("d"));
  chooseFromTextBoxMenu('c');
  // Only CR LF turns into LF on the clipboard; U+00A0 and U+2028 come through as they are,
  // although Qt's plain-text conversion of a document would turn them into a space and a line
  // break.
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a") + nbsp + QStringLiteral("b\nc") + ls + QStringLiteral("d"));

  // The box's own copy (Ctrl+C) of a selection keeps them too.
  form_->FData->setFocus();
  form_->FData->selectAll();
  QTest::keyClick(form_->FData, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a") + nbsp + QStringLiteral("b\nc") + ls + QStringLiteral("d"));

  // Paste: a line separator is a character of the text, not a CR LF.
  QGuiApplication::clipboard()->setText(QStringLiteral("x") + ls + QStringLiteral("y") + nbsp);
  form_->FData->clear();
  form_->FData->setFocus();
  // The box's own paste, not the menu's clear-and-paste; it adds to the emptied box.
  form_->FData->paste();
  QCOMPARE(form_->FDataText(), QStringLiteral("x") + ls + QStringLiteral("y") + nbsp);
  QCOMPARE(form_->FDataText().toUtf8(), QByteArray("x\xe2\x80\xa8y\xc2\xa0"));  // what the encoder gets
  QCOMPARE(form_->Label1->text(), QStringLiteral("4"));  // x, U+2028, y, U+00A0

  // Shift+Enter starts a plain new line (the box would put a U+2028 there).
  form_->FData->clear();
  // Typed characters go through the box's key handling, so the Shift+Enter handling below is
  // actually exercised.
  QTest::keyClicks(form_->FData, QStringLiteral("one"));
  QTest::keyClick(form_->FData, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(form_->FData, QStringLiteral("two"));
  // The line typed with Shift+Enter comes back as a CR LF pair in FDataText.
  QCOMPARE(form_->FDataText(), QStringLiteral("one\r\ntwo"));
}

// The quality box accepts out-of-range text while it has the focus, and clamps it only when the
// focus leaves.
void WindowCommandsTest::typedQualityOutsideTheRangeStaysUntilTheFocusLeaves() {
  struct Case {
    const char* typed;
    const char* settled;
  } cases[] = {{"150", "100"}, {"30", "50"}, {"999", "100"}, {"75", "75"}};
  for (const Case& c : cases) {
    const QString typed = QString::fromLatin1(c.typed);
    // Clicking gives the spin box the focus, and Ctrl+A then selects the old text so that typing
    // replaces it.
    QTest::mouseClick(form_->SpinEdit3, Qt::LeftButton);
    QVERIFY(form_->SpinEdit3->hasFocus());
    QTest::keyClick(form_->SpinEdit3, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form_->SpinEdit3, typed);
    QCOMPARE(form_->SpinEdit3->text(), typed);  // as typed (150 was cut to 15)
    form_->FData->setFocus();                    // the box loses the focus
    // QTRY is used because the focus change may be handled on a later pass of the event loop.
    QTRY_VERIFY(!form_->SpinEdit3->hasFocus());
    QCOMPARE(form_->SpinEdit3->text(), QString::fromLatin1(c.settled));
    QCOMPARE(form_->SpinEdit3->value(), QString::fromLatin1(c.settled).toInt());
    // The settled value is also what the settings file holds under Set/Quality, read back straight
    // from disk.
    QCOMPARE(SettingsFile(dir_.iniPath()).readString("Set", "Quality", ""), QString::fromLatin1(c.settled));
  }
}

void WindowCommandsTest::openPictureDialogPreviewsTheSelectionWhenReopened() {
  const QString picture = dir_.file(QStringLiteral("shown.png"));
  QImage red(40, 30, QImage::Format_RGB32);
  red.fill(Qt::red);
  // A real picture file is written so that the preview in the second dialog has pixels to show.
  QVERIFY(red.save(picture));
  bool previewShown = false;
  bool columnsFit = false;
  int opened = 0;
  ModalBoxCatcher dialogs([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    if (!fd) return false;
    // On the first opening the file is chosen and confirmed. Every later opening only inspects the
    // dialog and then cancels it.
    if (++opened == 1) return ConfirmFileDialog(fd, picture);
    // Opened again with the file still selected: its picture is in the preview.
    auto* preview = fd->findChild<QLabel*>(QStringLiteral("PicturePreview"));
    previewShown = preview && !preview->pixmap().isNull();
    // Every column of the detailed list is as wide as its contents, inside the list.
    auto* list = fd->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (list) {
      QHeaderView* header = list->header();
      columnsFit = true;
      // Column 0 is skipped; each later visible column must be at least as wide as the larger of
      // its header hint and its content hint, and must end inside the viewport.
      for (int column = 1; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        const int needed =
            std::max(header->sectionSizeHint(column), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column));
        columnsFit = columnsFit && header->sectionSize(column) >= needed &&
                     header->sectionViewportPosition(column) + header->sectionSize(column) <= list->viewport()->width();
      }
    }
    return false;  // cancelled
  });
  // The filter is given as "description|pattern".
  const QString filter = QStringLiteral("支持文件类型(*.png)|*.png");
  QCOMPARE(form_->RunOpenPictureDialog(QStringLiteral("first"), filter), std::optional<QString>(picture));
  // The second run is cancelled by the catcher, so it returns nullopt rather than the earlier
  // choice.
  QCOMPARE(form_->RunOpenPictureDialog(QStringLiteral("again"), filter), std::nullopt);
  // Both dialogs really reached the catcher, so previewShown and columnsFit were actually
  // computed.
  QCOMPARE(opened, 2);
  QVERIFY(previewShown);
  QVERIFY(columnsFit);
}

void WindowCommandsTest::startUpSetsTooltipAndBalloon() {
  QCOMPARE(form_->RzTrayIcon1->toolTip(), QStringLiteral("Tessaro V1.1.0\n为站长/小编助攻"));
  QCOMPARE(form_->RzTrayIcon1->contextMenu(), form_->PopupMenu1);
  QVERIFY(!form_->RzTrayIcon1->icon().isNull());
  // LastBalloon records every balloon request, shown or not, so start-up's request can be checked
  // even without a tray.
  const TBalloon& b = form_->LastBalloon();
  QCOMPARE(b.title, QStringLiteral("Tessaro"));
  QCOMPARE(b.text, QStringLiteral("程序启动，参数初始化中..."));
  QCOMPARE(b.seconds, 10);
  // This desktop (offscreen) has no tray: the balloon was asked for but not shown.
  QCOMPARE(b.shown, false);
}

void WindowCommandsTest::minimiseHidesIntoTheTrayWhereThereIsOne() {
  // TrayAvailable is set directly, so the test decides whether a tray exists instead of the
  // desktop deciding.
  form_->TrayAvailable = true;
  form_->showMinimized();
  // With a tray, minimising hides the window. QTRY waits for the state change to be handled.
  QTRY_VERIFY(!form_->isVisible());

  // Without a tray the window stays minimised where the desktop keeps it.
  form_->TrayAvailable = false;
  form_->showNormal();
  QVERIFY(form_->isVisible());
  form_->showMinimized();
  QTRY_VERIFY(form_->isMinimized());
  PM();
  PM();
  // Even after the pending work has run, the minimised window without a tray has not been hidden.
  QVERIFY(form_->isVisible());
}

void WindowCommandsTest::showCommandAndDoubleClickRestore() {
  form_->TrayAvailable = true;
  // The same restore is checked twice: pass 0 uses the S1 menu command and pass 1 uses tray
  // activation.
  for (int way = 0; way < 2; ++way) {
    form_->showMinimized();
    QTRY_VERIFY(!form_->isVisible());
    if (way == 0) {
      form_->S1->trigger();
    } else {
      // A single click does nothing; a double click restores.
      emit form_->RzTrayIcon1->activated(QSystemTrayIcon::Trigger);
      PM();
      QVERIFY(!form_->isVisible());
      emit form_->RzTrayIcon1->activated(QSystemTrayIcon::DoubleClick);
    }
    // Restoring must both show the window and clear its minimised state; showing it alone is not
    // enough.
    QVERIFY(form_->isVisible());
    QVERIFY(!form_->isMinimized());
  }
}

void WindowCommandsTest::showCommandLeavesAShownWindowAlone() {
  // The geometry and window state are recorded so that S1 can be shown to change neither on a
  // window that is already visible.
  const QRect before = form_->geometry();
  const Qt::WindowStates state = form_->windowState();
  form_->S1->trigger();
  PM();
  QCOMPARE(form_->geometry(), before);
  QCOMPARE(form_->windowState(), state);
  QVERIFY(form_->isVisible());
}

void WindowCommandsTest::homePageCommandOpensTheHomePage() {
  // OpenedUrls captures the opened addresses, so the check below reads them from it.
  OpenedUrls urls;
  form_->NetSettings.HomePage = QStringLiteral("http://127.0.0.1:9/");
  // H1 opens whatever NetSettings.HomePage holds at the time of the trigger, not a fixed address.
  form_->H1->trigger();
  QCOMPARE(urls.urls(), QList<QUrl>{QUrl("http://127.0.0.1:9/")});
}

void WindowCommandsTest::exitCommandDetachesMenuShowsBalloonWaitsAndEnds() {
  // Runs the real message loop; the exit command ends it.
  bool inExit = false;
  int samples = 0;
  bool menuSeenDuringWait = false;
  QTimer sampler;
  sampler.setInterval(0);
  // The sampler counts loop passes only while the N1 handler is on the stack. Seven or more passes
  // show that the exit command waits with the event loop still running, instead of blocking.
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (!inExit) return;
    ++samples;
    // The tray menu must already be detached before that wait begins; a single sighting of it
    // during the wait fails the test.
    if (form_->RzTrayIcon1->contextMenu()) menuSeenDuringWait = true;
  });
  sampler.start();
  bool returned = false;
  // Triggering N1 from inside the loop that run() starts below lets the exit command end that
  // loop. Setting returned shows that the handler itself came back.
  Soon([&] {
    inExit = true;
    form_->N1->trigger();
    inExit = false;
    returned = true;
  });
  // run() returns only once the exit command has ended the loop, and it returns 0.
  const int rc = static_cast<TApplication*>(qApp)->run();
  sampler.stop();
  QCOMPARE(rc, 0);
  QVERIFY(returned);
  QVERIFY(TApplication::TerminateRequested());
  QVERIFY2(samples >= 7, qPrintable(QString::number(samples)));  // events ran during the wait
  QVERIFY(!menuSeenDuringWait);
  // The tray menu stays detached after the exit.
  QCOMPARE(form_->RzTrayIcon1->contextMenu(), nullptr);
  QCOMPARE(form_->LastBalloon().title, QStringLiteral("Tessaro"));
  QCOMPARE(form_->LastBalloon().text, QStringLiteral("正在退出，请稍后..."));
  QCOMPARE(form_->LastBalloon().seconds, 10);
}

void WindowCommandsTest::restartStartsTheProgramAndEnds() {
  // The program to start is a small probe that leaves a file beside itself.
  const QString probe = dir_.file(QStringLiteral("probe"));
  // dir_ is shared by every slot of this test object, so files left by an earlier run are removed
  // first.
  QFile::remove(probe);
  QFile::remove(dir_.file(QStringLiteral("started")));
  QVERIFY(QFile::copy(QStringLiteral(TESSARO_RESTART_PROBE), probe));
  // ExecutablePath is overridden, so the restart launches the probe instead of the test program.
  form_->ExecutablePath = probe;
  Soon([&] { form_->R1->trigger(); });
  QCOMPARE(static_cast<TApplication*>(qApp)->run(), 0);
  QVERIFY(TApplication::TerminateRequested());
  QCOMPARE(form_->LastBalloon().text, QStringLiteral("正在退出，请稍后..."));
  // The probe runs on its own after the loop has ended, so its marker file is awaited for up to 10
  // seconds.
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir_.file(QStringLiteral("started"))), 10000);
}

void WindowCommandsTest::closeBoxEndsTheProgram() {
  Soon([&] { form_->close(); });
  QCOMPARE(static_cast<TApplication*>(qApp)->run(), 0);
  QVERIFY(TApplication::TerminateRequested());
  // Closing the window skips the exit balloon, so the last balloon is still the one from start-up.
  QCOMPARE(form_->LastBalloon().text, QStringLiteral("程序启动，参数初始化中..."));  // no exit balloon
}

void WindowCommandsTest::openPictureDialogTakesTitleFilterAndAnyName() {
  // The shared dialog: the title and filter its user sets; a file that does not exist yet
  // may be chosen, without an overwrite question or an added extension; cancel gives nothing.
  const QString wanted = dir_.file(QStringLiteral("new name"));
  QString title;
  QStringList filters;
  ModalBoxCatcher dialogs([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    if (!fd) return false;
    title = fd->windowTitle();
    filters = fd->nameFilters();
    // Returning false lets the catcher reject the dialog, which is how the cancel case is made.
    if (title == QStringLiteral("cancel me")) return false;  // the catcher rejects it
    return ConfirmFileDialog(fd, wanted);  // typed into the file-name box and confirmed
  });
  const auto chosen = form_->RunOpenPictureDialog(QStringLiteral("请选择二维码保存路径并输入文件名"),
                                                  QStringLiteral("支持文件类型(*.jpg)|*.jpg"));
  // Only the first call has run so far, so exactly one modal box has been seen, and it was the
  // file dialog.
  QCOMPARE(dialogs.count(), 1);
  QCOMPARE(dialogs.boxes()[0].className, QStringLiteral("QFileDialog"));
  QCOMPARE(title, QStringLiteral("请选择二维码保存路径并输入文件名"));
  // When the filter is "description|pattern" and the description already names the pattern, the
  // dialog shows the description alone.
  QCOMPARE(filters, QStringList{QStringLiteral("支持文件类型(*.jpg)")});
  QCOMPARE(chosen, std::optional<QString>(wanted));
  // The chosen name is returned without the file being created.
  QVERIFY(!QFileInfo::exists(wanted));

  const auto cancelled = form_->RunOpenPictureDialog(
      QStringLiteral("cancel me"), QStringLiteral("支持文件类型(*.png;*.jpg;*.jpeg;*.gif;*.bmp)|*.png;*.jpg;*.jpeg;*.gif;*.bmp"));
  QCOMPARE(dialogs.count(), 2);
  // With several semicolon-separated patterns, the dialog's filter carries the description
  // followed by the patterns, separated by spaces, in parentheses.
  QCOMPARE(filters, QStringList{QStringLiteral("支持文件类型(*.png;*.jpg;*.jpeg;*.gif;*.bmp) (*.png *.jpg *.jpeg *.gif *.bmp)")});
  QCOMPARE(cancelled, std::nullopt);
}

TESSARO_GUI_TEST_MAIN(WindowCommandsTest)
#include "window_commands_test.moc"
