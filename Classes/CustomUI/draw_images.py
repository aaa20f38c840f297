#!/usr/bin/env python3
"""Draws the application's own simple SVG images into Resources/Images/.

Run from anywhere: python3 Classes/CustomUI/draw_images.py
The frame families of AnimatedImage ("video", "image", "doc", "audio", "add") get enter frames
00-25 (the icon lifts and its ring fills) and exit frames 31-54 (the same backwards). Also draws
the check box images and the count badge. Standard library only; the output is committed.
"""
import math
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "Resources", "Images")

FAMILIES = {
    "video": "#3085FF",
    "image": "#00B42A",
    "doc": "#FF7D00",
    "audio": "#722ED1",
    "add": "#3085FF",
}


def write(name, body, size):
    w, h = size
    text = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">\n{body}</svg>\n')
    with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(text)


def glyph(family, colour):
    if family == "video":
        return f'<path d="M42 36 L62 48 L42 60 Z" fill="{colour}"/>'
    if family == "image":
        return (f'<circle cx="56" cy="40" r="5" fill="{colour}"/>'
                f'<path d="M32 62 L44 46 L52 56 L58 50 L66 62 Z" fill="{colour}"/>')
    if family == "doc":
        return "".join(f'<rect x="36" y="{y}" width="{w}" height="4" rx="2" fill="{colour}"/>'
                       for y, w in ((36, 26), (46, 26), (56, 18)))
    if family == "audio":
        return (f'<rect x="54" y="34" width="4" height="24" fill="{colour}"/>'
                f'<path d="M54 34 L66 38 L66 44 L58 41 Z" fill="{colour}"/>'
                f'<circle cx="49" cy="58" r="7" fill="{colour}"/>')
    return (f'<rect x="46" y="32" width="4" height="32" rx="2" fill="{colour}"/>'
            f'<rect x="32" y="46" width="32" height="4" rx="2" fill="{colour}"/>')


def frame(family, colour, t):
    # t runs 0 (resting) to 1 (fully raised); eased so the motion starts and ends softly.
    e = 0.5 - 0.5 * math.cos(math.pi * max(0.0, min(1.0, t)))
    lift = 6 * e
    scale = 1 + 0.08 * e
    ring = 2 * math.pi * 40
    dash = ring * e
    body = (f'<circle cx="48" cy="48" r="40" fill="none" stroke="{colour}" stroke-opacity="0.15" '
            f'stroke-width="4"/>\n'
            f'<circle cx="48" cy="48" r="40" fill="none" stroke="{colour}" stroke-width="4" '
            f'stroke-dasharray="{dash:.2f} {ring:.2f}" transform="rotate(-90 48 48)"/>\n'
            f'<g transform="translate(48 {48 - lift:.2f}) scale({scale:.3f}) translate(-48 -48)">\n'
            f'<rect x="26" y="24" width="44" height="48" rx="8" fill="{colour}" fill-opacity="0.12"/>\n'
            f'{glyph(family, colour)}\n</g>\n')
    return body


def frames():
    for family, colour in FAMILIES.items():
        for i in range(0, 26):
            write(f"{family}-{i:02d}", frame(family, colour, i / 25), (96, 96))
        for i in range(31, 55):
            write(f"{family}-{i:02d}", frame(family, colour, 1 - (i - 31) / 23), (96, 96))


def box(fill, stroke, mark="", opacity=1.0):
    return (f'<rect x="0.5" y="0.5" width="15" height="15" rx="3.5" fill="{fill}" '
            f'fill-opacity="{opacity}" stroke="{stroke}"/>\n' + mark)


CHECK = '<path d="M4 8.5 L7 11.5 L12 5" fill="none" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>\n'
DASH = '<rect x="4" y="7" width="8" height="2" rx="1" fill="#FFFFFF"/>\n'


def checkboxes():
    write("checkbox_off", box("#FFFFFF", "#C9CDD4"), (16, 16))
    write("checkbox_off.dark", box("#2A2C31", "#5C6370"), (16, 16))
    write("checkbox_off_gray", box("#F2F3F5", "#C9CDD4"), (16, 16))
    write("checkbox_off_gray.dark", box("#33353B", "#5C6370"), (16, 16))
    write("checkbox_off_clear", box("#000000", "#FFFFFF", opacity=0.25), (16, 16))
    write("checkbox_on", box("#3085FF", "#3085FF", CHECK), (16, 16))
    write("checkbox_mix", box("#3085FF", "#3085FF", DASH), (16, 16))
    write("checkbox_disable", box("#F2F3F5", "#E5E6EB"), (16, 16))
    write("checkbox_disable.dark", box("#26282D", "#3A3C42"), (16, 16))


def badge():
    write("number_background", '<rect x="0" y="0" width="20" height="20" rx="10" fill="#F53F3F"/>\n', (20, 20))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    frames()
    checkboxes()
    badge()
