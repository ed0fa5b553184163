/*
 * Signs and checks Ed25519 signatures through OpenSSL's one-shot EVP calls, and makes and reads
 * the keys. Base64 text is decoded strictly to exact lengths before OpenSSL sees it. Every OpenSSL
 * object is held by a unique_ptr with its own free function, so each early return releases it.
 * Failures become Status or Result errors; OpenSslError adds OpenSSL's reason and empties its
 * error queue so a later error does not report a stale one.
 */
#include "signing/signing.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QFile>

#include <memory>

namespace tessaro {
namespace {

// Deleters for the unique_ptrs below: each calls the matching OpenSSL free function when the
// pointer leaves scope, on every return path.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Ed25519 public keys are 32 bytes and signatures 64; their base64 texts are 44 and 88 characters
// long.
constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

// An error whose detail ends with OpenSSL's own reason, when it left one.
Error OpenSslError(ErrorKind kind, const QString& text) {
  Error error{kind, text, {}};
  // ERR_get_error takes only the earliest queued error; ERR_clear_error then drops the rest so
  // they do not turn up in the next OpenSslError.
  const unsigned long code = ERR_get_error();
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    error.detail += QStringLiteral(" (") + QString::fromLatin1(buffer) + QLatin1Char(')');
  }
  ERR_clear_error();
  return error;
}

// Strict base64 of exactly `bytes` raw bytes; empty when malformed. Surrounding white space is ignored.
QByteArray DecodeExact(const QString& base64, int bytes) {
  // Characters outside Latin-1 become '?', which the strict decode below rejects.
  const QByteArray text = base64.trimmed().toLatin1();
  if (text.isEmpty()) return {};
  auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  // A wrong length is refused even when the base64 itself is valid: 63 or 65 bytes fail as a
  // signature just like bad characters do.
  if (!decoded || decoded.decoded.size() != bytes) return {};
  return decoded.decoded;
}

Pkey ReadPrivatePem(const QByteArray& pem, Error& error) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
  if (!bio) {
    error = OpenSslError(ErrorKind::Internal, QStringLiteral("out of memory"));
    return {};
  }
  // Any PEM private key type is read here; the check below limits it to Ed25519, so an RSA key is
  // Unsupported rather than Damaged.
  Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) {
    error = OpenSslError(ErrorKind::Damaged, QStringLiteral("not a readable PEM private key"));
    return {};
  }
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    error = OpenSslError(ErrorKind::Unsupported, QStringLiteral("the private key is not an Ed25519 key"));
    return {};
  }
  return key;
}

QByteArray RawPublicKey(EVP_PKEY* key) {
  QByteArray raw(kKeyBytes, '\0');
  size_t length = static_cast<size_t>(raw.size());
  // length is in and out: it enters as the buffer size and must come back as exactly 32.
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
      length != kKeyBytes)
    return {};
  return raw;
}

}  // namespace

QByteArray DecodeSignature(const QString& signatureBase64) { return DecodeExact(signatureBase64, kSignatureBytes); }
QByteArray DecodePublicKey(const QString& publicKeyBase64) { return DecodeExact(publicKeyBase64, kKeyBytes); }

Status VerifyEd25519(QByteArrayView data, const QString& signatureBase64, const QString& publicKeyBase64) {
  const QByteArray signature = DecodeSignature(signatureBase64);
  // An empty or blank signature text and a malformed one both fail as Untrusted; only the detail
  // tells them apart.
  if (signature.isEmpty())
    return Status::Fail(ErrorKind::Untrusted, signatureBase64.trimmed().isEmpty() ? QStringLiteral("no signature")
                                                                                 : QStringLiteral("malformed signature"));
  const QByteArray publicKey = DecodePublicKey(publicKeyBase64);
  if (publicKey.isEmpty()) return Status::Fail(ErrorKind::BadInput, QStringLiteral("malformed public key"));
  try {
    // OpenSSL may still reject the 32 decoded bytes; that is reported below as a malformed key,
    // not as a mismatch.
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                         kKeyBytes));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest argument is null and the data goes in one
    // EVP_DigestVerify call; the && chain stops at the first step that fails.
    const bool ok = key && ctx &&
                    EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                     kSignatureBytes, reinterpret_cast<const unsigned char*>(data.data()),
                                     static_cast<size_t>(data.size())) == 1;
    // Clears whatever the failed steps queued, so a later OpenSslError does not pick it up.
    ERR_clear_error();
    if (!key) return Status::Fail(ErrorKind::BadInput, QStringLiteral("malformed public key"));
    if (!ok) return Status::Fail(ErrorKind::Untrusted, QStringLiteral("signature does not match"));
    return {};
  } catch (...) {
    return Status::Fail(ErrorKind::Internal, QStringLiteral("signature check failed"));
  }
}

Status VerifyFileEd25519(const QString& path, const QString& signatureBase64, const QString& publicKeyBase64) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return Status::Fail(file.exists() ? ErrorKind::Unreadable : ErrorKind::NotFound,
                        QStringLiteral("cannot read the file (%1)").arg(file.errorString()), path);
  const qint64 size = file.size();
  // An empty file is checked as empty data without being mapped.
  if (size == 0) return VerifyEd25519({}, signatureBase64, publicKeyBase64);
  uchar* mapped = file.map(0, size);
  if (!mapped)
    return Status::Fail(ErrorKind::Unreadable, QStringLiteral("cannot map the file (%1)").arg(file.errorString()), path);
  // No copy: a view of the mapped file, which may be large.
  Status verified = VerifyEd25519(QByteArrayView(reinterpret_cast<const char*>(mapped), size), signatureBase64,
                                  publicKeyBase64);
  // The view passed to VerifyEd25519 points into the mapping, so unmapping waits until the check
  // has returned.
  file.unmap(mapped);
  return verified;
}

Result<QByteArray> SignEd25519(const QByteArray& data, const QByteArray& privateKeyPem) {
  Error error;
  Pkey key = ReadPrivatePem(privateKeyPem, error);
  if (!key) return error;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  QByteArray signature(kSignatureBytes, '\0');
  size_t length = static_cast<size_t>(signature.size());
  // Same one-shot scheme as verification; length must come back as exactly 64, or signing counts
  // as failed.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(data.constData()),
                     static_cast<size_t>(data.size())) != 1 ||
      length != kSignatureBytes) {
    return OpenSslError(ErrorKind::Internal, QStringLiteral("signing failed"));
  }
  return signature.toBase64();
}

Result<Ed25519Key> GenerateEd25519Key() {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  // On success EVP_PKEY_keygen hands a new key over in raw, owned by Pkey from the next line on.
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
    return OpenSslError(ErrorKind::Internal, QStringLiteral("key generation failed"));
  }
  Pkey key(raw);
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the PKCS#8 PEM is written unencrypted.
  if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                            nullptr) != 1) {
    return OpenSslError(ErrorKind::Internal, QStringLiteral("cannot write the private key as PEM"));
  }
  char* pemData = nullptr;
  // pemData points into the BIO's own buffer, so it is copied into the QByteArray before bio is
  // freed at return.
  const long pemLength = BIO_get_mem_data(bio.get(), &pemData);
  Ed25519Key result;
  result.privateKeyPem = QByteArray(pemData, static_cast<qsizetype>(pemLength));
  result.publicKeyBase64 = RawPublicKey(key.get()).toBase64();
  // RawPublicKey returns empty on failure, and an empty array stays empty through toBase64.
  if (result.publicKeyBase64.isEmpty()) return OpenSslError(ErrorKind::Internal, QStringLiteral("cannot read the public key"));
  return result;
}

Result<QByteArray> PublicKeyOfPrivatePem(const QByteArray& privateKeyPem) {
  Error error;
  Pkey key = ReadPrivatePem(privateKeyPem, error);
  if (!key) return error;
  QByteArray raw = RawPublicKey(key.get());
  if (raw.isEmpty()) return OpenSslError(ErrorKind::Internal, QStringLiteral("cannot read the public key"));
  return raw.toBase64();
}

}  // namespace tessaro
