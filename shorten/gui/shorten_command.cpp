// The URL-shortening command of the main window.
#include "shorten/gui/shorten_command.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>

#include "shorten/url_shortening.h"
#include "widgets/error_texts.h"
#include "widgets/status.h"

namespace tessaro {
namespace {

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

void ShortenCommand(const TShortenView& view) {
  // The whole text, every line, joined by CR LF.
  const QString text = view.text();
  if (!IsShortenable(text)) {
    view.status->ShowStatus(QCoreApplication::translate("ShortenCommand", kShortenNotAUrlText));
    return;
  }
  // The service comes from the settings; a value that is not a plain host would change the
  // request's path, so it is refused rather than sent.
  const QString host = view.serviceHost().trimmed();
  if (host.isEmpty()) {
    view.status->ShowStatus(QCoreApplication::translate("ShortenCommand", kShortenNoServiceText));
    return;
  }
  if (!IsServiceHost(host)) {
    view.status->ShowStatus(QCoreApplication::translate("ShortenCommand", kShortenBadHostText) + host);
    return;
  }
  const Result<NetOptions> checked = view.clientOptions();
  if (!checked.ok()) {
    view.status->ShowStatus(CAFileErrorText(checked.error()));
    return;
  }

  ShortenOutcome outcome;
  {
    DisabledWhileBusy busy(view.button);
    NetOptions options = checked.value();
    if (view.serviceToken) options.bearerToken = view.serviceToken().toUtf8();
    if (view.adjustOptions) view.adjustOptions(options);
    TMyQQ client(options);
    outcome = ShortenURL(client, host, text);
    if (outcome.status == ShortenOutcome::Status::Shortened) view.setText(outcome.shortUrl);
  }  // the client is released and the button enabled again

  // A reply without a short URL (the service's error text, say) leaves the user's text as it
  // is and says what came back; no answer at all passes silently, the text kept as well.
  if (outcome.status == ShortenOutcome::Status::NoShortUrl)
    view.status->ShowStatus(QCoreApplication::translate("ShortenCommand", kShortenNoShortUrlText) + ReplyExcerpt(outcome.reply, 80));
}

}  // namespace tessaro
