#include "signature.h"

#include <QFile>
#include <memory>
#include <openssl/evp.h>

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
  const QByteArray signature = DecodeSignature(signatureBase64);
  if (signature.isEmpty()) {
    SetError(error, signatureBase64.trimmed().isEmpty() ? QStringLiteral("no signature")
                                                        : QStringLiteral("malformed signature"));
    return false;
  }
  const QByteArray key = DecodePublicKey(publicKeyBase64);
  if (key.isEmpty()) {
    SetError(error, QStringLiteral("malformed public key"));
    return false;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key.constData()), key.size()),
      &EVP_PKEY_free);
  if (!pkey) {
    SetError(error, QStringLiteral("unusable public key"));
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    SetError(error, QStringLiteral("signature check could not start"));
    return false;
  }
  static const unsigned char kEmpty = 0;
  const auto* bytes = data.isEmpty() ? &kEmpty : reinterpret_cast<const unsigned char*>(data.data());
  const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                  signature.size(), bytes, size_t(data.size()));
  if (rc != 1) {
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
