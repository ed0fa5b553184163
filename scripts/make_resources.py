#!/usr/bin/python3
"""Draws Tessaro's embedded pictures and writes the change log into resources/.

Run once by hand (/usr/bin/python3 scripts/make_resources.py [--out DIR], needs python3-pil);
the build embeds the committed files in resources/ and never runs this script.

  BGPNG   124 x 29  the word "Tessaro" in stroke lettering, white outline, transparent field
  WXPNG    38 x 38  green ring, its white rim drawn as a speech bubble
  QQPNG    38 x 38  black ring with a white rim and eight white dots: a dial
  ZFBPNG   38 x 38  blue ring with a white rim and a white stripe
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
# Thin, partly transparent strokes: over a dark module the letters stay dark and the outline
# only greys it; over a light module the outline stays light and the letters only grey it. So
# the lettering flips few modules and codes of every version stay readable under it.
LETTER_W, OUTLINE_W = 1.6, 3.2       # stroke widths in pixels (outline = the wider stroke)
LETTER_A, OUTLINE_A = 190, 160       # alpha of the letters and of the white outline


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
    stroke(d, lines, OUTLINE_W, (255, 255, 255, OUTLINE_A))  # white outline
    stroke(d, lines, LETTER_W, (18, 46, 110, LETTER_A))      # dark blue letters
    return reduce(img, (W, H))


# ---- round icons -------------------------------------------------------------------------
# Each icon is a ring: its opaque band lies between RING_IN and RING_OUT pixels from the
# centre, the corners are clear, and the middle is only lightly tinted. The middle of the box
# holds the code's central alignment pattern (versions 7 to 13), which readers use to fit the
# module grid; a tint of TINT alpha keeps every module's dark or light side.
RING_OUT, RING_IN, RIM = 18.5, 12.5, 1.5
TINT = 46


def s(v):
    return v * SS


def circle(d, r, fill):
    c = 19 * SS
    d.ellipse((c - s(r), c - s(r), c + s(r), c + s(r)), fill=fill)


def ring_canvas(colour):
    img = Image.new("RGBA", (38 * SS, 38 * SS), (255, 255, 255, 0))
    d = ImageDraw.Draw(img)
    circle(d, RING_OUT, colour)
    circle(d, RING_IN + RIM, (255, 255, 255, 255))  # white rim around the window
    return img, d


def open_window(img, colour):
    """Cuts the middle to a light tint of the icon's colour (drawn on a separate layer so the
    tint replaces the pixels instead of blending with them)."""
    hole = Image.new("L", img.size, 0)
    circle(ImageDraw.Draw(hole), RING_IN, 255)
    tint = Image.new("RGBA", img.size, colour[:3] + (TINT,))
    img.paste(tint, (0, 0), hole)
    return img


def polar(r, degrees):
    a = math.radians(degrees)
    return (s(19 + r * math.cos(a)), s(19 - r * math.sin(a)))


def make_chat():
    green = (36, 168, 72, 255)
    img, d = ring_canvas(green)
    # the white rim is a speech bubble; its tail points down to the left across the band
    d.polygon([polar(RING_IN + 0.5, 200), polar(RING_IN + 0.5, 245), (s(6.5), s(31.5))],
              fill=(255, 255, 255, 255))
    return reduce(open_window(img, green), (38, 38))


def make_dial():
    black = (20, 20, 20, 255)
    img, d = ring_canvas(black)
    # eight white dots around the band: a black-and-white dial
    for k in range(8):
        x, y = polar(15.9, 22.5 + 45 * k)
        d.ellipse((x - s(1.1), y - s(1.1), x + s(1.1), y + s(1.1)), fill=(255, 255, 255, 255))
    return reduce(open_window(img, black), (38, 38))


def make_card():
    blue = (22, 119, 255, 255)
    img, d = ring_canvas(blue)
    # a white stripe across the band on both sides, like a card's magnetic strip
    d.rectangle((s(1.5), s(16.5), s(36.5), s(19.5)), fill=(255, 255, 255, 255))
    return reduce(open_window(img, blue), (38, 38))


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
    out = sys.argv[2] if len(sys.argv) > 2 and sys.argv[1] == "--out" else OUT
    os.makedirs(out, exist_ok=True)
    pictures = {"BGPNG": make_banner(), "WXPNG": make_chat(),
                "QQPNG": make_dial(), "ZFBPNG": make_card()}
    for name, img in pictures.items():
        assert img.mode == "RGBA"
        img.save(os.path.join(out, name + ".png"), optimize=True)
    data = "\r\n".join(HISTORY).encode("gbk")
    with open(os.path.join(out, "History"), "wb") as f:
        f.write(data)
    print("wrote", ", ".join(list(pictures) + ["History (%d bytes)" % len(data)]), file=sys.stderr)


if __name__ == "__main__":
    main()
