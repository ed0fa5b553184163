#include "settings/folders.h"

#include <QCoreApplication>

namespace tessaro {

QString AppDirPath() {
  QString dir = QCoreApplication::applicationDirPath();
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

}  // namespace tessaro
