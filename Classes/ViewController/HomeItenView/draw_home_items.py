#!/usr/bin/env python3
"""Draws the home item cards' own pictures and animations into Resources/.

Run from anywhere: python3 Classes/ViewController/HomeItenView/draw_home_items.py
Still pictures are SVGs in Resources/Images/ ("FixVideoError", "FixVideoError1", ...,
"buttonStart", "buttonDownload", "backBtn"); the hover animations are small looping GIFs in
Resources/ under the names the cards look up ("视频修复.mov.gif", ...). Standard library only;
the output is committed.
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
IMAGES = os.path.join(ROOT, "Resources", "Images")
RESOURCES = os.path.join(ROOT, "Resources")

W, H = 228, 150          # picture size
GW, GH = 114, 75         # animation size (shown scaled to the picture)
FRAMES = 10

MEDIA = {"video": (48, 133, 255), "photo": (0, 180, 42)}
CARDS = [
    # (medium, feature, picture name, animation name)
    ("video", "fix", "FixVideoError", "视频修复.mov"),
    ("video", "enhance", "FixVideoError1", "视频变清晰.mov"),
    ("video", "colorize", "FixVideoError2", "视频上色.mov"),
    ("photo", "fix", "FixPhotoError", "照片修复.mov"),
    ("photo", "enhance", "FixPhotoError1", "照片变清晰.mov"),
    ("photo", "colorize", "FixPhotoError2", "照片上色.mov"),
]
BACKGROUND = (238, 243, 255)
GREY = (200, 206, 218)
RAINBOW = [(255, 99, 71), (255, 176, 46), (250, 219, 20), (82, 196, 26), (48, 133, 255), (114, 46, 209)]


def hex_colour(c):
    return "#%02X%02X%02X" % c


# ---- SVG ----------------------------------------------------------------------------------

def write_svg(name, w, h, body):
    with open(os.path.join(IMAGES, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n'
                f'{body}</svg>\n')


def subject_svg(medium, colour):
    """The medium's symbol in the middle of the picture: a play sign or a landscape."""
    c = hex_colour(colour)
    frame = f'<rect x="64" y="35" width="100" height="80" rx="10" fill="#FFFFFF" stroke="{c}" stroke-width="4"/>\n'
    if medium == "video":
        return frame + f'<path d="M104 57 L132 75 L104 93 Z" fill="{c}"/>\n'
    return frame + (f'<circle cx="138" cy="56" r="8" fill="{c}"/>\n'
                    f'<path d="M72 107 L98 72 L116 94 L128 82 L156 107 Z" fill="{c}"/>\n')


def feature_svg(feature, colour, progress):
    c = hex_colour(colour)
    if feature == "fix":
        # A crack across the frame that closes as the repair goes on.
        gap = int(10 * (1 - progress))
        return (f'<path d="M64 {60 - gap} L100 {75 + gap} L128 {65 - gap} L164 {90 + gap}" fill="none" '
                f'stroke="#FF7D00" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>\n'
                if progress < 1 else
                f'<circle cx="170" cy="40" r="14" fill="#00B42A"/>'
                f'<path d="M163 40 L168 45 L177 35" fill="none" stroke="#FFFFFF" stroke-width="3"/>\n')
    if feature == "enhance":
        # Sparkles around the frame.
        return "".join(f'<path d="M{x} {y - 8} L{x + 3} {y - 3} L{x + 8} {y} L{x + 3} {y + 3} L{x} {y + 8} '
                       f'L{x - 3} {y + 3} L{x - 8} {y} L{x - 3} {y - 3} Z" fill="{c}"/>\n'
                       for x, y in ((46, 40), (184, 50), (52, 112), (178, 118)))
    # Colorize: a band of colours under the frame.
    return "".join(f'<rect x="{64 + i * 17}" y="122" width="15" height="10" rx="3" fill="{hex_colour(r)}"/>\n'
                   for i, r in enumerate(RAINBOW))


def draw_svgs():
    for medium, feature, picture, _ in CARDS:
        colour = MEDIA[medium]
        body = (f'<rect x="0" y="0" width="{W}" height="{H}" rx="10" fill="{hex_colour(BACKGROUND)}"/>\n'
                + subject_svg(medium, colour if feature != "colorize" else (120, 120, 120))
                + feature_svg(feature, colour, 1.0 if feature == "fix" else 0.0))
        write_svg(picture, W, H, body)
    write_svg("buttonStart", 24, 24,
              '<circle cx="12" cy="12" r="11" fill="#3E74FF"/>\n'
              '<path d="M10 7.5 L16 12 L10 16.5 Z" fill="#FFFFFF"/>\n')
    write_svg("buttonDownload", 24, 24,
              '<circle cx="12" cy="12" r="11" fill="#3E74FF"/>\n'
              '<path d="M12 6.5 L12 15 M8 11.5 L12 15.5 L16 11.5 M7.5 18 L16.5 18" fill="none" stroke="#FFFFFF" '
              'stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>\n')
    write_svg("backBtn", 16, 16,
              '<path d="M10.5 3 L5.5 8 L10.5 13" fill="none" stroke="#2F69FF" stroke-width="2" '
              'stroke-linecap="round" stroke-linejoin="round"/>\n')


# ---- GIF ----------------------------------------------------------------------------------

class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [colour] * (w * h)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x] = colour

    def circle(self, cx, cy, r, colour):
        for y in range(max(0, cy - r), min(self.h, cy + r + 1)):
            for x in range(max(0, cx - r), min(self.w, cx + r + 1)):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.px[y * self.w + x] = colour


def animation_frame(medium, feature, k):
    t = k / (FRAMES - 1)
    colour = MEDIA[medium]
    c = Canvas(GW, GH, BACKGROUND)
    c.rect(32, 17, 82, 57, colour if feature != "colorize" else GREY)
    c.rect(35, 20, 79, 54, (255, 255, 255))
    if medium == "video":
        for i in range(14):
            c.rect(52 + i, 30 + i // 2, 53 + i, 44 - i // 2, colour)
    else:
        c.circle(69, 28, 4, colour)
        c.rect(38, 44, 76, 52, colour)
    if feature == "fix":
        gap = int(6 * (1 - t))
        c.rect(32, 36 - gap, 82, 38 + gap, (255, 125, 0) if t < 1 else BACKGROUND)
    elif feature == "enhance":
        # A sharpening sweep left to right.
        x = 35 + int(44 * t)
        c.rect(x, 20, min(x + 3, 79), 54, (255, 214, 10))
    else:
        for i, rc in enumerate(RAINBOW[: 1 + int(5 * t)]):
            c.rect(32 + i * 9, 61, 39 + i * 9, 66, rc)
    # Progress bar under everything.
    c.rect(20, 69, 94, 71, GREY)
    c.rect(20, 69, 20 + int(74 * t), 71, colour)
    return c


def lzw(indices, min_code_size):
    clear, eoi = 1 << min_code_size, (1 << min_code_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def reset():
        return {(i,): i for i in range(clear)}, eoi + 1, min_code_size + 1

    table, next_code, size = reset()
    emit(clear, size)
    w = ()
    for k in indices:
        wk = w + (k,)
        if wk in table:
            w = wk
            continue
        emit(table[w], size)
        if next_code < 4096:
            table[wk] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table, next_code, size = reset()
        w = (k,)
    if w:
        emit(table[w], size)
    emit(eoi, size)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def write_gif(path, frames, delay_cs=10):
    palette = []
    for f in frames:
        for p in f.px:
            if p not in palette:
                palette.append(p)
    assert len(palette) <= 256
    while len(palette) < 256:
        palette.append((0, 0, 0))
    index = {p: i for i, p in enumerate(palette)}
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", GW, GH, 0xF7, 0, 0)
    for p in palette:
        data += bytes(p)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for f in frames:
        data += b"\x21\xF9\x04\x04" + struct.pack("<H", delay_cs) + b"\x00\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, GW, GH, 0)
        data += b"\x08"
        stream = lzw([index[p] for p in f.px], 8)
        for i in range(0, len(stream), 255):
            chunk = stream[i:i + 255]
            data += bytes([len(chunk)]) + chunk
        data += b"\x00"
    data += b"\x3B"
    with open(path, "wb") as out:
        out.write(data)


def draw_gifs():
    for medium, feature, _, animation in CARDS:
        frames = [animation_frame(medium, feature, k) for k in range(FRAMES)]
        write_gif(os.path.join(RESOURCES, animation + ".gif"), frames)


if __name__ == "__main__":
    draw_svgs()
    draw_gifs()
