#!/usr/bin/env python3
"""Contrast of every label of a theme against what it is drawn on.

Usage: theme_contrast.py THEME_FOLDER...   (e.g. resources/archive/theme_plumo)

Ratios follow the WCAG formula: (L1 + 0.05) / (L2 + 0.05) of the relative luminances. Each text is
measured against the worst pixel under it:
  - button labels (normal, hover, pressed) against the middle of their state's frame;
  - check box labels (every font they draw with) against the page under the check box;
  - text controls and list boxes against the page under their rectangle (dialog-level labels
    too), edits against their own cell colour;
  - combo boxes: the field text against its frame, list rows against their row frames.
Disabled labels are left out. Prints one line per label and exits 1 when any is below 4.5:1.
"""
import struct
import sys
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

FLOOR = 4.5


def read_png(path):
    """RGBA rows of an 8-bit, non-interlaced PNG."""
    data = Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, ctype, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[ctype]
    if depth != 8 or interlace:
        raise ValueError(f"{path}: only 8-bit non-interlaced pictures")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        row = []
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if channels == 1:
                row.append((px[0], px[0], px[0], 255))
            elif channels == 2:
                row.append((px[0], px[0], px[0], px[1]))
            elif channels == 3:
                row.append((px[0], px[1], px[2], 255))
            else:
                row.append(tuple(px))
        rows.append(row)
    return rows


def frames(rows):
    """The blobs of a texture in raster order of their first pixel, as lists of rows (None
    outside the blob), the way the skin cuts textures apart (4-connected)."""
    background = rows[0][0]
    height, width = len(rows), len(rows[0])
    seen = [[False] * width for _ in range(height)]
    found = []
    for y in range(height):
        for x in range(width):
            if seen[y][x] or rows[y][x] == background:
                continue
            stack, pixels = [(x, y)], []
            seen[y][x] = True
            while stack:
                px, py = stack.pop()
                pixels.append((px, py))
                for nx, ny in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
                    if 0 <= nx < width and 0 <= ny < height and not seen[ny][nx] \
                            and rows[ny][nx] != background:
                        seen[ny][nx] = True
                        stack.append((nx, ny))
            left = min(p[0] for p in pixels)
            top = min(p[1] for p in pixels)
            right = max(p[0] for p in pixels) + 1
            bottom = max(p[1] for p in pixels) + 1
            frame = [[None] * (right - left) for _ in range(bottom - top)]
            for px, py in pixels:
                frame[py - top][px - left] = rows[py][px]
            found.append(frame)
    return found


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def ratio(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def colour(text):
    return tuple(int(v) % 256 for v in text.split(","))


def opaque(pixels):
    return [p[:3] for p in pixels if p is not None and p[3] == 255]


def worst(ink, pixels):
    """The lowest ratio of the ink against any of the pixels."""
    return min(ratio(ink, p) for p in pixels)


def middle_band(frame, right=None):
    """The part of a frame a label sits on: the middle half of its height and width (faces are
    vertical gradients, so the middle columns stand for the whole label), or with `right` the
    columns from the outer tenth to that many columns before the right edge (a combo box field,
    whose arrow takes the right end)."""
    height, width = len(frame), len(frame[0])
    left, end = (width // 4, width - width // 4) if right is None else (width // 10, width - right)
    return [p for row in frame[height // 4:height - height // 4] for p in row[left:end]]


def pair(text):
    x, y = text.split(",")
    return int(x), int(y)


class Theme:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.root = ET.parse(self.folder / "config.xml").getroot()
        self.profiles = {p.tag: p for p in (self.root.find("profiles") or [])}
        self.pictures = {}

    def picture(self, name):
        if name not in self.pictures:
            self.pictures[name] = read_png(self.folder / name.replace("\\", "/"))
        return self.pictures[name]

    def attribute(self, element, name):
        value = element.get(name)
        profile = self.profiles.get(element.get("profile", ""))
        if value is None and profile is not None:
            value = profile.get(name)
        return value

    def font(self, element, state):
        font = element.find(state)
        profile = self.profiles.get(element.get("profile", ""))
        if font is None and profile is not None:
            font = profile.find(state)
        return colour(font.get("fontColor")) if font is not None else None

    def page_under(self, page, element):
        rows = self.picture(page.get("img"))
        x, y = pair(element.get("pt", "0,0"))
        w, h = pair(self.attribute(element, "size") or "0,0")
        return opaque(p for row in rows[y:y + h] for p in row[x:x + w])


def measure(theme_folder):
    theme = Theme(theme_folder)
    results = []
    forms = theme.root.find("forms")
    pages = forms.findall("step")
    first_page = pages[0]
    for element in forms:
        if element.tag in ("text_caption", "text_step", "text_version"):
            # The step label sits on its pill; the others on the page.
            if element.tag == "text_step" and forms.find("sprite_stepbg") is not None:
                pill = forms.find("sprite_stepbg")
                under = opaque(p for row in theme.picture(pill.get("img")) for p in row)
            else:
                under = theme.page_under(first_page, element)
            results.append((element.tag, "text", worst(colour(element.get("fontColor")), under)))
    seen = set()
    for page in pages:
        for element in page:
            name = element.get("func") or element.tag
            key = (name, element.get("profile"), page.get("img"))
            if key in seen:
                continue
            seen.add(key)
            tag = element.tag
            if tag in ("buttontext", "buttonicontext") and \
                    theme.attribute(element, "ignoreText") == "1":
                continue
            if tag in ("buttontext", "buttonicontext") and theme.attribute(element, "texture"):
                states = frames(theme.picture(theme.attribute(element, "texture")))
                for index, state in ((0, "fontN"), (1, "fontH"), (2, "fontP")):
                    band = opaque(middle_band(states[index]))
                    results.append((name, state, worst(theme.font(element, state), band)))
            elif tag == "buttontext":
                # A text-only button: its label is drawn on the page.
                under = theme.page_under(page, element)
                for state in ("fontN", "fontH", "fontP"):
                    results.append((name, state, worst(theme.font(element, state), under)))
            elif tag == "checkbox":
                under = theme.page_under(page, element)
                for state in ("fontN", "fontH", "fontP", "fontD"):
                    results.append((name, state, worst(theme.font(element, state), under)))
            elif tag in ("text", "listbox"):
                ink = theme.attribute(element, "fontColor") or "255,255,255"
                results.append((name, "text", worst(colour(ink), theme.page_under(page, element))))
            elif tag == "edit":
                ink = colour(theme.attribute(element, "fontColor") or "0,0,0")
                cell = colour(theme.attribute(element, "bgColor") or "255,255,255")
                results.append((name, "text", ratio(ink, cell)))
            elif tag == "combobox":
                states = frames(theme.picture(theme.attribute(element, "texture")))
                for index, state in ((0, "fontP"), (4, "fontD"), (5, "fontH")):
                    band = opaque(middle_band(states[index], right=28 if index == 0 else None))
                    results.append((name, state, worst(theme.font(element, state), band)))
    return results


def main(folders):
    failed = False
    for folder in folders:
        print(f"{folder}:")
        for name, state, value in measure(folder):
            low = value < FLOOR
            failed |= low
            print(f"  {name:40} {state:6} {value:5.2f}:1{'  < 4.5' if low else ''}")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
