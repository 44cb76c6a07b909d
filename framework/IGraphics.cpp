/*
 * Loads editor images into a process-wide cache keyed by id, reading only each PNG file's width
 * and height, and keeps one editor's controls in the order they were attached. The cache and the
 * resource directory are shared by every instance and are touched only under imageCacheMutex.
 * Parameter values, grey-out and dirty flags go to every control bound to a parameter index. The
 * redraw timer clears dirty flags and, after a run of quiet ticks, calls the plug-in's idle hook.
 */
#include "framework/IGraphics.h"

#include "framework/IPlugBase.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>

namespace
{

// Images are loaded once per process and shared by every instance.
std::mutex imageCacheMutex;
// Built on first use; every caller in this file holds imageCacheMutex while using it.
std::map<int, IBitmap>& ImageCache()
{
    static std::map<int, IBitmap> cache;
    return cache;
}

#ifndef VORLEX_RESOURCE_DIR
#define VORLEX_RESOURCE_DIR "resources/img"
#endif

std::string& ResourceDirectory()
{
    static std::string directory = VORLEX_RESOURCE_DIR;
    return directory;
}

// The base name of a ".png" file name (any case), or "" for any other name.
std::string PngBaseName(const std::string& name)
{
    // The last dot counts, so "a.b.PNG" gives the base "a.b"; either slash separator ends the
    // directory part.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
    {
        return {};
    }
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != "png")
    {
        return {};
    }
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // A name with nothing between the separator and the dot, such as "img/.png", yields an empty
    // base.
    return dot > start ? name.substr(start, dot - start) : std::string();
}

// Width and height from a PNG file's header chunk; false when the file is no PNG.
bool ReadPngSize(const std::string& path, int& width, int& height)
{
    std::ifstream file(path, std::ios::binary);
    // Twenty-four bytes cover the signature (0..7), the first chunk's length (8..11) and type
    // (12..15), then the width (16..19) and the height (20..23).
    unsigned char header[24];
    if (!file.read(reinterpret_cast<char*>(header), sizeof header))
    {
        return false;
    }
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!std::equal(kSignature, kSignature + 8, header) || !std::equal(header + 12, header + 16, "IHDR"))
    {
        return false;
    }
    auto bigEndian = [&](int at) {
        return (uint32_t(header[at]) << 24) | (uint32_t(header[at + 1]) << 16) | (uint32_t(header[at + 2]) << 8)
             | uint32_t(header[at + 3]);
    };
    const uint32_t w = bigEndian(16);
    const uint32_t h = bigEndian(20);
    // On any false return, width and height are left untouched.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
    {
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Consecutive quiet timer ticks after which the plug-in's idle hook runs.
constexpr int kIdleTicks = 20;

} // namespace

IGraphics::IGraphics(IPlugBase* plug, int width, int height, int fps)
    : plug(plug), width(width), height(height), fps(fps)
{
}

IBitmap IGraphics::LoadIBitmap(int id, const char* name, int nStates)
{
    // The lock is held across the file read, so the first call for an id decides its name and
    // size. Later calls with that id get the cached entry whatever name they pass, and a failed
    // read is not retried.
    std::lock_guard<std::mutex> lock(imageCacheMutex);
    auto& cache = ImageCache();
    auto found = cache.find(id);
    if (found == cache.end())
    {
        IBitmap bitmap;
        bitmap.id = id;
        bitmap.name = name != nullptr ? name : "";
        const std::string base = PngBaseName(bitmap.name);
        if (!base.empty())
        {
            ReadPngSize(ResourceDirectory() + "/" + base + ".png", bitmap.W, bitmap.H);
        }
        found = cache.emplace(id, bitmap).first;
    }
    IBitmap bitmap = found->second;
    // The state count is set per call on a copy, so loading id 5 with 3 states and then with 1
    // gives each caller its own N.
    bitmap.N = nStates;
    return bitmap;
}

void IGraphics::SetResourceDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(imageCacheMutex);
    ResourceDirectory() = directory;
}

std::string IGraphics::GetResourceDirectory()
{
    std::lock_guard<std::mutex> lock(imageCacheMutex);
    return ResourceDirectory();
}

void IGraphics::AttachBackground(int id, const char* name)
{
    const IBitmap background = LoadIBitmap(id, name, 1);
    // Inserting at index 0 shifts every control attached earlier up by one, so indices returned by
    // AttachControl before this call no longer match.
    controls.insert(controls.begin(), std::make_unique<IBitmapControl>(plug, 0, 0, background));
}

int IGraphics::AttachControl(IControl* control)
{
    controls.emplace_back(control);
    return NControls() - 1;
}

IControl* IGraphics::GetControl(int index) const
{
    return index >= 0 && index < NControls() ? controls[static_cast<std::size_t>(index)].get() : nullptr;
}

void IGraphics::SetParameterFromPlug(int paramIdx, double value, bool normalized)
{
    double shown = value;
    if (!normalized)
    {
        // Without a plug-in or a parameter at that index, the plain value cannot be normalised and
        // no control is touched.
        const IParam* param = plug != nullptr ? plug->GetParam(paramIdx) : nullptr;
        if (param == nullptr)
        {
            return;
        }
        shown = param->GetNormalized(value);
    }
    for (const auto& control : controls)
    {
        if (control->ParamIdx() == paramIdx)
        {
            control->SetValueFromPlug(shown);
        }
    }
}

void IGraphics::GrayOutControl(int paramIdx, bool gray)
{
    for (const auto& control : controls)
    {
        if (control->ParamIdx() == paramIdx)
        {
            control->GrayOut(gray);
        }
    }
}

void IGraphics::SetAllControlsDirty()
{
    for (const auto& control : controls)
    {
        control->SetDirty(true);
    }
}

bool IGraphics::OnTimerTick()
{
    // Trace: the first twenty quiet ticks raise idleTicks to 20; the twenty-first finds 20, calls
    // OnIdleTick and resets to 0. A tick that finds any dirty control clears those flags and
    // restarts the count.
    bool drew = false;
    for (const auto& control : controls)
    {
        if (control->IsDirty())
        {
            control->SetDirty(false);
            drew = true;
        }
    }
    if (drew)
    {
        idleTicks = 0;
        return true;
    }
    if (idleTicks >= kIdleTicks)
    {
        idleTicks = 0;
        if (plug != nullptr)
        {
            plug->OnIdleTick();
        }
        return false;
    }
    ++idleTicks;
    return false;
}

void IGraphics::OpenWindow()
{
    if (plug != nullptr)
    {
        plug->OnEditorOpen();
    }
}
