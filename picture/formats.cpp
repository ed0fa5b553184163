/*
 * Keeps one list of readable picture extensions and derives the drop check and the dialog filter
 * from it. It also maps an extension to a PictureFormat and a format to its reader and display
 * names.
 */
#include "picture/formats.h"

namespace tessaro {

const QStringList& PictureExtensions() {
  static const QStringList kExtensions = {QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                          QStringLiteral(".gif"), QStringLiteral(".bmp")};
  return kExtensions;
}

bool PictureFormatFromExtension(const QString& extension, PictureFormat& format) {
  const QString ext = extension.toLower();
  if (ext == QLatin1String(".bmp")) format = PictureFormat::Bmp;
  else if (ext == QLatin1String(".png")) format = PictureFormat::Png;
  else if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) format = PictureFormat::Jpeg;
  else if (ext == QLatin1String(".gif")) format = PictureFormat::Gif;
  else return false;
  return true;
}

QString FileExtension(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot must follow the last slash. "a.b/c" gives slash 3 and dot 1, so the result is empty.
  // With no dot both are -1 and the result is also empty; "x.png" with no slash gives ".png".
  return dot > slash ? path.mid(dot) : QString();
}

// The match is case-sensitive, unlike PictureFormatFromExtension, which lowers its input first.
bool IsDropExtension(const QString& extension) { return PictureExtensions().contains(extension, Qt::CaseSensitive); }

const char* ReaderFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::Bmp: return "bmp";
    case PictureFormat::Png: return "png";
    case PictureFormat::Jpeg: return "jpeg";
    case PictureFormat::Gif: return "gif";
  }
  // Reached only for a value outside the enum.
  return "";
}

QString DisplayFormatName(PictureFormat format) { return QString::fromLatin1(ReaderFormatName(format)).toUpper(); }

QString PictureFileFilter(const QString& description) {
  QStringList patterns;
  for (const QString& ext : PictureExtensions()) patterns << QLatin1Char('*') + ext;
  const QString list = patterns.join(QLatin1Char(';'));
  // "Pictures" gives "Pictures(*.png;*.jpg;*.jpeg;*.gif;*.bmp)|*.png;*.jpg;*.jpeg;*.gif;*.bmp".
  return description + QLatin1Char('(') + list + QLatin1String(")|") + list;
}

}  // namespace tessaro
