#pragma once
// The window's URL-shortening command (the button "生成短网址"): the whole text of the text
// box goes to the shortening service named by ShortenHost, and a short URL in the reply
// replaces it. The steps shared with tessaro-qr shorten are in shorten/url_shortening.h; this
// part adds the window's checks, button state and messages. It knows the window only through
// TShortenView.
#include <QString>

#include <functional>

#include "base/error.h"
#include "net/MyQQ.h"

class QPushButton;

namespace tessaro {

class TStatusSink;

// The status texts of the command (translated in the context "ShortenCommand").
inline constexpr char kShortenNotAUrlText[] = QT_TRANSLATE_NOOP("ShortenCommand", "错误：仅网址才可以转短域名！");
inline constexpr char kShortenNoServiceText[] = QT_TRANSLATE_NOOP("ShortenCommand", "未设置短网址服务，请在 QRConfig.ini 的 [Net] 中设置 ShortenHost。");
// Followed by the setting's value.
inline constexpr char kShortenBadHostText[] = QT_TRANSLATE_NOOP("ShortenCommand", "短网址服务设置有误（ShortenHost 应为 主机 或 主机:端口）：");
// Followed by the start of the service's reply.
inline constexpr char kShortenNoShortUrlText[] = QT_TRANSLATE_NOOP("ShortenCommand", "短网址服务未返回短网址：");

// What the command needs from the window that hosts it.
struct TShortenView {
  QPushButton* button = nullptr;  // disabled while the request runs
  TStatusSink* status = nullptr;
  std::function<QString()> text;                      // the text box's text, CR LF line breaks
  std::function<void(const QString&)> setText;        // replaces the text box's text
  std::function<QString()> serviceHost;               // [Net] ShortenHost
  std::function<QString()> serviceToken;              // [Net] ShortenToken; empty: none
  std::function<Result<NetOptions>()> clientOptions;  // checked before anything is sent
  // Applied to the client options once the request is under way (time-outs).
  std::function<void(NetOptions&)> adjustOptions;
};

// Runs the command once.
void ShortenCommand(const TShortenView& view);

}  // namespace tessaro
