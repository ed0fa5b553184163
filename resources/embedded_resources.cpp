#include "resources/embedded_resources.h"

#include <QFile>

#include "text/code_page.h"

// Q_INIT_RESOURCE must be used outside any namespace. Calling it from the accessors makes the
// linker keep the resource object of this static library, whoever links it.
static void InitTessaroResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(tessaro_resources);
    return true;
  }();
  (void)done;
}

namespace tessaro {
namespace {
const char* const kNames[] = {"BGPNG", "WXPNG", "QQPNG", "ZFBPNG", "History"};
const char* const kPictures[] = {"BGPNG", "WXPNG", "QQPNG", "ZFBPNG"};

template <std::size_t N>
bool Known(const char* const (&names)[N], const QString& name) {
  for (const char* n : names)
    if (name == QLatin1String(n)) return true;
  return false;
}
}  // namespace

QByteArray EmbeddedResource(const QString& name) {
  if (!Known(kNames, name)) return {};
  InitTessaroResources();
  QFile file(QStringLiteral(":/tessaro/") + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QImage EmbeddedPicture(const QString& name) {
  if (!Known(kPictures, name)) return {};
  QImage image;
  if (!image.loadFromData(EmbeddedResource(name), "PNG")) return {};
  if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32);
  return image;
}

QStringList ChangeLogLines() {
  const QByteArray bytes = EmbeddedResource(QStringLiteral("History"));
  if (bytes.isEmpty()) return {};
  return DecodeCodePage(bytes, 936).split(QStringLiteral("\r\n"));
}

}  // namespace tessaro
