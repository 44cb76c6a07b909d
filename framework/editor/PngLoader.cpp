/*
 * Reads PNG images from files or memory into RGBA Bitmaps and writes Bitmaps out as PNG files,
 * using libpng's simplified png_image interface. Each reader empties `image`, begins the read,
 * then hands off to FinishRead. FinishRead refuses oversized images, decodes into a fresh Bitmap
 * at 4 bytes per pixel, and moves it in only on success, so a failed read leaves `image` empty.
 * Failures set the optional `error` text, and every path frees the png_image.
 */
#include "framework/editor/PngLoader.h"

#include <png.h>

#include <cstring>
#include <utility>

namespace
{

void SetError(std::string* error, const std::string& text)
{
    if (error != nullptr)
    {
        *error = text;
    }
}

// Finishes a read that png_image_begin_read_* has started on `png`, and frees it.
bool FinishRead(png_image& png, Bitmap& image, std::string* error);

} // namespace

// libpng's simplified interface does its setjmp/longjmp error handling internally and reports
// failure through the return value, so no libpng error ever unwinds through these frames.
bool ReadPng(const std::string& path, Bitmap& image, std::string* error)
{
    image = Bitmap();
    png_image png;
    // The simplified API needs a zeroed struct with `version` set before begin_read.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0)
    {
        SetError(error, png.message);
        png_image_free(&png);
        return false;
    }
    return FinishRead(png, image, error);
}

bool ReadPngFromMemory(const void* data, std::size_t size, Bitmap& image, std::string* error)
{
    image = Bitmap();
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (data == nullptr || png_image_begin_read_from_memory(&png, data, size) == 0)
    {
        SetError(error, data == nullptr ? "no data" : png.message);
        png_image_free(&png);
        return false;
    }
    return FinishRead(png, image, error);
}

namespace
{

bool FinishRead(png_image& png, Bitmap& image, std::string* error)
{
    // The pixel count is taken in 64 bits so a product of two 32-bit sides cannot wrap. For
    // example, 70000 x 70000 is 4.9e9, which is more than 32 bits hold.
    const uint64_t pixelCount = uint64_t{png.width} * uint64_t{png.height};
    if (png.width == 0 || png.height == 0 || png.width > kMaxPngSide || png.height > kMaxPngSide
        || pixelCount > kMaxPngPixels)
    {
        SetError(error, "image of " + std::to_string(png.width) + " x " + std::to_string(png.height)
                            + " pixels refused as too large");
        png_image_free(&png);
        return false;
    }
    // The format is set after begin_read, so libpng converts any source layout to 8-bit RGBA.
    png.format = PNG_FORMAT_RGBA;
    Bitmap decoded(static_cast<int>(png.width), static_cast<int>(png.height));
    // The row stride is counted in bytes, 4 per pixel; a 100-pixel-wide image has a 400-byte
    // stride.
    const png_int_32 rowStride = static_cast<png_int_32>(png.width * 4);
    if (png_image_finish_read(&png, nullptr, decoded.Pixels().data(), rowStride, nullptr) == 0)
    {
        SetError(error, png.message);
        png_image_free(&png);
        return false;
    }
    png_image_free(&png);
    image = std::move(decoded);
    return true;
}

} // namespace

bool WritePng(const Bitmap& image, const std::string& path, std::string* error)
{
    // An empty image is refused before libpng sees it.
    if (image.Empty())
    {
        SetError(error, "empty image");
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.Width());
    png.height = static_cast<png_uint_32>(image.Height());
    png.format = PNG_FORMAT_RGBA;
    const png_int_32 rowStride = static_cast<png_int_32>(image.Width() * 4);
    // The third argument, 0, tells libpng not to convert the buffer to 8 bits; the buffer is
    // already 8-bit RGBA.
    const bool written = png_image_write_to_file(&png, path.c_str(), 0, image.Pixels().data(), rowStride, nullptr) != 0;
    if (!written)
    {
        SetError(error, png.message);
    }
    png_image_free(&png);
    return written;
}
