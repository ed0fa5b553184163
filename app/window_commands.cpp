// The text-box menu, the caption label above the text box, and the tray icon with its menu.
#include <QClipboard>
#include <QEvent>
#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QGuiApplication>
#include <QProcess>
#include <QTextCursor>
#include <QTimer>

#include "widgets/application.h"
#include "app/main_window.h"
#include "widgets/status.h"

namespace tessaro {

// ---- Text box ----

void TMainForm::PopupMemoBPopup(QObject* Sender) {
  PopupMemo = qobject_cast<QPlainTextEdit*>(Sender);
}

void TMainForm::C1Click() {
  if (!PopupMemo) return;
  // The whole text, whatever part of it is selected, with its no-break spaces and line separators.
  QGuiApplication::clipboard()->setText(TextBoxText(PopupMemo));
  SetBarText(tr("已复制到剪贴板"));
}

void TMainForm::D1Click() {
  if (!PopupMemo) return;
  PopupMemo->clear();
  Label1->setText(QStringLiteral("0"));
}

void TMainForm::V1Click() {
  if (!PopupMemo) return;
  // No text on the clipboard (a picture, say) leaves the memo empty.
  QString text = QGuiApplication::clipboard()->text();
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  PopupMemo->setPlainText(text);
}

void TMainForm::LabelDataClick() {
  // Removed through the document's undo stack, so Ctrl+Z brings the text back.
  QTextCursor cursor(FData->document());
  cursor.select(QTextCursor::Document);
  cursor.removeSelectedText();
}

// ---- Tray icon ----

bool TMainForm::TrayIconPlaced() const {
  // Where the platform shows tray messages itself (a notification service), they do not point
  // at the icon. The widget-drawn icon (XEmbed) points its balloon at the icon, which has a
  // place only once the notification area has taken it in; before that it lies at the
  // screen's corner.
  QWidget* embedded = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("QSystemTrayIconSys")) embedded = w;
  if (!embedded) return true;
  const QRect at = RzTrayIcon1->geometry();
  return embedded->isVisible() && at.isValid() && at.topLeft() != QPoint(0, 0);
}

void TMainForm::ShowBalloon(const QString& title, const QString& text, int seconds) {
  lastBalloon_ = {title, text, seconds, false};
  balloonWait_.stop();
  if (!TrayAvailable || !QSystemTrayIcon::supportsMessages() || !RzTrayIcon1->isVisible()) return;
  if (TrayIconPlaced()) {
    ShowLastBalloon();
    return;
  }
  // The tray icon first, then its balloon. The notification area takes the icon in through
  // the event loop, which the start-up balloon's caller (the update check) holds up: let it
  // run for a moment here; then keep waiting from the event loop. A balloon whose icon never
  // gets its place is skipped.
  const QDeadlineTimer moment(1000);
  while (!TrayIconPlaced() && !moment.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  if (lastBalloon_.text != text || lastBalloon_.title != title) return;  // replaced meanwhile
  if (TrayIconPlaced()) {
    ShowLastBalloon();
    return;
  }
  balloonTries_ = 0;
  balloonWait_.start();
}

void TMainForm::ShowLastBalloon() {
  balloonWait_.stop();
  RzTrayIcon1->showMessage(lastBalloon_.title, lastBalloon_.text, QSystemTrayIcon::Information,
                           lastBalloon_.seconds * 1000);
  lastBalloon_.shown = true;
}

void TMainForm::HideBalloon() {
  balloonWait_.stop();  // one still waiting for the icon is not shown any more
  if (!lastBalloon_.shown) return;
  // A message without title and text replaces the balloon by none.
  RzTrayIcon1->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
  lastBalloon_.shown = false;
}

void TMainForm::RzTrayIcon1Activated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick) S1Click();
}

void TMainForm::S1Click() {
  // Restores a window hidden in the tray or minimised; a shown window stays as it is.
  if (!isMinimized() && isVisible()) return;
  showNormal();
  raise();
  activateWindow();
}

void TMainForm::H1Click() { OpenURL(NetSettings.HomePage); }

void TMainForm::R1Click() {
  // The new instance starts while this one ends; the outcome is not looked at.
  QProcess::startDetached(ExecutablePath, {});
  N1Click();
}

void TMainForm::N1Click() {
  RzTrayIcon1->setContextMenu(nullptr);  // the tray menu can no longer open
  ShowBalloon(QStringLiteral("Tessaro"), tr("正在退出，请稍后..."), 10);
  Delay(350);
  TApplication::Terminate();
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimising hides the window into the tray, where there is one to come back from.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayAvailable)
    QTimer::singleShot(0, this, [this] {
      if (isMinimized()) hide();
    });
}

}  // namespace tessaro
