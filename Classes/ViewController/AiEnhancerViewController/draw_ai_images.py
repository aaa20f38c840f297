#!/usr/bin/env python3
"""Draws the AI tool pages' own SVG images into Resources/Images/.

Run from anywhere: python3 Classes/ViewController/AiEnhancerViewController/draw_ai_images.py
Two scenes (a lake under mountains for video, a house with a flower bed for photo) make the card
stills, the add-file covers and the sample thumbnails, in colour for enhancement and in greys for
colorization; the colour scenes are also what the build turns into the preview movies. Icons are drawn on a 20-point grid. Standard library only; the
output is committed.
"""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
OUT = os.path.join(ROOT, "Resources", "Images")
THEME = "#3085FF"


def write(name, body, size):
    w, h = size
    text = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">\n{body}</svg>\n')
    with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(text)


def grey(colour):
    r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
    y = round(0.299 * r + 0.587 * g + 0.114 * b)
    return f"#{y:02X}{y:02X}{y:02X}"


# Scenes are drawn on a 400 x 240 canvas and stretched to each image's size.
def lake(c):
    return (f'<rect width="400" height="240" fill="{c("#9FD3FF")}"/>'
            f'<circle cx="300" cy="70" r="30" fill="{c("#FFC94D")}"/>'
            f'<path d="M0 150 L80 70 L150 130 L220 50 L310 140 L400 90 L400 170 L0 170 Z" fill="{c("#5E7F9F")}"/>'
            f'<path d="M190 80 L220 50 L250 83 L232 76 L220 90 L208 78 Z" fill="{c("#FFFFFF")}"/>'
            f'<rect y="165" width="400" height="75" fill="{c("#3E8EDE")}"/>'
            f'<path d="M0 165 Q100 150 200 165 T400 165 L400 180 L0 180 Z" fill="{c("#2F9E5B")}"/>'
            f'<rect x="250" y="200" width="60" height="4" rx="2" fill="{c("#BFE3FF")}"/>'
            f'<rect x="90" y="215" width="80" height="4" rx="2" fill="{c("#BFE3FF")}"/>')


def house(c):
    return (f'<rect width="400" height="240" fill="{c("#FFE3C2")}"/>'
            f'<rect y="170" width="400" height="70" fill="{c("#5DAF4A")}"/>'
            f'<rect x="130" y="95" width="140" height="90" fill="{c("#F4F1EA")}"/>'
            f'<path d="M115 100 L200 40 L285 100 Z" fill="{c("#C8483A")}"/>'
            f'<rect x="185" y="130" width="30" height="55" fill="{c("#7A4B2A")}"/>'
            f'<rect x="145" y="115" width="28" height="24" fill="{c("#7EC8F2")}"/>'
            f'<rect x="227" y="115" width="28" height="24" fill="{c("#7EC8F2")}"/>'
            + "".join(f'<circle cx="{x}" cy="{200 + (x % 3) * 6}" r="7" fill="{c(col)}"/>'
                      for x, col in ((40, "#FF5A7A"), (62, "#FFC23D"), (84, "#B56CFF"), (320, "#FF5A7A"),
                                     (342, "#FFC23D"), (364, "#FF8A3D"))))


def scene(draw, size, mode="colour"):
    """mode: colour, or grey (a colorizer's black-and-white input). The pages round the corners;
    the SVG reader has no clipping to do it here."""
    w, h = size
    sx, sy = w / 400, h / 240
    return f'<g transform="scale({sx:.4f} {sy:.4f})">{draw(lambda x: x) if mode == "colour" else draw(grey)}</g>'


def thumbnails():
    # The add-file pages' samples: enhancement samples in colour, colorizer samples in greys, each
    # framed a little differently so the three read apart.
    for kind, draw in (("video", lake), ("image", house)):
        for i in range(1, 7):
            mode = "colour" if i <= 3 else "grey"
            size = (112, 64) if i % 3 != 0 else (76, 64)
            body = scene(draw, size, mode)
            if kind == "video":
                body += ('<circle cx="{0}" cy="32" r="12" fill="#000000" fill-opacity="0.45"/>'
                         '<path d="M{1} 25 L{2} 32 L{1} 39 Z" fill="#FFFFFF"/>').format(size[0] / 2, size[0] / 2 - 4,
                                                                                      size[0] / 2 + 6)
            write(f"AIAddFile-{kind}{i}", body, size)
    old = {"VideoEnhanceTest": (lake, "colour"), "VideoColorTest": (lake, "grey"),
           "ImageEnhanceTest": (house, "colour"), "ImageColorTest": (house, "grey")}
    for name, (draw, mode) in old.items():
        for i in range(1, 4):
            write(f"{name}_{i}", scene(draw, (112, 64), mode), (112, 64))


def icons():
    down = ('<path d="M10 3.5v9M6 9l4 4 4-4" fill="none" stroke="{0}" stroke-width="2" '
            'stroke-linecap="round" stroke-linejoin="round"/>'
            '<path d="M4 16.5h12" stroke="{0}" stroke-width="2" stroke-linecap="round"/>')
    write("AiEnhancer_download", down.format("#FFFFFF"), (20, 20))
    write("AiEnhancer_download_hover", down.format("#FFFFFF") +
          '<circle cx="10" cy="10" r="9.5" fill="#FFFFFF" fill-opacity="0.18"/>', (20, 20))
    write("AiEnhancer_download_card_hover", down.format(THEME), (20, 20))
    write("AIArrow_hover", f'<circle cx="10" cy="10" r="10" fill="{THEME}"/>'
          '<path d="M5 10h9M10 6l4 4-4 4" fill="none" stroke="#FFFFFF" stroke-width="2" '
          'stroke-linecap="round" stroke-linejoin="round"/>', (20, 20))
    spark = ('<path d="M24 6 L28 20 L42 24 L28 28 L24 42 L20 28 L6 24 L20 20 Z" fill="{0}"/>'
             '<path d="M38 4 L39.5 8.5 L44 10 L39.5 11.5 L38 16 L36.5 11.5 L32 10 L36.5 8.5 Z" fill="{0}"/>')
    write("AIAddFile-enIcon", f'<circle cx="24" cy="24" r="24" fill="{THEME}"/>' +
          spark.format("#FFFFFF"), (48, 48))
    logos = {"Logo_videoEnhance": ("#3085FF", "video"), "Logo_videoColor": ("#FF7D00", "video"),
             "Logo_ImageEnhance": ("#00B42A", "image"), "Logo_ImageColor": ("#722ED1", "image")}
    for name, (colour, kind) in logos.items():
        glyph = ('<path d="M26 22 L44 32 L26 42 Z" fill="#FFFFFF"/>' if kind == "video" else
                 '<circle cx="40" cy="24" r="4" fill="#FFFFFF"/>'
                 '<path d="M18 44 L28 30 L35 38 L40 33 L46 44 Z" fill="#FFFFFF"/>')
        write(name, f'<rect width="64" height="64" rx="16" fill="{colour}"/>{glyph}', (64, 64))
    write("DottedLine", '<rect x="1" y="1" width="398" height="198" rx="12" fill="none" stroke="#9DB7E0" '
          'stroke-width="2" stroke-dasharray="8 6"/>', (400, 200))


def covers():
    write("videoEnhance", scene(lake, (420, 236)), (420, 236))
    write("photoEnhance", scene(house, (420, 236)), (420, 236))
    write("videoColoring", scene(lake, (192, 180), "grey"), (192, 180))
    write("photoColoring", scene(house, (192, 180), "grey"), (192, 180))
    write("AIAddFile-ve", scene(lake, (257, 193)), (257, 193))
    write("AIAddFile-ie", scene(house, (257, 193)), (257, 193))
    write("AIAddFile-vc", scene(lake, (336, 252), "grey"), (336, 252))
    write("AIAddFile-ic", scene(house, (336, 252), "grey"), (336, 252))
    for suffix, top, bottom in (("", "#EAF3FF", "#D6E7FF"), (".dark", "#253150", "#1B2338")):
        write("AIAddFile-background" + suffix,
              f'<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{top}"/>'
              f'<stop offset="1" stop-color="{bottom}"/></linearGradient></defs>'
              '<rect width="400" height="256" rx="16" fill="url(#g)"/>', (400, 256))


if __name__ == "__main__":
    covers()
    thumbnails()
    icons()
