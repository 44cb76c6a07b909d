#!/usr/bin/env python3
"""Renders the editor's typeface into framework/editor/GlyphAtlas.inc, the glyph table TextRenderer draws from.

Every printable ASCII character (32 to 126) of DejaVu Sans is rendered by FreeType (through PIL's
ImageFont, hinted, antialiased) at each size in SIZES into an 8-bit coverage image, trimmed to its ink,
with its integer advance and its offsets from the pen position on the baseline. Kerning is left out: a
line is the sum of its glyphs' advances. The output is committed, so the plug-in needs neither FreeType
nor the font file at run time; run this again only to change the typeface or add a size.

Needs Debian's python3-pil and fonts-dejavu-core (apt-get install python3-pil fonts-dejavu-core). Run
from the repository root with the system Python, which is the one that sees python3-pil:
    /usr/bin/python3 tools/generate_glyph_atlas.py
"""
import os
import sys

from PIL import ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# The editor writes at 12 pixels, and at 14 on Windows, where text is set one step larger.
SIZES = (12, 14)
FIRST, LAST = 32, 126
OUT = os.path.join("framework", "editor", "GlyphAtlas.inc")

# The glyph images are derived from the font, so they carry its notice (from
# /usr/share/doc/fonts-dejavu-core/copyright).
FONT_NOTICE = """\
DejaVu Sans: Copyright (c) 2003 by Bitstream, Inc. All Rights Reserved. Bitstream Vera is a trademark
of Bitstream, Inc. DejaVu changes are in public domain.

Permission is hereby granted, free of charge, to any person obtaining a copy of the fonts accompanying
this license ("Fonts") and associated documentation files (the "Font Software"), to reproduce and
distribute the Font Software, including without limitation the rights to use, copy, merge, publish,
distribute, and/or sell copies of the Font Software, and to permit persons to whom the Font Software is
furnished to do so, subject to the following conditions:

The above copyright and trademark notices and this permission notice shall be included in all copies of
one or more of the Font Software typefaces.

The Font Software may be modified, altered, or added to, and in particular the designs of glyphs or
characters in the Fonts may be modified and additional glyphs or characters may be added to the Fonts,
only if the fonts are renamed to names not containing either the words "Bitstream" or the word "Vera".

This License becomes null and void to the extent applicable to Fonts or Font Software that has been
modified and is distributed under the "Bitstream Vera" names.

The Font Software may be sold as part of a larger software package but no copy of one or more of the
Font Software typefaces may be sold by itself.

THE FONT SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT
NOT LIMITED TO ANY WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT
OF COPYRIGHT, PATENT, TRADEMARK, OR OTHER RIGHT. IN NO EVENT SHALL BITSTREAM OR THE GNOME FOUNDATION BE
LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, INCLUDING ANY GENERAL, SPECIAL, INDIRECT, INCIDENTAL,
OR CONSEQUENTIAL DAMAGES, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF THE
USE OR INABILITY TO USE THE FONT SOFTWARE OR FROM OTHER DEALINGS IN THE FONT SOFTWARE.

Except as contained in this notice, the names of Gnome, the Gnome Foundation, and Bitstream Inc., shall
not be used in advertising or otherwise to promote the sale, use or other dealings in this Font Software
without prior written authorization from the Gnome Foundation or Bitstream Inc., respectively. For
further information, contact: fonts at gnome dot org."""


def render(font, code):
    """(advance, left, top, width, height, coverage bytes) with left and top measured from the pen
    position on the baseline, top upwards."""
    char = chr(code)
    advance = font.getlength(char)
    if advance != int(advance):
        sys.exit(f"advance of {char!r} is {advance}: expected a hinted whole number")
    mask, (offset_x, offset_y) = font.getmask2(char, mode="L", anchor="ls")
    width, height = mask.size
    pixels = [[mask.getpixel((x, y)) for x in range(width)] for y in range(height)]
    rows = [y for y in range(height) if any(pixels[y])]
    columns = [x for x in range(width) if any(pixels[y][x] for y in range(height))]
    if not rows:
        return int(advance), 0, 0, 0, 0, []
    x0, x1, y0, y1 = columns[0], columns[-1] + 1, rows[0], rows[-1] + 1
    coverage = [pixels[y][x] for y in range(y0, y1) for x in range(x0, x1)]
    return int(advance), offset_x + x0, -(offset_y + y0), x1 - x0, y1 - y0, coverage


def ink_rows(font, text):
    """Rows the text's ink spans above the baseline (ascent) and below it (descent)."""
    left, top, right, bottom = font.getbbox(text, anchor="ls")
    return -top, bottom


def face_source(size):
    font = ImageFont.truetype(FONT, size, layout_engine=ImageFont.Layout.BASIC)
    cap_height, _ = ink_rows(font, "HIEFTZ")
    ascent, _ = ink_rows(font, "bdfhklHI")
    _, descent = ink_rows(font, "gjpqy")
    lines = []
    glyphs = []
    coverage = []
    for code in range(FIRST, LAST + 1):
        advance, left, top, width, height, ink = render(font, code)
        glyphs.append((advance, left, top, width, height, len(coverage), code))
        coverage.extend(ink)
    lines.append(f"constexpr uint8_t kCoverage{size}[] = {{")
    for at in range(0, len(coverage), 24):
        lines.append("    " + ", ".join(str(v) for v in coverage[at:at + 24]) + ",")
    lines.append("};")
    lines.append("")
    lines.append(f"constexpr Glyph kGlyphs{size}[kGlyphCount] = {{")
    for advance, left, top, width, height, offset, code in glyphs:
        shown = "apostrophe" if code == 39 else "backslash" if code == 92 else "space" if code == 32 else chr(code)
        lines.append(f"    {{{advance}, {left}, {top}, {width}, {height}, {offset}}}, // {shown}")
    lines.append("};")
    lines.append("")
    face = f"{{{size}, {cap_height}, {ascent}, {descent}, kGlyphs{size}, kCoverage{size}}}"
    return lines, face


def main():
    out = [
        "// Generated by tools/generate_glyph_atlas.py from DejaVu Sans (Bitstream Vera licence;",
        "// DejaVu changes in the public domain). Do not edit: change the generator and run it again.",
        "// Included by TextRenderer.cpp only.",
        "//",
    ] + [("// " + line).rstrip() for line in FONT_NOTICE.split("\n")] + [
        "",
        "#include <cstdint>",
        "",
        "namespace GlyphAtlas",
        "{",
        "",
        "/** One character's ink: `width` by `height` coverage bytes (0 none, 255 full), row by row from",
        "    `offset` in its face's coverage array. `left` and `top` place the ink's top-left corner",
        "    relative to the pen on the baseline (top counts upwards); `advance` moves the pen. */",
        "struct Glyph",
        "{",
        "    int16_t advance;",
        "    int16_t left;",
        "    int16_t top;",
        "    int16_t width;",
        "    int16_t height;",
        "    uint32_t offset;",
        "};",
        "",
        "/** One size of the typeface, in pixels per em. `capHeight` and `ascent` are rows above the",
        "    baseline of capitals and of the tallest letters, `descent` rows below it of the deepest ones. */",
        "struct Face",
        "{",
        "    int size;",
        "    int capHeight;",
        "    int ascent;",
        "    int descent;",
        "    const Glyph* glyphs;",
        "    const uint8_t* coverage;",
        "};",
        "",
        f"constexpr int kFirstChar = {FIRST};",
        f"constexpr int kLastChar = {LAST};",
        "constexpr int kGlyphCount = kLastChar - kFirstChar + 1;",
        "",
    ]
    faces = []
    for size in SIZES:
        lines, face = face_source(size)
        out.extend(lines)
        faces.append(face)
    out.append("// In increasing size.")
    out.append("constexpr Face kFaces[] = {")
    for face in faces:
        out.append(f"    {face},")
    out.append("};")
    out.append("")
    out.append("} // namespace GlyphAtlas")
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
