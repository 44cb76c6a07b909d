#!/usr/bin/env python3
"""Draws the editor's seven bitmaps into resources/img/ as RGBA PNG files.

Each image is a vertical strip of equally tall frames (frame 1 at the top). The artwork is plain:
a brushed-metal panel with recessed fields under the caption texts and grooves for the faders, a
knob whose pointer sweeps 300 degrees over its 73 frames (its frames keep the bottom rows clear for
the value text the editor writes there), LEDs, buttons, a fader handle and a needle meter. Run from
the repository root:
    python3 tools/generate_images.py
"""
import math
import os
import struct
import zlib

OUT = os.path.join("resources", "img")


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    data = (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def clamp(v):
    return max(0, min(255, int(v)))


# Recessed fields behind the caption texts (left, top, right, bottom).
CAPTION_FIELDS = [(547, 274, 597, 298), (28, 244, 201, 268), (28, 318, 201, 342),
                  (157, 390, 202, 414), (367, 390, 412, 414)]
# Fader tracks: start x, length, centre line y.
FADER_TRACKS = [(25, 119, 400), (235, 119, 400)]


def background(x, y):
    for left, top, right, bottom in CAPTION_FIELDS:
        if left <= x < right and top <= y < bottom:
            edge = x in (left, right - 1) or y in (top, bottom - 1)
            return (70, 70, 76, 255) if edge else (24, 24, 28, 255)
    for start, length, centre in FADER_TRACKS:
        if start + 4 <= x < start + length - 4 and centre - 2 <= y <= centre + 1:
            return (20, 20, 22, 255)
    grain = (x * 7 + y * 13) % 5
    shade = 48 + 24 * y / 480 + grain
    return (clamp(shade), clamp(shade), clamp(shade + 6), 255)


def knob(x, y):
    frame, fy = divmod(y, 120)
    cy = fy - 50.5
    r = math.hypot(x - 59.5, cy)
    if r > 46:
        return (0, 0, 0, 0)
    angle = math.radians(-150 + 300 * frame / 72)
    px, py = math.sin(angle), -math.cos(angle)
    along = (x - 59.5) * px + cy * py
    across = abs((x - 59.5) * py - cy * px)
    if 8 < along < 42 and across < 3:
        return (250, 250, 250, 255)
    shade = 90 + 50 * (1 - r / 46)
    return (clamp(shade), clamp(shade), clamp(shade), 255)


def clipled(x, y):
    frame, fy = divmod(y, 16)
    if math.hypot(x - 7.5, fy - 7.5) > 7:
        return (0, 0, 0, 0)
    level = frame / 19
    return (clamp(60 + 195 * level), clamp(20 + 20 * level), clamp(20), 255)


def onoffbtn(x, y):
    frame, fy = divmod(y, 48)
    if math.hypot(x - 23.5, fy - 23.5) > 22:
        return (0, 0, 0, 0)
    return (40, clamp(200 if frame else 70), 60, 255) if math.hypot(x - 23.5, fy - 23.5) < 8 else (110, 110, 115, 255)


def slider(x, y):
    edge = x in (0, 26) or y in (0, 23)
    return (200, 200, 200, 255) if edge else ((230, 230, 230, 255) if x == 13 else (150, 150, 155, 255))


def vumeter(x, y):
    frame, fy = divmod(y, 150)
    angle = math.radians(-50 + 100 * frame / 99)
    dx, dy = x - 149.5, 145 - fy
    along = dx * math.sin(angle) + dy * math.cos(angle)
    across = abs(dx * math.cos(angle) - dy * math.sin(angle))
    if 0 < along < 130 and across < 1.2:
        return (20, 20, 20, 255)
    r = math.hypot(dx, dy)
    if 118 < r < 121 and dy > 40:
        return (180, 40, 30, 255) if dx > 50 else (40, 40, 40, 255)
    return (235, 222, 180, 255)


def switch(x, y):
    frame, fy = divmod(y, 16)
    if x in (0, 15) or fy in (0, 15):
        return (90, 90, 90, 255)
    knob_left = 8 if frame else 1
    return (220, 220, 220, 255) if knob_left <= x < knob_left + 7 else (50, 50, 55, 255)


def main():
    os.makedirs(OUT, exist_ok=True)
    png(os.path.join(OUT, "bkg.png"), 640, 480, background)
    png(os.path.join(OUT, "knob.png"), 120, 120 * 73, knob)
    png(os.path.join(OUT, "clipled.png"), 16, 16 * 20, clipled)
    png(os.path.join(OUT, "onoffbtn.png"), 48, 48 * 2, onoffbtn)
    png(os.path.join(OUT, "slider.png"), 27, 24, slider)
    png(os.path.join(OUT, "vumeter.png"), 300, 150 * 100, vumeter)
    png(os.path.join(OUT, "switch.png"), 16, 16 * 2, switch)


if __name__ == "__main__":
    main()
