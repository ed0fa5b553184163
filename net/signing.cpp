/*
 * Wraps OpenSSL's EVP interface for Ed25519: checking a base64 signature against a base64 raw
 * public key, signing with a PEM private key, making a key pair, and recovering the public key
 * from a private one. The deleters let unique_ptr free each OpenSSL object on every early return.
 * Functions that fail through OpenSSL record the reason with SetError, which also empties
 * OpenSSL's error queue so a later failure is not reported with an older cause.
 */
#include "signing.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace tessaro {
namespace {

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

// The raw sizes Ed25519 fixes: a 32-byte public key and a 64-byte signature.
constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

// Only the oldest queued OpenSSL error is appended, in parentheses after text; with nothing
// queued, text stands alone.
void SetError(QString* error, const QString& text) {
  if (!error) return;
  const unsigned long code = ERR_get_error();
  *error = text;
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    *error += QStringLiteral(" (") + QString::fromLatin1(buffer) + QLatin1Char(')');
  }
  ERR_clear_error();
}

// Strict base64 of exactly `bytes` raw bytes; empty when malformed.
QByteArray DecodeExact(const QByteArray& base64, int bytes) {
  // Surrounding whitespace is trimmed and any invalid character aborts decoding, so a signature of
  // 63 or 65 bytes, or one with a stray character, yields empty.
  auto decoded = QByteArray::fromBase64Encoding(base64.trimmed(),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != bytes) return {};
  return decoded.decoded;
}

Pkey ReadPrivatePem(const QByteArray& pem, QString* error) {
  // A read-only view of pem's bytes, which outlive the BIO inside this function.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
  if (!bio) {
    SetError(error, QStringLiteral("out of memory"));
    return {};
  }
  Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) {
    SetError(error, QStringLiteral("not a readable PEM private key"));
    return {};
  }
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    SetError(error, QStringLiteral("the private key is not an Ed25519 key"));
    return {};
  }
  return key;
}

QByteArray RawPublicKey(EVP_PKEY* key) {
  // length goes in as the buffer's size and comes back as the number of bytes written; anything
  // but 32 gives empty.
  QByteArray raw(kKeyBytes, '\0');
  size_t length = static_cast<size_t>(raw.size());
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
      length != kKeyBytes)
    return {};
  return raw;
}

}  // namespace

bool VerifyEd25519(const QByteArray& data, const QByteArray& signatureBase64,
                   const QByteArray& publicKeyBase64) {
  // Allocation in the Qt calls may throw; the catch keeps the promise never to throw.
  try {
    const QByteArray signature = DecodeExact(signatureBase64, kSignatureBytes);
    const QByteArray publicKey = DecodeExact(publicKeyBase64, kKeyBytes);
    if (signature.isEmpty() || publicKey.isEmpty()) return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                         kKeyBytes));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message whole, so the one-shot EVP_DigestVerify is used with no digest
    // named; a null key or context, as invalid key bytes give, just makes ok false.
    bool ok = key && ctx &&
              EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
              EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                               kSignatureBytes,
                               reinterpret_cast<const unsigned char*>(data.constData()),
                               static_cast<size_t>(data.size())) == 1;
    // A failed check leaves errors queued; clearing them keeps a later SetError from reporting
    // them.
    ERR_clear_error();
    return ok;
  } catch (...) {
    return false;
  }
}

QByteArray SignEd25519(const QByteArray& data, const QByteArray& privateKeyPem, QString* error) {
  Pkey key = ReadPrivatePem(privateKeyPem, error);
  if (!key) return {};
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  QByteArray signature(kSignatureBytes, '\0');
  size_t length = static_cast<size_t>(signature.size());
  // As in verification: no digest and the one-shot call, and the signature must come back exactly
  // 64 bytes.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(data.constData()),
                     static_cast<size_t>(data.size())) != 1 ||
      length != kSignatureBytes) {
    SetError(error, QStringLiteral("signing failed"));
    return {};
  }
  return signature.toBase64();
}

Ed25519Key GenerateEd25519Key(QString* error) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
    SetError(error, QStringLiteral("key generation failed"));
    return {};
  }
  // The new key passes to Pkey at once, so every later return frees it.
  Pkey key(raw);
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // Written as unencrypted PKCS#8: no cipher and no password.
  if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                            nullptr) != 1) {
    SetError(error, QStringLiteral("cannot write the private key as PEM"));
    return {};
  }
  char* pemData = nullptr;
  // The pointer is into the BIO's own memory, so the PEM is copied before bio is freed.
  const long pemLength = BIO_get_mem_data(bio.get(), &pemData);
  Ed25519Key result;
  result.privateKeyPem = QByteArray(pemData, static_cast<qsizetype>(pemLength));
  result.publicKeyBase64 = RawPublicKey(key.get()).toBase64();
  // Failure returns an empty Ed25519Key, dropping the PEM already written.
  if (result.publicKeyBase64.isEmpty()) {
    SetError(error, QStringLiteral("cannot read the public key"));
    return {};
  }
  return result;
}

QByteArray PublicKeyOfPrivatePem(const QByteArray& privateKeyPem, QString* error) {
  Pkey key = ReadPrivatePem(privateKeyPem, error);
  if (!key) return {};
  QByteArray raw = RawPublicKey(key.get());
  if (raw.isEmpty()) {
    SetError(error, QStringLiteral("cannot read the public key"));
    return {};
  }
  return raw.toBase64();
}

}  // namespace tessaro
