#pragma once
// The signed manifest of an update download (line 5 of the update-information file): the
// version, the file name and the SHA-256 of the file, signed together, so an announcement can
// neither offer another (older) release under a new version number nor put a signed file under
// another name.
//
// Line format (one line, fields separated by one space):
//   tessaro-manifest-1 VERSION FILE SHA256 SIGNATURE
// VERSION and FILE are the texts of lines 1 and 4, UTF-8 and percent-encoded (RFC 3986
// unreserved characters stay as they are, so a space is %20); SHA256 is the file's SHA-256 in
// 64 lower-case hex digits; SIGNATURE is the base64 Ed25519 signature of the UTF-8 bytes of the
// line up to, not including, the space before SIGNATURE. A bare signature (the old line 5,
// signing the file alone) is refused.
#include <QByteArray>
#include <QString>

#include "base/error.h"

namespace tessaro::update {

inline constexpr char kManifestTag[] = "tessaro-manifest-1";

struct UpdateManifest {
  QString version;
  QString fileName;
  QByteArray sha256;     // 32 raw bytes
  QString signature;     // base64, as in the line
  QByteArray signedText; // what the signature covers
};

// The part of the line the signature covers.
QByteArray ManifestSignedText(const QString& version, const QString& fileName, const QByteArray& sha256);
// The whole line, given the base64 signature of ManifestSignedText.
QString ManifestLine(const QString& version, const QString& fileName, const QByteArray& sha256,
                     const QByteArray& signatureBase64);

// Parses line 5 (surrounding white space ignored). Errors (Untrusted): empty, an old bare
// signature, an unknown tag or a malformed field. The signature itself is not checked here.
Result<UpdateManifest> ParseManifestLine(const QString& line);

// Parses and checks the manifest: the signature verifies under the key, and the manifest names
// exactly this version and file name. Errors: Untrusted (as above, a bad signature, another
// version or file), BadInput (a malformed key).
Result<UpdateManifest> VerifyManifest(const QString& line, const QString& version, const QString& fileName,
                                      const QString& publicKeyBase64);

}  // namespace tessaro::update
