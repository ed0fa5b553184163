#pragma once
// The picture formats the program reads (logos, pictures to decode): one list, used by the
// loaders, the file dialogs' filters and the dropped-file check.
#include <QString>
#include <QStringList>

namespace tessaro {

enum class PictureFormat { Bmp, Png, Jpeg, Gif };

// The file-name extensions, lower case with the dot, in the order the dialogs list them:
// ".png", ".jpg", ".jpeg", ".gif", ".bmp".
const QStringList& PictureExtensions();

// The format of an extension with its dot (".PNG", ".jpeg"), in any case; false for anything else.
bool PictureFormatFromExtension(const QString& extension, PictureFormat& format);

// The extension of a path's file name, from its last dot on (the dot included); empty when none.
QString FileExtension(const QString& path);

// True for the extensions a dropped file is decoded by: the list above exactly as written
// (".JPG" is not one of them).
bool IsDropExtension(const QString& extension);

// Qt's image-reader name ("png", "jpeg", ...) and the name shown in messages ("PNG", "JPEG", ...).
const char* ReaderFormatName(PictureFormat format);
QString DisplayFormatName(PictureFormat format);

// A file-dialog filter of "description|patterns" form for every picture extension:
// description + "(*.png;*.jpg;*.jpeg;*.gif;*.bmp)|*.png;*.jpg;*.jpeg;*.gif;*.bmp".
QString PictureFileFilter(const QString& description);

}  // namespace tessaro
