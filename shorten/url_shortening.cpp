/*
 * Decides whether a text may be shortened, builds the HTTPS form request, sends it through the
 * caller's client and cuts the short URL out of the reply. ShortenURL runs the other functions in
 * order: the text check, then the endpoint and body, one SSLPost, then ShortURLFromReply.
 * ReplyExcerpt is left to callers for their messages.
 */
#include "shorten/url_shortening.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "net/MyQQ.h"
#include "text/string_routines.h"

namespace tessaro {

QString ShortenEndpoint(const QString& host) {
  return QStringLiteral("https://") + host + QStringLiteral("/shorten");
}

QString ShortenBody(const QString& text) { return QStringLiteral("url=") + URLEncode2(text) + QStringLiteral("&enc=utf16"); }

bool IsShortenable(const QString& text) { return text.contains(QLatin1String("http"), Qt::CaseSensitive); }

bool IsServiceHost(const QString& host) {
  if (host.isEmpty()) return false;
  for (QChar c : host)
    if (c.unicode() <= 0x20 || c.unicode() == 0x7F || QStringLiteral("/?#@\\").contains(c)) return false;
  return true;
}

QString ReplyExcerpt(const QString& reply, int maxChars) {
  QString line = reply;
  for (QChar& c : line)
    if (c.unicode() < 0x20) c = QLatin1Char(' ');
  line = line.simplified();
  // E.g. maxChars 80 and a 100-character line give 80 characters plus the ellipsis, 81 in all.
  if (line.size() > maxChars) line = line.left(maxChars) + QChar(0x2026);
  return line;
}

QString ShortURLFromReply(QString reply) {
  // A JSON reply is read as JSON (blanks, every escape); the member must be a string.
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(reply.toUtf8(), &error);
  if (error.error == QJsonParseError::NoError) {
    const QJsonValue value = json.isObject() ? json.object().value(QLatin1String("short")) : QJsonValue();
    return value.isString() ? value.toString() : QString();
  }
  // Anything else: the text between "short":" and the next quote, backslashes removed.
  const QString value = MyCopyStr(reply, QStringLiteral("\"short\":\""), QStringLiteral("\""));
  return ReplaceStr(value, QStringLiteral("\\"), QString());
}

ShortenOutcome ShortenURL(TMyQQ& client, const QString& host, const QString& text) {
  ShortenOutcome outcome;
  if (!IsShortenable(text)) return outcome;
  outcome.reply = client.SSLPost(ShortenEndpoint(host), ShortenBody(text));
  // A reply of two characters or fewer, such as "{}", counts as no answer and is never parsed.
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
