#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Renders the ten editor images from Resources/artwork into Resources/, plus a
contact sheet docs/artwork-contact-sheet.png that shows every image and frame.

Needs Debian's python3-cairo and fonts-dejavu-core (apt-get install
python3-cairo fonts-dejavu-core). The PNGs are committed, so building the plug-in
never runs this.
"""
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "Resources", "artwork"))

import cairo  # noqa: E402

import pedal  # noqa: E402

# Frames per image, stacked vertically, frame 0 on top.
FRAMES = {"led-strip.png": 2, "preset-letters.png": 4, "preset-active.png": 4}


def write_rgba_png(surface, path):
    """Writes an ARGB32 surface as an 8-bit RGBA PNG (colour type 6, not
    interlaced). cairo's own writer drops the alpha channel of fully opaque
    images, and the editor's resources are always RGBA."""
    surface.flush()
    w, h, stride = surface.get_width(), surface.get_height(), surface.get_stride()
    data = surface.get_data()
    rows = bytearray()
    for y in range(h):
        rows.append(0)  # filter: none
        row = data[y * stride:(y + 1) * stride]
        for x in range(w):
            b, g, r, a = row[4 * x:4 * x + 4]  # little-endian premultiplied ARGB
            if a == 0:
                rows += b"\0\0\0\0"
            else:
                rows += bytes((min(255, (r * 255 + a // 2) // a), min(255, (g * 255 + a // 2) // a),
                               min(255, (b * 255 + a // 2) // a), a))

    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


def render_all():
    rendered = []
    for name, draw in pedal.IMAGES:
        surface = draw()
        path = os.path.join(ROOT, "Resources", name)
        write_rgba_png(surface, path)
        rendered.append((name, surface))
        print(f"{name}: {surface.get_width()} x {surface.get_height()}, {os.path.getsize(path)} bytes")
    return rendered


def checker(c, x, y, w, h, size=8):
    for j in range(0, h, size):
        for i in range(0, w, size):
            shade = 0.78 if ((i + j) // size) % 2 == 0 else 0.62
            c.rectangle(x + i, y + j, min(size, w - i), min(size, h - j))
            c.set_source_rgb(shade, shade, shade)
            c.fill()


def contact_sheet(rendered, path):
    """Every image at its pixel size on a checker ground (so transparency
    shows), strips split into labelled frames, small parts also at 4x."""
    margin, label_h = 24, 22
    cells = []
    for name, s in rendered:
        frames = FRAMES.get(name, 1)
        fw, fh = s.get_width(), s.get_height() // frames
        zoom = 4 if fw <= 112 else 1
        for f in range(frames):
            cells.append((name if frames == 1 else f"{name} [{f}]", s, f * fh, fw, fh, zoom))

    width = 1800
    x, y, row_h, positions = margin, margin, 0, []
    for cell in cells:
        w = cell[3] * cell[5]
        h = cell[4] * cell[5] + label_h
        if x + w > width - margin:
            x, y, row_h = margin, y + row_h + margin, 0
        positions.append((x, y))
        x += w + margin
        row_h = max(row_h, h)
    height = y + row_h + margin

    sheet = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
    c = cairo.Context(sheet)
    c.set_source_rgb(0.16, 0.17, 0.18)
    c.paint()
    for (label, s, top, fw, fh, zoom), (px, py) in zip(cells, positions):
        c.set_source_rgb(0.9, 0.9, 0.9)
        c.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
        c.set_font_size(13)
        c.move_to(px, py + 14)
        c.show_text(label + (f"  (x{zoom})" if zoom > 1 else ""))
        checker(c, px, py + label_h, fw * zoom, fh * zoom)
        c.save()
        c.rectangle(px, py + label_h, fw * zoom, fh * zoom)
        c.clip()
        c.translate(px, py + label_h)
        c.scale(zoom, zoom)
        c.set_source_surface(s, 0, -top)
        c.get_source().set_filter(cairo.FILTER_NEAREST)
        c.paint()
        c.restore()
    sheet.write_to_png(path)
    print(f"contact sheet: {os.path.relpath(path, ROOT)}")


if __name__ == "__main__":
    rendered = render_all()
    contact_sheet(rendered, os.path.join(ROOT, "docs", "artwork-contact-sheet.png"))
