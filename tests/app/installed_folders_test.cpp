// The program's folders (settings/folders.h) and a window on installed-mode folders. Runs as an
// ordinary user (ctest starts it through runuser when run as root), since only then does a
// read-only program folder count as one: the rule asks the system whether the user may write.
//   - the rule: writable folder, or a writable QRConfig.ini in it: portable; otherwise installed;
//   - installed: the window starts without a box, its settings land in $XDG_CONFIG_HOME/tessaro,
//     the default save path is in the Pictures folder and a save lands there, a decoded picture
//     URL leaves no file in the cache folder, and nothing is written beside the program.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include "settings/folders.h"
#include "settings/settings_file.h"
#include "support/gui_support.h"
#include "support/net_servers.h"
#include "support/readers.h"
#include "support/test_pictures.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Every file under dir, relative to it.
QStringList FilesUnder(const QString& dir) {
  QStringList out;
  QDir root(dir);
  for (const QFileInfo& info : root.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (info.isDir()) {
      for (const QString& inner : FilesUnder(info.filePath())) out << info.fileName() + QLatin1Char('/') + inner;
    } else {
      out << info.fileName();
    }
  }
  return out;
}

}  // namespace

class InstalledFoldersTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void decide_data();
  void decide();
  void installedFoldersFollowXdg();
  void windowStartsWithoutBoxAndKeepsSettingsPerUser();
  void saveLandsInPictures();
  void decodedPictureUrlLeavesNoFile();

 private:
  std::unique_ptr<TMainForm> InstalledWindow();

  QTemporaryDir home_;
  QTemporaryDir program_;  // the read-only folder the program "runs" from
  QString homePath_;
};

void InstalledFoldersTest::initTestCase() {
  if (::geteuid() == 0) QSKIP("run as an ordinary user: root may write anywhere (ctest uses runuser)");
  QVERIFY(home_.isValid() && program_.isValid());
  homePath_ = home_.path() + QLatin1Char('/');
  qputenv("HOME", home_.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (homePath_ + ".config").toUtf8());
  qputenv("XDG_CACHE_HOME", (homePath_ + ".cache").toUtf8());
  QVERIFY(QFile::setPermissions(program_.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
}

void InstalledFoldersTest::decide_data() {
  QTest::addColumn<bool>("folderWritable");
  QTest::addColumn<int>("ini");  // 0 none, 1 writable, 2 read-only
  QTest::addColumn<bool>("portable");
  QTest::newRow("writable folder") << true << 0 << true;
  QTest::newRow("writable folder, read-only ini") << true << 2 << true;
  QTest::newRow("read-only folder") << false << 0 << false;
  QTest::newRow("read-only folder, writable ini") << false << 1 << true;
  QTest::newRow("read-only folder, read-only ini") << false << 2 << false;
}

void InstalledFoldersTest::decide() {
  QFETCH(bool, folderWritable);
  QFETCH(int, ini);
  QFETCH(bool, portable);
  QTemporaryDir dir;
  const QString ini_path = dir.filePath(QStringLiteral("QRConfig.ini"));
  if (ini != 0) {
    WriteFile(ini_path, "[Set]\r\n");
    if (ini == 2) QVERIFY(QFile::setPermissions(ini_path, QFileDevice::ReadOwner));
  }
  if (!folderWritable) QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  const ProgramFolders f = ProgramFolders::Decide(dir.path());
  QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QCOMPARE(f.portable, portable);
  QCOMPARE(f.programFolder, dir.path() + QLatin1Char('/'));
  if (portable) {
    // Everything beside the executable, as always.
    QCOMPARE(f.settingsFile, ini_path);
    for (const QString& folder : {f.saveFolder, f.tempFolder, f.downloadFolder, f.dataFolder}) QCOMPARE(folder, f.programFolder);
    QCOMPARE(f.DefaultSavePath(), dir.filePath(QStringLiteral("Temp.jpg")));
  } else {
    QVERIFY(f.settingsFile.startsWith(homePath_));
  }
}

void InstalledFoldersTest::installedFoldersFollowXdg() {
  const ProgramFolders f = ProgramFolders::Decide(program_.path());
  QVERIFY(!f.portable);
  QCOMPARE(f.settingsFile, homePath_ + ".config/tessaro/QRConfig.ini");
  QCOMPARE(f.saveFolder, homePath_ + "Pictures/");
  QCOMPARE(f.DefaultSavePath(), homePath_ + "Pictures/Temp.jpg");
  QCOMPARE(f.tempFolder, homePath_ + ".cache/tessaro/");
  QCOMPARE(f.downloadFolder, homePath_ + "Downloads/");
  QCOMPARE(f.dataFolder, homePath_ + ".local/share/tessaro/");
  QCOMPARE(f.HistoryFile(), homePath_ + ".local/share/tessaro/history.db");
  for (const QString& folder : {homePath_ + ".config/tessaro", f.saveFolder, f.tempFolder, f.downloadFolder, f.dataFolder})
    QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
}

std::unique_ptr<TMainForm> InstalledFoldersTest::InstalledWindow() {
  TWindowOptions options;
  options.folders = ProgramFolders::Decide(program_.path());
  options.statusTime = std::chrono::milliseconds(kTestStatusMs);
  return MakeWindow(std::move(options));
}

void InstalledFoldersTest::windowStartsWithoutBoxAndKeepsSettingsPerUser() {
  ModalBoxCatcher boxes;
  auto form = InstalledWindow();
  QCOMPARE(boxes.count(), 0);
  QCOMPARE(form->LabeledEdit1->text(), homePath_ + "Pictures/Temp.jpg");
  QFile ini(homePath_ + ".config/tessaro/QRConfig.ini");
  QVERIFY(ini.open(QIODevice::ReadOnly));
  QCOMPARE(ini.readAll(), ("[Set]\r\nSave=" + homePath_ + "Pictures/Temp.jpg\r\n").toUtf8());
  // A changed box is written back there too.
  form->SpinEdit3->setValue(93);
  QVERIFY(SettingsFile(ini.fileName()).readString(QStringLiteral("Set"), QStringLiteral("Quality"), {}) == "93");
  QCOMPARE(boxes.count(), 0);
  QCOMPARE(FilesUnder(program_.path()), QStringList());
}

void InstalledFoldersTest::saveLandsInPictures() {
  ModalBoxCatcher boxes;
  auto form = InstalledWindow();
  const QString saved = homePath_ + "Pictures/Temp.jpg";
  QFile::remove(saved);
  form->FData->setPlainText(QStringLiteral("https://tessaro.app/installed"));
  QTest::mouseClick(form->BtnDraw, Qt::LeftButton);
  QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
  QCOMPARE(boxes.count(), 0);
  QVERIFY(QFileInfo(saved).isFile());
  const auto read = ReadWithZXing(QImage(saved));
  QVERIFY(read.has_value());
  QCOMPARE(read->bytes, QByteArray("https://tessaro.app/installed"));
  QCOMPARE(FilesUnder(program_.path()), QStringList());
}

void InstalledFoldersTest::decodedPictureUrlLeavesNoFile() {
  const QByteArray png = Encoded(QrPicture("decoded from the web"), "png");
  tessaro::testing::RawServer server([png](int, const std::string&) {
    return tessaro::testing::HttpResponse(200, png.toStdString(), {"Content-Type: image/png"});
  });
  ModalBoxCatcher boxes;
  auto form = InstalledWindow();
  const QString cache = homePath_ + ".cache/tessaro/";
  QCOMPARE(FilesUnder(cache), QStringList());
  form->FData->setPlainText(server.url(QStringLiteral("/code.png")));
  form->SpeedButton4->click();
  QTRY_COMPARE_WITH_TIMEOUT(form->FData->toPlainText(), QStringLiteral("decoded from the web"), 10000);
  QCOMPARE(int(server.requests().size()), 1);
  QCOMPARE(FilesUnder(cache), QStringList());
  QCOMPARE(FilesUnder(program_.path()), QStringList());
  QCOMPARE(boxes.count(), 0);
}

TESSARO_GUI_TEST_MAIN(InstalledFoldersTest)
#include "installed_folders_test.moc"
