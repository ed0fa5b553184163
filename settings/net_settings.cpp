/*
 * Reads [Net] into TNetSettings. An empty value counts as missing, so defaults apply.
 */
#include "settings/net_settings.h"

#include "settings/settings_file.h"

namespace tessaro {

TNetSettings ReadNetSettings(const SettingsFile& ini) {
  const QString section = QStringLiteral("Net");
  const auto value = [&](const char* key, const QString& def = QString()) {
    const QString v = ini.readString(section, QLatin1String(key), QString());
    return v.isEmpty() ? def : v;
  };
  TNetSettings net;
  net.UpdateHost = value("UpdateHost");
  net.ShortenHost = value("ShortenHost");
  net.HomePage = value("HomePage", QLatin1String(kDefaultHomePage));
  net.CAFile = ini.readPath(section, QStringLiteral("CAFile"));
  net.UpdateKey = value("UpdateKey");
  // readString trims already, but a quoted value keeps its inner blanks. For example, " abc "
  // becomes abc only here.
  net.ShortenToken = value("ShortenToken").trimmed();
  return net;
}

}  // namespace tessaro
