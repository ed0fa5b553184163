#pragma once
// Ed25519 signatures for update files: the update server's operator signs each download with a
// private key kept off the server, and the program checks the signature with the public key
// from its settings before it runs anything it downloaded.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "base/error.h"

namespace tessaro {

// The raw 64-byte signature from its base64 text, or an empty array when the text is not
// strict base64 of exactly 64 bytes (surrounding white space is ignored).
QByteArray DecodeSignature(const QString& signatureBase64);
// The raw 32-byte public key from its base64 text, or an empty array when malformed.
QByteArray DecodePublicKey(const QString& publicKeyBase64);

// Success only when signatureBase64 is a valid Ed25519 signature of data under
// publicKeyBase64. Errors: Untrusted (no, malformed or mismatching signature), BadInput (a
// malformed key). Never throws.
Status VerifyEd25519(QByteArrayView data, const QString& signatureBase64, const QString& publicKeyBase64);

// The same check over the contents of a file (mapped, not copied into memory); NotFound or
// Unreadable when the file cannot be read.
Status VerifyFileEd25519(const QString& path, const QString& signatureBase64, const QString& publicKeyBase64);

// The base64 Ed25519 signature of data made with a PEM private key (PKCS#8, as
// GenerateEd25519Key writes it).
Result<QByteArray> SignEd25519(const QByteArray& data, const QByteArray& privateKeyPem);

struct Ed25519Key {
  QByteArray privateKeyPem;    // PKCS#8 PEM, unencrypted
  QByteArray publicKeyBase64;  // raw 32 bytes, base64
};

// A new key pair from the system's random source.
Result<Ed25519Key> GenerateEd25519Key();

// The raw public key (base64) of a PEM private key.
Result<QByteArray> PublicKeyOfPrivatePem(const QByteArray& privateKeyPem);

}  // namespace tessaro
