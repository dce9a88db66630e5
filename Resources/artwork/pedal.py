# SPDX-License-Identifier: AGPL-3.0-or-later
"""Drawing code for the ten QARVEN editor images.

Every image is drawn at twice the editor's logical size. Coordinates below are
image pixels. Each function returns a cairo ImageSurface (ARGB32).
"""
import math

import cairo

from palette import *  # noqa: F401,F403


def surface(w, h):
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    return s, cairo.Context(s)


def rounded_rect(c, x, y, w, h, r):
    c.new_sub_path()
    c.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    c.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    c.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    c.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    c.close_path()


def text(c, s, x, y, size, colour, bold=True, align="centre", font=FONT, spacing=0.0):
    """Draws s with its baseline at y; align is 'left', 'centre' or 'right' about x."""
    c.select_font_face(font, cairo.FONT_SLANT_NORMAL,
                       cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    c.set_font_size(size)
    widths = [c.text_extents(ch).x_advance for ch in s]
    total = sum(widths) + spacing * max(len(s) - 1, 0)
    start = x if align == "left" else x - total if align == "right" else x - total / 2
    c.set_source_rgb(*colour)
    for ch, w in zip(s, widths):
        c.move_to(start, y)
        c.show_text(ch)
        start += w + spacing
    return total


def arrow_left(c, x, y, size, colour):
    c.set_source_rgb(*colour)
    c.move_to(x, y)
    c.line_to(x + size, y - size * 0.55)
    c.line_to(x + size, y + size * 0.55)
    c.close_path()
    c.fill()


# --------------------------------------------------------------------------
# faceplate.png, 660 x 1296

def faceplate():
    s, c = surface(660, 1296)

    # Body: the green ground with a slight bevel at the outer edge only, so
    # the plain areas stay exactly the ground colour.
    rounded_rect(c, 0, 0, 660, 1296, 40)
    c.set_source_rgb(*GROUND_SHADE)
    c.fill()
    rounded_rect(c, 6, 6, 648, 1284, 35)
    c.set_source_rgb(*GROUND)
    c.fill()

    display_window(c)
    jack_labels(c)
    wordmark(c)
    knob_well(c)
    preset_strip(c)

    # Rubber pads under the treadle's hinge.
    for x in (60, 556):
        rounded_rect(c, x, 788, 44, 24, 8)
        c.set_source_rgb(*GROUND_DARK)
        c.fill()
    return s


def display_window(c):
    # A bevelled frame around the near-black window.
    rounded_rect(c, 28, 28, 604, 300, 22)
    c.set_source_rgb(*WINDOW_EDGE)
    c.fill()
    rounded_rect(c, 32, 32, 596, 292, 19)
    grad = cairo.LinearGradient(0, 32, 0, 324)
    grad.add_color_stop_rgb(0, 0.09, 0.10, 0.10)
    grad.add_color_stop_rgb(0.25, *WINDOW)
    grad.add_color_stop_rgb(1, 0.035, 0.04, 0.04)
    c.set_source(grad)
    c.fill()

    text(c, "CHECK", 330, 56, 15, PRINT_LIGHT, spacing=3)

    # The lamp socket the CHECK lamp sits in.
    c.arc(332, 86, 15, 0, 2 * math.pi)
    c.set_source_rgb(0.02, 0.02, 0.02)
    c.fill()
    c.arc(332, 86, 12, 0, 2 * math.pi)
    c.set_source_rgb(*LAMP_OFF)
    c.fill()

    for i, x in enumerate((198, 286, 374, 462)):
        # framed key number
        rounded_rect(c, x - 17, 112, 34, 34, 5)
        c.set_line_width(2)
        c.set_source_rgb(*PRINT_LIGHT)
        c.stroke()
        text(c, str(i + 1), x, 137, 20, PRINT_LIGHT)

        # the key's slot, recessed: dark with a lighter lower lip
        left = x - 26
        rounded_rect(c, left, 152, 52, 104, 6)
        c.set_source_rgb(0.16, 0.17, 0.17)
        c.fill()
        rounded_rect(c, left + 2, 152, 48, 101, 5)
        inner = cairo.LinearGradient(0, 152, 0, 256)
        inner.add_color_stop_rgb(0, 0.0, 0.0, 0.0)
        inner.add_color_stop_rgb(0.15, *SLOT)
        inner.add_color_stop_rgb(1, 0.05, 0.05, 0.055)
        c.set_source(inner)
        c.fill()

    # MODE SELECTOR bracket under the keys.
    c.set_source_rgb(*PRINT_LIGHT)
    c.set_line_width(2)
    label_w = text(c, "MODE SELECTOR", 330, 284, 13, PRINT_LIGHT, spacing=2)
    y = 278
    c.move_to(190, 266)
    c.line_to(190, y)
    c.line_to(330 - label_w / 2 - 10, y)
    c.move_to(330 + label_w / 2 + 10, y)
    c.line_to(470, y)
    c.line_to(470, 266)
    c.stroke()

    text(c, "QC-4 QUAD CHORUS  \u00b7  4X OVERSAMPLED BUCKET-FREE DELAY", 330, 308, 10,
         (0.55, 0.58, 0.56), bold=False, font=FONT_CONDENSED, spacing=1)


def jack_labels(c):
    text(c, "OUTPUT A (MONO)", 70, 366, 15, INK, align="left", font=FONT_CONDENSED)
    arrow_left(c, 44, 360, 16, INK)
    text(c, "OUTPUT B", 70, 398, 15, INK, align="left", font=FONT_CONDENSED)
    arrow_left(c, 44, 392, 16, INK)
    text(c, "(MONO) INPUT A", 584, 366, 15, INK, align="right", font=FONT_CONDENSED)
    arrow_left(c, 596, 360, 16, INK)
    text(c, "INPUT B", 584, 398, 15, INK, align="right", font=FONT_CONDENSED)
    arrow_left(c, 596, 392, 16, INK)


def wordmark(c):
    # Letterpress look: a faint light edge under the dark letters.
    for dy, colour in ((2, GROUND_SHADE), (0, INK)):
        c.save()
        c.translate(0, dy)
        text(c, "QARVEN", 40, 512, 78, colour, align="left", spacing=2)
        c.restore()
    text(c, "QC-4", 620, 512, 40, INK, align="right", spacing=1)

    c.set_source_rgb(*INK)
    c.rectangle(40, 547, 580, 3)
    c.fill()
    text(c, "CHORUS ENSEMBLE  \u00b7  VELK AUDIO ENGINEERING", 40, 576, 14, INK, align="left",
         font=FONT_CONDENSED, spacing=1.5)
    text(c, "STEREO", 620, 576, 14, INK, align="right", spacing=2)


def knob_well(c):
    cx, cy = 330, 638
    # Scale ticks from DRY (-135 degrees) to WET (+135 degrees).
    c.set_source_rgb(*INK)
    for k in range(11):
        deg = -135 + 27 * k
        a = math.radians(deg - 90)
        inner = 46 if k in (0, 5, 10) else 48
        c.set_line_width(3 if k in (0, 5, 10) else 2)
        c.move_to(cx + inner * math.cos(a), cy + inner * math.sin(a))
        c.line_to(cx + 55 * math.cos(a), cy + 55 * math.sin(a))
        c.stroke()

    c.arc(cx, cy, 40, 0, 2 * math.pi)
    c.set_source_rgb(*GROUND_SHADE)
    c.fill()
    c.arc(cx, cy, 38, 0, 2 * math.pi)
    well = cairo.RadialGradient(cx, cy - 8, 4, cx, cy, 38)
    well.add_color_stop_rgb(0, 0.05, 0.42, 0.20)
    well.add_color_stop_rgb(1, *GROUND_DARK)
    c.set_source(well)
    c.fill()

    text(c, "DRY", 256, 676, 16, INK)
    text(c, "MIX", 404, 632, 16, INK)
    text(c, "WET", 404, 676, 16, INK)


def preset_strip(c):
    top, bottom = 712, 772
    c.set_source_rgb(*INK)
    c.rectangle(40, top, 576, 2)
    c.rectangle(40, bottom - 2, 576, 2)
    for x in (40, 144, 234, 324, 414, 504, 614):
        c.rectangle(x, top, 2, bottom - top)
    c.fill()
    text(c, "PRESET", 92, 749, 17, INK, spacing=1)
    text(c, "WRITE", 560, 749, 17, INK, spacing=1)


# --------------------------------------------------------------------------
# The treadle: 604 x 460, in three states

def treadle_panel(c, top, darkness):
    """The rubber-faced treadle with its top edge at row `top`."""
    w, h = 604, 460
    rounded_rect(c, 0, top, w, h - top, 26)
    c.save()
    c.clip()

    face = cairo.LinearGradient(0, top, 0, h)
    base = [v * (1.0 - darkness) for v in RUBBER]
    face.add_color_stop_rgb(0, *[v * 1.35 for v in base])
    face.add_color_stop_rgb(0.3, *base)
    face.add_color_stop_rgb(1, *[v * 0.7 for v in base])
    c.set_source(face)
    c.paint()

    # Moulded ribs across the rubber, each with a highlight and a shadow.
    rib = [v * (1.0 - darkness) for v in RUBBER_RIB]
    for y in range(top + 60, h - 30, 22):
        c.rectangle(36, y, w - 72, 8)
        c.set_source_rgb(*rib)
        c.fill()
        c.rectangle(36, y, w - 72, 1.5)
        c.set_source_rgba(1, 1, 1, 0.08 * (1.0 - darkness))
        c.fill()
        c.rectangle(36, y + 8, w - 72, 2)
        c.set_source_rgba(0, 0, 0, 0.5)
        c.fill()

    # Embossed logo plate.
    rounded_rect(c, w / 2 - 110, top + 14, 220, 36, 8)
    c.set_source_rgba(0, 0, 0, 0.35)
    c.fill()
    text(c, "QARVEN", w / 2, top + 42, 26, [v * (1.0 - darkness) for v in RUBBER_RIM], spacing=6)

    # The lighter rim along the top edge.
    rim = cairo.LinearGradient(0, top, 0, top + 10)
    rim.add_color_stop_rgba(0, *[v * (1.0 - darkness * 0.6) for v in RUBBER_RIM], 1.0)
    rim.add_color_stop_rgba(1, *RUBBER_RIM, 0.0)
    c.rectangle(0, top, w, 10)
    c.set_source(rim)
    c.fill()
    c.restore()


def treadle(top=0, shadow=0, darkness=0.0):
    s, c = surface(604, 460)
    if shadow:
        # A soft cast shadow above the raised panel's edge.
        for i in range(shadow):
            a = 0.55 * ((i + 1) / shadow) ** 2
            rounded_rect(c, 6, top - shadow + i, 592, 20, 10)
            c.set_source_rgba(0, 0, 0, a / 3)
            c.fill()
    treadle_panel(c, top, darkness)
    return s


# --------------------------------------------------------------------------
# Small parts

def key_cap():
    s, c = surface(40, 48)
    # rows 16-19: a faint shadow the raised cap casts
    for row, a in ((16, 0.10), (17, 0.18), (18, 0.26), (19, 0.34)):
        c.rectangle(1, row, 38, 1)
        c.set_source_rgba(0, 0, 0, a)
        c.fill()
    # rows 20-47: the opaque cap
    body = cairo.LinearGradient(0, 28, 0, 48)
    body.add_color_stop_rgb(0, 0.86, 0.87, 0.87)
    body.add_color_stop_rgb(1, 0.52, 0.53, 0.54)
    c.rectangle(0, 20, 40, 28)
    c.set_source(body)
    c.fill()
    c.rectangle(0, 22, 40, 4)
    c.set_source_rgb(0.97, 0.97, 0.97)
    c.fill()
    for row in (20, 26):
        c.rectangle(0, row, 40, 2)
        c.set_source_rgb(0.30, 0.31, 0.32)
        c.fill()
    # side shading gives the cap its roundness
    sides = cairo.LinearGradient(0, 0, 40, 0)
    sides.add_color_stop_rgba(0, 0, 0, 0, 0.22)
    sides.add_color_stop_rgba(0.18, 0, 0, 0, 0.0)
    sides.add_color_stop_rgba(0.82, 0, 0, 0, 0.0)
    sides.add_color_stop_rgba(1, 0, 0, 0, 0.28)
    c.rectangle(0, 20, 40, 28)
    c.set_source(sides)
    c.fill()
    return s


def lamp_strip():
    s, c = surface(40, 80)
    # frame 0: unlit
    c.arc(20, 20, 11, 0, 2 * math.pi)
    unlit = cairo.RadialGradient(17, 17, 1, 20, 20, 11)
    unlit.add_color_stop_rgb(0, 0.42, 0.10, 0.08)
    unlit.add_color_stop_rgb(1, *LAMP_OFF)
    c.set_source(unlit)
    c.fill()
    c.arc(16, 16, 3, 0, 2 * math.pi)
    c.set_source_rgba(1, 1, 1, 0.18)
    c.fill()
    # frame 1: lit, with its glow
    glow = cairo.RadialGradient(20, 60, 2, 20, 60, 20)
    glow.add_color_stop_rgba(0, 1.0, 0.85, 0.55, 1.0)
    glow.add_color_stop_rgba(0.35, *LAMP_ON, 1.0)
    glow.add_color_stop_rgba(0.6, *LAMP_ON, 0.55)
    glow.add_color_stop_rgba(1, *LAMP_ON, 0.0)
    c.rectangle(0, 40, 40, 40)
    c.set_source(glow)
    c.fill()
    return s


def mix_knob():
    s, c = surface(76, 76)
    cx = cy = 38
    c.arc(cx, cy + 2, 36, 0, 2 * math.pi)
    c.set_source_rgba(0, 0, 0, 0.35)
    c.fill()
    c.arc(cx, cy, 35, 0, 2 * math.pi)
    body = cairo.RadialGradient(cx - 10, cy - 12, 4, cx, cy, 35)
    body.add_color_stop_rgb(0, 0.30, 0.31, 0.32)
    body.add_color_stop_rgb(0.7, 0.11, 0.115, 0.12)
    body.add_color_stop_rgb(1, 0.05, 0.05, 0.055)
    c.set_source(body)
    c.fill()
    # knurled edge
    for k in range(48):
        a = 2 * math.pi * k / 48
        c.move_to(cx + 31 * math.cos(a), cy + 31 * math.sin(a))
        c.line_to(cx + 35 * math.cos(a), cy + 35 * math.sin(a))
    c.set_source_rgba(0, 0, 0, 0.6)
    c.set_line_width(1)
    c.stroke()
    # thin grey ring around the centre
    c.arc(cx, cy, 11, 0, 2 * math.pi)
    c.set_source_rgb(0.55, 0.57, 0.58)
    c.set_line_width(1.5)
    c.stroke()
    # the pointer at 12 o'clock
    c.set_line_cap(cairo.LINE_CAP_ROUND)
    c.set_line_width(4)
    c.move_to(cx, cy - 8)
    c.line_to(cx, 6)
    c.set_source_rgb(*GROUND)
    c.stroke()
    return s


def preset_letters(active):
    s, c = surface(90, 240)
    for i, letter in enumerate("ABCD"):
        top = 60 * i
        if active:
            c.rectangle(0, top, 90, 60)
            c.set_source_rgb(*CELL)
            c.fill()
            glow = cairo.RadialGradient(45, top + 30, 2, 45, top + 30, 40)
            glow.add_color_stop_rgba(0, *GROUND, 0.16)
            glow.add_color_stop_rgba(1, *GROUND, 0.0)
            c.rectangle(0, top, 90, 60)
            c.set_source(glow)
            c.fill()
        text(c, letter, 45, top + 45, 40, GROUND if active else INK)
    return s


def write_armed():
    s, c = surface(112, 60)
    c.rectangle(0, 0, 112, 60)
    c.set_source_rgb(*CELL)
    c.fill()
    text(c, "PICK", 56, 40, 27, GROUND, spacing=2)
    return s


IMAGES = [
    ("faceplate.png", faceplate),
    ("treadle.png", lambda: treadle(top=0)),
    ("treadle-up.png", lambda: treadle(top=16, shadow=14)),
    ("treadle-down.png", lambda: treadle(top=32, darkness=0.35)),
    ("knob.png", key_cap),
    ("led-strip.png", lamp_strip),
    ("mix-knob.png", mix_knob),
    ("preset-letters.png", lambda: preset_letters(False)),
    ("preset-active.png", lambda: preset_letters(True)),
    ("write-armed.png", write_armed),
]
