/*
 * Tells a fetchable picture address from other text by its explicit scheme.
 */
#include "decode/picture_url.h"

#include "text/string_routines.h"

namespace tessaro {

bool IsPictureUrl(const QString& text) {
  const QString url = TrimText(text);
  return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
}

}  // namespace tessaro
