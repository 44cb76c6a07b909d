#pragma once

#include "framework/editor/Bitmap.h"

#include <string>

/** Single-line text in an antialiased typeface (DejaVu Sans) whose glyphs are compiled in as 8-bit
    coverage images, so the editor needs no font library or system font. The typeface is rendered at
    the editor's sizes, 12 and 14 pixels per em; another size is drawn with the nearest one rendered.
    Printable ASCII is covered; other bytes show as '?'. */
namespace TextRenderer
{

/** Width in pixels of the ink of `text` at `size`: from the first glyph's leftmost ink column to the
    last glyph's rightmost, the glyphs set on their advances. 0 for an empty text. */
int TextWidth(const std::string& text, int size);

/** Height in pixels of a capital letter at `size`: the part of a line that is centred. */
int CapHeight(int size);

/** Draws `text` in `colour` centred horizontally (by its ink) and vertically (by its cap height) in
    the rectangle left..right, top..bottom, each pixel's coverage scaling the colour's alpha. Only
    pixels inside the rectangle and the target's clip are touched. User-interface thread. */
void DrawCentred(FrameBuffer& target, const std::string& text, int size, Rgba colour, int left, int top, int right,
                 int bottom);

} // namespace TextRenderer
