/*
 * Converts any QImage to 8-bit grey and passes its rows, stride and the expected bytes to
 * ReadsBackGray; a null picture gives false.
 */
#include "decode/read_back_image.h"

#include "decode/read_back.h"

namespace tessaro {

bool ReadsBack(const QImage& picture, const QByteArray& expected) {
  if (picture.isNull()) return false;
  const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
  return ReadsBackGray(gray.constBits(), gray.width(), gray.height(), static_cast<int>(gray.bytesPerLine()),
                       std::string_view(expected.constData(), static_cast<size_t>(expected.size())));
}

}  // namespace tessaro
