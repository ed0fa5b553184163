#pragma once
// Ed25519 signatures for update files: the update server's operator signs each download with a
// private key kept off the server, and the program checks the signature with the public key
// from its settings before it runs anything it downloaded.
#include <QByteArray>
#include <QString>

namespace tessaro {

// True only when signatureBase64 (64 raw bytes, base64) is a valid Ed25519 signature of data
// under publicKeyBase64 (32 raw bytes, base64). Surrounding whitespace is ignored; anything
// malformed (bad base64, wrong length, an invalid key) is false. Never throws.
bool VerifyEd25519(const QByteArray& data, const QByteArray& signatureBase64,
                   const QByteArray& publicKeyBase64);

// The base64 Ed25519 signature of data made with a PEM private key (PKCS#8, as
// GenerateEd25519Key writes it). Empty on failure, with the reason in *error.
QByteArray SignEd25519(const QByteArray& data, const QByteArray& privateKeyPem, QString* error);

struct Ed25519Key {
  QByteArray privateKeyPem;    // PKCS#8 PEM, unencrypted
  QByteArray publicKeyBase64;  // raw 32 bytes, base64
};

// A new key pair from the system's random source. Empty fields on failure, reason in *error.
Ed25519Key GenerateEd25519Key(QString* error);

// The raw public key (base64) of a PEM private key; empty on failure, reason in *error.
QByteArray PublicKeyOfPrivatePem(const QByteArray& privateKeyPem, QString* error);

}  // namespace tessaro
