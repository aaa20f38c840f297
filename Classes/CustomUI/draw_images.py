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


# Enhancement option views: the four model glyphs (grey, blue when chosen, white on the badge).
MODEL_GLYPHS = {
    "general": '<path d="M4 17 L9 11 L13 15 L16 12 L20 17 Z" fill="{c}"/><circle cx="16" cy="7" r="2.5" fill="{c}"/>',
    "denoiser": ''.join(f'<circle cx="{x}" cy="{y}" r="1.6" fill="{{c}}"/>'
                        for x, y in ((6, 6), (12, 5), (18, 7), (7, 12), (13, 12), (18, 13), (6, 18), (12, 19), (18, 18))),
    "face": '<circle cx="12" cy="9" r="4.5" fill="none" stroke="{c}" stroke-width="2"/>'
            '<path d="M4 21 C5 15 19 15 20 21" fill="none" stroke="{c}" stroke-width="2" stroke-linecap="round"/>',
    "anim": '<path d="M12 3 L14.6 9 L21 9.5 L16 13.6 L17.6 20 L12 16.5 L6.4 20 L8 13.6 L3 9.5 L9.4 9 Z" fill="{c}"/>',
}
SELECTED_SUFFIX = {"general": "_selected", "denoiser": "_seleted", "face": "_seleted", "anim": "_seleted"}


def model_icons():
    for name, glyph in MODEL_GLYPHS.items():
        write(f"enhanceModel.{name}", glyph.replace("{c}", "#4E5969"), (24, 24))
        write(f"enhanceModel.{name}.dark", glyph.replace("{c}", "#C9CDD4"), (24, 24))
        write(f"enhanceModel.{name}{SELECTED_SUFFIX[name]}", glyph.replace("{c}", "#3085FF"), (24, 24))
        small = f'<g transform="scale({20 / 24:.4f})">{glyph.replace("{c}", "#FFFFFF")}</g>'
        write(f"enhanceModel.{name}1", small, (20, 20))


# Covers of the model cards: a small scene per sample; the colorizer covers are in greys, as the
# sample they stand for starts from a black-and-white picture.
COVERS = {
    "VideoEnhance.general": ("#7FB8F0", "#3E8E41", "#F5C04A", "scene"),
    "VideoColorizer.general": ("#9A9A9A", "#5A5A5A", "#D8D8D8", "scene"),
    "ImageEnhance.general": ("#F2A65A", "#2F6F4F", "#FFE08A", "scene"),
    "ImageColorizer.general": ("#A8A8A8", "#606060", "#E0E0E0", "scene"),
    "ImageEnhance.denoise": ("#5B6C8F", "#2C3550", "#E8E0C8", "scene"),
    "VideoEnhance.face": ("#9FC5E8", "#E0B088", "#5A3B2A", "face"),
    "VideoColorizer.face": ("#B0B0B0", "#C8C8C8", "#505050", "face"),
    "ImageEnhance.face": ("#F4CCCC", "#E6B08A", "#3B2A20", "face"),
    "ImageColorizer.face": ("#BDBDBD", "#D0D0D0", "#454545", "face"),
    "VideoEnhance.anime": ("#B4A7D6", "#FF8FB1", "#FFF2CC", "anime"),
}


def cover(sky, ground, accent, kind):
    body = f'<rect width="180" height="122" fill="{sky}"/>\n'
    if kind == "scene":
        body += (f'<circle cx="140" cy="32" r="14" fill="{accent}"/>\n'
                 f'<path d="M0 122 L0 80 L50 48 L96 86 L130 64 L180 92 L180 122 Z" fill="{ground}"/>\n')
    elif kind == "face":
        body += (f'<ellipse cx="90" cy="58" rx="28" ry="34" fill="{ground}"/>\n'
                 f'<path d="M62 50 C62 18 118 18 118 50 C110 34 70 34 62 50 Z" fill="{accent}"/>\n'
                 f'<circle cx="80" cy="58" r="3" fill="{accent}"/><circle cx="100" cy="58" r="3" fill="{accent}"/>\n'
                 f'<path d="M36 122 C40 96 140 96 144 122 Z" fill="{accent}"/>\n')
    else:
        body += (f'<circle cx="90" cy="62" r="34" fill="{accent}"/>\n'
                 f'<circle cx="78" cy="58" r="7" fill="{ground}"/><circle cx="102" cy="58" r="7" fill="{ground}"/>\n'
                 f'<path d="M80 78 Q90 86 100 78" fill="none" stroke="{ground}" stroke-width="3"/>\n')
    return body


def enhance_assets():
    for name, (sky, ground, accent, kind) in COVERS.items():
        write(f"{name}.img", cover(sky, ground, accent, kind), (180, 122))
    write("repairstatus.wait", '<rect width="112" height="76" fill="#E5E6EB"/>'
          '<circle cx="56" cy="38" r="12" fill="none" stroke="#86909C" stroke-width="3"/>'
          '<path d="M56 31 L56 38 L61 41" fill="none" stroke="#86909C" stroke-width="3" stroke-linecap="round"/>\n',
          (112, 76))
    write("repairstatus.wait.dark", '<rect width="112" height="76" fill="#2A2C31"/>'
          '<circle cx="56" cy="38" r="12" fill="none" stroke="#86909C" stroke-width="3"/>'
          '<path d="M56 31 L56 38 L61 41" fill="none" stroke="#86909C" stroke-width="3" stroke-linecap="round"/>\n',
          (112, 76))
    # Placeholders of the before/after view: the same scene, flat (before) and vivid (after).
    write("img1", cover("#7FB8F0", "#3E8E41", "#F5C04A", "scene"), (180, 122))
    write("img2", cover("#A0A8B0", "#6A746C", "#C8C0A8", "scene"), (180, 122))
    write("enhanceView.split",
          '<circle cx="26" cy="26" r="18" fill="#FFFFFF"/>'
          '<circle cx="26" cy="26" r="18" fill="none" stroke="#000000" stroke-opacity="0.12"/>'
          '<path d="M20 20 L14 26 L20 32 M32 20 L38 26 L32 32" fill="none" stroke="#3085FF" '
          'stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/>\n', (52, 52))
    for suffix, path in (("", "M6 8 L10 12 L14 8"), ("_up", "M6 12 L10 8 L14 12")):
        for dark, colour in (("", "#4E5969"), (".dark", "#C9CDD4")):
            write(f"buyWindow.combox{suffix}{dark}",
                  f'<path d="{path}" fill="none" stroke="{colour}" stroke-width="1.6" '
                  'stroke-linecap="round" stroke-linejoin="round"/>\n', (20, 20))


# Type icons of the repair card's placeholder: a page with a folded corner in the kind's colour
# and a short label or glyph.
FILE_ICONS = {
    "file.img": ("#00B42A", None),
    "file.video": ("#3085FF", None),
    "file.audio": ("#722ED1", None),
    "file.other": ("#86909C", None),
    "file.word": ("#2B579A", "W"),
    "file.ppt": ("#D24726", "P"),
    "file.excel": ("#217346", "X"),
    "file.pdf": ("#E5252A", "PDF"),
    "file.psd": ("#0A5FB4", "PSD"),
    "file.psb": ("#0A4A8C", "PSB"),
    "file.zip": ("#C9A227", "ZIP"),
    "file.ai": ("#E07A00", "Ai"),
    "file.wav": ("#722ED1", "WAV"),
    "file.mp3": ("#9254DE", "MP3"),
    "file.m4a": ("#531DAB", "M4A"),
}


def file_icon(colour, label, name):
    body = (f'<path d="M12 4 H36 L46 14 V52 H12 Z" fill="#FFFFFF" stroke="{colour}" stroke-width="2" '
            'stroke-linejoin="round"/>\n'
            f'<path d="M36 4 V14 H46" fill="{colour}" fill-opacity="0.25" stroke="{colour}" stroke-width="2" '
            'stroke-linejoin="round"/>\n')
    if label:
        size = 13 if len(label) <= 2 else 10
        body += (f'<rect x="8" y="30" width="34" height="16" rx="3" fill="{colour}"/>\n'
                 f'<text x="25" y="{38 + size * 0.36:.1f}" font-family="sans-serif" font-weight="bold" '
                 f'font-size="{size}" fill="#FFFFFF" text-anchor="middle">{label}</text>\n')
    elif name == "file.img":
        body += (f'<circle cx="34" cy="24" r="4" fill="{colour}"/>'
                 f'<path d="M17 44 L26 31 L32 38 L36 34 L42 44 Z" fill="{colour}"/>\n')
    elif name == "file.video":
        body += f'<path d="M23 24 L37 32 L23 40 Z" fill="{colour}"/>\n'
    elif name == "file.audio":
        body += (f'<rect x="30" y="20" width="3" height="18" fill="{colour}"/>'
                 f'<path d="M30 20 L39 23 L39 28 L33 26 Z" fill="{colour}"/>'
                 f'<circle cx="26" cy="38" r="5" fill="{colour}"/>\n')
    else:
        body += "".join(f'<rect x="18" y="{y}" width="{w}" height="3" rx="1.5" fill="{colour}"/>'
                        for y, w in ((22, 22), (30, 22), (38, 14))) + "\n"
    return body


def file_icons():
    for name, (colour, label) in FILE_ICONS.items():
        write(name, file_icon(colour, label, name), (56, 56))


# Status symbols of the card (16 pt): stopped, succeeded, failed.
def status_icons():
    write("repairstatus.stop", '<circle cx="8" cy="8" r="7" fill="#FF7D00"/>'
          '<rect x="5.5" y="5" width="1.8" height="6" rx="0.9" fill="#FFFFFF"/>'
          '<rect x="8.7" y="5" width="1.8" height="6" rx="0.9" fill="#FFFFFF"/>\n', (16, 16))
    write("repairstatus.success", '<circle cx="8" cy="8" r="7" fill="#00B42A"/>'
          '<path d="M4.8 8.2 L7.1 10.5 L11.2 5.8" fill="none" stroke="#FFFFFF" stroke-width="1.8" '
          'stroke-linecap="round" stroke-linejoin="round"/>\n', (16, 16))
    write("repairstatus.fail", '<circle cx="8" cy="8" r="7" fill="#F53F3F"/>'
          '<path d="M5.5 5.5 L10.5 10.5 M10.5 5.5 L5.5 10.5" fill="none" stroke="#FFFFFF" '
          'stroke-width="1.8" stroke-linecap="round"/>\n', (16, 16))


# The card's image-only buttons and the video thumbnail's play mark.
def card_buttons():
    can = ('<path d="M10 11 H22 M14 11 V9 H18 V11 M11.5 11 L12.5 24 H19.5 L20.5 11 M15 14.5 V20.5 '
           'M17 14.5 V20.5" fill="none" stroke="{c}" stroke-width="1.6" stroke-linecap="round" '
           'stroke-linejoin="round"/>\n')
    write("repairView.delete", '<rect width="32" height="32" rx="6" fill="#F2F3F5"/>' + can.replace("{c}", "#4E5969"),
          (32, 32))
    write("repairView.delete.dark", '<rect width="32" height="32" rx="6" fill="#2A2C31"/>' + can.replace("{c}", "#C9CDD4"),
          (32, 32))
    write("repairView.delete.hover", '<rect width="32" height="32" rx="6" fill="#FFECE8"/>' + can.replace("{c}", "#F53F3F"),
          (32, 32))
    write("repairView.delete.hover.dark", '<rect width="32" height="32" rx="6" fill="#4D1F1F"/>'
          + can.replace("{c}", "#F76965"), (32, 32))
    write("repairView.stop", '<circle cx="8" cy="8" r="7.2" fill="none" stroke="#86909C" stroke-width="1.4"/>'
          '<rect x="5.5" y="5.5" width="5" height="5" rx="1" fill="#86909C"/>\n', (16, 16))
    write("repairView.play", '<circle cx="12" cy="12" r="11" fill="#000000" fill-opacity="0.45"/>'
          '<path d="M9.5 7.5 L16.5 12 L9.5 16.5 Z" fill="#FFFFFF"/>\n', (24, 24))


# The add-files page: the add button's icon and the sample buttons' pictures (a small scene per
# sample with its kind's mark), and the picture behind the empty state in the dark appearance.
SAMPLES = {
    "addFile.video1": ("#7FB8F0", "#3E8E41", "video"),
    "addFile.video2": ("#F2A65A", "#8E5A2F", "video"),
    "addFile.video3": ("#5B6C8F", "#2C3550", "video"),
    "addFile.image1": ("#9FC5E8", "#6AA84F", "image"),
    "addFile.image2": ("#F4CCCC", "#A64D79", "image"),
    "addFile.image3": ("#FFE599", "#BF9000", "image"),
    "addFile.doc1": ("#DCE6F5", "#2B579A", "doc"),
    "addFile.doc2": ("#F9E0D9", "#D24726", "doc"),
    "addFile.doc3": ("#DDEFE3", "#217346", "doc"),
    "addFile.audio1": ("#E8DDF7", "#722ED1", "audio"),
    "addFile.audio3": ("#F0E2F5", "#9254DE", "audio"),
}


def sample(sky, ground, kind):
    body = f'<rect width="84" height="64" rx="6" fill="{sky}"/>\n'
    if kind in ("video", "image"):
        body += (f'<path d="M0 64 L0 44 L22 28 L44 46 L60 36 L84 50 L84 64 Z" fill="{ground}"/>\n'
                 '<circle cx="66" cy="16" r="6" fill="#FFFFFF" fill-opacity="0.8"/>\n')
        if kind == "video":
            body += ('<circle cx="42" cy="32" r="11" fill="#000000" fill-opacity="0.45"/>'
                     '<path d="M38.5 26.5 L47 32 L38.5 37.5 Z" fill="#FFFFFF"/>\n')
    elif kind == "doc":
        body += (f'<path d="M30 10 H48 L56 18 V54 H30 Z" fill="#FFFFFF" stroke="{ground}" stroke-width="1.5"/>\n'
                 + "".join(f'<rect x="34" y="{y}" width="{w}" height="2.5" rx="1.2" fill="{ground}"/>'
                           for y, w in ((24, 18), (31, 18), (38, 18), (45, 11))) + "\n")
    else:
        body += "".join(f'<rect x="{14 + i * 6}" y="{32 - h / 2:.1f}" width="3" height="{h}" rx="1.5" fill="{ground}"/>'
                        for i, h in enumerate((8, 16, 26, 36, 22, 30, 14, 24, 10))) + "\n"
    return body


def add_file_assets():
    write("addFile.addBtnIcon", '<rect x="9" y="3" width="2" height="14" rx="1" fill="#FFFFFF"/>'
          '<rect x="3" y="9" width="14" height="2" rx="1" fill="#FFFFFF"/>\n', (20, 20))
    for name, (sky, ground, kind) in SAMPLES.items():
        write(name, sample(sky, ground, kind), (84, 64))
    write("repairView.cover.dark",
          '<defs><radialGradient id="g" cx="50%" cy="40%" r="60%">'
          '<stop offset="0" stop-color="#3085FF" stop-opacity="0.22"/>'
          '<stop offset="1" stop-color="#3085FF" stop-opacity="0"/></radialGradient></defs>'
          '<rect width="900" height="560" fill="url(#g)"/>\n', (900, 560))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    frames()
    checkboxes()
    badge()
    model_icons()
    enhance_assets()
    file_icons()
    status_icons()
    card_buttons()
    add_file_assets()
