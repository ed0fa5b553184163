#pragma once
// The program's folders. Decided here and nowhere else.
#include <QString>

namespace tessaro {

// The folder of the running executable, with a trailing '/': the home of QRConfig.ini, the
// default save path, temporary decode files and update downloads.
QString AppDirPath();

}  // namespace tessaro
