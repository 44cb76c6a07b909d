#include "framework/editor/TextRenderer.h"

#include "framework/editor/Bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

const Rgba kBlack{0, 0, 0, 255};

FrameBuffer Blank(int width, int height)
{
    FrameBuffer frame(width, height);
    frame.Fill(kBlack);
    return frame;
}

// The smallest box holding every pixel that is not the backdrop.
struct Box
{
    int left = 1 << 20;
    int top = 1 << 20;
    int right = -1; // inclusive
    int bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

Box InkBox(const FrameBuffer& frame)
{
    Box box;
    for (int y = 0; y < frame.Height(); ++y)
    {
        for (int x = 0; x < frame.Width(); ++x)
        {
            if (!(frame.At(x, y) == kBlack))
            {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

FrameBuffer Drawn(const std::string& text, int size, Rgba colour = Rgba{255, 255, 255, 255})
{
    FrameBuffer frame = Blank(200, 60);
    TextRenderer::DrawCentred(frame, text, size, colour, 0, 0, 200, 60);
    return frame;
}

TEST(TextRenderer, MeasuresWhatItDraws)
{
    // The header's width is the ink from the first glyph's left edge to the last one's right edge, and
    // the cap height the rows of a capital; drawn in a roomy rectangle, the ink must agree.
    for (const int size : {12, 14})
    {
        for (const std::string text : {"Op. Amp.", "No group", "-18.0 dB", "v1.1.5", "W", "i"})
        {
            SCOPED_TRACE(text + " at " + std::to_string(size));
            EXPECT_EQ(InkBox(Drawn(text, size)).Width(), TextRenderer::TextWidth(text, size));
        }
        EXPECT_EQ(InkBox(Drawn("HIE", size)).Height(), TextRenderer::CapHeight(size)) << size;
    }
    EXPECT_EQ(TextRenderer::TextWidth("", 12), 0);
}

TEST(TextRenderer, LargerSizesSetLargerText)
{
    const std::string text = "Transistor";
    int previousWidth = 0;
    int previousCap = 0;
    for (const int size : {1, 12, 13, 14, 40})
    {
        SCOPED_TRACE(size);
        const int width = TextRenderer::TextWidth(text, size);
        const int cap = TextRenderer::CapHeight(size);
        EXPECT_GE(width, previousWidth);
        EXPECT_GE(cap, previousCap);
        EXPECT_GT(InkBox(Drawn(text, size)).Width(), 0) << "every size draws";
        previousWidth = width;
        previousCap = cap;
    }
    EXPECT_GT(TextRenderer::TextWidth(text, 14), TextRenderer::TextWidth(text, 12));
    EXPECT_GT(TextRenderer::CapHeight(14), TextRenderer::CapHeight(12));
}

TEST(TextRenderer, CoverageScalesTheColour)
{
    // Over black, white text shows each pixel's coverage as a grey; red text at full opacity must show
    // the same coverage in its red channel alone, and half-opaque white about half of it.
    const FrameBuffer white = Drawn("Saturation", 12);
    const FrameBuffer red = Drawn("Saturation", 12, Rgba{255, 0, 0, 255});
    const FrameBuffer halfWhite = Drawn("Saturation", 12, Rgba{255, 255, 255, 128});
    int partial = 0;
    int full = 0;
    for (std::size_t i = 0; i < white.Pixels().size(); ++i)
    {
        const Rgba w = white.Pixels()[i];
        ASSERT_TRUE(w.r == w.g && w.g == w.b) << i;
        EXPECT_EQ(red.Pixels()[i].r, w.r) << i;
        EXPECT_EQ(red.Pixels()[i].g, 0) << i;
        EXPECT_NEAR(halfWhite.Pixels()[i].r, w.r * 128.0 / 255.0, 1.0) << i;
        partial += w.r > 0 && w.r < 255 ? 1 : 0;
        full += w.r == 255 ? 1 : 0;
    }
    EXPECT_GT(full, 0);
    EXPECT_GT(partial, full / 2) << "edges are antialiased";
}

TEST(TextRenderer, KeepsToItsRectangleAndTheClip)
{
    struct ClipCase
    {
        const char* name;
        int clipLeft, clipTop, clipRight, clipBottom; // the target's clip
        int left, top, right, bottom;                 // the text's rectangle
    };
    const ClipCase cases[] = {
        {"narrowRectangle", 0, 0, 80, 40, 20, 10, 50, 30},
        {"shortRectangle", 0, 0, 80, 40, 0, 12, 80, 17},
        {"clipCutsTheRectangle", 30, 0, 45, 40, 0, 0, 80, 40},
        {"rectangleOffTheTarget", 0, 0, 80, 40, -40, -10, 20, 15},
    };
    for (const ClipCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameBuffer frame = Blank(80, 40);
        frame.SetClip(c.clipLeft, c.clipTop, c.clipRight, c.clipBottom);
        TextRenderer::DrawCentred(frame, "Headroom Headroom", 14, Rgba{255, 177, 32, 255}, c.left, c.top, c.right,
                                  c.bottom);
        const Box ink = InkBox(frame);
        ASSERT_GE(ink.right, 0) << "something is drawn";
        EXPECT_GE(ink.left, std::max(c.left, c.clipLeft));
        EXPECT_GE(ink.top, std::max(c.top, c.clipTop));
        EXPECT_LT(ink.right, std::min(c.right, c.clipRight));
        EXPECT_LT(ink.bottom, std::min(c.bottom, c.clipBottom));
    }

    // A text wider than its rectangle still centres on it: it overflows both sides, so ink reaches
    // both edges.
    FrameBuffer frame = Blank(80, 40);
    TextRenderer::DrawCentred(frame, "Headroom Headroom", 12, Rgba{255, 255, 255, 255}, 20, 0, 60, 40);
    const Box ink = InkBox(frame);
    EXPECT_EQ(ink.left, 20);
    EXPECT_EQ(ink.right, 59);
}

TEST(TextRenderer, DrawsNothingForNoTextOrNoColourAndQuestionMarksForOtherBytes)
{
    EXPECT_EQ(InkBox(Drawn("", 12)).right, -1);
    EXPECT_EQ(InkBox(Drawn("Hiss", 12, Rgba{255, 255, 255, 0})).right, -1);

    const FrameBuffer questions = Drawn("a??b", 12);
    for (const std::string other : {"a\x01\x7F" "b", "a\xC3\xA9" "b"})
    {
        EXPECT_EQ(Drawn(other, 12).Pixels(), questions.Pixels());
        EXPECT_EQ(TextRenderer::TextWidth(other, 12), TextRenderer::TextWidth("a??b", 12));
    }
}

} // namespace
