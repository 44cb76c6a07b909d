#include "framework/editor/IGraphics.h"

#include "framework/core/IPlugBase.h"
#include "framework/editor/PngLoader.h"

#include <algorithm>
#include <cctype>
#include <map>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace
{

// Images are loaded once per process and shared by every instance.
std::mutex imageCacheMutex;
std::map<int, IBitmap>& ImageCache()
{
    static std::map<int, IBitmap> cache;
    return cache;
}
int imageFilesRead = 0; // guarded by imageCacheMutex

#ifndef VORLEX_RESOURCE_DIR
#define VORLEX_RESOURCE_DIR "resources/img"
#endif

std::string& ResourceDirectory()
{
    static std::string directory = VORLEX_RESOURCE_DIR;
    return directory;
}

void* resourceModule = nullptr; // guarded by imageCacheMutex

#if defined(_WIN32)

// The resource of type "PNG" numbered `id` in `module` (null: the module holding this code),
// decoded; false when it is missing, too short to be a PNG or damaged.
bool ReadPngResource(void* module, int id, Bitmap& image)
{
    HMODULE owner = static_cast<HMODULE>(module);
    if (owner == nullptr
        && GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCSTR>(&ReadPngResource), &owner)
               == 0)
    {
        return false;
    }
    HRSRC found = FindResourceA(owner, MAKEINTRESOURCEA(id), "PNG");
    if (found == nullptr)
    {
        return false;
    }
    const DWORD size = SizeofResource(owner, found);
    HGLOBAL loaded = LoadResource(owner, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    // Eight bytes are the least a PNG signature takes.
    return data != nullptr && size > 7 && ReadPngFromMemory(data, size, image);
}

#endif

// The base name of a ".png" file name (any case), or "" for any other name.
std::string PngBaseName(const std::string& name)
{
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
    return dot > start ? name.substr(start, dot - start) : std::string();
}

// What the window shows where no control draws.
constexpr Rgba kWindowColour{0, 0, 0, 255};

IRECT Intersection(const IRECT& a, const IRECT& b)
{
    IRECT r{std::max(a.L, b.L), std::max(a.T, b.T), std::min(a.R, b.R), std::min(a.B, b.B)};
    return r.W() > 0 && r.H() > 0 ? r : IRECT{};
}

bool Covers(const IRECT& outer, const IRECT& inner)
{
    return inner.L >= outer.L && inner.T >= outer.T && inner.R <= outer.R && inner.B <= outer.B;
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
            ++imageFilesRead;
            auto decoded = std::make_shared<Bitmap>();
#if defined(_WIN32)
            const bool read = ReadPngResource(resourceModule, id, *decoded);
#else
            const bool read = ReadPng(ResourceDirectory() + "/" + base + ".png", *decoded);
#endif
            if (read)
            {
                bitmap.W = decoded->Width();
                bitmap.H = decoded->Height();
                bitmap.pixels = std::move(decoded);
            }
        }
        found = cache.emplace(id, bitmap).first;
    }
    IBitmap bitmap = found->second;
    bitmap.N = nStates;
    return bitmap;
}

int IGraphics::ImageFilesRead()
{
    std::lock_guard<std::mutex> lock(imageCacheMutex);
    return imageFilesRead;
}

void IGraphics::SetResourceDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(imageCacheMutex);
    ResourceDirectory() = directory;
}

void IGraphics::SetResourceModule(void* module)
{
    std::lock_guard<std::mutex> lock(imageCacheMutex);
    resourceModule = module;
}

std::string IGraphics::GetResourceDirectory()
{
    std::lock_guard<std::mutex> lock(imageCacheMutex);
    return ResourceDirectory();
}

void IGraphics::AttachBackground(int id, const char* name)
{
    const IBitmap background = LoadIBitmap(id, name, 1);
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

void IGraphics::UpdateFromFeed()
{
    if (plug == nullptr)
    {
        return;
    }
    const EditorFeed& feed = plug->GetEditorFeed();
    for (const auto& control : controls)
    {
        if (control->FeedSlot() >= 0)
        {
            control->SetValueFromPlug(feed.Get(control->FeedSlot()));
        }
    }
    if (plug->GetEditorFeed().TakeRedrawRequest())
    {
        SetAllControlsDirty();
    }
}

bool IGraphics::OnTimerTick()
{
    UpdateFromFeed();
    // Marks are cleared before drawing, so a value written meanwhile is drawn on the next tick.
    std::vector<IRECT> dirtyRects;
    for (const auto& control : controls)
    {
        if (control->IsDirty())
        {
            control->SetDirty(false);
            dirtyRects.push_back(control->GetRECT());
        }
    }
    const bool firstDraw = window.Empty() && width > 0 && height > 0;
    if (firstDraw)
    {
        window = FrameBuffer(width, height);
        Draw(window);
    }
    else if (!dirtyRects.empty())
    {
        // Largest first, and a region inside one already redrawn is skipped: a dirty background
        // means one whole-window redraw.
        std::sort(dirtyRects.begin(), dirtyRects.end(),
                  [](const IRECT& a, const IRECT& b) { return a.W() * a.H() > b.W() * b.H(); });
        std::vector<IRECT> redrawn;
        for (const IRECT& r : dirtyRects)
        {
            if (std::none_of(redrawn.begin(), redrawn.end(), [&](const IRECT& done) { return Covers(done, r); }))
            {
                DrawRegion(window, r);
                redrawn.push_back(r);
            }
        }
    }
    if (!dirtyRects.empty())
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

void IGraphics::Draw(FrameBuffer& target) const
{
    DrawRegion(target, IRECT{0, 0, target.Width(), target.Height()});
}

void IGraphics::DrawRegion(FrameBuffer& target, const IRECT& region) const
{
    const IRECT area = Intersection(region, IRECT{0, 0, target.Width(), target.Height()});
    if (area.W() <= 0)
    {
        return;
    }
    target.SetClip(area.L, area.T, area.R, area.B);
    target.Fill(kWindowColour);
    for (const auto& control : controls)
    {
        const IRECT clip = Intersection(area, control->GetRECT());
        if (clip.W() > 0)
        {
            target.SetClip(clip.L, clip.T, clip.R, clip.B);
            control->Draw(target);
        }
    }
    target.ResetClip();
}

bool IGraphics::WriteScreenshot(const std::string& path) const
{
    FrameBuffer frame(width, height);
    Draw(frame);
    return WritePng(frame, path);
}

void IGraphics::OnMouseDown(int x, int y, bool fine)
{
    mouseControl = nullptr;
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
    {
        IControl* control = it->get();
        if (control->ParamIdx() >= 0 && control->GetRECT().Contains(x, y))
        {
            if (!control->IsGrayed())
            {
                mouseControl = control;
                control->OnMouseDownAt(x, y, fine);
            }
            return;
        }
    }
}

void IGraphics::OnMouseDrag(int x, int y, int dX, int dY, bool fine)
{
    if (mouseControl != nullptr && !mouseControl->IsGrayed())
    {
        mouseControl->OnMouseDragAt(x, y, dX, dY, fine);
    }
}

void IGraphics::OnMouseUp()
{
    mouseControl = nullptr;
}

IGraphics* GetGraphics(const IPlugBase& plug)
{
    return dynamic_cast<IGraphics*>(plug.GetGUI());
}
