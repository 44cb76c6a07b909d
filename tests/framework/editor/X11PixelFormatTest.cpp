// The X11 back-end's pixel layouts, row sizes and row conversion, against bytes worked out by hand
// from each visual's masks and the server's byte order. No X server is needed.

#include "framework/editor/x11/X11PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

// A visual as a server describes it: depth, its pixmap format, colour masks, image byte order.
struct Visual
{
    int depth;
    int bitsPerPixel;
    int scanlinePad;
    uint32_t red;
    uint32_t green;
    uint32_t blue;
    bool msbFirst;
};

X11PixelLayout LayoutOf(const Visual& v)
{
    return MakePixelLayout(v.depth, v.bitsPerPixel, v.scanlinePad, v.red, v.green, v.blue, v.msbFirst);
}

// The two pixels every case converts; alpha never reaches the window.
constexpr Rgba kFirst{0x12, 0x34, 0x56, 0x78};
constexpr Rgba kSecond{0xFF, 0x80, 0x01, 0x00};

struct RowCase
{
    const char* name;
    Visual visual;
    std::vector<uint8_t> first;  // kFirst in the server's format
    std::vector<uint8_t> second; // kSecond
};

class X11PixelRow : public ::testing::TestWithParam<RowCase>
{
};

// 37 pixels, kFirst and kSecond in turn, so a converter working on several pixels at once meets
// both a full run and a remainder; the bytes after the row are left as they were.
TEST_P(X11PixelRow, ConvertsToTheServersBytes)
{
    const RowCase& c = GetParam();
    const X11PixelLayout layout = LayoutOf(c.visual);
    ASSERT_TRUE(CanWritePixels(layout));
    constexpr int kCount = 37;
    std::vector<Rgba> row(kCount);
    std::vector<uint8_t> expected;
    for (int x = 0; x < kCount; ++x)
    {
        row[static_cast<std::size_t>(x)] = x % 2 == 0 ? kFirst : kSecond;
        const std::vector<uint8_t>& bytes = x % 2 == 0 ? c.first : c.second;
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    constexpr uint8_t kUntouched = 0xEE;
    std::vector<uint8_t> out(expected.size() + 4, kUntouched);
    std::vector<uint32_t> words(kCount);
    ConvertRow(layout, row.data(), kCount, out.data(), words.data());
    const std::vector<uint8_t> written(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(written, expected);
    for (std::size_t i = expected.size(); i < out.size(); ++i)
    {
        EXPECT_EQ(out[i], kUntouched) << "byte " << i << " after the row";
    }
}

// Worked out by hand: the value is each colour narrowed (or widened) to its mask's width and moved
// to its place, or'ed with the depth's bits that no colour uses; its bytes then go least or most
// significant first. 565: 0x12 >> 3 = 2, 0x34 >> 2 = 13, 0x56 >> 3 = 10 -> 0x11AA; 0xFF, 0x80, 0x01 ->
// 31, 32, 0 -> 0xFC00. 555: 2, 6, 10 -> 0x08CA; 31, 16, 0 -> 0x7E00. 30 bits (10 a colour): each
// colour times 4: 0x048, 0x0D0, 0x158 -> 0x04834158; 0x3FC, 0x200, 0x004 -> 0x3FC80004.
INSTANTIATE_TEST_SUITE_P(
    Visuals, X11PixelRow,
    ::testing::Values(
        RowCase{"Rgb24In32LsbFirst", {24, 32, 32, 0xFF0000, 0xFF00, 0xFF, false}, {0x56, 0x34, 0x12, 0x00},
                {0x01, 0x80, 0xFF, 0x00}},
        RowCase{"Rgb24In32MsbFirst", {24, 32, 32, 0xFF0000, 0xFF00, 0xFF, true}, {0x00, 0x12, 0x34, 0x56},
                {0x00, 0xFF, 0x80, 0x01}},
        RowCase{"Argb32LsbFirst", {32, 32, 32, 0xFF0000, 0xFF00, 0xFF, false}, {0x56, 0x34, 0x12, 0xFF},
                {0x01, 0x80, 0xFF, 0xFF}},
        RowCase{"Argb32MsbFirst", {32, 32, 32, 0xFF0000, 0xFF00, 0xFF, true}, {0xFF, 0x12, 0x34, 0x56},
                {0xFF, 0xFF, 0x80, 0x01}},
        RowCase{"Bgr24In32LsbFirst", {24, 32, 32, 0xFF, 0xFF00, 0xFF0000, false}, {0x12, 0x34, 0x56, 0x00},
                {0xFF, 0x80, 0x01, 0x00}},
        RowCase{"Bgr24In32MsbFirst", {24, 32, 32, 0xFF, 0xFF00, 0xFF0000, true}, {0x00, 0x56, 0x34, 0x12},
                {0x00, 0x01, 0x80, 0xFF}},
        RowCase{"Rgb30In32LsbFirst", {30, 32, 32, 0x3FF00000, 0xFFC00, 0x3FF, false}, {0x58, 0x41, 0x83, 0x04},
                {0x04, 0x00, 0xC8, 0x3F}},
        RowCase{"Rgb24PackedLsbFirst", {24, 24, 32, 0xFF0000, 0xFF00, 0xFF, false}, {0x56, 0x34, 0x12},
                {0x01, 0x80, 0xFF}},
        RowCase{"Rgb24PackedMsbFirst", {24, 24, 32, 0xFF0000, 0xFF00, 0xFF, true}, {0x12, 0x34, 0x56},
                {0xFF, 0x80, 0x01}},
        RowCase{"Rgb565LsbFirst", {16, 16, 32, 0xF800, 0x7E0, 0x1F, false}, {0xAA, 0x11}, {0x00, 0xFC}},
        RowCase{"Rgb565MsbFirst", {16, 16, 32, 0xF800, 0x7E0, 0x1F, true}, {0x11, 0xAA}, {0xFC, 0x00}},
        RowCase{"Rgb555LsbFirst", {15, 16, 32, 0x7C00, 0x3E0, 0x1F, false}, {0xCA, 0x08}, {0x00, 0x7E}}),
    [](const auto& info) { return std::string(info.param.name); });

// A region's rows, from its left edge in the frame, each at the row stride it is given; the padding
// after each row is left as it was.
TEST(X11PixelRegion, RowsLandOneStrideApart)
{
    FrameBuffer frame(3, 2);
    frame.At(1, 0) = kFirst;
    frame.At(2, 0) = kSecond;
    frame.At(1, 1) = kSecond;
    frame.At(2, 1) = kFirst;
    const X11PixelLayout layout = MakePixelLayout(24, 32, 32, 0xFF0000, 0xFF00, 0xFF, false);
    constexpr std::size_t kStride = 12; // two 4-byte pixels and 4 bytes of padding
    std::vector<uint8_t> out(2 * kStride, 0xEE);
    std::vector<uint32_t> words(2);
    ConvertRegion(layout, frame, IRECT{1, 0, 3, 2}, out.data(), kStride, words.data());
    const std::vector<uint8_t> expected = {
        0x56, 0x34, 0x12, 0x00, 0x01, 0x80, 0xFF, 0x00, 0xEE, 0xEE, 0xEE, 0xEE,
        0x01, 0x80, 0xFF, 0x00, 0x56, 0x34, 0x12, 0x00, 0xEE, 0xEE, 0xEE, 0xEE,
    };
    EXPECT_EQ(out, expected);
}

TEST(X11PixelLayout, RowsArePaddedAsTheServerPadsThem)
{
    struct Case
    {
        int bitsPerPixel;
        int scanlinePad;
        int pixels;
        std::size_t expectedBytes;
    };
    const Case cases[] = {
        {32, 32, 640, 2560}, {32, 32, 0, 0}, {32, 32, -3, 0}, // a negative width is an empty row
        {16, 32, 2, 4},      {16, 32, 3, 8},                  // 6 bytes padded to 8
        {24, 32, 3, 12},     {24, 16, 3, 10}, {24, 8, 3, 9},  // 9 bytes padded to 12, 10, or not at all
        {24, 32, 4, 12},
    };
    for (const Case& c : cases)
    {
        const X11PixelLayout layout = MakePixelLayout(24, c.bitsPerPixel, c.scanlinePad, 0xFF0000, 0xFF00, 0xFF, false);
        EXPECT_EQ(RowBytes(layout, c.pixels), c.expectedBytes)
            << c.bitsPerPixel << " bits, pad " << c.scanlinePad << ", " << c.pixels << " pixels";
    }
}

TEST(X11PixelLayout, OnlyWholeBytePixelsOfSixteenToThirtyTwoBitsAreWritten)
{
    struct Case
    {
        Visual visual;
        bool writable;
        bool byteChannels; // each colour a whole byte of a 32-bit pixel
        uint32_t otherBits;
    };
    const Case cases[] = {
        {{24, 32, 32, 0xFF0000, 0xFF00, 0xFF, false}, true, true, 0},
        {{32, 32, 32, 0xFF0000, 0xFF00, 0xFF, true}, true, true, 0xFF000000},
        {{30, 32, 32, 0x3FF00000, 0xFFC00, 0x3FF, false}, true, false, 0},
        {{24, 24, 32, 0xFF0000, 0xFF00, 0xFF, false}, true, false, 0},
        {{16, 16, 32, 0xF800, 0x7E0, 0x1F, false}, true, false, 0},
        {{8, 8, 32, 0xE0, 0x1C, 0x3, false}, false, false, 0},
        {{1, 1, 32, 0, 0, 0, false}, false, false, 1},
    };
    for (const Case& c : cases)
    {
        const X11PixelLayout layout = LayoutOf(c.visual);
        EXPECT_EQ(CanWritePixels(layout), c.writable) << c.visual.depth << " deep, " << c.visual.bitsPerPixel;
        EXPECT_EQ(layout.byteChannels, c.byteChannels) << c.visual.depth << " deep, " << c.visual.bitsPerPixel;
        EXPECT_EQ(layout.otherBits, c.otherBits) << c.visual.depth << " deep, " << c.visual.bitsPerPixel;
    }
}

} // namespace
