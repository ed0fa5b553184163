// The URL-shortening command of the main window.
#include "shorten_command.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>

#include "main_window.h"
#include "status.h"
#include "url_shortening.h"

namespace tessaro {
namespace {

std::function<void(NetOptions&)> g_adjustOptions;

// Keeps a button disabled for one scope and enables it again however the scope is left.
class DisabledWhileBusy {
 public:
  explicit DisabledWhileBusy(QPushButton* button) : button_(button) {
    button_->setEnabled(false);
    // The request blocks the main thread; paint the disabled button first so it shows.
    button_->repaint();
  }
  ~DisabledWhileBusy() {
    if (button_) button_->setEnabled(true);
  }
  DisabledWhileBusy(const DisabledWhileBusy&) = delete;
  DisabledWhileBusy& operator=(const DisabledWhileBusy&) = delete;

 private:
  QPointer<QPushButton> button_;
};

}  // namespace

void SetShortenOptionsForTests(std::function<void(NetOptions&)> adjust) { g_adjustOptions = std::move(adjust); }

void TMainForm::Button3Click() {
  // The whole text, every line, joined by CR LF.
  const QString text = FDataText();
  if (!IsShortenable(text)) {
    SetBarText(QString::fromUtf16(kShortenNotAUrlText));
    return;
  }
  // The service comes from the settings; a value that is not a plain host would change the
  // request's path, so it is refused rather than sent.
  const QString host = NetSettings.ShortenHost.trimmed();
  if (host.isEmpty()) {
    SetBarText(QString::fromUtf16(kShortenNoServiceText));
    return;
  }
  if (!IsServiceHost(host)) {
    SetBarText(QString::fromUtf16(kShortenBadHostText) + host);
    return;
  }
  NetOptions options;
  options.caFile = NetSettings.CAFile.trimmed();
  if (!options.caFile.isEmpty()) {
    if (!QFileInfo(options.caFile).isReadable()) {
      SetBarText(QString::fromUtf16(kShortenNoCAFileText) + QDir::toNativeSeparators(options.caFile));
      return;
    }
  }

  ShortenOutcome outcome;
  {
    DisabledWhileBusy busy(Button3);
    if (g_adjustOptions) g_adjustOptions(options);
    TMyQQ client(options);
    outcome = ShortenURL(client, host, text);
    if (outcome.status == ShortenOutcome::Status::Shortened) SetFDataText(outcome.shortUrl);
  }  // the client is released and the button enabled again

  // A reply without a short URL (the service's error text, say) leaves the user's text as it
  // is and says what came back; no answer at all passes silently, the text kept as well.
  if (outcome.status == ShortenOutcome::Status::NoShortUrl)
    SetBarText(QString::fromUtf16(kShortenNoShortUrlText) + ReplyExcerpt(outcome.reply, 80));
}

}  // namespace tessaro
