<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ErrorTexts</name>
    <message>
        <source>文件不存在。</source>
        <translation>The file does not exist.</translation>
    </message>
    <message>
        <source>这是一个文件夹或特殊文件，不是普通文件。</source>
        <translation>This is a folder or a special file, not a regular file.</translation>
    </message>
    <message>
        <source>文件无法读取。</source>
        <translation>The file cannot be read.</translation>
    </message>
    <message>
        <source>文件无法写入（文件夹不存在、只读或磁盘已满）。</source>
        <translation>The file cannot be written (missing folder, read-only or disk full).</translation>
    </message>
    <message>
        <source>不支持的文件类型（仅支持 .png、.jpg、.jpeg、.gif、.bmp）。</source>
        <translation>Unsupported file type (only .png, .jpg, .jpeg, .gif and .bmp).</translation>
    </message>
    <message>
        <source>文件已损坏，或内容与扩展名不符。</source>
        <translation>The file is damaged, or its content does not match its extension.</translation>
    </message>
    <message>
        <source>图片太大，无法处理。</source>
        <translation>The picture is too large to process.</translation>
    </message>
    <message>
        <source>网络连接失败。</source>
        <translation>Could not connect to the network.</translation>
    </message>
    <message>
        <source>证书或签名校验失败。</source>
        <translation>The certificate or signature check failed.</translation>
    </message>
    <message>
        <source>服务器返回的内容无法使用。</source>
        <translation>The server sent a reply that cannot be used.</translation>
    </message>
    <message>
        <source>输入的内容无效。</source>
        <translation>The input is not valid.</translation>
    </message>
    <message>
        <source>未设置。</source>
        <translation>Not set.</translation>
    </message>
    <message>
        <source>发生内部错误。</source>
        <translation>An internal error occurred.</translation>
    </message>
    <message>
        <source>目标是文件夹或特殊文件（设备、管道等），不能保存到这里。</source>
        <translation>The target is a folder or a special file (a device, a pipe, ...); cannot save there.</translation>
    </message>
    <message>
        <source>保存的文件夹不存在。</source>
        <translation>The folder to save in does not exist.</translation>
    </message>
    <message>
        <source>无法读取 CAFile 证书文件：</source>
        <translation>Cannot read the CAFile certificate file: </translation>
    </message>
</context>
<context>
    <name>Msg</name>
    <message>
        <source>Tessaro%1 提醒您</source>
        <extracomment>The caption of every information box; %1 is the version.</extracomment>
        <translation>Tessaro %1</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Folder</source>
        <comment>All other platforms</comment>
        <translation>Folder</translation>
    </message>
</context>
<context>
    <name>ShortenCommand</name>
    <message>
        <source>错误：仅网址才可以转短域名！</source>
        <translation>Only a web address can be shortened.</translation>
    </message>
    <message>
        <source>未设置短网址服务，请在 QRConfig.ini 的 [Net] 中设置 ShortenHost。</source>
        <translation>No URL shortener is set up. Set ShortenHost in the [Net] section of QRConfig.ini.</translation>
    </message>
    <message>
        <source>短网址服务设置有误（ShortenHost 应为 主机 或 主机:端口）：</source>
        <translation>The URL shortener setting is wrong (ShortenHost must be host or host:port): </translation>
    </message>
    <message>
        <source>短网址服务未返回短网址：</source>
        <translation>The URL shortener returned no short URL: </translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>TScreenSource</name>
    <message>
        <source>此桌面无法截屏</source>
        <translation>No screen capture on this desktop</translation>
    </message>
    <message>
        <source>已取消截屏解码</source>
        <translation>Screen capture cancelled</translation>
    </message>
    <message>
        <source>截屏失败</source>
        <translation>Screen capture failed</translation>
    </message>
    <message>
        <source>找到 %1 个码，请选择一个：</source>
        <translation>%1 codes found. Pick one:</translation>
    </message>
</context>
<context>
    <name>tessaro::TDecodeCommands</name>
    <message>
        <source>解码超时：%1 秒内未能完成，已停止解码。请用手机识别。</source>
        <translation>Decoding stopped: not finished within %1 s. Try scanning it with a phone.</translation>
    </message>
    <message>
        <source>无法载入要解码的图片。
%1</source>
        <translation>Cannot load the picture to decode.
%1</translation>
    </message>
    <message>
        <source>请选择解码图片文件</source>
        <translation>Choose a Picture to Decode</translation>
    </message>
    <message>
        <source>支持文件类型</source>
        <translation>Supported files</translation>
    </message>
    <message>
        <source>解码二维码完毕！</source>
        <translation>QR code decoded.</translation>
    </message>
    <message>
        <source>解码失败，请用手机识别。</source>
        <translation>No code found. Try scanning it with a phone.</translation>
    </message>
    <message>
        <source>错误：请输入图片的网址！</source>
        <translation>Enter the web address of a picture first.</translation>
    </message>
    <message>
        <source>正在解码…</source>
        <translation>Decoding…</translation>
    </message>
</context>
<context>
    <name>tessaro::THistoryCommands</name>
    <message>
        <source>历史记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>屏幕解码</source>
        <translation>Screen</translation>
    </message>
    <message>
        <source>框选屏幕区域并解码其中的二维码 (Ctrl+Shift+S)</source>
        <translation>Select an area of the screen and decode the codes in it (Ctrl+Shift+S)</translation>
    </message>
    <message>
        <source>粘贴解码</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>解码剪贴板中的图片 (Ctrl+V)</source>
        <translation>Decode the picture on the clipboard (Ctrl+V)</translation>
    </message>
    <message>
        <source>剪贴板中没有图片</source>
        <translation>No picture on the clipboard</translation>
    </message>
    <message>
        <source>历史记录已关闭（[Set] History=0）。</source>
        <translation>History is off ([Set] History=0).</translation>
    </message>
    <message>
        <source>无法使用历史记录。</source>
        <translation>The history cannot be used.</translation>
    </message>
    <message>
        <source>历史记录已损坏，已重新建立</source>
        <translation>The history file was damaged; a new one was started</translation>
    </message>
</context>
<context>
    <name>tessaro::THistoryPage</name>
    <message>
        <source>生成</source>
        <translation>Generated</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>拖放</source>
        <translation>Drop</translation>
    </message>
    <message>
        <source>网址</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>屏幕</source>
        <translation>Screen</translation>
    </message>
    <message>
        <source>剪贴板</source>
        <translation>Clipboard</translation>
    </message>
    <message>
        <source>解码</source>
        <translation>Decoded</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>全部删除</source>
        <translation>Clear all</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>来源</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>内容</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>双击将内容放回文本框</source>
        <translation>Double-click an entry to put its text back in the text box</translation>
    </message>
    <message>
        <source>历史记录：%1</source>
        <translation>History: %1</translation>
    </message>
    <message>
        <source>确定删除全部历史记录吗？</source>
        <translation>Delete the whole history?</translation>
    </message>
</context>
<context>
    <name>tessaro::TMainForm</name>
    <message>
        <source>没有可生成二维码的内容，请先输入网址或文本。</source>
        <translation>There is nothing to encode. Enter a web address or some text first.</translation>
    </message>
    <message>
        <source>二维码已生成！</source>
        <translation>QR code created.</translation>
    </message>
    <message>
        <source>内容太长，无法生成二维码，请转短网址再生成。</source>
        <translation>The text is too long for a QR code. Shorten the URL and try again.</translation>
    </message>
    <message>
        <source>基础功能</source>
        <translation>QR Code</translation>
    </message>
    <message>
        <source>更新日志</source>
        <translation>Changelog</translation>
    </message>
    <message>
        <source>网址/文本内容/图片地址：</source>
        <translation>URL, text or picture address:</translation>
    </message>
    <message>
        <source>网址的话，请在前面输入http://或https://</source>
        <translation>For a web address, start with http:// or https://</translation>
    </message>
    <message>
        <source>内容长度</source>
        <translation>Text length</translation>
    </message>
    <message>
        <source>生成二维码</source>
        <translation>Generate</translation>
    </message>
    <message>
        <source>保存二维码</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>生成短网址</source>
        <translation>Shorten URL</translation>
    </message>
    <message>
        <source>解码二维码</source>
        <comment>a local picture file</comment>
        <translation>Scan File</translation>
    </message>
    <message>
        <source>对【本地二维码图片】解码<byte value="xd"/>
<byte value="xd"/>
√支持拖放本地图片到软件中自动解码</source>
        <translation>Decode a QR code picture on this computer

Tip: drop a picture on the window to decode it</translation>
    </message>
    <message>
        <source>解码二维码</source>
        <comment>a picture URL</comment>
        <translation>Scan URL</translation>
    </message>
    <message>
        <source>对【二维码图片网址】解码</source>
        <translation>Decode the QR code picture at the web address in the text box</translation>
    </message>
    <message>
        <source>保存二维码图的品质 (80-100)</source>
        <translation>JPEG quality of the saved QR code (80-100)</translation>
    </message>
    <message>
        <source>二维码保存路径：</source>
        <translation>Save QR code as:</translation>
    </message>
    <message>
        <source>使用自定义水印</source>
        <translation>Custom logo</translation>
    </message>
    <message>
        <source>设置水印文件路径<byte value="xd"/>
<byte value="xd"/>
推荐尺寸 116*23</source>
        <translation>Logo picture file

Recommended size: 116 × 23</translation>
    </message>
    <message>
        <source>关闭Pelko水印</source>
        <translation>No Pelko logo</translation>
    </message>
    <message>
        <source>使用微信水印</source>
        <translation>WeChat logo</translation>
    </message>
    <message>
        <source>使用QQ水印</source>
        <translation>QQ logo</translation>
    </message>
    <message>
        <source>使用支付宝水印</source>
        <translation>Alipay logo</translation>
    </message>
    <message>
        <source>二维码版本</source>
        <translation>QR code version</translation>
    </message>
    <message>
        <source>上</source>
        <translation>▲</translation>
    </message>
    <message>
        <source>下</source>
        <translation>▼</translation>
    </message>
    <message>
        <source> 复制(&amp;C)</source>
        <translation>&amp;Copy All</translation>
    </message>
    <message>
        <source> 清空(&amp;D)</source>
        <translation>C&amp;lear</translation>
    </message>
    <message>
        <source> 清空+粘贴(&amp;V)</source>
        <translation>Clear and &amp;Paste</translation>
    </message>
    <message>
        <source> 显示主界面[&amp;S]</source>
        <translation>&amp;Show Tessaro</translation>
    </message>
    <message>
        <source> Orlenta官网[&amp;H]</source>
        <translation>Orlenta &amp;Website</translation>
    </message>
    <message>
        <source> 重启Tessaro[&amp;R]</source>
        <translation>&amp;Restart Tessaro</translation>
    </message>
    <message>
        <source> 退出程序[&amp;X]</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>程序启动，参数初始化中...</source>
        <translation>Starting up…</translation>
    </message>
    <message>
        <source>Tessaro V%1
为站长/小编助攻</source>
        <translation>Tessaro %1
QR codes for webmasters and editors</translation>
    </message>
    <message>
        <source>缺少程序运行必要的libeay32.dll或ssleay32.dll文件，<byte value="xd"/>
请到Orlenta官网下载完整版。</source>
        <translation>The TLS support this program needs is missing.
Please download the full version from the Orlenta website.</translation>
    </message>
    <message>
        <source>无法写入设置文件 %1</source>
        <translation>Cannot write the settings file %1</translation>
    </message>
    <message>
        <source>内置图片 %1 无法读取</source>
        <translation>Cannot read the built-in picture %1</translation>
    </message>
    <message>
        <source>二维码保存失败：%1</source>
        <translation>Could not save the QR code: %1</translation>
    </message>
    <message>
        <source>二维码已保存成功！</source>
        <translation>QR code saved.</translation>
    </message>
    <message>
        <source>请选择二维码保存路径并输入文件名</source>
        <translation>Save QR Code As</translation>
    </message>
    <message>
        <source>水印图片无法加载：未设置水印文件路径。</source>
        <translation>Cannot load the logo: no logo file is set.</translation>
    </message>
    <message>
        <source>水印图片无法加载：不支持的文件类型（仅支持 .png、.jpg、.jpeg、.gif、.bmp）。</source>
        <translation>Cannot load the logo: unsupported file type (only .png, .jpg, .jpeg, .gif and .bmp).</translation>
    </message>
    <message>
        <source>水印图片无法加载：文件不存在。</source>
        <translation>Cannot load the logo: the file does not exist.</translation>
    </message>
    <message>
        <source>水印图片无法加载：这是一个文件夹。</source>
        <translation>Cannot load the logo: this is a folder.</translation>
    </message>
    <message>
        <source>水印图片无法加载：文件无法读取。</source>
        <translation>Cannot load the logo: the file cannot be read.</translation>
    </message>
    <message>
        <source>水印图片无法加载：文件已损坏，或内容与扩展名不符。</source>
        <translation>Cannot load the logo: the file is damaged, or its content does not match its extension.</translation>
    </message>
    <message>
        <source>请选择水印文件</source>
        <translation>Choose a Logo Picture</translation>
    </message>
    <message>
        <source>支持文件类型</source>
        <translation>Supported files</translation>
    </message>
    <message>
        <source>已复制到剪贴板</source>
        <translation>Copied to the clipboard</translation>
    </message>
    <message>
        <source>正在退出，请稍后...</source>
        <translation>Exiting…</translation>
    </message>
    <message>
        <source>水印遮挡过多，二维码可能无法识别：请提高纠错级别或使用更小的水印。</source>
        <translation>The logo hides too much of the code for readers: choose a higher level or a smaller logo.</translation>
    </message>
    <message>
        <source>二维码已保存，但可能无法识别：请提高纠错级别或使用更小的水印。</source>
        <translation>Saved, but readers may not read this code: choose a higher level or a smaller logo.</translation>
    </message>
    <message>
        <source>纠错级别(&amp;L)</source>
        <translation>&amp;Error correction</translation>
    </message>
    <message>
        <source>L（7%）</source>
        <translation>L (7%)</translation>
    </message>
    <message>
        <source>M（15%）</source>
        <translation>M (15%)</translation>
    </message>
    <message>
        <source>Q（25%）</source>
        <translation>Q (25%)</translation>
    </message>
    <message>
        <source>H（30%）</source>
        <translation>H (30%)</translation>
    </message>
    <message>
        <source>二维码可被遮挡或损坏而仍能识别的比例。

级别越高，可放越大的水印，
但二维码越密。</source>
        <translation>How much of the code may be hidden or damaged and still read.

A higher level lets a larger logo
lie over the code, but makes the code denser.</translation>
    </message>
    <message>
        <source>图片尺寸(&amp;P)</source>
        <translation>&amp;Picture size</translation>
    </message>
    <message>
        <source> 像素</source>
        <translation> px</translation>
    </message>
    <message>
        <source>保存为 PNG 及复制图片时的边长（像素）。
每个模块都是整数个像素。</source>
        <translation>Side of a saved PNG and of the copied picture, in pixels.
Every module is a whole number of pixels.</translation>
    </message>
    <message>
        <source>复制图片(&amp;C)</source>
        <translation>&amp;Copy Picture</translation>
    </message>
    <message>
        <source>请先生成二维码。</source>
        <translation>Generate a code first.</translation>
    </message>
    <message>
        <source>无法按此尺寸生成图片。</source>
        <translation>The picture could not be made at this size.</translation>
    </message>
    <message>
        <source>图片已复制到剪贴板（%1 × %1 像素）</source>
        <translation>Picture copied to the clipboard (%1 × %1 pixels)</translation>
    </message>
    <message>
        <source>支持文件类型(*.jpg)|*.jpg|PNG 图片(*.png)|*.png|SVG 矢量图(*.svg)|*.svg</source>
        <translation>JPEG pictures (*.jpg)|*.jpg|PNG pictures (*.png)|*.png|SVG drawings (*.svg)|*.svg</translation>
    </message>
</context>
<context>
    <name>tessaro::TUpMain</name>
    <message>
        <source>下载速度 %1 KB/s</source>
        <translation>Speed: %1 KB/s</translation>
    </message>
    <message>
        <source>Tessaro - 下载升级</source>
        <translation>Tessaro Update</translation>
    </message>
    <message>
        <source>官方主线路</source>
        <translation>Primary</translation>
    </message>
    <message>
        <source>备用线路</source>
        <translation>Backup</translation>
    </message>
    <message>
        <source>直接升级</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>点击这里到官网下载</source>
        <translation>Download page</translation>
    </message>
    <message>
        <source>Tessaro V%1 - 下载升级</source>
        <translation>Tessaro %1 Update</translation>
    </message>
    <message>
        <source>磁盘空间不足：%1</source>
        <translation>Not enough disk space: %1</translation>
    </message>
    <message>
        <source>下载失败，请选择其他线路或到网站去下载。</source>
        <translation>The download failed. Try the other source, or download it from the website.</translation>
    </message>
    <message>
        <source>下载完毕！是否关闭并运行新版？</source>
        <translation>Download complete. Close Tessaro and run the new version?</translation>
    </message>
    <message>
        <source>下载完毕！是否用系统的软件安装程序打开新版？</source>
        <translation>Download complete. Open the new version in the system&apos;s software installer?</translation>
    </message>
    <message>
        <source>下载地址无效，请更换其他线路下载或到网站下载。</source>
        <translation>This source has no valid download address. Try the other source, or download it from the website.</translation>
    </message>
    <message>
        <source>发现新版本%1</source>
        <translation>Version %1 is available</translation>
    </message>
</context>
</TS>
