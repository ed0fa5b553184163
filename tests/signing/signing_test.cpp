#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "signing/signing.h"

using namespace tessaro;

namespace {

QByteArray FromHex(const char* hex) { return QByteArray::fromHex(QByteArray(hex)); }

// The PKCS#8 PEM of a raw 32-byte Ed25519 secret, written through OpenSSL directly.
QByteArray PemOfRawSecret(const QByteArray& secret) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(secret.constData()),
      static_cast<size_t>(secret.size()));
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  QByteArray pem(data, length);
  BIO_free(bio);
  EVP_PKEY_free(key);
  return pem;
}

// Published Ed25519 test vectors (RFC 8032, section 7.1, tests 1 and 2).
struct Vector {
  const char* secret;
  const char* publicKey;
  const char* message;
  const char* signature;
} const kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
};

}  // namespace

TEST(Ed25519, MatchesPublishedVectors) {
  for (const auto& v : kVectors) {
    const QByteArray message = FromHex(v.message);
    const QByteArray publicKey = FromHex(v.publicKey).toBase64();
    const QByteArray signature = FromHex(v.signature).toBase64();
    EXPECT_TRUE(VerifyEd25519(message, signature, publicKey)) << v.publicKey;

    const QByteArray pem = PemOfRawSecret(FromHex(v.secret));
    const Result<QByteArray> signed_ = SignEd25519(message, pem);
    EXPECT_EQ(signed_.value(), signature) << signed_.error().text().toStdString();
    EXPECT_EQ(PublicKeyOfPrivatePem(pem).value(), publicKey);
  }
}

TEST(Ed25519, GeneratedKeySignsAndVerifies) {
  const Result<Ed25519Key> made = GenerateEd25519Key();
  const Ed25519Key& key = made.value();
  ASSERT_FALSE(key.privateKeyPem.isEmpty()) << made.error().text().toStdString();
  EXPECT_TRUE(key.privateKeyPem.startsWith("-----BEGIN PRIVATE KEY-----"));
  EXPECT_EQ(QByteArray::fromBase64(key.publicKeyBase64).size(), 32);
  EXPECT_EQ(PublicKeyOfPrivatePem(key.privateKeyPem).value(), key.publicKeyBase64);

  const QByteArray data("Tessaro-1.2.0.exe\0bytes", 23);
  const Result<QByteArray> signed_ = SignEd25519(data, key.privateKeyPem);
  const QByteArray& signature = signed_.value();
  ASSERT_FALSE(signature.isEmpty()) << signed_.error().text().toStdString();
  EXPECT_TRUE(VerifyEd25519(data, signature, key.publicKeyBase64));
  // The line as read from a file with a CR LF break still verifies.
  EXPECT_TRUE(VerifyEd25519(data, signature + "\r\n", " " + key.publicKeyBase64));

  const Ed25519Key other = GenerateEd25519Key().value();
  EXPECT_NE(other.publicKeyBase64, key.publicKeyBase64);
}

TEST(Ed25519, RejectsTamperedOrMalformedInput) {
  const Ed25519Key key = GenerateEd25519Key().value();
  const Ed25519Key other = GenerateEd25519Key().value();
  const QByteArray data = "update file";
  const QByteArray signature = SignEd25519(data, key.privateKeyPem).value();
  ASSERT_TRUE(VerifyEd25519(data, signature, key.publicKeyBase64));

  QByteArray flippedSig = QByteArray::fromBase64(signature);
  flippedSig[10] = static_cast<char>(flippedSig[10] ^ 1);
  QByteArray flippedKey = QByteArray::fromBase64(key.publicKeyBase64);
  flippedKey[0] = static_cast<char>(flippedKey[0] ^ 0x40);
  const QByteArray sigBytes = QByteArray::fromBase64(signature);

  struct Case {
    const char* what;
    QByteArray data, signature, publicKey;
  } cases[] = {
      {"changed data", "update filE", signature, key.publicKeyBase64},
      {"extra byte", data + '\n', signature, key.publicKeyBase64},
      {"flipped signature bit", data, flippedSig.toBase64(), key.publicKeyBase64},
      {"other key", data, signature, other.publicKeyBase64},
      {"flipped key bit", data, signature, flippedKey.toBase64()},
      {"short signature", data, sigBytes.left(63).toBase64(), key.publicKeyBase64},
      {"long signature", data, (sigBytes + 'x').toBase64(), key.publicKeyBase64},
      {"signature not base64", data, "!!" + signature.mid(2), key.publicKeyBase64},
      {"empty signature", data, "", key.publicKeyBase64},
      {"key of 31 bytes", data, signature, QByteArray(31, 'k').toBase64()},
      {"key not base64", data, signature, "not a key"},
      {"empty key", data, signature, ""},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(VerifyEd25519(c.data, c.signature, c.publicKey)) << c.what;
}

TEST(Ed25519, SigningFailsClearlyOnBadKeys) {
  EVP_PKEY* ec = EVP_EC_gen("P-256");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PKCS8PrivateKey(bio, ec, nullptr, nullptr, 0, nullptr, nullptr);
  char* pemData = nullptr;
  const long pemLength = BIO_get_mem_data(bio, &pemData);
  const QByteArray ecPem(pemData, pemLength);
  BIO_free(bio);
  EVP_PKEY_free(ec);

  struct Case {
    QByteArray pem;
    const char* reason;
  } cases[] = {
      {"", "not a readable PEM private key"},
      {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "not a readable PEM"},
      {ecPem, "not an Ed25519 key"},
  };
  for (const auto& c : cases) {
    const Result<QByteArray> signed_ = SignEd25519("x", c.pem);
    EXPECT_TRUE(signed_.value().isEmpty()) << c.reason;
    EXPECT_TRUE(signed_.error().detail.contains(QLatin1String(c.reason))) << signed_.error().text().toStdString();
    const Result<QByteArray> publicKey = PublicKeyOfPrivatePem(c.pem);
    EXPECT_TRUE(publicKey.value().isEmpty()) << c.reason;
    EXPECT_FALSE(publicKey.error().detail.isEmpty());
  }
}
