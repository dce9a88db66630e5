# SPDX-License-Identifier: AGPL-3.0-or-later
"""Colours and fonts shared by every QARVEN image (RGB as 0..1 floats)."""

def rgb(r, g, b):
    return (r / 255.0, g / 255.0, b / 255.0)

GROUND = rgb(32, 234, 115)          # the pedal's green; also the lit letters
GROUND_DARK = rgb(18, 150, 72)      # knob well, pads
GROUND_SHADE = rgb(24, 196, 95)     # bevels on the green
INK = rgb(16, 22, 18)               # printed labels on the green
WINDOW = rgb(14, 15, 16)            # the display window
WINDOW_EDGE = rgb(46, 50, 52)
PRINT_LIGHT = rgb(214, 220, 216)    # labels inside the window
SLOT = rgb(6, 6, 7)
CELL = rgb(12, 13, 13)              # preset cells and PICK
LAMP_OFF = rgb(92, 14, 10)
LAMP_ON = rgb(255, 74, 28)
RUBBER = rgb(22, 23, 24)
RUBBER_RIB = rgb(36, 38, 40)
RUBBER_RIM = rgb(88, 92, 96)

FONT = "DejaVu Sans"
FONT_CONDENSED = "DejaVu Sans Condensed"
