#pragma once
// Library errors in the window's language: one sentence per error kind, the file or address
// concerned on its own line. The English detail stays in the log. The sentences are translated
// in the context "ErrorTexts" (the texts here are the Chinese ones).
#include <QString>
#include <QtGlobal>

#include "base/error.h"

namespace tessaro {

// The sentence for the kind, then (when there is one) a line with the subject.
QString ErrorText(const Error& error);

// The sentence alone.
QString ErrorKindText(ErrorKind kind);

// The sentence for a file the program was to write (a save target): a folder or special file
// (a device, a pipe) is refused rather than replaced, a missing file means its folder is
// missing; otherwise as ErrorKindText.
QString SaveErrorText(ErrorKind kind);

// The extra CA file of the [Net] settings cannot be read: the same text wherever it is used
// (shortening, picture URLs, the update check and the download); followed by the file's path.
inline constexpr char kCAFileUnreadableText[] = QT_TRANSLATE_NOOP("ErrorTexts", "无法读取 CAFile 证书文件：");
QString CAFileErrorText(const Error& error);

}  // namespace tessaro
