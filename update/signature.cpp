#include "signature.h"

#include <QFile>

#include "signing.h"

namespace tessaro::update {
namespace {

QByteArray DecodeExact(const QString& base64, qsizetype size) {
  const QByteArray text = base64.trimmed().toLatin1();
  if (text.isEmpty()) return {};
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != size) return {};
  return decoded.decoded;
}

void SetError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

QByteArray DecodeSignature(const QString& signatureBase64) { return DecodeExact(signatureBase64, 64); }
QByteArray DecodePublicKey(const QString& publicKeyBase64) { return DecodeExact(publicKeyBase64, 32); }

bool VerifyEd25519(QByteArrayView data, const QString& signatureBase64,
                   const QString& publicKeyBase64, QString* error) {
  // Decoded here first only to say why a check fails; the check itself is the shared one.
  if (DecodeSignature(signatureBase64).isEmpty()) {
    SetError(error, signatureBase64.trimmed().isEmpty() ? QStringLiteral("no signature")
                                                        : QStringLiteral("malformed signature"));
    return false;
  }
  if (DecodePublicKey(publicKeyBase64).isEmpty()) {
    SetError(error, QStringLiteral("malformed public key"));
    return false;
  }
  // No copy: a view of the caller's bytes (a mapped file may be large).
  const QByteArray bytes = QByteArray::fromRawData(data.data(), data.size());
  if (!tessaro::VerifyEd25519(bytes, signatureBase64.toLatin1(), publicKeyBase64.toLatin1())) {
    SetError(error, QStringLiteral("signature does not match"));
    return false;
  }
  return true;
}

bool VerifyFileEd25519(const QString& path, const QString& signatureBase64,
                       const QString& publicKeyBase64, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    SetError(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return false;
  }
  const qint64 size = file.size();
  if (size == 0) return VerifyEd25519({}, signatureBase64, publicKeyBase64, error);
  uchar* mapped = file.map(0, size);
  if (!mapped) {
    SetError(error, QStringLiteral("cannot map %1: %2").arg(path, file.errorString()));
    return false;
  }
  const bool ok = VerifyEd25519(QByteArrayView(reinterpret_cast<const char*>(mapped), size),
                                signatureBase64, publicKeyBase64, error);
  file.unmap(mapped);
  return ok;
}

}  // namespace tessaro::update
