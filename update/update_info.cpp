#include "update/update_info.h"

#include "signing/update_manifest.h"

namespace tessaro::update {

QString UpdateKeyOrBuiltIn(const QString& settingValue) {
  const QString key = settingValue.trimmed();
  return key.isEmpty() ? QString::fromLatin1(kBuiltInUpdateKey) : key;
}

QStringList SplitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text.at(i);
    if (c == u'\r' || c == u'\n') {
      lines.append(text.mid(start, i - start));
      if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  if (start < n) lines.append(text.mid(start));
  return lines;
}

UpdateInfo ParseUpdateInfo(const QString& text) {
  UpdateInfo info;
  info.hasMarker = text.contains(QLatin1String(kUpdateMarker), Qt::CaseSensitive);
  if (!info.hasMarker) return info;

  const QStringList lines = SplitLines(text);
  QString* const fields[] = {&info.UpVersion, &info.UpMainURL, &info.UpBackupURL, &info.UpFileName};
  for (QString* field : fields) {
    if (info.linesTaken >= lines.size()) return info;  // the first missing line ends the parse
    *field = lines.at(info.linesTaken);
    ++info.linesTaken;
  }
  if (lines.size() > 4) info.Signature = lines.at(4).trimmed();
  // The manifest must speak of what lines 1 and 4 announce (its signature is checked by the
  // download): an older release's line 5 under a new version number is no signature at all.
  if (const Result<UpdateManifest> manifest = ParseManifestLine(info.Signature);
      manifest.ok() && (manifest.value().version != info.UpVersion || manifest.value().fileName != info.UpFileName))
    info.Signature.clear();
  return info;
}

bool IsOtherVersion(const QString& upVersion) {
  return upVersion != QLatin1String(kProgramVersion);
}

bool UpdateInfo::offersUpdate() const { return isComplete() && IsOtherVersion(UpVersion); }

bool IsPlainFileName(const QString& name) {
  if (name.isEmpty() || name.startsWith(u'.')) return false;  // also ".", ".." and hidden names
  if (!name.isValidUtf16() || name.toUtf8().size() > 255) return false;
  for (const QChar c : name) {
    if (c == u'/' || c == u'\\') return false;
    const QChar::Category cat = c.category();
    if (cat == QChar::Other_Control || cat == QChar::Other_Format) return false;
  }
  return true;
}

bool IsProgramFileName(const QString& name) {
  for (const char* own : kProgramFileNames)
    if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace tessaro::update
