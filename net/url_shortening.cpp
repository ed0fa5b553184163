#include "url_shortening.h"

#include "MyQQ.h"
#include "string_routines.h"

namespace tessaro {

QString ShortenEndpoint(const QString& host) {
  return QStringLiteral("https://") + host + QStringLiteral("/shorten");
}

QString ShortenBody(const QString& text) { return QStringLiteral("url=") + URLEncode2(text); }

// Case-sensitive and anywhere in the text; otherwise ShortenURL returns the default outcome
// without sending.
bool IsShortenable(const QString& text) { return text.contains(QLatin1String("http"), Qt::CaseSensitive); }

QString ShortURLFromReply(QString reply) {
  const QString value = MyCopyStr(reply, QStringLiteral("\"short\":\""), QStringLiteral("\""));
  return ReplaceStr(value, QStringLiteral("\\"), QString());
}

ShortenOutcome ShortenURL(TMyQQ& client, const QString& host, const QString& text) {
  ShortenOutcome outcome;
  if (!IsShortenable(text)) return outcome;
  outcome.reply = client.SSLPost(ShortenEndpoint(host), ShortenBody(text));
  // A reply of two characters or fewer counts as no answer.
  if (outcome.reply.size() <= 2) {
    outcome.status = ShortenOutcome::Status::NoAnswer;
    return outcome;
  }
  outcome.shortUrl = ShortURLFromReply(outcome.reply);
  outcome.status = outcome.shortUrl.isEmpty() ? ShortenOutcome::Status::NoShortUrl
                                              : ShortenOutcome::Status::Shortened;
  return outcome;
}

}  // namespace tessaro
