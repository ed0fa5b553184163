/*
 * Builds, parses and checks the signed manifest line. ParseManifestLine checks the shape of each
 * field and rebuilds the signed text from the decoded values with ManifestSignedText, the same
 * function a signer uses, so the signature is checked against that rebuild. VerifyManifest then
 * checks the signature before it compares version and file name.
 */
#include "signing/update_manifest.h"

#include <QStringList>
#include <QUrl>

#include "signing/signing.h"

namespace tessaro::update {
namespace {

Result<UpdateManifest> Refused(const QString& why) {
  return Result<UpdateManifest>::Fail(ErrorKind::Untrusted, QStringLiteral("update manifest refused: %1").arg(why));
}

// Upper-case digits are refused, so the digest has one spelling and the rebuilt signed text
// matches the line byte for byte. An empty string passes; callers check the length.
bool IsLowerHex(const QString& s) {
  for (const QChar c : s)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

// A percent-encoded field back to text; null when it is not valid UTF-8 or holds a blank.
QString DecodedField(const QString& field) {
  if (field.isEmpty() || field.contains(u' ')) return {};
  const QByteArray bytes = QByteArray::fromPercentEncoding(field.toLatin1());
  // E.g. "1%2E0" decodes to "1.0", which encodes back as "1.0", so it is refused. Bytes that are
  // not UTF-8 decode to replacement characters and fail the same way.
  if (field.toLatin1() != QUrl::toPercentEncoding(QString::fromUtf8(bytes))) return {};  // one spelling only
  return QString::fromUtf8(bytes);
}

}  // namespace

QByteArray ManifestSignedText(const QString& version, const QString& fileName, const QByteArray& sha256) {
  return QByteArray(kManifestTag) + ' ' + QUrl::toPercentEncoding(version) + ' ' + QUrl::toPercentEncoding(fileName) +
         ' ' + sha256.toHex();
}

QString ManifestLine(const QString& version, const QString& fileName, const QByteArray& sha256,
                     const QByteArray& signatureBase64) {
  return QString::fromLatin1(ManifestSignedText(version, fileName, sha256) + ' ' + signatureBase64);
}

Result<UpdateManifest> ParseManifestLine(const QString& line) {
  const QString text = line.trimmed();
  if (text.isEmpty()) return Refused(QStringLiteral("no signed manifest in line 5"));
  // A double space gives an empty field, which is refused either by the field count or by
  // DecodedField.
  const QStringList fields = text.split(u' ');
  // A single field is taken as a bare old-style signature and gets its own message.
  if (fields.size() == 1)
    return Refused(QStringLiteral("line 5 holds a bare signature of the file; a signed manifest (%1) is required")
                       .arg(QLatin1String(kManifestTag)));
  if (fields.first() != QLatin1String(kManifestTag))
    return Refused(QStringLiteral("unknown manifest format \"%1\"").arg(fields.first().left(40)));
  if (fields.size() != 5) return Refused(QStringLiteral("the manifest has %1 fields, not 5").arg(fields.size()));
  UpdateManifest m;
  m.version = DecodedField(fields.at(1));
  m.fileName = DecodedField(fields.at(2));
  if (m.version.isNull() || m.fileName.isNull()) return Refused(QStringLiteral("malformed version or file name"));
  if (fields.at(3).size() != 64 || !IsLowerHex(fields.at(3))) return Refused(QStringLiteral("malformed SHA-256"));
  m.sha256 = QByteArray::fromHex(fields.at(3).toLatin1());
  m.signature = fields.at(4);
  if (DecodeSignature(m.signature).isEmpty()) return Refused(QStringLiteral("malformed signature"));
  // Rebuilt from the decoded fields; with the one-spelling rules this equals the line's text
  // before the signature.
  m.signedText = ManifestSignedText(m.version, m.fileName, m.sha256);
  return m;
}

Result<UpdateManifest> VerifyManifest(const QString& line, const QString& version, const QString& fileName,
                                      const QString& publicKeyBase64) {
  Result<UpdateManifest> parsed = ParseManifestLine(line);
  if (!parsed.ok()) return parsed;
  const UpdateManifest& m = parsed.value();
  // The signature is checked before version and file name, so a mismatch is only reported for a
  // manifest the key did sign. The error kind from VerifyEd25519 is kept, BadInput for a bad key.
  if (Status verified = VerifyEd25519(m.signedText, m.signature, publicKeyBase64); !verified.ok())
    return Result<UpdateManifest>::Fail(verified.error().kind,
                                        QStringLiteral("update manifest refused: %1").arg(verified.error().detail));
  if (m.version != version)
    return Refused(QStringLiteral("it is signed for version \"%1\", not \"%2\"").arg(m.version, version));
  if (m.fileName != fileName)
    return Refused(QStringLiteral("it is signed for the file \"%1\", not \"%2\"").arg(m.fileName, fileName));
  return parsed;
}

}  // namespace tessaro::update
