#include "framework/editor/x11/X11PixelFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{

// The shift of a mask's lowest bit; 0 for an empty mask, which places nothing.
int LowestBit(uint32_t mask)
{
    return mask == 0 ? 0 : std::countr_zero(mask);
}

// An 8-bit channel scaled into `mask`.
uint32_t Channel(uint8_t value, uint32_t mask)
{
    const int bits = std::popcount(mask);
    if (bits == 0)
    {
        return 0;
    }
    const uint32_t scaled = bits >= 8 ? static_cast<uint32_t>(value) << (bits - 8) : value >> (8 - bits);
    return (scaled << LowestBit(mask)) & mask;
}

bool IsByteMask(uint32_t mask)
{
    return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
}

// One pixel of any layout, its bytes in the server's order.
void WritePixel(const X11PixelLayout& layout, uint8_t* out, Rgba pixel)
{
    const uint32_t value = Channel(pixel.r, layout.redMask) | Channel(pixel.g, layout.greenMask)
                           | Channel(pixel.b, layout.blueMask) | layout.otherBits;
    const int bytes = layout.bitsPerPixel / 8;
    for (int b = 0; b < bytes; ++b)
    {
        const int shift = layout.msbFirst ? 8 * (bytes - 1 - b) : 8 * b;
        out[b] = static_cast<uint8_t>(value >> shift);
    }
}

// One row; inlined into both callers, so a region's rows convert without a call each.
[[gnu::always_inline]] inline void ConvertRowWith(const X11PixelLayout& layout, const Rgba* in, int count, uint8_t* out,
                                                  uint32_t* words)
{
    if (layout.byteChannels)
    {
        // A pixel as a word of this machine (Rgba's bytes in order), then each colour moved to its
        // place: shifts, masks and ors that the compiler runs on several pixels at once. The usual
        // layout (red, green, blue from bit 16 down, on a little-endian machine) gets constants.
        constexpr bool little = std::endian::native == std::endian::little;
        constexpr int kRedAt = little ? 0 : 24;
        constexpr int kGreenAt = little ? 8 : 16;
        constexpr int kBlueAt = little ? 16 : 8;
        const uint32_t other = layout.otherBits;
        const auto n = static_cast<std::size_t>(count);
        std::memcpy(words, in, n * sizeof(uint32_t));
        if (little && !layout.swapBytes && layout.redShift == 16 && layout.greenShift == 8 && layout.blueShift == 0)
        {
            for (std::size_t x = 0; x < n; ++x)
            {
                const uint32_t v = words[x];
                words[x] = ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu) | other;
            }
        }
        else
        {
            const int r = layout.redShift;
            const int g = layout.greenShift;
            const int b = layout.blueShift;
            for (std::size_t x = 0; x < n; ++x)
            {
                const uint32_t v = words[x];
                uint32_t p = (((v >> kRedAt) & 0xFFu) << r) | (((v >> kGreenAt) & 0xFFu) << g)
                             | (((v >> kBlueAt) & 0xFFu) << b) | other;
                words[x] = layout.swapBytes ? __builtin_bswap32(p) : p;
            }
        }
        std::memcpy(out, words, n * sizeof(uint32_t));
        return;
    }
    const int bytes = layout.bitsPerPixel / 8;
    for (int x = 0; x < count; ++x)
    {
        WritePixel(layout, out, in[x]);
        out += bytes;
    }
}

} // namespace

X11PixelLayout MakePixelLayout(int depth, int bitsPerPixel, int scanlinePad, uint32_t redMask, uint32_t greenMask,
                               uint32_t blueMask, bool msbFirst)
{
    const uint32_t depthBits = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1u;
    return X11PixelLayout{
        .bitsPerPixel = bitsPerPixel,
        .scanlinePad = scanlinePad,
        .redMask = redMask,
        .greenMask = greenMask,
        .blueMask = blueMask,
        .otherBits = depthBits & ~(redMask | greenMask | blueMask),
        .msbFirst = msbFirst,
        .byteChannels = bitsPerPixel == 32 && IsByteMask(redMask) && IsByteMask(greenMask) && IsByteMask(blueMask),
        .redShift = LowestBit(redMask),
        .greenShift = LowestBit(greenMask),
        .blueShift = LowestBit(blueMask),
        .swapBytes = msbFirst != (std::endian::native == std::endian::big),
    };
}

bool CanWritePixels(const X11PixelLayout& layout)
{
    return layout.bitsPerPixel == 16 || layout.bitsPerPixel == 24 || layout.bitsPerPixel == 32;
}

std::size_t RowBytes(const X11PixelLayout& layout, int pixels)
{
    const auto bytesPerPixel = static_cast<std::size_t>(layout.bitsPerPixel / 8);
    const auto padBytes = static_cast<std::size_t>(std::max(layout.scanlinePad / 8, 1));
    return (static_cast<std::size_t>(std::max(pixels, 0)) * bytesPerPixel + padBytes - 1) / padBytes * padBytes;
}

void ConvertRow(const X11PixelLayout& layout, const Rgba* in, int count, uint8_t* out, uint32_t* words)
{
    ConvertRowWith(layout, in, count, out, words);
}

void ConvertRegion(const X11PixelLayout& layout, const FrameBuffer& frame, const IRECT& area, uint8_t* out,
                   std::size_t outStride, uint32_t* words)
{
    // A copy that the rows' byte stores cannot alias, so its fields stay in registers.
    const X11PixelLayout local = layout;
    for (int y = area.T; y < area.B; ++y)
    {
        ConvertRowWith(local, &frame.At(area.L, y), area.W(), out, words);
        out += outStride;
    }
}
