// The window's languages: the choosing rule, the translators (the program's and Qt's), every
// control of both windows in English, and every text fitting its control in both languages.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <map>

#include "support/gui_support.h"
#include "update/gui/UpMainU.h"
#include "widgets/error_texts.h"
#include "widgets/language.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

bool HasChinese(const QString& text) {
  static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303F}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
  return cjk.match(text).hasMatch();
}

// Every text a user can see on a control of a window, by "object name/what".
std::map<QString, QString> VisibleTexts(QWidget* window) {
  std::map<QString, QString> texts;
  texts[window->objectName() + QStringLiteral("/title")] = window->windowTitle();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    const QString name = w->objectName();
    if (name.isEmpty()) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) texts[name + QStringLiteral("/text")] = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) texts[name + QStringLiteral("/text")] = button->text();
    if (!w->toolTip().isEmpty()) texts[name + QStringLiteral("/hint")] = w->toolTip();
    if (auto* tabs = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < tabs->count(); ++i) texts[name + QStringLiteral("/tab%1").arg(i)] = tabs->tabText(i);
    if (auto* menu = qobject_cast<QMenu*>(w))
      for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts[name + QLatin1Char('/') + a->objectName()] = a->text();
  }
  return texts;
}

// An update window as the update check opens it (not shown: showing fetches the notes).
std::unique_ptr<TUpMain> MakeUpdateWindow() {
  UpVersion = QStringLiteral("1.2.0");
  auto window = std::make_unique<TUpMain>(TUpdateContext{});
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->setWindowTitle(TUpMain::tr("Tessaro V%1 - 下载升级").arg(UpVersion));  // as FormShow sets it
  window->ensurePolished();
  return window;
}

// One measured text: the room it needs and the room its control gives it.
struct Fit {
  QString control;
  QString text;
  int needed = 0;
  int room = 0;
};

int WidestLine(const QFontMetrics& fm, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    widest = std::max(widest, fm.horizontalAdvance(QString(line).remove(QRegularExpression(QStringLiteral("&(?!&)"))))); 
  return widest;
}

// The room to the right of a control that sizes itself to its text: up to the next control on
// the same row, or the parent's edge.
int RoomToTheRight(QWidget* w) {
  int right = w->parentWidget()->width();
  for (QWidget* other : w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == w || !other->isVisibleTo(w->parentWidget()) || other->objectName().isEmpty()) continue;
    if (other->inherits("tessaro::TPictureBox")) continue;  // the code box and its overlays lie beneath
    const bool sameRow = other->y() < w->geometry().bottom() && other->geometry().bottom() > w->y();
    if (sameRow && other->x() > w->x()) right = std::min(right, other->x());
  }
  return right - w->x();
}

// The room of a control: its width, or where it sizes itself to its text, the room to its right.
int Room(QWidget* w) {
  const bool fixed = w->minimumWidth() == w->maximumWidth();
  if (!fixed) return RoomToTheRight(w);
  return std::min(w->width(), RoomToTheRight(w));
}

// Every label, check box, radio button, push and tool button and tab of a window.
QList<Fit> Measure(QWidget* window) {
  QList<Fit> fits;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->window() != window) continue;  // not the file dialog's
    const QFontMetrics fm(w->font());
    const QString name = w->objectName();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->text().isEmpty() || qobject_cast<QStatusBar*>(label->parentWidget())) continue;
      const int frame = label->width() - label->contentsRect().width() + 2 * label->margin();
      const int room = Room(label) - frame;
      fits.append({name, label->text(), WidestLine(fm, label->text()), room});
    } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
      // The style's indicator, spacing and margins around the text: the box's size hint.
      fits.append({name, box->text(), box->sizeHint().width(), Room(box)});
    } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      fits.append({name, radio->text(), radio->sizeHint().width(), Room(radio)});
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
      // The size hint adds a minimum width; the honest room is the style's contents area.
      QStyleOptionButton option;
      option.initFrom(push);
      option.text = push->text();
      option.rect = push->rect();
      const QRect contents = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
      fits.append({name, push->text(), WidestLine(fm, push->text()), contents.width()});
    } else if (auto* tool = qobject_cast<QToolButton*>(w)) {
      if (tool->text().isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly) continue;
      fits.append({name, tool->text(), tool->sizeHint().width(), tool->width()});
    } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
      int total = 0;
      for (int i = 0; i < bar->count(); ++i) {
        const QRect tab = bar->tabRect(i);
        total += tab.width();
        fits.append({name + QStringLiteral("/tab%1").arg(i), bar->tabText(i), QFontMetrics(bar->font()).horizontalAdvance(bar->tabText(i)),
                     tab.width()});
      }
      // All tabs in one row without scroll arrows.
      fits.append({name + QStringLiteral("/all tabs"), QString(), total, bar->parentWidget()->width()});
    }
  }
  return fits;
}

}  // namespace

class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { RemoveTranslators(); }

  void choosesByCommandLineThenSettingThenDesktop_data();
  void choosesByCommandLineThenSettingThenDesktop();
  void loadsTheProgramsAndQtsTranslations();
  void everyControlAndMenuSpeaksEnglish();
  void messagesSpeakEnglish();
  void textsFitTheirControls_data();
  void textsFitTheirControls();
  void chineseDialogsHaveChineseButtons();
  void programTakesLanguageOnTheCommandLine();
};

void LanguageTest::choosesByCommandLineThenSettingThenDesktop_data() {
  QTest::addColumn<QString>("commandLine");
  QTest::addColumn<QString>("setting");
  QTest::addColumn<QStringList>("uiLanguages");
  QTest::addColumn<bool>("chinese");
  const QStringList zh{"zh-CN", "zh", "en-US"};
  const QStringList en{"en-US", "en"};
  QTest::newRow("desktop zh-CN") << "" << "" << zh << true;
  QTest::newRow("desktop zh-TW") << "" << "" << QStringList{"zh-TW"} << true;
  QTest::newRow("desktop Zh-Hans") << "" << "" << QStringList{"Zh-Hans-CN"} << true;
  QTest::newRow("desktop en-US") << "" << "" << en << false;
  QTest::newRow("desktop de, then zh") << "" << "" << QStringList{"de-DE", "zh-CN"} << false;
  QTest::newRow("desktop says nothing") << "" << "" << QStringList{} << false;
  QTest::newRow("setting en over zh desktop") << "" << "en" << zh << false;
  QTest::newRow("setting zh over en desktop") << "" << " ZH " << en << true;
  QTest::newRow("unknown setting: desktop") << "" << "fr" << zh << true;
  QTest::newRow("command line over setting") << "en" << "zh" << zh << false;
  QTest::newRow("command line zh over all") << "zh" << "en" << en << true;
}

void LanguageTest::choosesByCommandLineThenSettingThenDesktop() {
  QFETCH(QString, commandLine);
  QFETCH(QString, setting);
  QFETCH(QStringList, uiLanguages);
  QFETCH(bool, chinese);
  QCOMPARE(ChooseLanguage(commandLine, setting, uiLanguages) == Language::Chinese, chinese);
}

void LanguageTest::loadsTheProgramsAndQtsTranslations() {
  for (Language language : {Language::Chinese, Language::English}) {
    const InstalledTranslators installed = InstallTranslators(language);
    QVERIFY2(installed.program, qPrintable(LanguageName(language)));
    QVERIFY2(installed.qt, qPrintable(LanguageName(language)));
  }
  // Installing again replaces: English is what the texts read now.
  QCOMPARE(TMainForm::tr("保存二维码"), QStringLiteral("Save"));
  QVERIFY(QLocale().language() != QLocale::Chinese);
  InstallTranslators(Language::Chinese);
  QCOMPARE(TMainForm::tr("保存二维码"), QStringLiteral("保存二维码"));
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  // Dates and sizes in Qt's dialogs follow the chosen language.
  QCOMPARE(QLocale().language(), QLocale::Chinese);
  RemoveTranslators();
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
  QCOMPARE(QLocale(), QLocale::system());
}

void LanguageTest::everyControlAndMenuSpeaksEnglish() {
  // The same windows without a translator (the Chinese texts) and in English, control by control.
  TempAppDir dir;
  auto zhForm = MakeWindow(dir);
  auto zhUpdate = MakeUpdateWindow();
  std::map<QString, QString> chinese = VisibleTexts(zhForm.get());
  chinese.merge(VisibleTexts(zhUpdate.get()));
  chinese[QStringLiteral("tray/hint")] = zhForm->RzTrayIcon1->toolTip();

  InstallTranslators(Language::English);
  TempAppDir enDir;
  auto enForm = MakeWindow(enDir);
  auto enUpdate = MakeUpdateWindow();
  std::map<QString, QString> english = VisibleTexts(enForm.get());
  english.merge(VisibleTexts(enUpdate.get()));
  english[QStringLiteral("tray/hint")] = enForm->RzTrayIcon1->toolTip();

  QCOMPARE(english.size(), chinese.size());
  int translated = 0;
  for (const auto& [where, text] : english) {
    QVERIFY2(chinese.count(where), qPrintable(where));
    const QString& source = chinese[where];
    QVERIFY2(!HasChinese(text), qPrintable(where + QStringLiteral(": ") + text));
    // A control that speaks in Chinese says something in English too.
    if (!source.isEmpty()) QVERIFY2(!text.trimmed().isEmpty(), qPrintable(where));
    if (HasChinese(source)) ++translated;
  }
  QVERIFY2(translated >= 30, qPrintable(QString::number(translated)));  // the walk did reach the controls
  // The two decode buttons say which source they decode.
  QVERIFY(enForm->SpeedButton3->text() != enForm->SpeedButton4->text());
}

void LanguageTest::messagesSpeakEnglish() {
  InstallTranslators(Language::English);
  // Every error kind and save error, and the texts put together around a value.
  for (int k = int(ErrorKind::NotFound); k <= int(ErrorKind::Internal); ++k) {
    const auto kind = ErrorKind(k);
    for (const QString& text : {ErrorKindText(kind), SaveErrorText(kind)}) {
      QVERIFY2(!text.isEmpty() && !HasChinese(text), qPrintable(text));
    }
  }
  QCOMPARE(CAFileErrorText(Error{ErrorKind::Unreadable, QStringLiteral("x"), QStringLiteral("/etc/ca.pem")}),
           QStringLiteral("Cannot read the CAFile certificate file: /etc/ca.pem"));
  QCOMPARE(SaveFailedStatus(Error{ErrorKind::NotFound, QString(), QStringLiteral("/x/y.jpg")}),
           QStringLiteral("Could not save the QR code: The folder to save in does not exist."));
  QCOMPARE(SpeedText(12.345, QLocale::c()), QStringLiteral("Speed: 12.35 KB/s"));
  QVERIFY(!HasChinese(MsgCaption()));

  // A message box and a status text of the window, as a user meets them.
  TempAppDir dir;
  auto form = MakeWindow(dir);
  // The start-up balloon (no update server: it is taken down at once, the text stays).
  QCOMPARE(form->LastBalloon().text, QStringLiteral("Starting up…"));
  ModalBoxCatcher catcher;
  form->SetFDataText(QString());
  form->BtnDrawClick();
  QCOMPARE(catcher.count(), 1);
  QCOMPARE(catcher.boxes()[0].text, QStringLiteral("There is nothing to encode. Enter a web address or some text first."));
  QVERIFY(!HasChinese(catcher.boxes()[0].title));
  StatusSampler status(form->RzStatusPane2);
  form->SetFDataText(QStringLiteral("https://tessaro.app/"));
  form->BtnDrawClick();
  QCOMPARE(status.seen(), QStringList{QStringLiteral("QR code created.")});
}

void LanguageTest::textsFitTheirControls_data() {
  QTest::addColumn<bool>("english");
  QTest::newRow("zh") << false;
  QTest::newRow("en") << true;
}

void LanguageTest::textsFitTheirControls() {
  QFETCH(bool, english);
  if (english) InstallTranslators(Language::English);
  TempAppDir dir;
  auto form = MakeWindow(dir);
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  auto update = MakeUpdateWindow();
  QList<Fit> fits = Measure(form.get());
  fits.append(Measure(update.get()));
  QVERIFY(fits.size() >= 20);
  std::sort(fits.begin(), fits.end(), [](const Fit& a, const Fit& b) { return a.room - a.needed < b.room - b.needed; });
  for (const Fit& f : fits) {
    qInfo().noquote() << QStringLiteral("%1 needs %2 of %3 px (%4 to spare): %5")
                             .arg(f.control).arg(f.needed).arg(f.room).arg(f.room - f.needed)
                             .arg(QString(f.text).replace(QLatin1Char('\n'), QLatin1String(" / ")));
  }
  for (const Fit& f : fits)
    QVERIFY2(f.needed <= f.room, qPrintable(QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(f.control, f.text).arg(f.needed).arg(f.room)));
}

void LanguageTest::chineseDialogsHaveChineseButtons() {
  InstallTranslators(Language::Chinese);
  // A message box's button and a file dialog's buttons and labels come from Qt's translation.
  QMessageBox box(QMessageBox::Information, QStringLiteral("Tessaro"), QStringLiteral("x"), QMessageBox::Ok | QMessageBox::Cancel);
  QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
  QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));

  TempAppDir dir;
  auto form = MakeWindow(dir);
  QFileDialog* dialog = form->OpenPictureDialog1;
  auto* fileNameLabel = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
  auto* typeLabel = dialog->findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
  auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
  QVERIFY(fileNameLabel && typeLabel && lookIn);
  for (QLabel* label : {fileNameLabel, typeLabel, lookIn}) QVERIFY2(HasChinese(label->text()), qPrintable(label->text()));
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QVERIFY(buttons);
  for (QAbstractButton* b : buttons->buttons()) QVERIFY2(HasChinese(b->text()), qPrintable(b->text()));
  // The type column of a folder (left in English by Qt's own translation, carried by ours).
  QCOMPARE(QFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("文件夹"));

  // And English where English is chosen.
  InstallTranslators(Language::English);
  QMessageBox enBox(QMessageBox::Information, QStringLiteral("Tessaro"), QStringLiteral("x"), QMessageBox::Ok);
  QCOMPARE(enBox.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
}

void LanguageTest::programTakesLanguageOnTheCommandLine() {
  // The help names the option; a language other than zh and en is refused before any window.
  QProcess help;
  help.start(QStringLiteral(TESSARO_PROGRAM), {QStringLiteral("--help")});
  QVERIFY(help.waitForFinished(20000));
  QCOMPARE(help.exitCode(), 0);
  QVERIFY(help.readAllStandardOutput().contains("--language <zh|en>"));
  QProcess wrong;
  wrong.start(QStringLiteral(TESSARO_PROGRAM), {QStringLiteral("--language"), QStringLiteral("fr")});
  QVERIFY(wrong.waitForFinished(20000));
  QCOMPARE(wrong.exitCode(), 2);
  QVERIFY(wrong.readAllStandardError().contains("unknown language 'fr'"));
}

TESSARO_GUI_TEST_MAIN(LanguageTest)
#include "language_test.moc"
