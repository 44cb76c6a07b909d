#include "framework/editor/TextRenderer.h"

#include "framework/editor/GlyphAtlas.inc"

#include <cstdint>
#include <cstdlib>

namespace
{

using GlyphAtlas::Face;
using GlyphAtlas::Glyph;

const Face& FaceFor(int size)
{
    const Face* best = &GlyphAtlas::kFaces[0];
    for (const Face& face : GlyphAtlas::kFaces)
    {
        // Faces come in increasing size, so a tie keeps the smaller one.
        if (std::abs(face.size - size) < std::abs(best->size - size))
        {
            best = &face;
        }
    }
    return *best;
}

const Glyph& GlyphFor(const Face& face, char c)
{
    const int code = static_cast<unsigned char>(c);
    const int shown = code >= GlyphAtlas::kFirstChar && code <= GlyphAtlas::kLastChar ? code : '?';
    return face.glyphs[shown - GlyphAtlas::kFirstChar];
}

// Floor division, so that a text wider than its rectangle still centres on the rectangle's middle.
int HalfOf(int value)
{
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

// Where the ink of `text` begins and ends, relative to the pen's starting point; empty ink gives
// first == last == the pen's end.
struct InkSpan
{
    int first = 0;
    int last = 0;
};

InkSpan InkSpanOf(const Face& face, const std::string& text)
{
    InkSpan span;
    bool inked = false;
    int pen = 0;
    for (const char c : text)
    {
        const Glyph& glyph = GlyphFor(face, c);
        if (glyph.width > 0)
        {
            if (!inked)
            {
                span.first = pen + glyph.left;
                inked = true;
            }
            span.last = pen + glyph.left + glyph.width;
        }
        pen += glyph.advance;
    }
    if (!inked)
    {
        span.first = span.last = pen;
    }
    return span;
}

// The colour with its alpha scaled by a coverage of 0..255, rounded to nearest.
Rgba Covered(Rgba colour, uint8_t coverage)
{
    colour.a = static_cast<uint8_t>((colour.a * coverage + 127) / 255);
    return colour;
}

} // namespace

namespace TextRenderer
{

int TextWidth(const std::string& text, int size)
{
    const InkSpan span = InkSpanOf(FaceFor(size), text);
    return span.last - span.first;
}

int CapHeight(int size)
{
    return FaceFor(size).capHeight;
}

void DrawCentred(FrameBuffer& target, const std::string& text, int size, Rgba colour, int left, int top, int right,
                 int bottom)
{
    if (text.empty() || colour.a == 0)
    {
        return;
    }
    const Face& face = FaceFor(size);
    const InkSpan span = InkSpanOf(face, text);
    int pen = left + HalfOf(right - left - (span.last - span.first)) - span.first;
    const int baseline = top + HalfOf(bottom - top - face.capHeight) + face.capHeight;
    for (const char c : text)
    {
        const Glyph& glyph = GlyphFor(face, c);
        const uint8_t* coverage = face.coverage + glyph.offset;
        for (int row = 0; row < glyph.height; ++row)
        {
            const int y = baseline - glyph.top + row;
            if (y < top || y >= bottom)
            {
                continue;
            }
            for (int column = 0; column < glyph.width; ++column)
            {
                const int x = pen + glyph.left + column;
                const uint8_t ink = coverage[row * glyph.width + column];
                if (ink != 0 && x >= left && x < right)
                {
                    target.BlendPixel(x, y, Covered(colour, ink));
                }
            }
        }
        pen += glyph.advance;
    }
}

} // namespace TextRenderer
