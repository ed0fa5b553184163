#pragma once
// --logo with a picture file: loaded with Qt's image readers (picture/logo_picture.h), so only
// tessaro-qr-encode-logo and batch link Qt's GUI module; tessaro-qr-encode hands a logo file
// over to tessaro-qr-encode-logo.
#include <QString>

#include <vector>

#include "picture/code_picture.h"

namespace tessaro::cli {

// The overlays of a --logo value, bottom to top: the built-in ones (BuiltInLogoOverlays), or a
// picture file laid at the banner's place. A relative file name is taken from baseDir (empty:
// the current folder). False with an error message when the file cannot be loaded.
bool LogoOverlays(const QString& logo, const QString& baseDir, std::vector<CodeOverlay>& out, QString& error);

}  // namespace tessaro::cli
