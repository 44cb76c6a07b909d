#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** One pixel: red, green, blue and alpha, 8 bits each, alpha not premultiplied. */
struct Rgba
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};
static_assert(sizeof(Rgba) == 4, "pixels are handed to the PNG codec as packed RGBA bytes");

/** An RGBA image, rows from top to bottom. Decoded images are shared read-only between editors, so
    nothing here is synchronised: a writer owns its image alone. */
class Bitmap
{
public:
    Bitmap() = default;
    Bitmap(int width, int height, Rgba fill = Rgba{});

    int Width() const { return width; }
    int Height() const { return height; }
    bool Empty() const { return width <= 0 || height <= 0; }

    /** The pixel at (x, y); the caller keeps 0 <= x < Width() and 0 <= y < Height(). */
    const Rgba& At(int x, int y) const { return pixels[Index(x, y)]; }
    Rgba& At(int x, int y) { return pixels[Index(x, y)]; }

    /** All pixels, row by row: Width() * Height() of them. */
    const std::vector<Rgba>& Pixels() const { return pixels; }
    std::vector<Rgba>& Pixels() { return pixels; }

private:
    std::size_t Index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    }

    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;
};

/** Half as opaque, rounded up: how a greyed-out control is drawn, so that what lies under it shows
    through and a fully opaque pixel lands halfway to its backdrop. */
constexpr uint8_t DimmedAlpha(uint8_t alpha)
{
    return static_cast<uint8_t>((alpha + 1) / 2);
}

/** Source-over compositing of straight-alpha `source` onto `destination`, each channel rounded to
    nearest. Over an opaque destination a channel becomes round((s·a + d·(255 − a)) / 255). */
Rgba Composite(Rgba destination, Rgba source);

/** What the editor draws into: an image with a clip rectangle that every drawing operation keeps
    to. User-interface thread. */
class FrameBuffer : public Bitmap
{
public:
    FrameBuffer() = default;

    /** A buffer of the given size, opaque black, clipped to its own bounds. */
    FrameBuffer(int width, int height);

    /** Limits drawing to left <= x < right, top <= y < bottom (and to the buffer's bounds). */
    void SetClip(int left, int top, int right, int bottom);
    void ResetClip();

    void Fill(Rgba colour);

    /** Composites `colour` onto the pixel at (x, y) when it lies inside the clip. */
    void BlendPixel(int x, int y, Rgba colour);

    /** Composites the `width` by `height` block of `source` whose top-left corner is (sourceX,
        sourceY) with its top-left corner at (x, y). Parts outside `source` or the clip are skipped;
        `dimmed` draws every pixel with DimmedAlpha. */
    void DrawImage(const Bitmap& source, int sourceX, int sourceY, int width, int height, int x, int y,
                   bool dimmed = false);

private:
    int clipLeft = 0;
    int clipTop = 0;
    int clipRight = 0;
    int clipBottom = 0;
};
