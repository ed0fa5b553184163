#pragma once
// Ed25519 signature check of downloaded files, so that only a file signed with the update key
// is ever offered to run. Wraps the shared check of net/signing.h with reasons and file mapping.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tessaro::update {

// The raw 64-byte signature from its base64 text, or an empty array when the text is not
// strict base64 of exactly 64 bytes (surrounding white space is ignored).
QByteArray DecodeSignature(const QString& signatureBase64);
// The raw 32-byte public key from its base64 text, or an empty array when malformed.
QByteArray DecodePublicKey(const QString& publicKeyBase64);

// True when signatureBase64 is a valid Ed25519 signature of data under publicKeyBase64.
// On false, *error (when given) says why: malformed signature, malformed key or mismatch.
bool VerifyEd25519(QByteArrayView data, const QString& signatureBase64,
                   const QString& publicKeyBase64, QString* error = nullptr);

// The same check over the contents of a file (mapped, not copied into memory).
bool VerifyFileEd25519(const QString& path, const QString& signatureBase64,
                       const QString& publicKeyBase64, QString* error = nullptr);

}  // namespace tessaro::update
