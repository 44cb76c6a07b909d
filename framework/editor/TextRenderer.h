#pragma once

#include "framework/editor/Bitmap.h"

#include <string>

/** Single-line text in a small bitmap font of our own: 5 by 7 pixel glyphs (two more rows for
    descenders) on a 6 pixel advance, covering printable ASCII; other bytes show as '?'. The font is
    drawn 1:1 at size 12, the editor's text size, and scaled by size / 12 (nearest pixel) otherwise,
    so the editor needs no system font. */
namespace TextRenderer
{

/** Width in pixels of the glyph boxes of `text` at `size`, from the first glyph's left edge to the
    last one's right edge. */
int TextWidth(const std::string& text, int size);

/** Height in pixels of a capital letter at `size`: the part of a line that is centred. */
int CapHeight(int size);

/** Draws `text` in `colour` centred horizontally (by its glyph boxes) and vertically (by its cap
    height) in the rectangle left..right, top..bottom. Only pixels inside the rectangle and the
    target's clip are touched. User-interface thread. */
void DrawCentred(FrameBuffer& target, const std::string& text, int size, Rgba colour, int left, int top, int right,
                 int bottom);

} // namespace TextRenderer
