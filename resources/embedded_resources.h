#pragma once
// The program's embedded pictures ("BGPNG", "WXPNG", "QQPNG", "ZFBPNG") and change log ("History").
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace tessaro {

// Raw bytes of an embedded resource; empty when the name is unknown (names are case-sensitive).
QByteArray EmbeddedResource(const QString& name);

// An embedded PNG decoded (Format_ARGB32 or Format_ARGB32_Premultiplied); null when unknown.
QImage EmbeddedPicture(const QString& name);

// The change log decoded as GBK, one entry per line (lines end with CR LF).
QStringList ChangeLogLines();

}  // namespace tessaro
