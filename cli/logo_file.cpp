/*
 * Turns a --logo value into overlays: built-in names are tried first, then a picture file loaded
 * through Qt and laid at the banner's place.
 */
#include "cli/logo_file.h"

#include <QDir>

#include "cli/encode_options.h"
#include "picture/code_picture_qt.h"
#include "picture/compose.h"
#include "picture/logo_picture.h"

namespace tessaro::cli {

bool LogoOverlays(const QString& logo, const QString& baseDir, std::vector<CodeOverlay>& out, QString& error) {
  // A value that names a built-in logo is always taken as the built-in, even if a file with that
  // name exists.
  if (BuiltInLogoOverlays(logo.toStdString(), out)) return true;
  // An absolute path, or an empty baseDir, leaves the name as given.
  const QString path = baseDir.isEmpty() || QDir::isAbsolutePath(logo) ? logo : QDir(baseDir).filePath(logo);
  const Result<QImage> picture = LoadLogoPicture(path);
  if (!picture.ok()) {
    error = QStringLiteral("Cannot load the picture \"%1\": %2").arg(QDir::toNativeSeparators(path), picture.error().detail);
    return false;
  }
  out = {PictureOverlay(picture.value(), kBannerPlace)};
  return true;
}

}  // namespace tessaro::cli
