#include "text/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace tessaro {
namespace {

const char* IconvName(int codePage) {
  switch (codePage) {
    case 936: return "GBK";
    case 54936: return "GB18030";
    case 950: return "BIG5";
    case 932: return "SHIFT_JIS";
    case 1252: return "WINDOWS-1252";
    case 28591: return "ISO-8859-1";
    default: return nullptr;  // 65001 and anything unknown: UTF-8
  }
}

// Converts with iconv; an input sequence the source cannot decode is replaced by `bad`
// (already in the target encoding) and skipped one byte at a time.
QByteArray Convert(const char* to, const char* from, const QByteArray& in, const QByteArray& bad) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  QByteArray out;
  out.reserve(in.size() * 2 + 16);
  char buffer[4096];
  char* src = const_cast<char*>(in.constData());
  size_t srcLeft = static_cast<size_t>(in.size());
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<qsizetype>(dst - buffer));
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end: replace one byte and go on.
    out.append(bad);
    ++src;
    --srcLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace

QString DecodeCodePage(const QByteArray& bytes, int codePage) {
  const char* name = IconvName(codePage);
  if (!name) return QString::fromUtf8(bytes);  // Qt already replaces invalid UTF-8 with U+FFFD
  return QString::fromUtf8(Convert("UTF-8", name, bytes, QByteArray("\xEF\xBF\xBD")));
}

QByteArray EncodeCodePage(const QString& text, int codePage) {
  const char* name = IconvName(codePage);
  if (!name) return text.toUtf8();
  std::string target = std::string(name) + "//TRANSLIT";
  return Convert(target.c_str(), "UTF-8", text.toUtf8(), QByteArray("?"));
}

}  // namespace tessaro
