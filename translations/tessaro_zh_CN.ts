<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ErrorTexts</name>
    <message>
        <source>文件不存在。</source>
        <translation>文件不存在。</translation>
    </message>
    <message>
        <source>这是一个文件夹或特殊文件，不是普通文件。</source>
        <translation>这是一个文件夹或特殊文件，不是普通文件。</translation>
    </message>
    <message>
        <source>文件无法读取。</source>
        <translation>文件无法读取。</translation>
    </message>
    <message>
        <source>文件无法写入（文件夹不存在、只读或磁盘已满）。</source>
        <translation>文件无法写入（文件夹不存在、只读或磁盘已满）。</translation>
    </message>
    <message>
        <source>不支持的文件类型（仅支持 .png、.jpg、.jpeg、.gif、.bmp）。</source>
        <translation>不支持的文件类型（仅支持 .png、.jpg、.jpeg、.gif、.bmp）。</translation>
    </message>
    <message>
        <source>文件已损坏，或内容与扩展名不符。</source>
        <translation>文件已损坏，或内容与扩展名不符。</translation>
    </message>
    <message>
        <source>图片太大，无法处理。</source>
        <translation>图片太大，无法处理。</translation>
    </message>
    <message>
        <source>网络连接失败。</source>
        <translation>网络连接失败。</translation>
    </message>
    <message>
        <source>证书或签名校验失败。</source>
        <translation>证书或签名校验失败。</translation>
    </message>
    <message>
        <source>服务器返回的内容无法使用。</source>
        <translation>服务器返回的内容无法使用。</translation>
    </message>
    <message>
        <source>输入的内容无效。</source>
        <translation>输入的内容无效。</translation>
    </message>
    <message>
        <source>未设置。</source>
        <translation>未设置。</translation>
    </message>
    <message>
        <source>发生内部错误。</source>
        <translation>发生内部错误。</translation>
    </message>
    <message>
        <source>目标是文件夹或特殊文件（设备、管道等），不能保存到这里。</source>
        <translation>目标是文件夹或特殊文件（设备、管道等），不能保存到这里。</translation>
    </message>
    <message>
        <source>保存的文件夹不存在。</source>
        <translation>保存的文件夹不存在。</translation>
    </message>
    <message>
        <source>无法读取 CAFile 证书文件：</source>
        <translation>无法读取 CAFile 证书文件：</translation>
    </message>
</context>
<context>
    <name>Msg</name>
    <message>
        <source>Tessaro%1 提醒您</source>
        <extracomment>The caption of every information box; %1 is the version.</extracomment>
        <translation>Tessaro%1 提醒您</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Folder</source>
        <comment>All other platforms</comment>
        <translation>文件夹</translation>
    </message>
</context>
<context>
    <name>ShortenCommand</name>
    <message>
        <source>错误：仅网址才可以转短域名！</source>
        <translation>错误：仅网址才可以转短域名！</translation>
    </message>
    <message>
        <source>未设置短网址服务，请在 QRConfig.ini 的 [Net] 中设置 ShortenHost。</source>
        <translation>未设置短网址服务，请在 QRConfig.ini 的 [Net] 中设置 ShortenHost。</translation>
    </message>
    <message>
        <source>短网址服务设置有误（ShortenHost 应为 主机 或 主机:端口）：</source>
        <translation>短网址服务设置有误（ShortenHost 应为 主机 或 主机:端口）：</translation>
    </message>
    <message>
        <source>短网址服务未返回短网址：</source>
        <translation>短网址服务未返回短网址：</translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>未知错误</source>
        <translation>未知错误</translation>
    </message>
</context>
<context>
    <name>TScreenSource</name>
    <message>
        <source>此桌面无法截屏</source>
        <translation>此桌面无法截屏</translation>
    </message>
    <message>
        <source>已取消截屏解码</source>
        <translation>已取消截屏解码</translation>
    </message>
    <message>
        <source>截屏失败</source>
        <translation>截屏失败</translation>
    </message>
    <message>
        <source>找到 %1 个码，请选择一个：</source>
        <translation>找到 %1 个码，请选择一个：</translation>
    </message>
</context>
<context>
    <name>tessaro::TDecodeCommands</name>
    <message>
        <source>解码超时：%1 秒内未能完成，已停止解码。请用手机识别。</source>
        <translation>解码超时：%1 秒内未能完成，已停止解码。请用手机识别。</translation>
    </message>
    <message>
        <source>无法载入要解码的图片。
%1</source>
        <translation>无法载入要解码的图片。
%1</translation>
    </message>
    <message>
        <source>请选择解码图片文件</source>
        <translation>请选择解码图片文件</translation>
    </message>
    <message>
        <source>支持文件类型</source>
        <translation>支持文件类型</translation>
    </message>
    <message>
        <source>解码二维码完毕！</source>
        <translation>解码二维码完毕！</translation>
    </message>
    <message>
        <source>解码失败，请用手机识别。</source>
        <translation>解码失败，请用手机识别。</translation>
    </message>
    <message>
        <source>错误：请输入图片的网址！</source>
        <translation>错误：请输入图片的网址！</translation>
    </message>
    <message>
        <source>正在解码…</source>
        <translation>正在解码…</translation>
    </message>
</context>
<context>
    <name>tessaro::THistoryCommands</name>
    <message>
        <source>历史记录</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <source>屏幕解码</source>
        <translation>屏幕解码</translation>
    </message>
    <message>
        <source>框选屏幕区域并解码其中的二维码 (Ctrl+Shift+S)</source>
        <translation>框选屏幕区域并解码其中的二维码 (Ctrl+Shift+S)</translation>
    </message>
    <message>
        <source>粘贴解码</source>
        <translation>粘贴解码</translation>
    </message>
    <message>
        <source>解码剪贴板中的图片 (Ctrl+V)</source>
        <translation>解码剪贴板中的图片 (Ctrl+V)</translation>
    </message>
    <message>
        <source>剪贴板中没有图片</source>
        <translation>剪贴板中没有图片</translation>
    </message>
    <message>
        <source>历史记录已关闭（[Set] History=0）。</source>
        <translation>历史记录已关闭（[Set] History=0）。</translation>
    </message>
    <message>
        <source>无法使用历史记录。</source>
        <translation>无法使用历史记录。</translation>
    </message>
    <message>
        <source>历史记录已损坏，已重新建立</source>
        <translation>历史记录已损坏，已重新建立</translation>
    </message>
</context>
<context>
    <name>tessaro::THistoryPage</name>
    <message>
        <source>生成</source>
        <translation>生成</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>拖放</source>
        <translation>拖放</translation>
    </message>
    <message>
        <source>网址</source>
        <translation>网址</translation>
    </message>
    <message>
        <source>屏幕</source>
        <translation>屏幕</translation>
    </message>
    <message>
        <source>剪贴板</source>
        <translation>剪贴板</translation>
    </message>
    <message>
        <source>解码</source>
        <translation>解码</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>全部删除</source>
        <translation>全部删除</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>来源</source>
        <translation>来源</translation>
    </message>
    <message>
        <source>内容</source>
        <translation>内容</translation>
    </message>
    <message>
        <source>双击将内容放回文本框</source>
        <translation>双击将内容放回文本框</translation>
    </message>
    <message>
        <source>历史记录：%1</source>
        <translation>历史记录：%1</translation>
    </message>
    <message>
        <source>确定删除全部历史记录吗？</source>
        <translation>确定删除全部历史记录吗？</translation>
    </message>
</context>
<context>
    <name>tessaro::TMainForm</name>
    <message>
        <source>没有可生成二维码的内容，请先输入网址或文本。</source>
        <translation>没有可生成二维码的内容，请先输入网址或文本。</translation>
    </message>
    <message>
        <source>二维码已生成！</source>
        <translation>二维码已生成！</translation>
    </message>
    <message>
        <source>内容太长，无法生成二维码，请转短网址再生成。</source>
        <translation>内容太长，无法生成二维码，请转短网址再生成。</translation>
    </message>
    <message>
        <source>基础功能</source>
        <translation>基础功能</translation>
    </message>
    <message>
        <source>更新日志</source>
        <translation>更新日志</translation>
    </message>
    <message>
        <source>网址/文本内容/图片地址：</source>
        <translation>网址/文本内容/图片地址：</translation>
    </message>
    <message>
        <source>网址的话，请在前面输入http://或https://</source>
        <translation>网址的话，请在前面输入http://或https://</translation>
    </message>
    <message>
        <source>内容长度</source>
        <translation>内容长度</translation>
    </message>
    <message>
        <source>生成二维码</source>
        <translation>生成二维码</translation>
    </message>
    <message>
        <source>保存二维码</source>
        <translation>保存二维码</translation>
    </message>
    <message>
        <source>生成短网址</source>
        <translation>生成短网址</translation>
    </message>
    <message>
        <source>解码二维码</source>
        <comment>a local picture file</comment>
        <translation>解码二维码</translation>
    </message>
    <message>
        <source>对【本地二维码图片】解码<byte value="xd"/>
<byte value="xd"/>
√支持拖放本地图片到软件中自动解码</source>
        <translation>对【本地二维码图片】解码<byte value="xd"/>
<byte value="xd"/>
√支持拖放本地图片到软件中自动解码</translation>
    </message>
    <message>
        <source>解码二维码</source>
        <comment>a picture URL</comment>
        <translation>解码二维码</translation>
    </message>
    <message>
        <source>对【二维码图片网址】解码</source>
        <translation>对【二维码图片网址】解码</translation>
    </message>
    <message>
        <source>保存二维码图的品质 (80-100)</source>
        <translation>保存二维码图的品质 (80-100)</translation>
    </message>
    <message>
        <source>二维码保存路径：</source>
        <translation>二维码保存路径：</translation>
    </message>
    <message>
        <source>使用自定义水印</source>
        <translation>使用自定义水印</translation>
    </message>
    <message>
        <source>设置水印文件路径<byte value="xd"/>
<byte value="xd"/>
推荐尺寸 116*23</source>
        <translation>设置水印文件路径<byte value="xd"/>
<byte value="xd"/>
推荐尺寸 116*23</translation>
    </message>
    <message>
        <source>关闭Pelko水印</source>
        <translation>关闭Pelko水印</translation>
    </message>
    <message>
        <source>使用微信水印</source>
        <translation>使用微信水印</translation>
    </message>
    <message>
        <source>使用QQ水印</source>
        <translation>使用QQ水印</translation>
    </message>
    <message>
        <source>使用支付宝水印</source>
        <translation>使用支付宝水印</translation>
    </message>
    <message>
        <source>二维码版本</source>
        <translation>二维码版本</translation>
    </message>
    <message>
        <source>上</source>
        <translation>上</translation>
    </message>
    <message>
        <source>下</source>
        <translation>下</translation>
    </message>
    <message>
        <source> 复制(&amp;C)</source>
        <translation> 复制(&amp;C)</translation>
    </message>
    <message>
        <source> 清空(&amp;D)</source>
        <translation> 清空(&amp;D)</translation>
    </message>
    <message>
        <source> 清空+粘贴(&amp;V)</source>
        <translation> 清空+粘贴(&amp;V)</translation>
    </message>
    <message>
        <source> 显示主界面[&amp;S]</source>
        <translation> 显示主界面[&amp;S]</translation>
    </message>
    <message>
        <source> Orlenta官网[&amp;H]</source>
        <translation> Orlenta官网[&amp;H]</translation>
    </message>
    <message>
        <source> 重启Tessaro[&amp;R]</source>
        <translation> 重启Tessaro[&amp;R]</translation>
    </message>
    <message>
        <source> 退出程序[&amp;X]</source>
        <translation> 退出程序[&amp;X]</translation>
    </message>
    <message>
        <source>程序启动，参数初始化中...</source>
        <translation>程序启动，参数初始化中...</translation>
    </message>
    <message>
        <source>Tessaro V%1
为站长/小编助攻</source>
        <translation>Tessaro V%1
为站长/小编助攻</translation>
    </message>
    <message>
        <source>缺少程序运行必要的libeay32.dll或ssleay32.dll文件，<byte value="xd"/>
请到Orlenta官网下载完整版。</source>
        <translation>缺少程序运行必要的libeay32.dll或ssleay32.dll文件，<byte value="xd"/>
请到Orlenta官网下载完整版。</translation>
    </message>
    <message>
        <source>无法写入设置文件 %1</source>
        <translation>无法写入设置文件 %1</translation>
    </message>
    <message>
        <source>内置图片 %1 无法读取</source>
        <translation>内置图片 %1 无法读取</translation>
    </message>
    <message>
        <source>二维码保存失败：%1</source>
        <translation>二维码保存失败：%1</translation>
    </message>
    <message>
        <source>二维码已保存成功！</source>
        <translation>二维码已保存成功！</translation>
    </message>
    <message>
        <source>请选择二维码保存路径并输入文件名</source>
        <translation>请选择二维码保存路径并输入文件名</translation>
    </message>
    <message>
        <source>水印图片无法加载：未设置水印文件路径。</source>
        <translation>水印图片无法加载：未设置水印文件路径。</translation>
    </message>
    <message>
        <source>水印图片无法加载：不支持的文件类型（仅支持 .png、.jpg、.jpeg、.gif、.bmp）。</source>
        <translation>水印图片无法加载：不支持的文件类型（仅支持 .png、.jpg、.jpeg、.gif、.bmp）。</translation>
    </message>
    <message>
        <source>水印图片无法加载：文件不存在。</source>
        <translation>水印图片无法加载：文件不存在。</translation>
    </message>
    <message>
        <source>水印图片无法加载：这是一个文件夹。</source>
        <translation>水印图片无法加载：这是一个文件夹。</translation>
    </message>
    <message>
        <source>水印图片无法加载：文件无法读取。</source>
        <translation>水印图片无法加载：文件无法读取。</translation>
    </message>
    <message>
        <source>水印图片无法加载：文件已损坏，或内容与扩展名不符。</source>
        <translation>水印图片无法加载：文件已损坏，或内容与扩展名不符。</translation>
    </message>
    <message>
        <source>请选择水印文件</source>
        <translation>请选择水印文件</translation>
    </message>
    <message>
        <source>支持文件类型</source>
        <translation>支持文件类型</translation>
    </message>
    <message>
        <source>已复制到剪贴板</source>
        <translation>已复制到剪贴板</translation>
    </message>
    <message>
        <source>正在退出，请稍后...</source>
        <translation>正在退出，请稍后...</translation>
    </message>
    <message>
        <source>水印遮挡过多，二维码可能无法识别：请提高纠错级别或使用更小的水印。</source>
        <translation>水印遮挡过多，二维码可能无法识别：请提高纠错级别或使用更小的水印。</translation>
    </message>
    <message>
        <source>二维码已保存，但可能无法识别：请提高纠错级别或使用更小的水印。</source>
        <translation>二维码已保存，但可能无法识别：请提高纠错级别或使用更小的水印。</translation>
    </message>
    <message>
        <source>纠错级别(&amp;L)</source>
        <translation>纠错级别(&amp;L)</translation>
    </message>
    <message>
        <source>L（7%）</source>
        <translation>L（7%）</translation>
    </message>
    <message>
        <source>M（15%）</source>
        <translation>M（15%）</translation>
    </message>
    <message>
        <source>Q（25%）</source>
        <translation>Q（25%）</translation>
    </message>
    <message>
        <source>H（30%）</source>
        <translation>H（30%）</translation>
    </message>
    <message>
        <source>二维码可被遮挡或损坏而仍能识别的比例。

级别越高，可放越大的水印，
但二维码越密。</source>
        <translation>二维码可被遮挡或损坏而仍能识别的比例。

级别越高，可放越大的水印，
但二维码越密。</translation>
    </message>
    <message>
        <source>图片尺寸(&amp;P)</source>
        <translation>图片尺寸(&amp;P)</translation>
    </message>
    <message>
        <source> 像素</source>
        <translation> 像素</translation>
    </message>
    <message>
        <source>保存为 PNG 及复制图片时的边长（像素）。
每个模块都是整数个像素。</source>
        <translation>保存为 PNG 及复制图片时的边长（像素）。
每个模块都是整数个像素。</translation>
    </message>
    <message>
        <source>复制图片(&amp;C)</source>
        <translation>复制图片(&amp;C)</translation>
    </message>
    <message>
        <source>请先生成二维码。</source>
        <translation>请先生成二维码。</translation>
    </message>
    <message>
        <source>无法按此尺寸生成图片。</source>
        <translation>无法按此尺寸生成图片。</translation>
    </message>
    <message>
        <source>图片已复制到剪贴板（%1 × %1 像素）</source>
        <translation>图片已复制到剪贴板（%1 × %1 像素）</translation>
    </message>
    <message>
        <source>支持文件类型(*.jpg)|*.jpg|PNG 图片(*.png)|*.png|SVG 矢量图(*.svg)|*.svg</source>
        <translation>支持文件类型(*.jpg)|*.jpg|PNG 图片(*.png)|*.png|SVG 矢量图(*.svg)|*.svg</translation>
    </message>
</context>
<context>
    <name>tessaro::TUpMain</name>
    <message>
        <source>下载速度 %1 KB/s</source>
        <translation>下载速度 %1 KB/s</translation>
    </message>
    <message>
        <source>Tessaro - 下载升级</source>
        <translation>Tessaro - 下载升级</translation>
    </message>
    <message>
        <source>官方主线路</source>
        <translation>官方主线路</translation>
    </message>
    <message>
        <source>备用线路</source>
        <translation>备用线路</translation>
    </message>
    <message>
        <source>直接升级</source>
        <translation>直接升级</translation>
    </message>
    <message>
        <source>点击这里到官网下载</source>
        <translation>点击这里到官网下载</translation>
    </message>
    <message>
        <source>Tessaro V%1 - 下载升级</source>
        <translation>Tessaro V%1 - 下载升级</translation>
    </message>
    <message>
        <source>磁盘空间不足：%1</source>
        <translation>磁盘空间不足：%1</translation>
    </message>
    <message>
        <source>下载失败，请选择其他线路或到网站去下载。</source>
        <translation>下载失败，请选择其他线路或到网站去下载。</translation>
    </message>
    <message>
        <source>下载完毕！是否关闭并运行新版？</source>
        <translation>下载完毕！是否关闭并运行新版？</translation>
    </message>
    <message>
        <source>下载完毕！是否用系统的软件安装程序打开新版？</source>
        <translation>下载完毕！是否用系统的软件安装程序打开新版？</translation>
    </message>
    <message>
        <source>下载地址无效，请更换其他线路下载或到网站下载。</source>
        <translation>下载地址无效，请更换其他线路下载或到网站下载。</translation>
    </message>
    <message>
        <source>发现新版本%1</source>
        <translation>发现新版本%1</translation>
    </message>
</context>
</TS>
