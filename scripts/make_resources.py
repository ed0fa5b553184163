#!/usr/bin/python3
"""Draws Tessaro's embedded pictures and writes the change log into resources/.

Run once by hand (/usr/bin/python3 scripts/make_resources.py, needs python3-pil); the
build embeds the committed files and never runs this script.

  BGPNG   124 x 29  the word "Tessaro" in stroke lettering, white outline, transparent field
  WXPNG    38 x 38  green disc with a speech bubble
  QQPNG    38 x 38  black disc with a white round face
  ZFBPNG   38 x 38  blue disc with a white card
  History           the change log, GBK bytes, CRLF between lines, none after the last

The overlays lie over the centre of a QR code, so the lettering is thin strokes on a clear
field: the code's modules show through everywhere between the strokes.
"""
import math
import os
import sys

from PIL import Image, ImageDraw

SS = 8  # supersampling factor: draw large, then reduce for smooth edges
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")


def arc(cx, cy, rx, ry, a0, a1, steps=48):
    """Points of an elliptic arc; angles in degrees, 0 = right, 90 = up (y grows downward)."""
    pts = []
    for k in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * k / steps)
        pts.append((cx + rx * math.cos(a), cy - ry * math.sin(a)))
    return pts


def stroke(draw, lines, width, fill):
    """Strokes polylines (in pixel units) with round caps and joints on a supersampled canvas."""
    w = width * SS
    for line in lines:
        pts = [(x * SS, y * SS) for x, y in line]
        if len(pts) > 1:
            draw.line(pts, fill=fill, width=round(w), joint="curve")
        for x, y in pts:  # round joints and caps
            draw.ellipse((x - w / 2, y - w / 2, x + w / 2, y + w / 2), fill=fill)


def reduce(img, size):
    return img.resize(size, Image.BOX)


# ---- banner lettering --------------------------------------------------------------------
CAP, XH, BASE = 4.0, 10.5, 23.5  # cap top, x-height top, baseline (pixels)


def glyph_T(x):
    return [[(x, CAP), (x + 14, CAP)], [(x + 7, CAP), (x + 7, BASE)]], 14


def glyph_e(x):
    r = (BASE - XH) / 2
    cx, cy = x + 6, XH + r
    return [[(x, cy), (x + 12, cy)] + arc(cx, cy, 6, r, 0, 318)], 12


def glyph_s(x):
    h = (BASE - XH) / 4
    top = arc(x + 5, XH + h, 4.5, h, 40, 270)
    bottom = arc(x + 5, BASE - h, 4.5, h, 90, -140)
    return [top + bottom], 10


def glyph_a(x):
    r = (BASE - XH) / 2
    bowl = arc(x + 5.5, XH + r, 5.5, r, 0, 360, 64)
    stem = [(x + 11, XH), (x + 11, BASE)]
    return [bowl, stem], 11


def glyph_r(x):
    stem = [(x, XH), (x, BASE)]
    shoulder = arc(x + 5, XH + 4, 5, 4, 180, 60)
    return [stem, shoulder], 8


def glyph_o(x):
    r = (BASE - XH) / 2
    return [arc(x + 6, XH + r, 6, r, 0, 360, 64)], 12


def make_banner():
    W, H = 124, 29
    glyphs = [glyph_T, glyph_e, glyph_s, glyph_s, glyph_a, glyph_r, glyph_o]
    gap = 5.0
    # lay out once to measure, then centre the word horizontally
    widths = [g(0)[1] for g in glyphs]
    total = sum(widths) + gap * (len(glyphs) - 1)
    x = (W - total) / 2
    lines = []
    for g, w in zip(glyphs, widths):
        lines += g(x)[0]
        x += w + gap
    big = (W * SS, H * SS)
    img = Image.new("RGBA", big, (255, 255, 255, 0))
    d = ImageDraw.Draw(img)
    stroke(d, lines, 4.6, (255, 255, 255, 255))      # white outline
    stroke(d, lines, 2.0, (18, 46, 110, 255))        # dark blue letters
    return reduce(img, (W, H))


# ---- round icons -------------------------------------------------------------------------
def disc_canvas(colour):
    big = 38 * SS
    img = Image.new("RGBA", (big, big), (255, 255, 255, 0))
    d = ImageDraw.Draw(img)
    m = 1 * SS  # keep a clear ring so the corners and the rim stay transparent
    d.ellipse((m, m, big - m, big - m), fill=colour)
    return img, d


def s(v):
    return v * SS


def make_chat():
    green = (36, 168, 72, 255)
    img, d = disc_canvas(green)
    white = (255, 255, 255, 255)
    # one rounded speech bubble with a tail and three dots
    d.rounded_rectangle((s(7), s(9), s(31), s(25)), radius=s(6), fill=white)
    d.polygon([(s(11), s(23)), (s(10), s(30)), (s(17), s(24))], fill=white)
    for cx in (13, 19, 25):
        d.ellipse((s(cx - 1.8), s(17 - 1.8), s(cx + 1.8), s(17 + 1.8)), fill=green)
    return reduce(img, (38, 38))


def make_face():
    img, d = disc_canvas((20, 20, 20, 255))
    white = (255, 255, 255, 255)
    black = (20, 20, 20, 255)
    d.ellipse((s(8), s(6), s(30), s(32)), fill=white)
    for cx in (15, 23):
        d.ellipse((s(cx - 2), s(13), s(cx + 2), s(18)), fill=black)
    d.arc((s(13), s(17), s(25), s(26)), start=20, end=160, fill=black, width=round(s(1.6)))
    return reduce(img, (38, 38))


def make_card():
    blue = (22, 119, 255, 255)
    img, d = disc_canvas(blue)
    white = (255, 255, 255, 255)
    d.rounded_rectangle((s(8), s(11), s(30), s(27)), radius=s(3), fill=white)
    d.rectangle((s(8), s(14.5), s(30), s(18)), fill=blue)
    d.rectangle((s(11), s(21.5), s(18), s(23.5)), fill=blue)
    return reduce(img, (38, 38))


# ---- change log --------------------------------------------------------------------------
HISTORY = [
    "▲Tessaro https://tessaro.app ▲定制分享",
    "//BUG、失效或建议等可到官网留言或联系客服Q，以便有效处理。",
    "一键将网址或文本生成二维码图并保存，可添加水印图，可解码二维码以及网址",
    "转短域名功能，站长/小编必备辅助工具软件。",
    "//2020.12.07 - Tessaro V1.1.0",
    "*内置解码引擎",
    " 支持拖放本地图片进软件自动解码；",
    " 支持网络图片网址解码；",
    "*内置微信、QQ、支付宝图标水印。",
    "//2020.10.28 - Tessaro V1.0.0",
    "*支持将网址或文本生成二维码图；",
    "*支持生成的二维码图片保存功能；",
    "*支持在二维码图上覆盖自定义水印图；",
    "*支持将网址转为短域名(自建短网址服务)。",
    "//https://tessaro.app Tessaro社区 版权所有 2020-2026",
]


def main():
    os.makedirs(OUT, exist_ok=True)
    pictures = {"BGPNG": make_banner(), "WXPNG": make_chat(),
                "QQPNG": make_face(), "ZFBPNG": make_card()}
    for name, img in pictures.items():
        assert img.mode == "RGBA"
        img.save(os.path.join(OUT, name + ".png"), optimize=True)
    data = "\r\n".join(HISTORY).encode("gbk")
    with open(os.path.join(OUT, "History"), "wb") as f:
        f.write(data)
    print("wrote", ", ".join(list(pictures) + ["History (%d bytes)" % len(data)]), file=sys.stderr)


if __name__ == "__main__":
    main()
