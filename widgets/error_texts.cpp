/*
 * Maps each error kind to one translated sentence in the context ErrorTexts, with variants for
 * save targets and the CA file. ErrorText and CAFileErrorText add the error's subject after a
 * sentence. SaveErrorText changes the wording of two kinds and otherwise falls back to
 * ErrorKindText.
 */
#include "widgets/error_texts.h"

#include <QCoreApplication>
#include <QDir>

namespace tessaro {

QString ErrorKindText(ErrorKind kind) {
  switch (kind) {
    // No error gives no sentence, so ErrorText then yields only a line break followed by the
    // subject, if there is one.
    case ErrorKind::None: return {};
    case ErrorKind::NotFound: return QCoreApplication::translate("ErrorTexts", "文件不存在。");
    case ErrorKind::NotAFile: return QCoreApplication::translate("ErrorTexts", "这是一个文件夹或特殊文件，不是普通文件。");
    case ErrorKind::Unreadable: return QCoreApplication::translate("ErrorTexts", "文件无法读取。");
    case ErrorKind::Unwritable: return QCoreApplication::translate("ErrorTexts", "文件无法写入（文件夹不存在、只读或磁盘已满）。");
    case ErrorKind::Unsupported: return QCoreApplication::translate("ErrorTexts", "不支持的文件类型（仅支持 .png、.jpg、.jpeg、.gif、.bmp）。");
    case ErrorKind::Damaged: return QCoreApplication::translate("ErrorTexts", "文件已损坏，或内容与扩展名不符。");
    case ErrorKind::TooLarge: return QCoreApplication::translate("ErrorTexts", "图片太大，无法处理。");
    case ErrorKind::Network: return QCoreApplication::translate("ErrorTexts", "网络连接失败。");
    case ErrorKind::Untrusted: return QCoreApplication::translate("ErrorTexts", "证书或签名校验失败。");
    case ErrorKind::BadReply: return QCoreApplication::translate("ErrorTexts", "服务器返回的内容无法使用。");
    case ErrorKind::BadInput: return QCoreApplication::translate("ErrorTexts", "输入的内容无效。");
    case ErrorKind::NotConfigured: return QCoreApplication::translate("ErrorTexts", "未设置。");
    case ErrorKind::Internal: return QCoreApplication::translate("ErrorTexts", "发生内部错误。");
  }
  // Reached only for a value outside the listed kinds.
  return {};
}

QString SaveErrorText(ErrorKind kind) {
  if (kind == ErrorKind::NotAFile) return QCoreApplication::translate("ErrorTexts", "目标是文件夹或特殊文件（设备、管道等），不能保存到这里。");
  if (kind == ErrorKind::NotFound) return QCoreApplication::translate("ErrorTexts", "保存的文件夹不存在。");
  return ErrorKindText(kind);
}

QString ErrorText(const Error& error) {
  QString text = ErrorKindText(error.kind);
  // For example, NotFound with the subject /tmp/a.png gives the sentence, a line break, then
  // /tmp/a.png.
  if (!error.subject.isEmpty()) text += QLatin1Char('\n') + error.subject;
  return text;
}

QString CAFileErrorText(const Error& error) {
  // The path follows the colon on the same line, with native separators. The error's kind is not
  // used.
  return QCoreApplication::translate("ErrorTexts", kCAFileUnreadableText) + QDir::toNativeSeparators(error.subject);
}

}  // namespace tessaro
