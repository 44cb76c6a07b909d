/*
 * Checks the editor's drawing, image loading, PNG decoding, compositing, text rendering, redraw
 * scheduling and mouse and keyboard input against results the test works out itself. A small PNG
 * encoder writes files whose every byte the test chose. ScratchDirectory and
 * ResourceDirectoryGuard give those files a private folder that the image lookup reads for the
 * guard's lifetime. Scene and Over rebuild what a region should show by compositing the editor's
 * own bitmaps over the background, and SameInside and CountDifferent compare drawn pixels exactly.
 * For antialiased text, InkIn measures where the colour was laid down and ExpectCentredText judges
 * it. The EditorDrawing fixture sets up a host at 44100 Hz with 512-frame blocks before each test,
 * and EditorText runs once per platform under ScopedPlatform.
 */
#include "framework/core/PluginHost.h"
#include "framework/editor/Bitmap.h"
#include "framework/editor/IControl.h"
#include "framework/editor/IGraphics.h"
#include "framework/editor/ImageLibrary.h"
#include "framework/editor/PngLoader.h"
#include "framework/editor/Prompts.h"
#include "plugin/EditorLayout.h"
#include "plugin/VorlexColmeridian.h"
#include "tests/support/ScopedGermanLocale.h"
#include "tests/support/ScopedPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Control indices of the editor, in attachment order.
enum EditorControl
{
    // These indices must follow the order in which the plugin attaches its controls; the
    // construction test's kControls table pins the same order.
    kBackground = 0,
    kGainKnob = 1,
    kAutoGainSwitch = 2,
    kAutoGainLevelCaption = 3,
    kSaturationSwitch = 4,
    kHissSwitch = 5,
    kLinkSwitch = 6,
    kModelCaption = 7,
    kGroupCaption = 8,
    kAgeFader = 9,
    kAgeCaption = 10,
    kHeadroomFader = 11,
    kHeadroomCaption = 12,
    kLeftMeter = 13,
    kRightMeter = 14,
    kLeftClip = 15,
    kRightClip = 16,
    kVersionText = 17,
};

// ---------------------------------------------------------------------------------------------
// A PNG encoder of the test's own (stored deflate blocks, no filtering), so decoding is checked
// against files whose every byte the test chose.

uint32_t Crc32(const uint8_t* data, std::size_t size)
{
    // Bitwise CRC-32 as PNG uses it: reflected polynomial 0xEDB88320, register started at all
    // ones, result inverted.
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
        {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only then, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// zlib's Adler-32 over the uncompressed bytes. a sums the bytes starting from 1, and b sums the
// successive values of a. Both are taken mod 65521 and packed with b high and a low.
uint32_t Adler32(const std::vector<uint8_t>& data)
{
    uint32_t a = 1;
    uint32_t b = 0;
    for (const uint8_t byte : data)
    {
        // Reducing at every byte keeps both sums below 65521, so neither can overflow 32 bits
        // however long the data is.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    // Most significant byte first, as PNG stores chunk lengths, image sizes and CRCs.
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void AppendChunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data)
{
    // The length counts only the data. The CRC covers the type and the data but not the length,
    // which is why typeAt marks where the type starts.
    PutBigEndian(file, static_cast<uint32_t>(data.size()));
    const std::size_t typeAt = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    PutBigEndian(file, Crc32(file.data() + typeAt, file.size() - typeAt));
}

int Channels(uint8_t colourType)
{
    // PNG colour types 0 (grey), 2 (RGB) and 4 (grey with alpha) have 1, 3 and 2 samples. Every
    // other value, including 6 (RGBA), is given 4.
    switch (colourType)
    {
    case 0:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    default:
        return 4;
    }
}

// `samples`: 8-bit samples, row after row, Channels(colourType) per pixel.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, uint8_t colourType, const std::vector<uint8_t>& samples)
{
    // Bytes per row before the filter byte. A 2-pixel RGBA row is 8 bytes, and `samples` must hold
    // height × rowBytes of them.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(Channels(colourType));
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; ++y)
    {
        raw.push_back(0); // filter: none
        raw.insert(raw.end(), samples.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                   samples.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
    }
    // zlib header: 0x78 declares deflate with a 32K window, and 0x01 makes 0x7801 a multiple of
    // 31, as the header check requires.
    std::vector<uint8_t> zlib = {0x78, 0x01};
    // Stored deflate blocks carry at most 65535 bytes each, so the filtered rows are cut into
    // pieces of that size.
    for (std::size_t at = 0; at < raw.size(); at += 65535)
    {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        // The first header byte sets BFINAL on the last block only, with block type 00 (stored).
        zlib.push_back(at + n >= raw.size() ? 1 : 0);
        // LEN, then its ones' complement NLEN, each little-endian. For n = 100 the bytes are 64 00
        // 9B FF.
        zlib.push_back(static_cast<uint8_t>(n));
        zlib.push_back(static_cast<uint8_t>(n >> 8));
        zlib.push_back(static_cast<uint8_t>(~n));
        zlib.push_back(static_cast<uint8_t>(~n >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    // The Adler-32 of the uncompressed data ends the zlib stream, stored big-endian unlike the
    // block lengths.
    PutBigEndian(zlib, Adler32(raw));

    // The fixed eight-byte PNG signature.
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    // Bit depth 8, then the colour type, with compression, filter and interlace methods all 0.
    header.insert(header.end(), {8, colourType, 0, 0, 0});
    AppendChunk(file, "IHDR", header);
    AppendChunk(file, "IDAT", zlib);
    AppendChunk(file, "IEND", {});
    return file;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode, so no newline translation alters the encoded bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A directory of this process's own, removed at the end of the test.
class ScratchDirectory
{
public:
    // The name combines TempDir, the process id and the running test's name, so concurrent test
    // processes and different tests get separate folders. It must be constructed while a test
    // runs, since the name comes from current_test_info.
    ScratchDirectory()
        : path(fs::path(::testing::TempDir()) / ("EditorDrawingTest-" + std::to_string(::getpid()) + "-"
                                                 + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        fs::create_directories(path);
    }
    ~ScratchDirectory()
    {
        // The error_code overload, so a failed removal in the destructor does not throw.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    const fs::path path;
};

// Points the process's image lookup at `directory` for the guard's lifetime.
class ResourceDirectoryGuard
{
public:
    // Saves the current directory before replacing it, so the destructor can restore it and later
    // plugin instances find their images. Declared after a ScratchDirectory, the guard is
    // destroyed first, restoring the lookup before the folder is removed.
    explicit ResourceDirectoryGuard(const fs::path& directory) : saved(ImageLibrary::GetResourceDirectory())
    {
        ImageLibrary::SetResourceDirectory(directory.string());
    }
    ~ResourceDirectoryGuard() { ImageLibrary::SetResourceDirectory(saved); }

private:
    std::string saved;
};

// ---------------------------------------------------------------------------------------------
// Compositing written out as the textbook "over" on an opaque backdrop, rounded to nearest.

Rgba Over(Rgba backdrop, Rgba paint)
{
    // Straight alpha over an opaque backdrop, so the result alpha is always 255. For example,
    // paint 200 at alpha 128 over 0 gives 200·128/255 = 100.39, rounded to 100.
    auto mix = [&](int p, int b) {
        return static_cast<uint8_t>(std::lround((p * paint.a + b * (255.0 - paint.a)) / 255.0));
    };
    return Rgba{mix(paint.r, backdrop.r), mix(paint.g, backdrop.g), mix(paint.b, backdrop.b), 255};
}

// A greyed-out control is half as opaque, rounded up.
uint8_t Dim(uint8_t alpha)
{
    // 255 becomes 128, 1 stays 1, and 0 stays 0.
    return static_cast<uint8_t>(std::ceil(alpha / 2.0));
}

struct Layer
{
    const IBitmap* image;
    // Frames are stacked top to bottom in the image, and frame 1 is the top one.
    int frame; // counted from 1
    int x;
    int y;
    bool dimmed = false;
};

// The background image with `layers` composited over it in order.
Bitmap Scene(const IBitmap& background, const std::vector<Layer>& layers)
{
    // A copy of the background's pixels, so compositing never alters the decoded image the editor
    // shares.
    Bitmap scene = *background.pixels;
    for (const Layer& layer : layers)
    {
        // Each frame is the image's height over its frame count. For example, the knob strip's
        // 8760 / 73 gives 120 rows.
        const int frameHeight = layer.image->H / layer.image->N;
        for (int row = 0; row < frameHeight; ++row)
        {
            for (int column = 0; column < layer.image->W; ++column)
            {
                const int x = layer.x + column;
                const int y = layer.y + row;
                // Pixels falling outside the scene are skipped, as a clipped drawing would skip
                // them.
                if (x < 0 || y < 0 || x >= scene.Width() || y >= scene.Height())
                {
                    continue;
                }
                // frame counts from 1, so frame 19 starts at row 18 × frameHeight of the strip.
                Rgba paint = layer.image->pixels->At(column, (layer.frame - 1) * frameHeight + row);
                if (layer.dimmed)
                {
                    paint.a = Dim(paint.a);
                }
                scene.At(x, y) = Over(scene.At(x, y), paint);
            }
        }
    }
    return scene;
}

std::string Describe(Rgba p)
{
    std::ostringstream text;
    text << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
    return text.str();
}

// Every pixel of `r` in `drawn` equals the one in `expected`.
::testing::AssertionResult SameInside(const Bitmap& drawn, const Bitmap& expected, const IRECT& r)
{
    // The rectangle is half-open: columns L to R-1 and rows T to B-1. It must lie inside both
    // bitmaps. Every differing pixel is counted, but only the first is described.
    int differing = 0;
    std::string first;
    for (int y = r.T; y < r.B; ++y)
    {
        for (int x = r.L; x < r.R; ++x)
        {
            if (!(drawn.At(x, y) == expected.At(x, y)))
            {
                if (differing++ == 0)
                {
                    first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") drawn "
                          + Describe(drawn.At(x, y)) + ", expected " + Describe(expected.At(x, y));
                }
            }
        }
    }
    if (differing == 0)
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << differing << " pixels differ, first " << first;
}

// Counts the pixels of `r` that differ between the two bitmaps, over the same half-open range as
// SameInside.
int CountDifferent(const Bitmap& a, const Bitmap& b, const IRECT& r)
{
    int n = 0;
    for (int y = r.T; y < r.B; ++y)
    {
        for (int x = r.L; x < r.R; ++x)
        {
            n += a.At(x, y) == b.At(x, y) ? 0 : 1;
        }
    }
    return n;
}

// Where text was written into `r`. Antialiased text lays `colour` over the scene at a coverage t
// from 0 to 1, so every pixel that changed must lie on the line from the scene's pixel (t = 0) to
// `colour` over it (t = 1), each channel within rounding of the same t.
struct Ink
{
    // These fields are only filled from pixels that changed and lie on the line towards `colour`;
    // any other changed pixel only raises strays.
    int pixels = 0;         // at half coverage or more; the bounds below are theirs
    double amount = 0.0;    // the sum of the coverages
    double densest = 0.0;   // the highest coverage
    int edges = 0;          // at a coverage well between none and full: antialiased edges
    int strays = 0;         // changed, but not towards `colour`
    // The bounds start out of range, so the first counted pixel sets all four.
    int left = 1 << 20;
    int right = -1;
    int top = 1 << 20;
    int bottom = -1;
};

Ink InkIn(const Bitmap& drawn, const Bitmap& scene, const IRECT& r, Rgba colour)
{
    Ink ink;
    // The text colour's own alpha scales how far full coverage moves a pixel from the scene
    // towards the colour.
    const double alpha = colour.a / 255.0;
    for (int y = r.T; y < r.B; ++y)
    {
        for (int x = r.L; x < r.R; ++x)
        {
            const Rgba here = drawn.At(x, y);
            const Rgba under = scene.At(x, y);
            if (here == under)
            {
                continue;
            }
            const double d[3] = {double(here.r), double(here.g), double(here.b)};
            const double s[3] = {double(under.r), double(under.g), double(under.b)};
            const double p[3] = {double(colour.r), double(colour.g), double(colour.b)};
            // The full-coverage pixel, before rounding, and the coverage read off the channel that
            // moves furthest towards it.
            double full[3];
            int widest = 0;
            for (int c = 0; c < 3; ++c)
            {
                // The colour laid over the scene pixel at full coverage, kept unrounded. For
                // example, under 0 with colour 255 at alpha 0.5 gives 127.5.
                full[c] = s[c] + alpha * (p[c] - s[c]);
                if (std::abs(full[c] - s[c]) > std::abs(full[widest] - s[widest]))
                {
                    widest = c;
                }
            }
            const double span = full[widest] - s[widest];
            // A channel that would move by less than one level gives no usable coverage, so t
            // becomes -1 and the pixel is counted as a stray. In the example above, a drawn 64
            // gives t = 64 / 127.5 ≈ 0.50.
            const double t = std::abs(span) < 1.0 ? -1.0 : (d[widest] - s[widest]) / span;
            // Allows t to pass 1 by half a level for rounding, and requires the result to stay
            // opaque, since the backdrop is.
            bool onTheLine = t > 0.0 && t <= 1.0 + 0.5 / std::abs(span) && here.a == 255;
            for (int c = 0; c < 3 && onTheLine; ++c)
            {
                // Every channel must sit within about one level of its point at the same t, or the
                // change was not towards `colour`.
                onTheLine = std::abs(d[c] - (s[c] + t * (full[c] - s[c]))) <= 1.01;
            }
            if (!onTheLine)
            {
                ++ink.strays;
                continue;
            }
            // Coverage is clamped to 1, so the rounding allowance above cannot inflate the amount.
            ink.amount += std::min(t, 1.0);
            ink.densest = std::max(ink.densest, std::min(t, 1.0));
            ink.edges += t > 0.1 && t < 0.9 ? 1 : 0;
            // Only pixels at half coverage or more enter the pixel count and the bounds; fainter
            // edges count only towards amount, densest and edges.
            if (t < 0.5)
            {
                continue;
            }
            ++ink.pixels;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

Rgba ColourOf(const IText& style, bool dimmed = false)
{
    // IText keeps its colour components as separate fields, and they are narrowed here into one
    // Rgba.
    Rgba c{static_cast<uint8_t>(style.color.R), static_cast<uint8_t>(style.color.G),
           static_cast<uint8_t>(style.color.B), static_cast<uint8_t>(style.color.A)};
    if (dimmed)
    {
        // Halved as Dim does for greyed controls, so ink from a greyed caption is measured against
        // its dimmed colour.
        c.a = Dim(c.a);
    }
    return c;
}

bool Descends(const std::string& text)
{
    // Characters treated as reaching below the baseline: the lower-case g, j, p, q and y, the
    // comma and the semicolon.
    return text.find_first_of("gjpqy,;") != std::string::npos;
}

// Text in its colour, centred in `r`: horizontally by its ink; vertically by the part above the
// baseline, so a line without descenders has its ink centred, give or take the row by which round
// letters and ascenders overshoot the capitals.
void ExpectCentredText(const Ink& ink, const IRECT& r, const std::string& text)
{
    // ASSERT, so a text that left no ink skips the position checks, which would otherwise read the
    // unset bounds.
    ASSERT_GT(ink.pixels, 0) << text;
    EXPECT_EQ(ink.strays, 0) << text;
    // Hinted stems are (nearly) whole pixels, so the text reaches its colour somewhere; curves and
    // diagonals are smoothed by partly covered pixels.
    EXPECT_GT(ink.densest, 0.9) << text;
    // Requiring more partial pixels than a quarter of the counted ones shows the text is
    // antialiased rather than hard-edged.
    EXPECT_GT(ink.edges, ink.pixels / 4) << text;
    // right is inclusive, hence the +1. Ink from 10 to 19 is centred at 15 and is compared with
    // the rectangle's centre, to within 1.5 pixels.
    EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, (r.L + r.R) / 2.0, 1.5) << text;
    const int gapAbove = ink.top - r.T;
    // B is exclusive, so the last row inside the rectangle is B - 1.
    const int gapBelow = r.B - 1 - ink.bottom;
    if (Descends(text))
    {
        EXPECT_LT(gapBelow, gapAbove) << text << ": descenders hang below the centred capitals";
    }
    else
    {
        // Up to two rows of imbalance, which the overshoot of round letters and ascenders above
        // the capitals is allowed.
        EXPECT_LE(std::abs(gapAbove - gapBelow), 2) << text << ": " << gapAbove << " above, " << gapBelow << " below";
    }
}

// ---------------------------------------------------------------------------------------------

class EditorDrawing : public ::testing::Test
{
protected:
    // Members initialise in declaration order. plug must come first, because host and gui are
    // built from *plug in their initialisers.
    std::unique_ptr<VorlexColmeridian> plug = std::make_unique<VorlexColmeridian>();
    PluginHost host{*plug};
    IGraphics* gui = GetGraphics(*plug);

    // Each test starts from an initialised plugin at 44100 Hz with 512-frame blocks.
    void SetUp() override
    {
        host.SetupProcessing(44100, 512);
        host.Initialize();
        ASSERT_NE(gui, nullptr);
        // Every composite below is built on the background, so nothing useful can be compared if
        // it failed to load.
        ASSERT_NE(Background().pixels, nullptr) << "the editor's images must load";
    }

    // A fresh full drawing, independent of the window that OnTimerTick updates piece by piece, so
    // the two can be compared.
    FrameBuffer Drawn() const
    {
        FrameBuffer frame(gui->Width(), gui->Height());
        gui->Draw(frame);
        return frame;
    }

    IControl* Control(int index) const { return gui->GetControl(index); }

    // A reference dynamic_cast, so asking for a control that is not an IBitmapControl throws
    // std::bad_cast instead of returning null.
    const IBitmap& BitmapOf(int index) const
    {
        return dynamic_cast<IBitmapControl&>(*Control(index)).GetBitmap();
    }

    const IBitmap& Background() const { return BitmapOf(kBackground); }
    // Only the Age fader's handle is read; the faders are drawn with the same handle image 104 in
    // these tests.
    const IBitmap& Handle() const { return dynamic_cast<IFaderControl&>(*Control(kAgeFader)).GetHandle(); }
    IKnobMultiControlText& Knob() const { return dynamic_cast<IKnobMultiControlText&>(*Control(kGainKnob)); }
};

TEST(EditorImages, DecodeWithTheirSizesAndFrameCounts)
{
    struct ImageRow
    {
        int control;
        int id;
        int width;
        int height;
        int frames;
    };
    const ImageRow rows[] = {
        {kBackground, 100, 640, 480, 1},   {kGainKnob, 101, 120, 8760, 73},   {kLeftClip, 102, 16, 320, 20},
        {kAutoGainSwitch, 103, 48, 96, 2}, {kLeftMeter, 105, 300, 15000, 100}, {kLinkSwitch, 106, 16, 32, 2},
    };
    // The frame count times the frame height must equal the image height: 73 × 120 = 8760, 100 ×
    // 150 = 15000, 20 × 16 = 320.
    auto plug = std::make_unique<VorlexColmeridian>();
    IGraphics* gui = GetGraphics(*plug);
    for (const ImageRow& row : rows)
    {
        SCOPED_TRACE(row.id);
        const IBitmap& bitmap = dynamic_cast<IBitmapControl&>(*gui->GetControl(row.control)).GetBitmap();
        EXPECT_EQ(bitmap.id, row.id);
        EXPECT_EQ(bitmap.W, row.width);
        EXPECT_EQ(bitmap.H, row.height);
        EXPECT_EQ(bitmap.N, row.frames);
        ASSERT_NE(bitmap.pixels, nullptr);
        EXPECT_EQ(bitmap.pixels->Width(), row.width);
        EXPECT_EQ(bitmap.pixels->Height(), row.height);
    }
    const IBitmap& handle = dynamic_cast<IFaderControl&>(*gui->GetControl(kAgeFader)).GetHandle();
    EXPECT_EQ(handle.id, 104);
    ASSERT_NE(handle.pixels, nullptr);
    // The handle image is 27 × 24, which leaves the fader track 119 - 27 = 92 pixels of travel.
    EXPECT_EQ(handle.pixels->Width(), 27);
    EXPECT_EQ(handle.pixels->Height(), 24);

    // The backdrop of every composite in these tests: the background is opaque throughout.
    const IBitmap& background = dynamic_cast<IBitmapControl&>(*gui->GetControl(kBackground)).GetBitmap();
    // Over and Scene assume an opaque backdrop, so a single see-through pixel in the background
    // would invalidate the expected composites.
    int seeThrough = 0;
    for (const Rgba& p : background.pixels->Pixels())
    {
        seeThrough += p.a == 255 ? 0 : 1;
    }
    EXPECT_EQ(seeThrough, 0);
}

TEST(EditorImages, LoadOncePerProcessAndAreShared)
{
    auto first = std::make_unique<VorlexColmeridian>();
    // FilesRead counts image files read in this process; it must not move while the second
    // instance is built.
    const int readAfterFirst = ImageLibrary::FilesRead();
    auto second = std::make_unique<VorlexColmeridian>();
    EXPECT_EQ(ImageLibrary::FilesRead(), readAfterFirst) << "a second instance reads no image file";
    for (const int control : {int(kBackground), int(kGainKnob), int(kLeftClip), int(kAutoGainSwitch),
                              int(kLeftMeter), int(kLinkSwitch)})
    {
        const auto& a = dynamic_cast<IBitmapControl&>(*GetGraphics(*first)->GetControl(control)).GetBitmap();
        const auto& b = dynamic_cast<IBitmapControl&>(*GetGraphics(*second)->GetControl(control)).GetBitmap();
        ASSERT_NE(a.pixels, nullptr) << control;
        // The same pointer, not merely equal pixels, shows the instances share one decoded image.
        EXPECT_EQ(a.pixels, b.pixels) << "control " << control << " shares the decoded pixels";
    }

    // An image new to the process is read exactly once, however many editors ask for it.
#if defined(_WIN32)
    const char* const newName = "once.png"; // resource 7101 of the test program
#else
    // A 2 × 2 RGBA file of 16 bytes, written only here, so the name is new to the process.
    ScratchDirectory scratch;
    WriteFile(scratch.path / "once.png", EncodePng(2, 2, 6, std::vector<uint8_t>(16, 200)));
    ResourceDirectoryGuard guard(scratch.path);
    const char* const newName = "once.png";
#endif
    // The guard above points the lookup at the scratch folder, so only the new name can be read
    // here.
    const int before = ImageLibrary::FilesRead();
    IGraphics a(nullptr, 10, 10, 60);
    IGraphics b(nullptr, 10, 10, 60);
    // Two editors and two frame counts for one name; only the first load reads the file.
    const IBitmap fromA = a.LoadIBitmap(7101, newName, 1);
    const IBitmap fromB = b.LoadIBitmap(7101, newName, 2);
    EXPECT_EQ(ImageLibrary::FilesRead(), before + 1);
    ASSERT_NE(fromA.pixels, nullptr);
    EXPECT_EQ(fromA.pixels, fromB.pixels);
    // The shared entry keeps the pixels, while each caller's IBitmap keeps the frame count it
    // asked for.
    EXPECT_EQ(fromB.N, 2) << "the frame count is the caller's";
}

TEST(PngDecoding, ReadsEveryColourTypeAsStraightRgba)
{
    struct FormatCase
    {
        const char* name;
        uint8_t colourType;
        uint32_t width;
        std::vector<uint8_t> samples;
        std::vector<Rgba> expected;
    };
    const FormatCase cases[] = {
        {"rgba", 6, 3, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 200, 100, 50, 255, 1, 2, 3, 4},
         {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {10, 20, 30, 40}, {200, 100, 50, 255}, {1, 2, 3, 4}}},
        {"rgb", 2, 2, {9, 8, 7, 250, 128, 0, 1, 2, 3, 4, 5, 6},
         {{9, 8, 7, 255}, {250, 128, 0, 255}, {1, 2, 3, 255}, {4, 5, 6, 255}}},
        {"grey", 0, 2, {0, 77, 255, 128}, {{0, 0, 0, 255}, {77, 77, 77, 255}, {255, 255, 255, 255}, {128, 128, 128, 255}}},
        {"greyAlpha", 4, 1, {60, 30, 90, 255}, {{60, 60, 60, 30}, {90, 90, 90, 255}}},
    };
    // One folder holds every case's file, each under the case's name.
    ScratchDirectory scratch;
    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The height follows from the pixel count. For example, rgba has 6 pixels at width 3,
        // giving 2 rows.
        const uint32_t height = static_cast<uint32_t>(c.expected.size()) / c.width;
        const fs::path file = scratch.path / (std::string(c.name) + ".png");
        WriteFile(file, EncodePng(c.width, height, c.colourType, c.samples));
        Bitmap image;
        std::string error;
        ASSERT_TRUE(ReadPng(file.string(), image, &error)) << error;
        ASSERT_EQ(image.Width(), static_cast<int>(c.width));
        ASSERT_EQ(image.Height(), static_cast<int>(height));
        for (std::size_t i = 0; i < c.expected.size(); ++i)
        {
            // Compared as text, so a failure prints all four channels of both pixels. greyAlpha's
            // (60, 30), for instance, must become (60, 60, 60, 30).
            EXPECT_EQ(Describe(image.Pixels()[i]), Describe(c.expected[i])) << "pixel " << i;
        }
    }
}

// Loads one image and checks its size, or that it came back empty; a control showing an empty
// image leaves the window as it was.
void ExpectLoad(IGraphics& graphics, int id, const char* name, bool loads, int width, int height)
{
    // Frame count 1, so W and H are the whole image. A failed load must still report zero width
    // and height.
    const IBitmap bitmap = graphics.LoadIBitmap(id, name, 1);
    EXPECT_EQ(bitmap.pixels != nullptr, loads);
    EXPECT_EQ(bitmap.W, width);
    EXPECT_EQ(bitmap.H, loads ? height : 0);

    // Filled with a known opaque colour, so that any drawing at all shows as a change.
    FrameBuffer frame(4, 4);
    frame.Fill(Rgba{10, 20, 30, 255});
    const FrameBuffer before = frame;
    IBitmapControl control(nullptr, 0, 0, bitmap);
    control.Draw(frame);
    // A loaded image must change the frame, and an empty one must leave every pixel as it was.
    EXPECT_EQ(frame.Pixels() == before.Pixels(), !loads);
}

#if defined(_WIN32)

// On Windows an image is the "PNG" resource with the control's id in the module; the name only has
// to end in ".png". The test program carries resources 7201 to 7206 (tests/plugin/EditorTestImages.rc).
TEST(EditorImages, UnloadableImagesComeBackEmptyAndDrawNothing)
{
    struct LoadCase
    {
        int id;
        const char* name;
        bool loads;
        int width;
    };
    const LoadCase cases[] = {
        {7201, "resources/img/anything.png", true, 27}, // the path and base name play no part
        {7202, "slider.PNG", true, 27},                 // the extension in any case
        {7203, "slider.bmp", false, 0},                 // not a PNG name, though the resource exists
        {7204, "missing.png", false, 0},                // no such resource
        {7205, "garbage.png", false, 0},
        {7206, "short.png", false, 0},                  // seven bytes
    };
    IGraphics graphics(nullptr, 8, 8, 60);
    for (const LoadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both resources that load are expected at 27 × 24.
        ExpectLoad(graphics, c.id, c.name, c.loads, c.width, 24);
    }
}

#else

TEST(EditorImages, UnloadableImagesComeBackEmptyAndDrawNothing)
{
    ScratchDirectory scratch;
    // A 2 × 1 opaque RGBA image whose pixels differ from the fill ExpectLoad uses.
    const std::vector<uint8_t> art = EncodePng(2, 1, 6, {1, 2, 3, 255, 4, 5, 6, 255});
    WriteFile(scratch.path / "art.png", art);
    // 300 bytes with no PNG signature.
    WriteFile(scratch.path / "garbage.png", std::vector<uint8_t>(300, 0x5A));
    std::vector<uint8_t> truncated = EncodePng(64, 64, 6, std::vector<uint8_t>(64 * 64 * 4, 9));
    // Cut in half, so the signature and header are intact but the compressed data ends early.
    truncated.resize(truncated.size() / 2);
    WriteFile(scratch.path / "truncated.png", truncated);
    // One pixel past the largest side decoded, and the largest side itself.
    WriteFile(scratch.path / "toowide.png", EncodePng(kMaxPngSide + 1, 1, 0, std::vector<uint8_t>(kMaxPngSide + 1, 7)));
    // The largest side the decoder accepts, one pixel high, must still load.
    WriteFile(scratch.path / "widest.png", EncodePng(kMaxPngSide, 1, 0, std::vector<uint8_t>(kMaxPngSide, 7)));
    // A folder whose name looks like a PNG file.
    fs::create_directories(scratch.path / "folder.png");
    // Declared after scratch, so the lookup is restored before the folder is removed.
    ResourceDirectoryGuard guard(scratch.path);

    struct LoadCase
    {
        const char* name;
        bool loads;
        int width;
    };
    const LoadCase cases[] = {
        {"resources/img/art.png", true, 2},
        {"art.PNG", true, 2},            // the extension in any case
        {"art.bmp", false, 0},           // not a PNG name, though art.png exists
        {"art", false, 0},
        {"missing.png", false, 0},
        {"garbage.png", false, 0},
        {"truncated.png", false, 0},
        {"toowide.png", false, 0},
        {"widest.png", true, static_cast<int>(kMaxPngSide)},
        {"folder.png", false, 0},
    };
    IGraphics graphics(nullptr, 8, 8, 60);
    // Each case loads under its own id, counted up from 7200.
    int id = 7200;
    for (const LoadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExpectLoad(graphics, id++, c.name, c.loads, c.width, 1);
    }
}

#endif

TEST(FrameBuffer, CompositesStraightAlphaOver)
{
    struct BlendCase
    {
        const char* name;
        Rgba destination;
        Rgba source;
        Rgba expected;
    };
    // Worked by hand: a = as + ad (1 - as); c = (cs as + cd ad (1 - as)) / a; each rounded to nearest.
    const BlendCase cases[] = {
        {"clearSource", {1, 2, 3, 255}, {200, 200, 200, 0}, {1, 2, 3, 255}},
        {"opaqueSource", {1, 2, 3, 255}, {200, 150, 100, 255}, {200, 150, 100, 255}},
        {"halfOverOpaque", {0, 100, 200, 255}, {200, 100, 0, 128}, {100, 100, 100, 255}}, // 100.39, 99.61
        {"halfOverHalf", {0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}},         // a 191.75
        {"overNothing", {9, 9, 9, 0}, {50, 60, 70, 80}, {50, 60, 70, 80}},
    };
    // Composite also handles a translucent destination. For halfOverHalf, as = ad = 128/255, and a
    // = 0.502 + 0.502 × 0.498 = 0.752, giving 191.75 → 192. Red is 255 × 0.502 / 0.752 ≈ 170, and
    // blue is 255 × 0.502 × 0.498 / 0.752 ≈ 85.
    for (const BlendCase& c : cases)
    {
        EXPECT_EQ(Describe(Composite(c.destination, c.source)), Describe(c.expected)) << c.name;
    }
}

TEST(FrameBuffer, DrawImageKeepsToItsSourceAndTheClip)
{
    Bitmap source(4, 4);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            source.At(x, y) = Rgba{static_cast<uint8_t>(10 * x), static_cast<uint8_t>(10 * y), 99, 255};
        }
    }
    FrameBuffer frame(5, 5);
    // The clip is half-open: columns 1 to 3 and rows 0 to 2.
    frame.SetClip(1, 0, 4, 3);
    // A 6 x 6 block asked from (-1, -1) of a 4 x 4 image, placed at (-1, -1).
    frame.DrawImage(source, -1, -1, 6, 6, -1, -1);
    for (int y = 0; y < 5; ++y)
    {
        for (int x = 0; x < 5; ++x)
        {
            const bool inside = x >= 1 && x < 4 && y < 3;
            // Outside the clip, the frame must keep its initial opaque black.
            const Rgba expected = inside ? source.At(x, y) : Rgba{0, 0, 0, 255};
            EXPECT_EQ(Describe(frame.At(x, y)), Describe(expected)) << x << ", " << y;
        }
    }
}

TEST_F(EditorDrawing, GainAtMinusNineShowsKnobFrameNineteen)
{
    // 0.25 of -18 to 18 is -18 + 9 = -9 dB.
    Knob().SetValueFromUserInput(0.25);
    ASSERT_DOUBLE_EQ(plug->GetParam(kGain)->Value(), -9.0);
    const FrameBuffer frame = Drawn();

    // k = trunc(72 * 0.25 + 0.5) = 18: frame 19 at the knob's corner, the value text over it.
    const IBitmap& strip = Knob().GetBitmap();
    // The knob's rectangle reaches below its image to include the value text, which is why the
    // checks split it into bands above, inside and below the text.
    const IRECT& knobRect = Knob().GetRECT();
    const Bitmap scene = Scene(Background(), {{&strip, 19, 262, 223}});
    const IRECT& textRect = Knob().GetTextRECT();
    // Only the part above the text is compared exactly; the text band is measured as ink over the
    // same frame.
    const IRECT aboveText{262, 223, 382, textRect.T};
    EXPECT_TRUE(SameInside(frame, scene, aboveText));
    const Ink ink = InkIn(frame, scene, textRect, ColourOf(Knob().GetTextStyle()));
    ExpectCentredText(ink, textRect, "-9.0 dB");
    // Below the text, nothing but the frame may have been drawn.
    EXPECT_TRUE(SameInside(frame, scene, IRECT{262, textRect.B, 382, knobRect.B}));

    // The neighbouring frames would have been told apart.
    for (const int other : {18, 20})
    {
        // Frames 18 and 20 each differ from the drawing by more than 20 pixels, so the exact match
        // above singles out frame 19.
        EXPECT_GT(CountDifferent(frame, Scene(Background(), {{&strip, other, 262, 223}}), aboveText), 20) << other;
    }
}

TEST_F(EditorDrawing, MetersAndClipLightsShowTheFrameForTheirValue)
{
    struct MeterCase
    {
        const char* name;
        double left;
        double right;
        double leftClip;
        double rightClip;
        int leftFrame;
        int rightFrame;
        int leftClipFrame;
        int rightClipFrame;
    };
    // 100 meter frames: value 1 -> frame 100, 0 -> frame 1, 0.5 -> trunc(49.5 + 0.5) + 1 = 51.
    // 20 clip frames: 0.5 -> trunc(9.5 + 0.5) + 1 = 11; a clip value above 1 shows full scale.
    const MeterCase cases[] = {
        {"fullScale", 1.0, 1.0, 1.0, 1.0, 100, 100, 20, 20},
        {"atRest", 0.0, 0.0, 0.0, 0.0, 1, 1, 1, 1},
        {"mixed", 0.5, 1.0, 0.5, 2.0, 51, 100, 11, 20},
        {"justBelowAStep", 0.0, 0.994, 0.026, 0.0, 1, 99, 1, 1}, // 98.406 + 0.5; 0.494 + 0.5
    };
    const IBitmap& meter = BitmapOf(kLeftMeter);
    const IBitmap& led = BitmapOf(kLeftClip);
    for (const MeterCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set directly on the controls, as the plugin would set them, without going through the
        // audio path.
        Control(kLeftMeter)->SetValueFromPlug(c.left);
        Control(kRightMeter)->SetValueFromPlug(c.right);
        Control(kLeftClip)->SetValueFromPlug(c.leftClip);
        Control(kRightClip)->SetValueFromPlug(c.rightClip);
        const FrameBuffer frame = Drawn();
        const Bitmap scene = Scene(Background(), {{&meter, c.leftFrame, 16, 22},
                                                  {&meter, c.rightFrame, 323, 22},
                                                  {&led, c.leftClipFrame, 44, 134},
                                                  {&led, c.rightClipFrame, 351, 134}});
        // The clip lights lie inside the meter rectangles, so these two comparisons cover all four
        // controls. justBelowAStep shows truncation: 0.994 × 99 = 98.406, plus 0.5 gives 98, so
        // the frame is 99.
        EXPECT_TRUE(SameInside(frame, scene, IRECT{16, 22, 316, 172}));
        EXPECT_TRUE(SameInside(frame, scene, IRECT{323, 22, 623, 172}));
    }

    // The clip light's frames differ from one another, so its region follows the value.
    Control(kLeftClip)->SetValueFromPlug(0.0);
    // Frame 1 of the clip light against frame 20: more than 50 of its 256 pixels must change.
    const FrameBuffer dark = Drawn();
    Control(kLeftClip)->SetValueFromPlug(1.0);
    EXPECT_GT(CountDifferent(dark, Drawn(), IRECT{44, 134, 60, 150}), 50);
}

TEST_F(EditorDrawing, FaderHandleSitsWhereTheValuePutsIt)
{
    struct FaderCase
    {
        int control;
        double value;
        int handleX;
    };
    // Travel = 119 - 27 = 92 pixels: x = start + trunc(v * 92).
    const FaderCase cases[] = {
        {kAgeFader, 0.0, 25},       {kAgeFader, 0.25, 48},  {kAgeFader, 0.5, 71},
        {kAgeFader, 1.0, 117},      {kHeadroomFader, 0.5, 281}, {kHeadroomFader, 1.0, 327},
        {kHeadroomFader, 0.0, 235},
    };
    for (const FaderCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.control) + " at " + std::to_string(c.value));
        Control(c.control)->SetValueFromPlug(c.value);
        // The handle's top is the fader's top row, 388. For example, Age at 0.25 sits at 25 +
        // trunc(23) = 48, and Headroom at 0.5 at 235 + 46 = 281.
        const Bitmap scene = Scene(Background(), {{&Handle(), 1, c.handleX, 388}});
        // Comparing the whole fader rectangle also checks that the handle's old position was
        // cleared.
        EXPECT_TRUE(SameInside(Drawn(), scene, Control(c.control)->GetRECT()));
    }
}

TEST_F(EditorDrawing, GreyedControlsAreDrawnHalfAsOpaque)
{
    struct GreyCase
    {
        const char* name;
        std::function<void(IGraphics&)> grey;
        std::vector<int> greyed;
    };
    const GreyCase cases[] = {
        // Auto gain on greys the Gain knob; Saturation off greys both Headroom controls.
        {"gainWhileAutoGainIsOn", [](IGraphics& g) { g.OnMouseDown(464, 239); }, {kGainKnob}},
        {"headroomWithoutSaturation", [](IGraphics& g) { g.OnMouseDown(464, 356); },
         {kHeadroomFader, kHeadroomCaption}},
        {"switch", [](IGraphics& g) { g.GrayOutControl(kHiss, true); }, {kHissSwitch}},
    };
    // The clicks land on the Auto gain switch (440..488 × 215..263) and the Saturation switch
    // (440..488 × 332..380).
    for (const GreyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh instance with no host, so every case starts from the construction state and none
        // inherits another's greying.
        auto fresh = std::make_unique<VorlexColmeridian>();
        IGraphics* g = GetGraphics(*fresh);
        FrameBuffer normal(g->Width(), g->Height());
        g->Draw(normal);
        c.grey(*g);
        FrameBuffer greyed(g->Width(), g->Height());
        g->Draw(greyed);
        for (const int index : c.greyed)
        {
            IControl* control = g->GetControl(index);
            // ASSERT, since the drawing checks below assume the control is greyed.
            ASSERT_TRUE(control->IsGrayed()) << index;
            const IRECT& r = control->GetRECT();
            EXPECT_GT(CountDifferent(normal, greyed, r), 20) << index;
            if (auto* knob = dynamic_cast<IKnobMultiControlText*>(control))
            {
                // The knob's frame is composited dimmed, and its text is measured in the dimmed
                // text colour over that frame.
                const Bitmap scene = Scene(Background(), {{&knob->GetBitmap(), knob->FrameNumber(), r.L, r.T, true}});
                const IRECT& textRect = knob->GetTextRECT();
                EXPECT_TRUE(SameInside(greyed, scene, IRECT{r.L, r.T, r.R, textRect.T}));
                const Ink ink = InkIn(greyed, scene, textRect, ColourOf(knob->GetTextStyle(), true));
                ExpectCentredText(ink, textRect, knob->DisplayText());
            }
            else if (auto* bitmap = dynamic_cast<IBitmapControl*>(control))
            {
                const Bitmap scene = Scene(Background(), {{&bitmap->GetBitmap(), bitmap->FrameNumber(), r.L, r.T, true}});
                EXPECT_TRUE(SameInside(greyed, scene, r));
            }
            else if (auto* fader = dynamic_cast<IFaderControl*>(control))
            {
                const Bitmap scene = Scene(Background(), {{&fader->GetHandle(), 1, fader->HandleX(), r.T, true}});
                EXPECT_TRUE(SameInside(greyed, scene, r));
            }
            else if (auto* caption = dynamic_cast<ICaptionControl*>(control))
            {
                // Captions draw no image, so their ink is measured directly over the background.
                const Ink ink = InkIn(greyed, *Background().pixels, r, ColourOf(caption->GetTextStyle(), true));
                ExpectCentredText(ink, r, caption->DisplayText());
            }
        }
    }
}

struct PlatformCase
{
    const char* name;
    Platform platform;
    int textSize;
};
// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const PlatformCase& c, std::ostream* os)
{
    *os << c.name;
}

class EditorText : public ::testing::TestWithParam<PlatformCase>
{
};

// A text of the editor as drawn in its initial state.
struct ShownText
{
    // The control, the text it must show, its style and the size read back, the rectangle the ink
    // is measured in, and that ink.
    int control;
    std::string text;
    bool valueStyle; // else the caption style
    int size;
    IRECT rect;
    Ink ink;
};

// Draws a new editor on the current platform and measures the ink of each of its texts.
std::vector<ShownText> ShownTexts()
{
    // Built without a host, so the texts are those of the construction defaults on whichever
    // platform is active.
    auto plug = std::make_unique<VorlexColmeridian>();
    IGraphics* gui = GetGraphics(*plug);
    auto& knob = dynamic_cast<IKnobMultiControlText&>(*gui->GetControl(kGainKnob));
    const IBitmap& background = dynamic_cast<IBitmapControl&>(*gui->GetControl(kBackground)).GetBitmap();
    EXPECT_NE(background.pixels, nullptr);
    // An empty result makes the callers' ASSERT_FALSE(empty) fail instead of reading a null
    // background.
    if (background.pixels == nullptr)
    {
        return {};
    }
    std::vector<ShownText> shown = {
        {kAutoGainLevelCaption, "0 VU", false, 0, {}, {}}, {kModelCaption, "Op. Amp.", false, 0, {}, {}},
        {kGroupCaption, "No group", false, 0, {}, {}},     {kAgeCaption, "0 Y", false, 0, {}, {}},
        {kHeadroomCaption, "18 dB", false, 0, {}, {}},     {kVersionText, "v1.1.5", true, 0, {}, {}},
        {kGainKnob, "0.0 dB", true, 0, {}, {}},
    };
    FrameBuffer frame(gui->Width(), gui->Height());
    gui->Draw(frame);
    // The knob's value text is drawn over its current frame, so its ink is measured against that
    // frame rather than the bare background.
    const Bitmap knobScene = Scene(background, {{&knob.GetBitmap(), knob.FrameNumber(), 262, 223}});
    // Amber for captions and half-transparent white for value texts, the colours these texts are
    // expected to be drawn in.
    const Rgba amber{255, 177, 32, 255};
    const Rgba halfWhite{255, 255, 255, 128};
    for (ShownText& t : shown)
    {
        IControl* control = gui->GetControl(t.control);
        t.rect = control->GetRECT();
        // Captions are tried first, then text controls; only the knob reaches the last branch.
        if (auto* caption = dynamic_cast<ICaptionControl*>(control))
        {
            EXPECT_EQ(caption->DisplayText(), t.text);
            t.size = caption->GetTextStyle().size;
        }
        else if (auto* text = dynamic_cast<ITextControl*>(control))
        {
            EXPECT_EQ(text->GetText(), t.text);
            t.size = text->GetTextStyle().size;
        }
        else
        {
            EXPECT_EQ(knob.DisplayText(), t.text);
            // For the knob, only the text band is measured, not the whole control.
            t.rect = knob.GetTextRECT();
            t.size = knob.GetTextStyle().size;
        }
        const Bitmap& under = t.control == kGainKnob ? knobScene : *background.pixels;
        // Measured over the same backdrop the text was drawn on.
        t.ink = InkIn(frame, under, t.rect, t.valueStyle ? halfWhite : amber);
    }
    return shown;
}

TEST_P(EditorText, CaptionsAndLabelsAreCentredInTheirColours)
{
    // ScopedPlatform switches the active platform for this test's scope; ShownTexts builds its
    // editor under it.
    const ScopedPlatform platform(GetParam().platform);
    const std::vector<ShownText> shown = ShownTexts();
    ASSERT_FALSE(shown.empty());
    for (const ShownText& t : shown)
    {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(t.size, GetParam().textSize);
        ExpectCentredText(t.ink, t.rect, t.text);
    }

    // The five caption fields are equally tall, so their texts share one baseline: the capitals start
    // on the same row whether or not the text has descenders.
    const ShownText& reference = shown.front();
    // The reference is the first entry, the Auto gain level caption. Only the caption-style texts
    // are compared with it.
    for (const ShownText& t : shown)
    {
        if (!t.valueStyle)
        {
            EXPECT_NEAR(t.ink.top - t.rect.T, reference.ink.top - reference.rect.T, 1) << t.text;
        }
    }

    // Another circuit model, another caption: "Tube" is half as long as "Op. Amp.".
    auto plug = std::make_unique<VorlexColmeridian>();
    // A separate instance, so changing the model leaves the measurements above untouched.
    IGraphics* gui = GetGraphics(*plug);
    const IBitmap& background = dynamic_cast<IBitmapControl&>(*gui->GetControl(kBackground)).GetBitmap();
    auto& model = dynamic_cast<ICaptionControl&>(*gui->GetControl(kModelCaption));
    // 1.0 is the top of the 0 to 2 range, the third type.
    model.SetValueFromUserInput(1.0);
    ASSERT_EQ(model.DisplayText(), "Tube");
    FrameBuffer frame(gui->Width(), gui->Height());
    gui->Draw(frame);
    const Ink tube = InkIn(frame, *background.pixels, model.GetRECT(), Rgba{255, 177, 32, 255});
    ExpectCentredText(tube, model.GetRECT(), "Tube");
    // shown[1] is the "Op. Amp." caption; the width is counted inclusively, hence the +1.
    const int opAmpWidth = shown[1].ink.right - shown[1].ink.left + 1;
    EXPECT_LT(tube.right - tube.left + 1, opAmpWidth * 3 / 4);
}

// Windows sets the same texts one step larger, 14 pixels to 12: every text comes out wider by about
// that ratio, taller, and with more ink.
TEST(EditorTextSizes, WindowsTextIsLargerByTheRatioOfItsSize)
{
    // Each vector is filled under its own ScopedPlatform, and the scopes end before the
    // comparison.
    std::vector<ShownText> mac;
    std::vector<ShownText> windows;
    {
        const ScopedPlatform platform(Platform::MacOS);
        mac = ShownTexts();
    }
    {
        const ScopedPlatform platform(Platform::Windows);
        windows = ShownTexts();
    }
    ASSERT_EQ(mac.size(), windows.size());
    ASSERT_FALSE(mac.empty());
    for (std::size_t i = 0; i < mac.size(); ++i)
    {
        SCOPED_TRACE(mac[i].text);
        const Ink& small = mac[i].ink;
        const Ink& large = windows[i].ink;
        // 14 / 12 ≈ 1.17, and the bounds 1.05 to 1.35 leave room for hinting and rounding.
        const double widthRatio = double(large.right - large.left + 1) / double(small.right - small.left + 1);
        EXPECT_GT(widthRatio, 1.05);
        EXPECT_LT(widthRatio, 1.35);
        EXPECT_GT(large.bottom - large.top, small.bottom - small.top);
        EXPECT_GT(large.amount, small.amount * 1.05);
    }
}

// Each instance is named after its platform, and the expected sizes are 12 and 14.
INSTANTIATE_TEST_SUITE_P(BothDeliverables, EditorText,
                         ::testing::Values(PlatformCase{"MacOS", Platform::MacOS, 12},
                                           PlatformCase{"Windows", Platform::Windows, 14}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorDrawing, TimerRedrawsWhatChangedAndMatchesAFullDrawing)
{
    // The window is the editor's own frame, which ticks update; it stays empty until the first
    // tick.
    EXPECT_TRUE(gui->GetWindow().Empty()) << "nothing is drawn before the first tick";
    // OnTimerTick reports whether it drew. The first tick draws everything.
    EXPECT_TRUE(gui->OnTimerTick());
    ASSERT_EQ(gui->GetWindow().Width(), 640);
    ASSERT_EQ(gui->GetWindow().Height(), 480);
    EXPECT_TRUE(SameInside(gui->GetWindow(), Drawn(), IRECT{0, 0, 640, 480}));

    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"meters", [&] { plug->GetEditorFeed().Set(kMeterFeed[0], 0.8); plug->GetEditorFeed().Set(kClipFeed[1], 1.0); }},
        {"knob", [&] { Knob().SetValueFromUserInput(0.9); }},
        {"autoGainGreysTheKnob", [&] { gui->OnMouseDown(464, 239); }},
        {"ageFader", [&] { Control(kAgeFader)->SetValueFromUserInput(0.7); }},
        {"modelCaption", [&] { Control(kModelCaption)->SetValueFromUserInput(0.5); }},
        {"saturationOff", [&] { gui->OnMouseDown(464, 356); }},
        {"hostChangesHeadroom", [&] { gui->SetParameterFromPlug(kHeadroom, 3.0, false); }},
        {"autoGainOff", [&] { gui->OnMouseDown(464, 239); }},
    };
    // Each edit must change the full drawing and reach the window on the next tick. For example,
    // the model caption at 0.5 of 0 to 2 moves to the second type.
    const IRECT whole{0, 0, 640, 480};
    FrameBuffer previous = Drawn();
    for (const auto& [name, edit] : edits)
    {
        SCOPED_TRACE(name);
        edit();
        EXPECT_TRUE(gui->OnTimerTick());
        FrameBuffer expected = Drawn();
        // Each edit must visibly change something, or the window comparison would prove nothing.
        EXPECT_GT(CountDifferent(previous, expected, whole), 0) << "the edit shows";
        EXPECT_TRUE(SameInside(gui->GetWindow(), expected, whole));

        // A quiet tick draws nothing.
        EXPECT_FALSE(gui->OnTimerTick());
        EXPECT_TRUE(SameInside(gui->GetWindow(), expected, whole));
        // Each edit is compared with the state the previous edits left.
        previous = std::move(expected);
    }
}

// What the editor hands a window back-end: the rectangles of each tick.
class PresentedRegions : public EditorWindow
{
public:
    bool Open(void*) override { return true; }
    void Close() override {}
    void Present(const FrameBuffer&, const IRECT* regions, int count) override
    {
        // Regions accumulate across ticks until the test clears them.
        presented.insert(presented.end(), regions, regions + count);
    }

    std::vector<IRECT> presented;
};

bool Within(const IRECT& inner, const IRECT& outer)
{
    // Edges are inclusive, so a region equal to the rectangle counts as inside it.
    return inner.L >= outer.L && inner.T >= outer.T && inner.R <= outer.R && inner.B <= outer.B;
}

// Every block marks every control for redraw, but while only the meters move, only their
// rectangles and the clip lights' are redrawn and handed to the window; the ticks still count as
// ticks with controls to redraw.
TEST_F(EditorDrawing, TicksWithOnlyTheMetersMovingPresentOnlyTheirRectangles)
{
    PresentedRegions window;
    gui->OpenWindow(&window);
    ASSERT_TRUE(gui->OnTimerTick());
    // The first tick hands over the whole frame as one region.
    ASSERT_EQ(window.presented.size(), 1u) << "the first tick shows the whole frame";
    window.presented.clear();

    const IRECT meters[] = {Control(kLeftMeter)->GetRECT(), Control(kRightMeter)->GetRECT(),
                            Control(kLeftClip)->GetRECT(), Control(kRightClip)->GetRECT()};
    // One block matches the host's 512-frame setup.
    constexpr int kFrames = 512;
    std::vector<double> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
    const double* inputs[2] = {left.data(), right.data()};
    double* outputs[2] = {outLeft.data(), outRight.data()};
    long frame = 0;
    constexpr double kTwoPi = 6.283185307179586;
    const auto play = [&](double amplitude, int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < kFrames; ++i, ++frame)
            {
                // Louder and softer by turns, so the needles keep moving; peaks above 1 light the clips.
                const double level = amplitude * (0.6 + 0.5 * std::sin(kTwoPi * frame / 20000.0));
                left[i] = level * std::sin(kTwoPi * 440.0 * frame / 44100.0);
                right[i] = 0.5 * left[i];
            }
            host.Process(inputs, outputs, kFrames);
        }
    };
    int ticksWithRegions = 0;
    // Forty ticks, each after two blocks, or 1024 frames.
    for (int tick = 0; tick < 40; ++tick)
    {
        SCOPED_TRACE(tick);
        play(1.2, 2);
        window.presented.clear();
        // Each block marks every control, so every tick reports a redraw even when nothing else
        // changed.
        EXPECT_TRUE(gui->OnTimerTick()) << "blocks mark every control";
        ticksWithRegions += window.presented.empty() ? 0 : 1;
        for (const IRECT& r : window.presented)
        {
            // Every region handed over must lie inside a meter or clip light.
            EXPECT_TRUE(std::any_of(std::begin(meters), std::end(meters), [&](const IRECT& m) { return Within(r, m); }))
                << r.L << "," << r.T << "," << r.R << "," << r.B << " is no meter's or light's";
        }
    }
    EXPECT_GT(ticksWithRegions, 10) << "the needles move";
    EXPECT_TRUE(SameInside(gui->GetWindow(), Drawn(), IRECT{0, 0, 640, 480})) << "the frame is what a full drawing shows";

    // Blocks of silence once the meters rest: every control is marked, nothing is handed over.
    play(0.0, 1000);
    // After 1000 silent blocks, this tick flushes the last movement of the meters before counting
    // restarts.
    gui->OnTimerTick();
    window.presented.clear();
    for (int tick = 0; tick < 5; ++tick)
    {
        play(0.0, 2);
        // Still true, because the blocks mark every control, yet nothing changed and nothing is
        // handed over.
        EXPECT_TRUE(gui->OnTimerTick());
    }
    EXPECT_TRUE(window.presented.empty());

    // A full-frame redraw hands over the whole window once.
    gui->RedrawAll();
    // RedrawAll makes the next tick hand over the whole window as one region.
    gui->OnTimerTick();
    ASSERT_EQ(window.presented.size(), 1u);
    EXPECT_EQ(window.presented[0].W() * window.presented[0].H(), 640 * 480);
    gui->CloseWindow(&window);
}

// In a German host the knob still shows "-9.0 dB", its text entry opens with "-9.0", and a value
// typed with a comma is taken.
TEST_F(EditorDrawing, TheKnobsTextEntryWorksInAGermanHost)
{
    // A German locale writes decimals with a comma; the test skips when the locale is not
    // installed.
    ScopedGermanLocale german;
    if (!german.Ok())
    {
        GTEST_SKIP() << ScopedGermanLocale::kMissing;
    }
    Knob().SetValueFromUserInput(0.25);
    EXPECT_EQ(Knob().DisplayText(), "-9.0 dB");
    ASSERT_TRUE(gui->OpenPrompt(kGainKnob));
    const auto* entry = dynamic_cast<const ITextEntry*>(gui->GetPrompt());
    ASSERT_NE(entry, nullptr);
    // The entry shows the number with a point, whatever the locale.
    EXPECT_EQ(entry->Text(), "-9.0");
    for (const char c : std::string("-6,5"))
    {
        gui->OnKeyDown(EditorKey::Character(c));
    }
    gui->OnKeyDown(EditorKey::Of(EditorKey::kReturn));
    // Exact, since "-6,5" must be read as -6.5.
    EXPECT_EQ(plug->GetParam(kGain)->Value(), -6.5);
    EXPECT_EQ(Knob().DisplayText(), "-6.5 dB");
}

TEST_F(EditorDrawing, MouseEditsReachTheControlUnderThePointer)
{
    // A click on the Auto gain button toggles it.
    gui->OnMouseDown(450, 220);
    gui->OnMouseUp();
    EXPECT_EQ(plug->GetParam(kAutoGain)->Value(), 1.0);
    EXPECT_TRUE(Knob().IsGrayed());

    // The greyed knob takes no drag; once usable again, 60 pixels upwards turn it up by 60 / 120 / 4.
    const double gainShown = Knob().GetValue();
    // (322, 280) lies inside the knob's rectangle, 262..382 × 223..343.
    gui->OnMouseDown(322, 280);
    gui->OnMouseDrag(322, 220, 0, -60);
    EXPECT_EQ(Knob().GetValue(), gainShown);
    // A second click toggles auto gain off again, which makes the knob usable.
    gui->OnMouseDown(450, 220);
    EXPECT_EQ(plug->GetParam(kAutoGain)->Value(), 0.0);
    gui->OnMouseDown(322, 280);
    gui->OnMouseDrag(322, 220, 0, -60);
    gui->OnMouseUp();
    // 60 pixels upwards add 60 / 120 / 4 = 0.125 to 0.5.
    EXPECT_DOUBLE_EQ(Knob().GetValue(), 0.5 + 0.125);
    gui->OnMouseDrag(322, 160, 0, -60);
    EXPECT_DOUBLE_EQ(Knob().GetValue(), 0.625) << "no drag after the button is released";

    // A click on the Age track puts the handle's centre under the pointer: (x - 25 - 13.5) / 92.
    gui->OnMouseDown(25 + 13 + 46, 400);
    EXPECT_NEAR(Control(kAgeFader)->GetValue(), 0.5, 0.5 / 30.0 + 1e-9) << "Age snaps to whole years";
    EXPECT_EQ(plug->GetParam(kAge)->Value(), 15.0);

    // The background and the meters take no input.
    const std::vector<double> before = {Control(kLeftMeter)->GetValue(), Control(kBackground)->GetValue()};
    // (100, 100) is on the left meter, and (5, 470) is on the background alone.
    gui->OnMouseDown(100, 100);
    gui->OnMouseDown(5, 470);
    EXPECT_EQ(Control(kLeftMeter)->GetValue(), before[0]);
    EXPECT_EQ(Control(kBackground)->GetValue(), before[1]);
}

TEST_F(EditorDrawing, ScreenshotIsWrittenAsAPng)
{
    ScratchDirectory scratch;
    const fs::path file = scratch.path / "editor.png";
    // The screenshot must decode with the test's own PNG reader to exactly what a full drawing
    // shows.
    ASSERT_TRUE(gui->WriteScreenshot(file.string()));
    Bitmap decoded;
    std::string error;
    ASSERT_TRUE(ReadPng(file.string(), decoded, &error)) << error;
    ASSERT_EQ(decoded.Width(), 640);
    ASSERT_EQ(decoded.Height(), 480);
    EXPECT_TRUE(SameInside(decoded, Drawn(), IRECT{0, 0, 640, 480}));

    // For a person to look at: VORLEX_EDITOR_SCREENSHOT names a file to write the editor to; the
    // Windows editor, with its larger text and Auto gain on, goes beside it with "-windows" added.
    if (const char* path = std::getenv("VORLEX_EDITOR_SCREENSHOT"))
    {
        // This branch runs only when the variable is set, and its results are checked only for the
        // write succeeding.
        Knob().SetValueFromUserInput(0.25);
        Control(kLeftMeter)->SetValueFromPlug(0.7);
        Control(kRightMeter)->SetValueFromPlug(0.9);
        Control(kRightClip)->SetValueFromPlug(1.0);
        Control(kAgeFader)->SetValueFromUserInput(0.4);
        EXPECT_TRUE(gui->WriteScreenshot(path));

        // Set before the second instance is built, so its editor takes the Windows text sizes.
        const ScopedPlatform windows(Platform::Windows);
        auto other = std::make_unique<VorlexColmeridian>();
        IGraphics* g = GetGraphics(*other);
        g->OnMouseDown(464, 239);
        g->GetControl(kModelCaption)->SetValueFromUserInput(0.5);
        g->GetControl(kLinkSwitch)->SetValueFromUserInput(1.0);
        g->GetControl(kLeftMeter)->SetValueFromPlug(20.0 / 23.0);
        g->GetControl(kRightMeter)->SetValueFromPlug(20.0 / 23.0);
        fs::path windowsPath(path);
        // "editor.png" becomes "editor-windows.png" in the same folder.
        windowsPath.replace_filename(windowsPath.stem().string() + "-windows" + windowsPath.extension().string());
        EXPECT_TRUE(g->WriteScreenshot(windowsPath.string()));
    }
}

} // namespace
