/*
 * Pixel storage and drawing for the editor. Bitmap holds its pixels row by row in one vector,
 * Composite blends one straight-alpha pixel onto another, and FrameBuffer adds a clip rectangle
 * that Fill, BlendPixel and DrawImage all keep to. DrawImage trims its block against the source
 * and the clip once, then walks the rows, copying opaque runs and compositing partly transparent
 * pixels.
 */
#include "framework/editor/Bitmap.h"

#include <algorithm>

// A negative size becomes 0; the pixel count uses this->width and this->height, the clamped
// members, not the parameters.
Bitmap::Bitmap(int width, int height, Rgba fill)
    : width(std::max(width, 0)), height(std::max(height, 0)),
      pixels(static_cast<std::size_t>(this->width) * static_cast<std::size_t>(this->height), fill)
{
}

Rgba Composite(Rgba destination, Rgba source)
{
    if (source.a == 255)
    {
        return source;
    }
    if (source.a == 0)
    {
        return destination;
    }
    // Everything is kept scaled by 255 * 255 so the only division is the final, rounded one.
    const uint32_t sa = source.a;
    const uint32_t da = destination.a;
    // Source alpha 128 over an opaque destination gives sourceWeight 32640, destinationWeight
    // 32385 and total 65025. A white source channel over black is then (255·32640 + 32512) / 65025
    // = 128, and the alpha is (65025 + 127) / 255 = 255.
    const uint32_t sourceWeight = sa * 255;
    const uint32_t destinationWeight = da * (255 - sa);
    const uint32_t total = sourceWeight + destinationWeight;
    auto channel = [&](uint8_t s, uint8_t d) {
        return static_cast<uint8_t>((s * sourceWeight + d * destinationWeight + total / 2) / total);
    };
    return Rgba{channel(source.r, destination.r), channel(source.g, destination.g), channel(source.b, destination.b),
                static_cast<uint8_t>((total + 127) / 255)};
}

FrameBuffer::FrameBuffer(int width, int height) : Bitmap(width, height, Rgba{0, 0, 0, 255})
{
    ResetClip();
}

void FrameBuffer::SetClip(int left, int top, int right, int bottom)
{
    // The clip is cut to the buffer's bounds; if right ends up at or before left, the drawing
    // loops do nothing.
    clipLeft = std::max(left, 0);
    clipTop = std::max(top, 0);
    clipRight = std::min(right, Width());
    clipBottom = std::min(bottom, Height());
}

void FrameBuffer::ResetClip()
{
    SetClip(0, 0, Width(), Height());
}

void FrameBuffer::Fill(Rgba colour)
{
    for (int y = clipTop; y < clipBottom; ++y)
    {
        for (int x = clipLeft; x < clipRight; ++x)
        {
            At(x, y) = colour;
        }
    }
}

void FrameBuffer::BlendPixel(int x, int y, Rgba colour)
{
    if (x >= clipLeft && x < clipRight && y >= clipTop && y < clipBottom)
    {
        At(x, y) = Composite(At(x, y), colour);
    }
}

void FrameBuffer::DrawImage(const Bitmap& source, int sourceX, int sourceY, int width, int height, int x, int y,
                            bool dimmed)
{
    // Trim the block to the source image first, then to the clip, moving both corners together.
    const int fromX = std::max({0, -sourceX, clipLeft - x});
    const int fromY = std::max({0, -sourceY, clipTop - y});
    const int toX = std::min({width, source.Width() - sourceX, clipRight - x});
    const int toY = std::min({height, source.Height() - sourceY, clipBottom - y});
    // Only the columns are checked here; an empty row range simply leaves the loop below without a
    // pass.
    if (fromX >= toX)
    {
        return;
    }
    const auto count = static_cast<std::size_t>(toX - fromX);
    for (int row = fromY; row < toY; ++row)
    {
        const Rgba* from = &source.At(sourceX + fromX, sourceY + row);
        Rgba* to = &At(x + fromX, y + row);
        if (dimmed)
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                Rgba pixel = from[i];
                // The dimmed path composites every pixel, because even a fully opaque pixel has
                // alpha 128 once dimmed.
                pixel.a = DimmedAlpha(pixel.a);
                to[i] = Composite(to[i], pixel);
            }
            continue;
        }
        // Runs of opaque pixels are copied and transparent ones skipped: most of an image is one
        // or the other, and compositing gives the same for them.
        std::size_t i = 0;
        while (i < count)
        {
            if (from[i].a == 255)
            {
                std::size_t end = i + 1;
                while (end < count && from[end].a == 255)
                {
                    ++end;
                }
                std::copy(from + i, from + end, to + i);
                i = end;
            }
            else
            {
                if (from[i].a != 0)
                {
                    to[i] = Composite(to[i], from[i]);
                }
                ++i;
            }
        }
    }
}
