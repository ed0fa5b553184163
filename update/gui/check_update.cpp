// Start-up step 15: ask the update server whether another version is out, and if so announce
// it in a balloon and open the update window. Runs on the main thread; start-up waits for it.
#include "UpMainU.h"

#include "main_window.h"
#include "status.h"
#include "update_info.h"

namespace tessaro {

void TMainForm::CheckUpdate() {
  const QString host = NetSettings.UpdateHost.trimmed();
  if (host.isEmpty()) {
    // No update server configured: nothing to ask, and start-up is over.
    HideBalloon();
    return;
  }
  // Any failure ends the check silently; the program starts normally.
  try {
    PM();
    QString text;
    {
      TMyQQ client(TUpMain::TextFetchOptions(NetSettings.CAFile));
      text = client.SSLGetS(QStringLiteral("http://") + host + QStringLiteral("/Tessaro.txt"), 936);
    }
    HideBalloon();  // the start-up notice goes as soon as the answer (or its failure) is in
    const update::UpdateInfo info = update::ParseUpdateInfo(text);
    if (!info.hasMarker) return;
    // The values are taken in order; with fewer than four lines those taken stay and the check stops.
    if (info.linesTaken >= 1) UpVersion = info.UpVersion;
    if (info.linesTaken >= 2) UpMainURL = info.UpMainURL;
    if (info.linesTaken >= 3) UpBackupURL = info.UpBackupURL;
    if (info.linesTaken >= 4) UpFileName = info.UpFileName;
    UpSignature = info.Signature;
    if (!info.offersUpdate()) return;  // incomplete, or exactly this version
    ShowBalloon(QStringLiteral("Tessaro"), QStringLiteral("发现新版本") + UpVersion, 10);
    if (!UpMain) {
      TNetSettings net = NetSettings;
      net.UpdateHost = host;
      auto* window = new TUpMain(net, AppDir);
      UpMain = window;
      window->Memo1->setPlainText(QString(54, QLatin1Char('-')));  // one line of hyphens above the notes
      window->show();  // runs FormShow
    }
  } catch (...) {
  }
}

}  // namespace tessaro
