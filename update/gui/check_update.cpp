// Start-up step 15: ask the update server whether another version is out, and if so announce
// it in a balloon and open the update window. Runs on the main thread; start-up waits for it.
#include "update/gui/UpMainU.h"

#include "update/update_info.h"
#include "widgets/error_texts.h"
#include "widgets/status.h"

namespace tessaro {

void CheckUpdate(TUpdateHost& host, const TUpdateContext& context) {
  const QString updateHost = context.net.UpdateHost.trimmed();
  if (updateHost.isEmpty()) {
    // No update server configured: nothing to ask, and start-up is over.
    host.HideBalloon();
    return;
  }
  const Result<NetOptions> options = TUpMain::TextFetchOptions(context);
  if (!options.ok()) {
    // Said the same way as for every other request; start-up is not held up by it.
    host.HideBalloon();
    host.ShowStatusLater(CAFileErrorText(options.error()));
    return;
  }
  // Any failure ends the check silently; the program starts normally.
  try {
    PM();
    QString text;
    {
      TMyQQ client(options.value());
      text = client.SSLGetS(QStringLiteral("http://") + updateHost + QStringLiteral("/Tessaro.txt"), 936);
    }
    host.HideBalloon();  // the start-up notice goes as soon as the answer (or its failure) is in
    const update::UpdateInfo info = update::ParseUpdateInfo(text);
    if (!info.hasMarker) return;
    // The values are taken in order; with fewer than four lines those taken stay and the check stops.
    if (info.linesTaken >= 1) UpVersion = info.UpVersion;
    if (info.linesTaken >= 2) UpMainURL = info.UpMainURL;
    if (info.linesTaken >= 3) UpBackupURL = info.UpBackupURL;
    if (info.linesTaken >= 4) UpFileName = info.UpFileName;
    UpSignature = info.Signature;
    if (!info.offersUpdate()) return;  // incomplete, or exactly this version
    host.ShowBalloon(QStringLiteral("Tessaro"), TUpMain::tr("发现新版本%1").arg(UpVersion), 10);
    if (!UpMain) {
      TUpdateContext windowContext = context;
      windowContext.net.UpdateHost = updateHost;
      auto* window = new TUpMain(windowContext);
      UpMain = window;
      window->Memo1->setPlainText(QString(54, QLatin1Char('-')));  // one line of hyphens above the notes
      window->show();  // runs FormShow
    }
  } catch (...) {
  }
}

}  // namespace tessaro
