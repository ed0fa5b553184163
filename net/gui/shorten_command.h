#pragma once
// The main window's URL-shortening command (TMainForm::Button3Click, button "生成短网址"):
// the whole text of FData goes to the shortening service named by ShortenHost, and a short
// URL in the reply replaces it. The steps shared with tessaro-qr shorten are in
// url_shortening.h; this part adds the window's checks, button state and messages.
#include <QString>

#include <functional>

#include "MyQQ.h"

namespace tessaro {

// The status texts of the command.
inline constexpr char16_t kShortenNotAUrlText[] = u"错误：仅网址才可以转短域名！";
inline constexpr char16_t kShortenNoServiceText[] = u"未设置短网址服务，请在 QRConfig.ini 的 [Net] 中设置 ShortenHost。";
// Followed by the setting's value.
inline constexpr char16_t kShortenBadHostText[] = u"短网址服务设置有误（ShortenHost 应为 主机 或 主机:端口）：";
// Followed by the file's path.
inline constexpr char16_t kShortenNoCAFileText[] = u"无法读取 CAFile 证书文件：";
// Followed by the start of the service's reply.
inline constexpr char16_t kShortenNoShortUrlText[] = u"短网址服务未返回短网址：";

// Test support: adjusts the client options of every later request of the command (short
// time-outs, say); an empty function restores the defaults.
void SetShortenOptionsForTests(std::function<void(NetOptions&)> adjust);

}  // namespace tessaro
