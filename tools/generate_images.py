#!/usr/bin/env python3
"""Draws the editor's seven bitmaps into resources/img/ as PNG files.

Each image is a vertical strip of equally tall frames (frame 1 at the top); sizes and frame counts are
fixed by the editor layout (plugin/EditorLayout.cpp), so only the look may change here. The panel is a
dark anodised front plate in the manner of studio hardware: recessed amber displays behind the caption
texts, a VU meter bay, engraved labels naming every control, scales around the Gain knob and under the
faders. Shapes are drawn four times oversized and reduced, so their edges are antialiased; the labels
are set at their final size by FreeType, hinted, in DejaVu Sans.

The output is deterministic (a fixed seed for the panel's grain) and committed, so the build needs
neither PIL nor the font. To draw again, install Debian's python3-pil and fonts-dejavu-core
(apt-get install python3-pil fonts-dejavu-core) and run from the repository root with the system
Python, which is the one that sees python3-pil:
    /usr/bin/python3 tools/generate_images.py
"""
import math
import os
import random

from PIL import Image, ImageDraw, ImageFilter, ImageFont

OUT = os.path.join("resources", "img")
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SS = 4  # oversampling of shapes

WIDTH, HEIGHT = 640, 480

# Controls, from the editor layout: (left, top, right, bottom).
KNOB = (262, 223, 382, 343)
KNOB_CENTRE = (262 + 60, 223 + 51)  # the knob's disc sits in the frame's upper part
AUTO_GAIN_BUTTON = (440, 215, 488, 263)
AUTO_GAIN_LEVEL = (547, 274, 597, 298)
SATURATION_BUTTON = (440, 332, 488, 380)
HISS_BUTTON = (440, 392, 488, 440)
LINK_SWITCH = (574, 312, 590, 328)
MODEL = (28, 244, 201, 268)
GROUP = (28, 318, 201, 342)
AGE_TRACK = (25, 388, 144, 412)
AGE_CAPTION = (157, 390, 202, 414)
HEADROOM_TRACK = (235, 388, 354, 412)
HEADROOM_CAPTION = (367, 390, 412, 414)
METERS = [(16, 22, 316, 172), (323, 22, 623, 172)]
CLIP_LIGHT_IN_METER = (28, 112, 44, 128)  # where the clip light lands on a meter's face
HANDLE_WIDTH = 27

# Colours.
PLATE_TOP = (62, 64, 69)
PLATE_BOTTOM = (44, 46, 50)
LEGEND = (226, 221, 204)
LEGEND_DIM = (160, 158, 150)
DISPLAY = (17, 15, 12)
WELL = (26, 27, 29)
AMBER = (255, 177, 32)
FACE_TOP = (242, 231, 196)
FACE_BOTTOM = (231, 216, 172)
INK = (30, 28, 24)
RED = (196, 36, 28)

# Gain knob: -18 to +18 dB over 300 degrees; the pointer of frame k sits at -150 + 300 k / 72 degrees.
KNOB_SWEEP = 150.0
# Level meter: the needle of frame k sits at -50 + 100 k / 99 degrees, v = (y + 20) / 23 for a reading
# of y VU, so the dial is even in y from -20 to +3.
METER_SWEEP = 50.0
METER_PIVOT = (150.0, 152.0)
METER_SCALE_RADIUS = 112.0


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def reduce(image, size):
    """An oversized RGBA drawing brought to `size`, averaging premultiplied pixels."""
    return image.convert("RGBa").resize(size, Image.BOX).convert("RGBA")


def scaled(box, dx=0, dy=0):
    return tuple(int(round((v + (dx if i % 2 == 0 else dy)) * SS)) for i, v in enumerate(box))


# ---------------------------------------------------------------------------------------------
# Text at its final size.

def text_width(draw, text, face, tracking):
    return sum(draw.textlength(c, font=face) for c in text) + tracking * (len(text) - 1)


def legend(draw, text, x, y, face, colour=LEGEND, tracking=1, align="centre", shadow=True):
    """Writes `text` with the middle of its capitals on row y, centred on x, or starting (align "left")
    or ending (align "right") at x. Letters are spaced by `tracking` extra pixels; a dark copy one row
    lower sets them into the plate."""
    width = text_width(draw, text, face, tracking)
    left = x - width / 2 if align == "centre" else x if align == "left" else x - width
    cap = -face.getbbox("H", anchor="ls")[1]
    baseline = int(round(y + cap / 2))
    pen = int(round(left))
    for c in text:
        if shadow:
            draw.text((pen, baseline + 1), c, font=face, fill=(18, 18, 20), anchor="ls")
        draw.text((pen, baseline), c, font=face, fill=colour, anchor="ls")
        pen += int(round(draw.textlength(c, font=face))) + tracking


# ---------------------------------------------------------------------------------------------
# Background.

def plate():
    """The front plate: a vertical shade with a fine horizontal grain, like brushed and anodised
    aluminium. The grain is drawn from a fixed seed so that every run gives the same file."""
    rng = random.Random(1975)
    grain = Image.new("L", (WIDTH // 8, HEIGHT))
    grain.putdata([rng.randint(0, 255) for _ in range(grain.width * grain.height)])
    grain = grain.resize((WIDTH, HEIGHT), Image.BICUBIC)
    image = Image.new("RGB", (WIDTH, HEIGHT))
    pixels = image.load()
    grains = grain.load()
    for y in range(HEIGHT):
        base = mix(PLATE_TOP, PLATE_BOTTOM, y / (HEIGHT - 1))
        for x in range(WIDTH):
            g = (grains[x, y] - 128) / 128 * 2.0
            pixels[x, y] = tuple(max(0, min(255, int(round(c + g)))) for c in base)
    return image.convert("RGBA")


def recess(draw, box, fill, radius, depth=1):
    """A field let into the plate: dark rim above and left, light rim below and right."""
    l, t, r, b = box
    d = depth * SS
    draw.rounded_rectangle(scaled((l - 1, t - 1, r + 1, b + 1)), radius * SS, fill=(86, 88, 94, 255))
    draw.rounded_rectangle(scaled((l - 1, t - 1, r + 1, b + 1), 0, -1), radius * SS, fill=(14, 14, 16, 255))
    draw.rounded_rectangle(scaled(box), radius * SS, fill=fill + (255,))
    draw.rounded_rectangle((scaled(box)[0], scaled(box)[1], scaled(box)[2], scaled(box)[1] + d),
                           radius * SS, fill=mix(fill, (0, 0, 0), 0.5) + (255,))


def engraved_line(draw, x0, y0, x1, y1):
    draw.line(scaled((x0, y0, x1, y1)), fill=(24, 25, 28, 255), width=SS)
    draw.line(scaled((x0, y0, x1, y1), 1 if x0 == x1 else 0, 1 if y0 == y1 else 0), fill=(84, 86, 92, 255),
              width=SS)


def knob_scale(draw):
    """Ticks every 3 dB around the Gain knob, longer at the ends and at 0 dB."""
    cx, cy = KNOB_CENTRE[0] - 0.5, KNOB_CENTRE[1] - 0.5
    for step in range(13):
        gain = -18 + 3 * step
        angle = math.radians(-KNOB_SWEEP + 2 * KNOB_SWEEP * step / 12)
        major = gain in (-18, 0, 18)
        inner, outer = 50.0, 56.0 if major else 54.0
        sx, sy = math.sin(angle), -math.cos(angle)
        draw.line([((cx + inner * sx) * SS, (cy + inner * sy) * SS), ((cx + outer * sx) * SS, (cy + outer * sy) * SS)],
                  fill=LEGEND + (255,), width=int((1.6 if major else 1.1) * SS))


def fader_slot(draw, track, ticks):
    """The slot a fader handle runs in, and a tick under it for each of `ticks` even steps."""
    left, top, right, bottom = track
    centre = (top + bottom) / 2
    travel_from = left + HANDLE_WIDTH / 2
    travel_to = right - HANDLE_WIDTH / 2
    draw.rounded_rectangle(scaled((travel_from - 6, centre - 2.5, travel_to + 6, centre + 2.5)), 2 * SS,
                           fill=(88, 90, 96, 255))
    draw.rounded_rectangle(scaled((travel_from - 6, centre - 3, travel_to + 6, centre + 2)), 2 * SS,
                           fill=(8, 8, 9, 255))
    for i in range(ticks):
        x = travel_from + (travel_to - travel_from) * i / (ticks - 1)
        tall = i in (0, ticks - 1)
        draw.line(scaled((x, bottom + 2, x, bottom + (6 if tall else 5))), fill=LEGEND + (255,), width=SS)
    return travel_from, travel_to


def background():
    image = plate()
    shapes = Image.new("RGBA", (WIDTH * SS, HEIGHT * SS), (0, 0, 0, 0))
    draw = ImageDraw.Draw(shapes)

    # The meter bay, under both meters.
    recess(draw, (10, 16, 630, 178), WELL, 4, depth=2)

    # Three sections: circuit and group on the left, gain and headroom in the middle, the switches on the right.
    engraved_line(draw, 219, 204, 219, 436)
    engraved_line(draw, 426, 204, 426, 436)
    engraved_line(draw, 16, 446, 624, 446)

    for box in (MODEL, GROUP, AUTO_GAIN_LEVEL, AGE_CAPTION, HEADROOM_CAPTION):
        recess(draw, box, DISPLAY, 2)

    # Bezels around the push buttons and the link switch.
    for l, t, r, b in (AUTO_GAIN_BUTTON, SATURATION_BUTTON, HISS_BUTTON):
        cx, cy = (l + r) / 2, (t + b) / 2
        draw.ellipse(scaled((cx - 23.5, cy - 23.5, cx + 23.5, cy + 23.5)), fill=(88, 90, 96, 255))
        draw.ellipse(scaled((cx - 23.5, cy - 24, cx + 23.5, cy + 23)), fill=(16, 16, 18, 255))
    l, t, r, b = LINK_SWITCH
    recess(draw, (l - 2, t - 2, r + 2, b + 2), (16, 16, 18), 2)

    knob_scale(draw)
    age = fader_slot(draw, AGE_TRACK, 7)
    headroom = fader_slot(draw, HEADROOM_TRACK, 7)

    image.alpha_composite(reduce(shapes, (WIDTH, HEIGHT)))
    draw = ImageDraw.Draw(image)
    name = font(10, bold=True)
    small = font(9)

    def centre_x(box):
        return (box[0] + box[2]) / 2

    def centre_y(box):
        return (box[1] + box[3]) / 2

    # Names above the fields and faders, under the meters, and to the right of the switches; the
    # auto-gain level and the group link belong to Auto gain and line up under its name.
    for meter, side in zip(METERS, ("LEFT", "RIGHT")):
        legend(draw, side, centre_x(meter), meter[3] + 17, name, tracking=2)
    legend(draw, "MODEL", centre_x(MODEL), MODEL[1] - 9, name, tracking=2)
    legend(draw, "GROUP", centre_x(GROUP), GROUP[1] - 9, name, tracking=2)
    legend(draw, "AGE", (age[0] + age[1]) / 2, AGE_TRACK[1] - 9, name, tracking=2)
    legend(draw, "HEADROOM", (headroom[0] + headroom[1]) / 2, HEADROOM_TRACK[1] - 9, name, tracking=2)
    legend(draw, "GAIN", KNOB_CENTRE[0], KNOB_CENTRE[1] - 65, name, tracking=2)
    names_x = AUTO_GAIN_BUTTON[2] + 10
    for text, box in (("AUTO GAIN", AUTO_GAIN_BUTTON), ("LEVEL", AUTO_GAIN_LEVEL), ("LINK", LINK_SWITCH),
                      ("SATURATION", SATURATION_BUTTON), ("HISS", HISS_BUTTON)):
        legend(draw, text, names_x, centre_y(box), name, align="left", tracking=2)

    # Scale ends: years of age, dB of headroom, dB of gain.
    for (start, end), track, (low, high) in ((age, AGE_TRACK, ("0", "30")), (headroom, HEADROOM_TRACK, ("0", "18"))):
        legend(draw, low, start, track[3] + 12, small, LEGEND_DIM, tracking=0)
        legend(draw, high, end, track[3] + 12, small, LEGEND_DIM, tracking=0)
    cx, cy = KNOB_CENTRE
    legend(draw, "-18", cx - 38, cy + 52, small, LEGEND_DIM, tracking=0)
    legend(draw, "+18", cx + 38, cy + 52, small, LEGEND_DIM, tracking=0)

    legend(draw, "VORLEX", 484, 461, font(12, bold=True), tracking=3, align="right")
    legend(draw, "COLMERIDIAN", 492, 461, font(12), LEGEND_DIM, tracking=3, align="left")
    return image.convert("RGB")


# ---------------------------------------------------------------------------------------------
# Gain knob: a black knurled skirt under a satin cap; the knurls and the white pointer turn. The disc
# ends at row 97, so the rows below stay clear for the value text the editor writes there.

def knob_frames():
    size = 120
    cx, cy = 59.5 + 0.5, 50.5 + 0.5  # centre of the disc in pixel-edge coordinates
    frames = []
    # What does not turn: the shading of the skirt and cap, lit from above.
    base = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    shade = Image.linear_gradient("L").resize(base.size)
    for r, top, bottom in ((46, (70, 72, 76), (10, 10, 12)), (44.5, (34, 35, 38), (16, 16, 18))):
        top_layer = Image.new("RGBA", base.size, top + (255,))
        bottom_layer = Image.new("RGBA", base.size, bottom + (255,))
        shaded = Image.composite(bottom_layer, top_layer, shade)
        mask = Image.new("L", base.size, 0)
        ImageDraw.Draw(mask).ellipse(((cx - r) * SS, (cy - r) * SS, (cx + r) * SS, (cy + r) * SS), fill=255)
        base.paste(shaded, (0, 0), mask)
    cap_r = 33.0
    cap = Image.new("RGBA", base.size, (0, 0, 0, 0))
    gradient = shade
    cap_shaded = Image.composite(Image.new("RGBA", base.size, (40, 41, 45, 255)),
                                 Image.new("RGBA", base.size, (112, 114, 120, 255)), gradient)
    mask = Image.new("L", base.size, 0)
    ImageDraw.Draw(mask).ellipse(((cx - cap_r - 1) * SS, (cy - cap_r - 1) * SS, (cx + cap_r + 1) * SS,
                                  (cy + cap_r + 1) * SS), fill=255)
    rim = Image.composite(Image.new("RGBA", base.size, (14, 14, 16, 255)),
                          Image.new("RGBA", base.size, (150, 152, 158, 255)), gradient)
    cap.paste(rim, (0, 0), mask)
    mask = Image.new("L", base.size, 0)
    ImageDraw.Draw(mask).ellipse(((cx - cap_r) * SS, (cy - cap_r) * SS, (cx + cap_r) * SS, (cy + cap_r) * SS),
                                 fill=255)
    cap.paste(cap_shaded, (0, 0), mask)
    # A soft highlight on the cap, upper left.
    glow = Image.new("L", base.size, 0)
    ImageDraw.Draw(glow).ellipse(((cx - 22) * SS, (cy - 28) * SS, (cx + 10) * SS, (cy - 4) * SS), fill=70)
    glow = glow.filter(ImageFilter.GaussianBlur(8 * SS))
    glow = Image.composite(glow, Image.new("L", base.size, 0), mask)
    cap.paste(Image.new("RGBA", base.size, (255, 255, 255, 255)), (0, 0), glow)

    for frame in range(73):
        turn = math.radians(-KNOB_SWEEP + 2 * KNOB_SWEEP * frame / 72)
        image = base.copy()
        draw = ImageDraw.Draw(image)
        # Knurls on the skirt: 40 ridges that turn with the knob.
        for i in range(40):
            a = turn + 2 * math.pi * i / 40
            sx, sy = math.sin(a), -math.cos(a)
            light = 0.5 + 0.5 * -sy  # ridges facing up catch the light
            colour = mix((18, 18, 20), (96, 98, 104), light)
            draw.line([((cx + 36 * sx) * SS, (cy + 36 * sy) * SS), ((cx + 44.5 * sx) * SS, (cy + 44.5 * sy) * SS)],
                      fill=colour + (255,), width=int(1.3 * SS))
        image.alpha_composite(cap)
        draw = ImageDraw.Draw(image)
        sx, sy = math.sin(turn), -math.cos(turn)
        # The pointer: a white line from the cap's middle to its rim, and a notch on the skirt.
        draw.line([((cx + 12 * sx) * SS, (cy + 12 * sy) * SS), ((cx + 31 * sx) * SS, (cy + 31 * sy) * SS)],
                  fill=(246, 244, 236, 255), width=int(3.2 * SS))
        for end in ((cx + 12 * sx, cy + 12 * sy), (cx + 31 * sx, cy + 31 * sy)):
            draw.ellipse(((end[0] - 1.6) * SS, (end[1] - 1.6) * SS, (end[0] + 1.6) * SS, (end[1] + 1.6) * SS),
                         fill=(246, 244, 236, 255))
        draw.line([((cx + 37 * sx) * SS, (cy + 37 * sy) * SS), ((cx + 45 * sx) * SS, (cy + 45 * sy) * SS)],
                  fill=(246, 244, 236, 255), width=int(2.2 * SS))
        frames.append(reduce(image, (size, size)))
    return frames


# ---------------------------------------------------------------------------------------------
# Clip light: a red lens from dark to fully lit over 20 frames.

def clip_frames():
    frames = []
    for frame in range(20):
        level = frame / 19
        image = Image.new("RGBA", (16 * SS, 16 * SS), (0, 0, 0, 0))
        draw = ImageDraw.Draw(image)
        draw.ellipse(scaled((0.5, 0.5, 15.5, 15.5)), fill=(20, 20, 22, 255))
        draw.ellipse(scaled((1.5, 1.5, 14.5, 14.5)), fill=(120, 122, 126, 255))
        lens = mix((70, 16, 14), (255, 40, 24), level)
        draw.ellipse(scaled((2.5, 2.5, 13.5, 13.5)), fill=lens + (255,))
        core = mix((96, 30, 26), (255, 196, 170), level)
        draw.ellipse(scaled((5, 4, 10, 8.5)), fill=core + (255,))
        frames.append(reduce(image, (16, 16)))
    return frames


# ---------------------------------------------------------------------------------------------
# Push buttons: a satin cap with an amber lamp, dark when off (frame 1), lit when on (frame 2).

def button_frames():
    frames = []
    for on in (False, True):
        image = Image.new("RGBA", (48 * SS, 48 * SS), (0, 0, 0, 0))
        draw = ImageDraw.Draw(image)
        gradient = Image.linear_gradient("L").resize(image.size)
        cap = Image.composite(Image.new("RGBA", image.size, (52, 53, 57, 255)),
                              Image.new("RGBA", image.size, (150, 152, 158, 255)), gradient)
        face = Image.composite(Image.new("RGBA", image.size, (120, 122, 128, 255)),
                               Image.new("RGBA", image.size, (72, 74, 78, 255)), gradient)
        mask = Image.new("L", image.size, 0)
        ImageDraw.Draw(mask).ellipse(scaled((2.5, 2.5, 45.5, 45.5)), fill=255)
        image.paste(cap, (0, 0), mask)
        mask = Image.new("L", image.size, 0)
        ImageDraw.Draw(mask).ellipse(scaled((5, 5, 43, 43)), fill=255)
        image.paste(face, (0, 0), mask)
        draw = ImageDraw.Draw(image)
        draw.ellipse(scaled((14.5, 14.5, 33.5, 33.5)), fill=(20, 20, 22, 255))
        lamp = (255, 170, 30) if on else (74, 52, 24)
        draw.ellipse(scaled((16, 16, 32, 32)), fill=lamp + (255,))
        if on:
            draw.ellipse(scaled((19, 18, 27, 24)), fill=(255, 236, 180, 255))
        else:
            draw.ellipse(scaled((19, 18, 26, 23)), fill=(104, 80, 44, 255))
        frames.append(reduce(image, (48, 48)))
    return frames


# ---------------------------------------------------------------------------------------------
# Fader handle: a dark grip with a white index line at its middle.

def slider_frame():
    image = Image.new("RGBA", (27 * SS, 24 * SS), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle(scaled((0, 0, 27, 24)), 3 * SS, fill=(12, 12, 14, 255))
    gradient = Image.linear_gradient("L").resize(image.size)
    body = Image.composite(Image.new("RGBA", image.size, (40, 41, 45, 255)),
                           Image.new("RGBA", image.size, (128, 130, 136, 255)), gradient)
    mask = Image.new("L", image.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle(scaled((1, 1, 26, 23)), 2.5 * SS, fill=255)
    image.paste(body, (0, 0), mask)
    draw = ImageDraw.Draw(image)
    for x in (5, 8, 18.5, 21.5):
        draw.line(scaled((x, 4, x, 20)), fill=(24, 24, 26, 255), width=SS)
        draw.line(scaled((x + 1, 4, x + 1, 20)), fill=(150, 152, 158, 255), width=SS)
    draw.rectangle(scaled((12, 2, 15, 22)), fill=(246, 244, 236, 255))
    return reduce(image, (27, 24))


# ---------------------------------------------------------------------------------------------
# Level meter: a VU dial from -20 to +3, red from 0 up, and a needle rising from below the face.

def meter_face():
    w, h = 300, 150
    face = Image.new("RGBA", (w, h))
    pixels = face.load()
    for y in range(h):
        colour = mix(FACE_TOP, FACE_BOTTOM, y / (h - 1)) + (255,)
        for x in range(w):
            pixels[x, y] = colour
    shapes = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
    draw = ImageDraw.Draw(shapes)
    px, py = METER_PIVOT
    r = METER_SCALE_RADIUS

    def angle(vu):
        return math.radians(-METER_SWEEP + 2 * METER_SWEEP * (vu + 20) / 23)

    def point(a, radius):
        return ((px + radius * math.sin(a)) * SS, (py - radius * math.cos(a)) * SS)

    def arc(from_vu, to_vu, radius, width, colour):
        points = []
        steps = 60
        for i in range(steps + 1):
            vu = from_vu + (to_vu - from_vu) * i / steps
            points.append(point(angle(vu), radius))
        draw.line(points, fill=colour + (255,), width=int(width * SS), joint="curve")

    arc(-20, 0, r, 1.3, INK)
    arc(0, 3, r, 1.3, RED)
    arc(0, 3, r - 3, 4.5, RED)
    major = [-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3]
    minor = [-15, -6, -4, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5]
    for vu in major:
        colour = RED if vu > 0 else INK
        draw.line([point(angle(vu), r), point(angle(vu), r + 9)], fill=colour + (255,), width=int(1.5 * SS))
    for vu in minor:
        colour = RED if vu > 0 else INK
        draw.line([point(angle(vu), r), point(angle(vu), r + 5)], fill=colour + (255,), width=int(1.1 * SS))
    # Thin frame inside the bay.
    draw.rectangle((0, 0, w * SS - 1, h * SS - 1), outline=(120, 110, 86, 255), width=SS)
    face.alpha_composite(reduce(shapes, (w, h)))

    draw = ImageDraw.Draw(face)
    numerals = font(10)
    for vu, text in ((-20, "-20"), (-10, "-10"), (-7, "-7"), (-5, "-5"), (-3, "-3"), (0, "0"), (3, "+3")):
        a = angle(vu)
        x = px + (r + 17) * math.sin(a)
        y = py - (r + 17) * math.cos(a)
        legend(draw, text, x, y, numerals, RED if vu > 0 else INK, tracking=0, shadow=False)
    legend(draw, "VU", px, 100, font(18, bold=True), INK, tracking=1, shadow=False)
    l, t, right, b = CLIP_LIGHT_IN_METER
    legend(draw, "CLIP", right + 5, (t + b) / 2, font(9, bold=True), INK, tracking=1, align="left", shadow=False)
    return face


def meter_frames():
    face = meter_face()
    w, h = face.size
    px, py = METER_PIVOT
    frames = []
    for frame in range(100):
        a = math.radians(-METER_SWEEP + 2 * METER_SWEEP * frame / 99)
        sx, sy = math.sin(a), -math.cos(a)
        needle = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
        draw = ImageDraw.Draw(needle)
        draw.line([((px + 26 * sx) * SS, (py + 26 * sy) * SS), ((px + 124 * sx) * SS, (py + 124 * sy) * SS)],
                  fill=INK + (255,), width=int(1.4 * SS))
        # The pivot's cover at the foot of the dial.
        draw.pieslice(((px - 26) * SS, (py - 26) * SS, (px + 26) * SS, (py + 26) * SS), 180, 360,
                      fill=(38, 38, 42, 255))
        draw.arc(((px - 26) * SS, (py - 26) * SS, (px + 26) * SS, (py + 26) * SS), 180, 360,
                 fill=(110, 108, 100, 255), width=SS)
        image = face.copy()
        image.alpha_composite(reduce(needle, (w, h)))
        frames.append(image)
    return frames


# ---------------------------------------------------------------------------------------------
# Group link switch: a slide with its knob to the left (off) or the right with an amber mark (on).

def switch_frames():
    frames = []
    for on in (False, True):
        image = Image.new("RGBA", (16 * SS, 16 * SS), (0, 0, 0, 0))
        draw = ImageDraw.Draw(image)
        draw.rounded_rectangle(scaled((0, 2, 16, 14)), 2 * SS, fill=(8, 8, 9, 255))
        draw.rounded_rectangle(scaled((1, 3, 15, 13)), 2 * SS, fill=(96, 64, 20, 255) if on else (30, 30, 33, 255))
        left = 8 if on else 1
        draw.rounded_rectangle(scaled((left, 3, left + 7, 13)), 1.5 * SS, fill=(196, 198, 204, 255))
        draw.line(scaled((left + 3.5, 5, left + 3.5, 11)), fill=(90, 92, 98, 255), width=SS)
        if on:
            draw.rectangle(scaled((2.5, 6.5, 5.5, 9.5)), fill=AMBER + (255,))
        frames.append(reduce(image, (16, 16)))
    return frames


def strip(frames):
    w, h = frames[0].size
    image = Image.new(frames[0].mode, (w, h * len(frames)))
    for i, frame in enumerate(frames):
        image.paste(frame, (0, i * h))
    return image


def save(image, name):
    image.save(os.path.join(OUT, name), optimize=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    save(background(), "bkg.png")
    save(strip(knob_frames()), "knob.png")
    save(strip(clip_frames()), "clipled.png")
    save(strip(button_frames()), "onoffbtn.png")
    save(slider_frame(), "slider.png")
    save(strip(meter_frames()).convert("RGB"), "vumeter.png")
    save(strip(switch_frames()), "switch.png")


if __name__ == "__main__":
    main()
