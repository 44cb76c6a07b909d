#pragma once

#include "framework/editor/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>

/** Largest image decoded: a side of at most 65536 pixels and at most 2^25 pixels in all (128 MiB as
    RGBA), far above the editor's tallest strip (300 x 15000), so a damaged or hostile file cannot
    make the editor allocate without bound. */
constexpr uint32_t kMaxPngSide = 1u << 16;
constexpr uint64_t kMaxPngPixels = uint64_t{1} << 25;

/** Decodes the PNG file at `path` into straight-alpha 8-bit RGBA, whatever its colour type and bit
    depth. On a missing, unreadable, damaged or too large file returns false, leaves `image` empty
    and, when `error` is given, says why there. Allocates; any thread. */
bool ReadPng(const std::string& path, Bitmap& image, std::string* error = nullptr);

/** Decodes the PNG image in the `size` bytes at `data`, as ReadPng does a file. */
bool ReadPngFromMemory(const void* data, std::size_t size, Bitmap& image, std::string* error = nullptr);

/** Writes `image` as an 8-bit RGBA PNG file; false (with the reason in `error`) when the image is
    empty or the file cannot be written. Any thread. */
bool WritePng(const Bitmap& image, const std::string& path, std::string* error = nullptr);
