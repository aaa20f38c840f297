#!/usr/bin/env python3
"""Draws the repaired-results page's own pictures into Resources/Images/.

Run from anywhere: python3 Classes/ViewController/RepairedFileViewController/draw_repaired_images.py
Placeholders of each kind ("video_thumbnail", ...), the warning and failure pictures of the
failure panel ("video_fixWarn", "video_fixFail", ...) and their small row forms ("..._Icon"),
the green status dot, the advanced-repair mark ("Pro_fixicon", "Pro_fixicon_rtl") and the
camera marks of the facts line. Flat shapes only; standard library only; the output is committed.
"""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
IMAGES = os.path.join(ROOT, "Resources", "Images")

KINDS = {"video": "#3069FF", "image": "#00B42A", "document": "#FF8A00", "audio": "#8E5CFF"}


def glyph(kind, cx, cy, s, colour):
    """The kind's mark centred on (cx, cy), s wide."""
    h = s / 2
    if kind == "video":
        return (f'<rect x="{cx-h}" y="{cy-h*0.7}" width="{s}" height="{s*0.7}" rx="{s*0.1}" fill="{colour}"/>'
                f'<path d="M{cx-h*0.25} {cy-h*0.35} L{cx+h*0.4} {cy} L{cx-h*0.25} {cy+h*0.35} Z" fill="#fff"/>')
    if kind == "image":
        return (f'<rect x="{cx-h}" y="{cy-h*0.75}" width="{s}" height="{s*0.75}" rx="{s*0.08}" fill="{colour}"/>'
                f'<path d="M{cx-h*0.8} {cy+h*0.55} L{cx-h*0.2} {cy-h*0.1} L{cx+h*0.2} {cy+h*0.3} '
                f'L{cx+h*0.45} {cy+h*0.05} L{cx+h*0.8} {cy+h*0.55} Z" fill="#fff"/>'
                f'<circle cx="{cx+h*0.45}" cy="{cy-h*0.35}" r="{s*0.08}" fill="#fff"/>')
    if kind == "document":
        return (f'<path d="M{cx-h*0.7} {cy-h} H{cx+h*0.3} L{cx+h*0.7} {cy-h*0.6} V{cy+h} H{cx-h*0.7} Z" '
                f'fill="{colour}"/>'
                + "".join(f'<rect x="{cx-h*0.45}" y="{cy-h*0.3+i*h*0.35}" width="{h*0.9}" height="{s*0.05}" '
                          f'fill="#fff"/>' for i in range(3)))
    return (f'<rect x="{cx-h*0.15}" y="{cy-h*0.8}" width="{s*0.08}" height="{s*0.65}" fill="{colour}"/>'
            f'<circle cx="{cx-h*0.35}" cy="{cy+h*0.45}" r="{s*0.2}" fill="{colour}"/>'
            f'<path d="M{cx-h*0.07} {cy-h*0.8} Q{cx+h*0.6} {cy-h*0.6} {cx+h*0.5} {cy-h*0.1}" '
            f'stroke="{colour}" stroke-width="{s*0.06}" fill="none"/>')


def badge(cx, cy, r, fail):
    colour = "#F53F3F" if fail else "#FF9A2E"
    mark = (f'<path d="M{cx-r*0.4} {cy-r*0.4} L{cx+r*0.4} {cy+r*0.4} M{cx+r*0.4} {cy-r*0.4} L{cx-r*0.4} {cy+r*0.4}" '
            f'stroke="#fff" stroke-width="{r*0.3}" stroke-linecap="round"/>' if fail else
            f'<rect x="{cx-r*0.12}" y="{cy-r*0.6}" width="{r*0.24}" height="{r*0.75}" rx="{r*0.1}" fill="#fff"/>'
            f'<circle cx="{cx}" cy="{cy+r*0.45}" r="{r*0.14}" fill="#fff"/>')
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}"/>{mark}'


def svg(w, h, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'
            f'{body}</svg>\n')


def write(name, text):
    with open(os.path.join(IMAGES, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(text)


def main():
    for kind, colour in KINDS.items():
        write(f"{kind}_thumbnail", svg(64, 64, '<rect width="64" height="64" fill="#E8EEFB"/>'
                                       + glyph(kind, 32, 32, 28, "#AAB8DB")))
        for fail in (False, True):
            suffix = "fixFail" if fail else "fixWarn"
            write(f"{kind}_{suffix}", svg(160, 120, glyph(kind, 72, 60, 84, colour) + badge(116, 86, 18, fail)))
            write(f"{kind}_{suffix}_Icon", svg(48, 48, '<rect width="48" height="48" rx="6" fill="#F4F9FF"/>'
                                               + glyph(kind, 22, 24, 26, colour) + badge(35, 34, 8, fail)))
    write("greeen_dot", svg(8, 8, '<circle cx="4" cy="4" r="4" fill="#4FCA6A"/>'))
    write("Pro_fixicon", svg(16, 16, '<path d="M8 1 L10 6 L15 8 L10 10 L8 15 L6 10 L1 8 L6 6 Z" fill="#fff"/>'))
    write("Pro_fixicon_rtl", svg(16, 16, '<path d="M8 1 L10 6 L15 8 L10 10 L8 15 L6 10 L1 8 L6 6 Z" fill="#fff"/>'
                                 '<rect x="0" y="7" width="3" height="2" fill="#fff"/>'))
    camera = ('<rect x="1" y="4" width="14" height="10" rx="2" fill="{c}"/><rect x="5" y="2" width="6" height="3" '
              'rx="1" fill="{c}"/><circle cx="8" cy="9" r="3" fill="#fff"/>')
    write("camera", svg(16, 16, camera.format(c="#86909C")))
    write("image_camera", svg(16, 16, camera.format(c="#00B42A")))


if __name__ == "__main__":
    main()
