#include "widgets/app_icon.h"

#include <QString>

// The resource object of this static library must be pulled in by name.
static void InitAppIconResource() { Q_INIT_RESOURCE(app_icon); }

namespace tessaro {

QIcon AppIcon() {
  InitAppIconResource();
  QIcon icon;
  for (int side : kAppIconSizes) icon.addFile(QStringLiteral(":/tessaro/icon/%1.png").arg(side), QSize(side, side));
  return icon;
}

}  // namespace tessaro
