#pragma once

#include "framework/editor/Bitmap.h"
#include "framework/editor/IControl.h"

#include <cstddef>
#include <cstdint>

/** How an X server lays out a window's pixels in an image (ZPixmap format), from what the server
    describes: the pixmap format of the window's depth, its visual's colour masks and the server's
    image byte order; and what follows from that for writing pixels. Needs no server. */
struct X11PixelLayout
{
    int bitsPerPixel = 0;
    int scanlinePad = 32; // bits each image row is padded to
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t otherBits = 0; // bits of the depth that no colour uses (alpha of a 32-bit visual), set
    bool msbFirst = false;  // the server's image byte order
    // The usual TrueColor layouts: 32 bits a pixel, each colour one whole byte of it. A row then
    // converts with shifts alone; `swapBytes` when the server's byte order is not this machine's.
    bool byteChannels = false;
    int redShift = 0;
    int greenShift = 0;
    int blueShift = 0;
    bool swapBytes = false;
};

/** The layout of a window of `depth` bits whose pixmap format has `bitsPerPixel` and
    `scanlinePad`, whose visual has the three colour masks, on a server whose image byte order is
    most significant byte first when `msbFirst`. */
X11PixelLayout MakePixelLayout(int depth, int bitsPerPixel, int scanlinePad, uint32_t redMask, uint32_t greenMask,
                               uint32_t blueMask, bool msbFirst);

/** Whether pixels of `layout` can be written: 16, 24 or 32 bits each. */
bool CanWritePixels(const X11PixelLayout& layout);

/** Bytes of one image row of `pixels` pixels, padded as the server pads rows. */
std::size_t RowBytes(const X11PixelLayout& layout, int pixels);

/** Writes `count` pixels of `in` to `out` in `layout`'s format (count times bitsPerPixel / 8
    bytes; the row's padding is left alone). `words` is scratch room for `count` words. Colours
    narrower than 8 bits keep their high bits, wider ones are shifted up; alpha is dropped and the
    layout's other bits are set. Allocates nothing; any thread. */
void ConvertRow(const X11PixelLayout& layout, const Rgba* in, int count, uint8_t* out, uint32_t* words);

/** ConvertRow for each row of `area` of `frame` (which holds it), top first, each row written
    `outStride` bytes after the one before; `words` is scratch room for area.W() words. */
void ConvertRegion(const X11PixelLayout& layout, const FrameBuffer& frame, const IRECT& area, uint8_t* out,
                   std::size_t outStride, uint32_t* words);
