#include "framework/editor/IGraphics.h"

#include "framework/core/IPlugBase.h"
#include "framework/editor/PngLoader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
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

IGraphics::Entry::Entry(IGraphics& graphics, EditorWindow* from) : graphics(graphics), outerWindow(graphics.inputWindow)
{
    ++graphics.entryDepth;
    graphics.inputWindow = from;
}

IGraphics::Entry::~Entry()
{
    graphics.inputWindow = outerWindow;
    if (--graphics.entryDepth == 0)
    {
        graphics.RunDeferred();
    }
}

bool IGraphics::IsOpen(EditorWindow* candidate) const
{
    return std::any_of(views.begin(), views.end(), [&](const View& v) { return v.window == candidate; });
}

void IGraphics::Defer(EditorWindow* from, std::function<void()> call)
{
    deferred.push_back([this, from, call = std::move(call)] {
        if (from == nullptr || IsOpen(from))
        {
            call();
        }
    });
}

void IGraphics::RunDeferred()
{
    if (runningDeferred || entryDepth > 0)
    {
        return;
    }
    runningDeferred = true;
    try
    {
        while (!deferred.empty())
        {
            const std::function<void()> call = std::move(deferred.front());
            deferred.erase(deferred.begin());
            call();
        }
    }
    catch (...)
    {
        // Reached from a destructor: input that could not be handled is dropped.
        deferred.clear();
    }
    runningDeferred = false;
}

bool IGraphics::OnTimerTick()
{
    // Re-entered from a nested event loop inside a call to the host: the next tick does the work.
    if (IsBusy())
    {
        return false;
    }
    const Entry entry(*this, nullptr);
    UpdateFromFeed();
    drawnLooks.resize(controls.size());
    // Marks are cleared before drawing, so a value written meanwhile is drawn on the next tick.
    // A marked control whose look is the one the frame shows changes no pixel and is not redrawn.
    bool marked = false;
    std::vector<IRECT> dirtyRects;
    for (std::size_t i = 0; i < controls.size(); ++i)
    {
        IControl* control = controls[i].get();
        if (!control->IsDirty())
        {
            continue;
        }
        control->SetDirty(false);
        marked = true;
        ControlLook look;
        const bool known = control->GetLook(look);
        std::optional<ControlLook>& drawn = drawnLooks[i];
        if (!known || !drawn || !(look == *drawn))
        {
            dirtyRects.push_back(control->GetRECT());
            drawn = known ? std::optional<ControlLook>(std::move(look)) : std::nullopt;
        }
    }
    for (const IRECT& r : pendingRegions)
    {
        const IRECT inside = Intersection(r, IRECT{0, 0, width, height});
        if (inside.W() > 0)
        {
            dirtyRects.push_back(inside);
            marked = true;
        }
    }
    pendingRegions.clear();

    if (width > 0 && height > 0)
    {
        const bool hidden = !views.empty() && std::none_of(views.begin(), views.end(), [](const View& v) {
                                return v.window->IsShowing();
                            });
        std::vector<IRECT> changed;
        if (hidden)
        {
            // Drawn whole once a window shows again.
            frameStale = frameStale || !dirtyRects.empty();
        }
        else if (window.Empty() || frameStale)
        {
            RedrawWholeFrame();
        }
        else
        {
            // Largest first, and a region inside one already redrawn is skipped: a changed
            // background means one whole-window redraw.
            std::sort(dirtyRects.begin(), dirtyRects.end(),
                      [](const IRECT& a, const IRECT& b) { return a.W() * a.H() > b.W() * b.H(); });
            std::vector<IRECT> redrawn;
            for (const IRECT& r : dirtyRects)
            {
                if (std::none_of(redrawn.begin(), redrawn.end(), [&](const IRECT& done) { return Covers(done, r); }))
                {
                    redrawn.push_back(r);
                    const IRECT c = RedrawChanged(r);
                    if (c.W() > 0 && c.H() > 0)
                    {
                        changed.push_back(c);
                    }
                }
            }
        }
        // A control marked again while the frame was drawn may show a value other than the look
        // noted for it: it is redrawn next time, whatever its look then.
        for (std::size_t i = 0; i < controls.size(); ++i)
        {
            if (controls[i]->IsDirty())
            {
                drawnLooks[i].reset();
            }
        }
        PresentToViews(changed);
    }

    if (marked)
    {
        idleTicks = 0;
    }
    else if (idleTicks >= kIdleTicks)
    {
        idleTicks = 0;
        if (plug != nullptr)
        {
            plug->OnIdleTick();
        }
    }
    else
    {
        ++idleTicks;
    }
    // What the idle hook took over from the group, and what the audio thread could not hand to
    // the host itself, goes out from here.
    if (plug != nullptr)
    {
        plug->ForwardReportsToHost();
    }
    return marked;
}

void IGraphics::OnWindowTimer(EditorWindow* timerWindow)
{
    if (!views.empty() && views.front().window == timerWindow)
    {
        OnTimerTick();
    }
}

IRECT IGraphics::RedrawChanged(const IRECT& region)
{
    const IRECT area = Intersection(region, IRECT{0, 0, window.Width(), window.Height()});
    if (area.W() <= 0)
    {
        return {};
    }
    const auto rowWidth = static_cast<std::size_t>(area.W());
    before.resize(rowWidth * static_cast<std::size_t>(area.H()));
    for (int y = area.T; y < area.B; ++y)
    {
        const Rgba* row = &window.At(area.L, y);
        std::copy(row, row + rowWidth, before.begin() + static_cast<std::ptrdiff_t>(rowWidth * (y - area.T)));
    }
    DrawRegion(window, area);
    for (int y = area.T; y < area.B; ++y)
    {
        const Rgba* row = &window.At(area.L, y);
        if (!std::equal(row, row + rowWidth, before.begin() + static_cast<std::ptrdiff_t>(rowWidth * (y - area.T))))
        {
            return area;
        }
    }
    return {};
}

void IGraphics::RedrawWholeFrame()
{
    if (window.Width() != width || window.Height() != height)
    {
        window = FrameBuffer(width, height);
    }
    drawnLooks.resize(controls.size());
    for (std::size_t i = 0; i < controls.size(); ++i)
    {
        ControlLook look;
        drawnLooks[i] = controls[i]->GetLook(look) ? std::optional<ControlLook>(std::move(look)) : std::nullopt;
    }
    Draw(window);
    frameStale = false;
    for (View& view : views)
    {
        view.needsWholeFrame = true;
    }
}

void IGraphics::PresentToViews(const std::vector<IRECT>& regions)
{
    const IRECT whole{0, 0, width, height};
    for (View& view : views)
    {
        if (!view.window->IsShowing())
        {
            view.needsWholeFrame = true;
        }
        else if (view.needsWholeFrame)
        {
            view.needsWholeFrame = false;
            view.window->Present(window, &whole, 1);
        }
        else if (!regions.empty())
        {
            view.window->Present(window, regions.data(), static_cast<int>(regions.size()));
        }
    }
}

void IGraphics::OpenWindow(EditorWindow* newWindow)
{
    const Entry entry(*this, nullptr);
    if (newWindow != nullptr && !IsOpen(newWindow))
    {
        views.push_back(View{newWindow, true});
    }
    if (views.size() <= 1)
    {
        // The first window is drawn afresh.
        frameStale = true;
    }
    if (plug != nullptr)
    {
        plug->OnEditorOpen();
        // Opened from inside a call to the host: the next tick forwards.
        if (entryDepth == 1)
        {
            plug->ForwardReportsToHost();
        }
    }
}

void IGraphics::CloseWindow(EditorWindow* closing)
{
    const Entry entry(*this, nullptr);
    const auto found = std::find_if(views.begin(), views.end(), [&](const View& v) { return v.window == closing; });
    if (found == views.end())
    {
        return;
    }
    const bool last = views.size() == 1;
    if (prompt != nullptr && (last || promptWindow == closing))
    {
        ClosePrompt(false);
    }
    if (last || gestureWindow == closing)
    {
        mouseControl = nullptr;
        EndGesture();
    }
    // Closing the prompt or ending the gesture called the host, which may have closed windows.
    views.erase(std::remove_if(views.begin(), views.end(), [&](const View& v) { return v.window == closing; }),
                views.end());
    if (views.empty())
    {
        pendingRegions.clear();
        // A window opened later is drawn afresh.
        window = FrameBuffer();
        frameStale = true;
    }
}

void IGraphics::OnExpose(const IRECT& area, EditorWindow* exposed)
{
    if (width <= 0 || height <= 0)
    {
        return;
    }
    if (window.Empty() || frameStale)
    {
        RedrawWholeFrame();
    }
    const IRECT shown = Intersection(area, IRECT{0, 0, width, height});
    if (shown.W() <= 0)
    {
        return;
    }
    for (const View& view : views)
    {
        if (exposed == nullptr || view.window == exposed)
        {
            view.window->Present(window, &shown, 1);
        }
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
    if (prompt != nullptr)
    {
        const IRECT clip = Intersection(area, prompt->GetRECT());
        if (clip.W() > 0)
        {
            target.SetClip(clip.L, clip.T, clip.R, clip.B);
            prompt->Draw(target);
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

void IGraphics::OnMouseDown(int x, int y, bool fine, EditorWindow* from)
{
    if (IsBusy())
    {
        Defer(from, [=, this] { OnMouseDown(x, y, fine, from); });
        return;
    }
    const Entry entry(*this, from);
    if (prompt != nullptr)
    {
        const PromptAnswer answer = prompt->OnMouseDown(x, y);
        if (answer == PromptAnswer::kKeep)
        {
            MarkForRedraw(prompt->GetRECT());
        }
        else
        {
            // A press outside closes the prompt and does nothing else.
            ClosePrompt(answer == PromptAnswer::kApply);
        }
        return;
    }
    mouseControl = nullptr;
    EndGesture();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
    {
        IControl* control = it->get();
        if (control->ParamIdx() >= 0 && control->GetRECT().Contains(x, y))
        {
            if (control->IsGrayed())
            {
                return;
            }
            if (control->OpensPromptAt(x, y))
            {
                PromptFor(control);
                return;
            }
            mouseControl = control;
            gestureParam = control->ParamIdx();
            gestureWindow = from;
            if (plug != nullptr)
            {
                plug->BeginInformHostOfParamChange(gestureParam);
            }
            // The host may have closed the window from inside beginEdit, which ended the gesture.
            if (mouseControl == control)
            {
                control->OnMouseDownAt(x, y, fine);
            }
            return;
        }
    }
}

void IGraphics::OnMouseDblClick(int x, int y, bool fine, EditorWindow* from)
{
    if (IsBusy())
    {
        Defer(from, [=, this] { OnMouseDblClick(x, y, fine, from); });
        return;
    }
    if (prompt != nullptr && promptControl != nullptr
        && (promptControl->GetRECT().Contains(x, y) || prompt->GetRECT().Contains(x, y)))
    {
        return;
    }
    OnMouseDown(x, y, fine, from);
}

void IGraphics::OnMouseDrag(int x, int y, int dX, int dY, bool fine, EditorWindow* from)
{
    if (IsBusy())
    {
        Defer(from, [=, this] { OnMouseDrag(x, y, dX, dY, fine, from); });
        return;
    }
    const Entry entry(*this, from);
    if (mouseControl != nullptr && !mouseControl->IsGrayed() && (from == nullptr || from == gestureWindow))
    {
        mouseControl->OnMouseDragAt(x, y, dX, dY, fine);
    }
}

void IGraphics::OnMouseUp(EditorWindow* from)
{
    if (IsBusy())
    {
        Defer(from, [=, this] { OnMouseUp(from); });
        return;
    }
    const Entry entry(*this, from);
    if (from == nullptr || from == gestureWindow)
    {
        mouseControl = nullptr;
        EndGesture();
    }
}

void IGraphics::EndGesture()
{
    if (gestureParam >= 0)
    {
        const int param = gestureParam;
        gestureParam = -1;
        gestureWindow = nullptr;
        if (plug != nullptr)
        {
            plug->EndInformHostOfParamChange(param);
        }
    }
}

void IGraphics::OnMouseWheel(int x, int y, int notches, bool fine, EditorWindow* from)
{
    if (IsBusy())
    {
        Defer(from, [=, this] { OnMouseWheel(x, y, notches, fine, from); });
        return;
    }
    const Entry entry(*this, from);
    if (prompt != nullptr || mouseControl != nullptr)
    {
        return;
    }
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
    {
        IControl* control = it->get();
        if (control->ParamIdx() >= 0 && control->GetRECT().Contains(x, y))
        {
            if (!control->IsGrayed())
            {
                control->OnMouseWheel(notches, fine);
            }
            return;
        }
    }
}

void IGraphics::OnMouseOver(int x, int y, EditorWindow* from)
{
    if (IsBusy())
    {
        Defer(from, [=, this] { OnMouseOver(x, y, from); });
        return;
    }
    if (prompt != nullptr && prompt->OnMouseOver(x, y))
    {
        MarkForRedraw(prompt->GetRECT());
    }
}

bool IGraphics::OnKeyDown(const EditorKey& key, EditorWindow* from)
{
    if (prompt == nullptr)
    {
        return false;
    }
    if (IsBusy())
    {
        Defer(from, [=, this] { OnKeyDown(key, from); });
        return true;
    }
    const Entry entry(*this, from);
    const PromptAnswer answer = prompt->OnKeyDown(key);
    if (answer == PromptAnswer::kKeep)
    {
        MarkForRedraw(prompt->GetRECT());
    }
    else
    {
        ClosePrompt(answer == PromptAnswer::kApply);
    }
    return true;
}

bool IGraphics::OpenPrompt(int controlIdx)
{
    IControl* control = GetControl(controlIdx);
    if (control == nullptr || control->ParamIdx() < 0 || control->IsGrayed() || plug == nullptr
        || plug->GetParam(control->ParamIdx()) == nullptr)
    {
        return false;
    }
    const Entry entry(*this, nullptr);
    PromptFor(control);
    return prompt != nullptr;
}

void IGraphics::PromptFor(IControl* control)
{
    const IParam* param = plug != nullptr ? plug->GetParam(control->ParamIdx()) : nullptr;
    if (param == nullptr)
    {
        return;
    }
    mouseControl = nullptr;
    EndGesture();
    if (prompt != nullptr)
    {
        ClosePrompt(false);
    }
    int textSize = 12;
    IRECT area = control->GetRECT();
    if (const auto* caption = dynamic_cast<const ICaptionControl*>(control))
    {
        textSize = caption->GetTextStyle().size;
    }
    else if (const auto* knob = dynamic_cast<const IKnobMultiControlText*>(control))
    {
        textSize = knob->GetTextStyle().size;
        area = knob->GetTextRECT();
    }
    if (param->GetNDisplayTexts() > 0)
    {
        std::vector<std::string> items;
        menuValues.clear();
        int checked = -1;
        for (int v = static_cast<int>(std::ceil(param->GetMin())); v <= static_cast<int>(param->GetMax()); ++v)
        {
            if (const char* text = param->GetDisplayText(v))
            {
                if (text == param->GetDisplayTextFor(param->Value()))
                {
                    checked = static_cast<int>(items.size());
                }
                items.emplace_back(text);
                menuValues.push_back(v);
            }
        }
        prompt = std::make_unique<IPopupMenu>(area, std::move(items), checked, textSize, width, height);
    }
    else
    {
        prompt = std::make_unique<ITextEntry>(area, param->GetDisplayForHost(), textSize);
    }
    promptControl = control;
    promptWindow = inputWindow != nullptr && IsOpen(inputWindow) ? inputWindow : GetEditorWindow();
    MarkForRedraw(prompt->GetRECT());
    if (promptWindow != nullptr)
    {
        promptWindow->SetKeyboardFocus(true);
    }
}

void IGraphics::ClosePrompt(bool apply)
{
    std::unique_ptr<IPrompt> closing = std::move(prompt);
    IControl* control = promptControl;
    promptControl = nullptr;
    MarkForRedraw(closing->GetRECT());
    if (promptWindow != nullptr && IsOpen(promptWindow))
    {
        promptWindow->SetKeyboardFocus(false);
    }
    promptWindow = nullptr;
    const IParam* param = plug != nullptr && control != nullptr ? plug->GetParam(control->ParamIdx()) : nullptr;
    if (!apply || param == nullptr)
    {
        return;
    }
    double plain = 0.0;
    if (const auto* menu = dynamic_cast<const IPopupMenu*>(closing.get()))
    {
        const int chosen = menu->Chosen();
        if (chosen < 0 || chosen >= static_cast<int>(menuValues.size()))
        {
            return;
        }
        plain = menuValues[static_cast<std::size_t>(chosen)];
    }
    else if (const auto* entry = dynamic_cast<const ITextEntry*>(closing.get()))
    {
        // Text that does not parse changes nothing.
        if (!param->ParsePlainValue(entry->Text(), plain))
        {
            return;
        }
    }
    const double normalized = param->GetNormalized(plain);
    if (param->IsCurrent(normalized))
    {
        return; // the value it has already: no gesture
    }
    const int paramIdx = control->ParamIdx();
    plug->BeginInformHostOfParamChange(paramIdx);
    control->SetValueFromUserInput(normalized);
    plug->EndInformHostOfParamChange(paramIdx);
}

IGraphics* GetGraphics(const IPlugBase& plug)
{
    return dynamic_cast<IGraphics*>(plug.GetGUI());
}
