/*
 * Keeps the editor's controls in drawing order (background first), one shared frame buffer and the
 * windows that show it. On each tick of the first window's timer, it copies editor-feed values
 * into their bound controls. It then collects the rectangles of marked controls whose look
 * changed, plus any pending regions. It redraws those into the shared frame and presents to every
 * showing window only the parts whose pixels changed. A hidden window, or one just opened, is
 * flagged and later gets the whole frame, and after twenty quiet ticks the plug-in's idle hook
 * runs.
 */
#include "framework/editor/IGraphics.h"

#include "framework/core/IPlugBase.h"
#include "framework/editor/ImageLibrary.h"
#include "framework/editor/PngLoader.h"

#include <algorithm>
#include <utility>

namespace
{

// What the window shows where no control draws.
constexpr Rgba kWindowColour{0, 0, 0, 255};

// The overlap of two rectangles, or an all-zero rectangle when they do not overlap; (0,0,100,50)
// with (80,40,200,90) gives (80,40,100,50).
IRECT Intersection(const IRECT& a, const IRECT& b)
{
    IRECT r{std::max(a.L, b.L), std::max(a.T, b.T), std::min(a.R, b.R), std::min(a.B, b.B)};
    return r.W() > 0 && r.H() > 0 ? r : IRECT{};
}

// True when inner lies wholly inside outer, edges included, so a rectangle covers itself.
bool Covers(const IRECT& outer, const IRECT& inner)
{
    return inner.L >= outer.L && inner.T >= outer.T && inner.R <= outer.R && inner.B <= outer.B;
}

// Consecutive quiet timer ticks after which the plug-in's idle hook runs.
constexpr int kIdleTicks = 20;

} // namespace

IGraphics::IGraphics(IPlugBase* plug, int width, int height, int fps)
    : plug(plug), width(width), height(height), fps(fps), prompts(plug, *this, width, height)
{
}

IBitmap IGraphics::LoadIBitmap(int id, const char* name, int nStates)
{
    return ImageLibrary::Load(id, name, nStates);
}

// Inserted at the front so it is drawn first and every other control over it; controls attached
// earlier move up one index.
void IGraphics::AttachBackground(int id, const char* name)
{
    const IBitmap background = LoadIBitmap(id, name, 1);
    controls.insert(controls.begin(), std::make_unique<IBitmapControl>(plug, 0, 0, background));
}

// The editor takes ownership of the control; the returned index is its current position in drawing
// order.
int IGraphics::AttachControl(IControl* control)
{
    controls.emplace_back(control);
    return NControls() - 1;
}

IControl* IGraphics::GetControl(int index) const
{
    return index >= 0 && index < NControls() ? controls[static_cast<std::size_t>(index)].get() : nullptr;
}

// A plain value is normalized by its parameter, and an unknown parameter changes nothing. Every
// control bound to the parameter takes the value, and each marks itself only when its value
// changed.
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
    // A redraw request marks every control, so the next look comparison checks each of them.
    if (plug->GetEditorFeed().TakeRedrawRequest())
    {
        SetAllControlsDirty();
    }
}

bool IGraphics::IsOpen(EditorWindow* candidate) const
{
    return std::any_of(views.begin(), views.end(), [&](const View& v) { return v.window == candidate; });
}

bool IGraphics::OnTimerTick()
{
    // Re-entered from a nested event loop inside a call to the host: the next tick does the work.
    if (IsBusy())
    {
        return false;
    }
    // The tick's steps run in order: feed values first so looks reflect them, then looks and
    // regions, redraw, and only then presenting.
    const Entry entry(*this, nullptr);
    UpdateFromFeed();
    std::vector<IRECT> dirtyRects;
    bool marked = FindChangedLooks(dirtyRects);
    // Written this way round so pending regions are always taken and cleared, even when controls
    // were already marked.
    marked = TakePendingRegions(dirtyRects) || marked;
    if (width > 0 && height > 0)
    {
        const std::vector<IRECT> changed = RedrawForViews(dirtyRects);
        ForgetLooksMarkedAgain();
        PresentToViews(changed);
    }
    CountIdleTick(marked);
    // What the idle hook took over from the group, and what the audio thread could not hand to
    // the host itself, goes out from here.
    ForwardReports();
    return marked;
}

bool IGraphics::FindChangedLooks(std::vector<IRECT>& dirtyRects)
{
    drawnLooks.resize(controls.size());
    // Marks are cleared before drawing, so a value written meanwhile is drawn on the next tick.
    // A marked control whose look is the one the frame shows changes no pixel and is not redrawn.
    bool marked = false;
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
        // Redrawn when its look is unknown, not yet recorded, or different. An unknown look is
        // stored as empty, so the control is redrawn on every mark.
        if (!known || !drawn || !(look == *drawn))
        {
            dirtyRects.push_back(control->GetRECT());
            drawn = known ? std::optional<ControlLook>(std::move(look)) : std::nullopt;
        }
    }
    return marked;
}

bool IGraphics::TakePendingRegions(std::vector<IRECT>& dirtyRects)
{
    bool marked = false;
    for (const IRECT& r : pendingRegions)
    {
        const IRECT inside = Intersection(r, IRECT{0, 0, width, height});
        // Checking the width suffices: Intersection returns an all-zero rectangle when nothing
        // overlaps.
        if (inside.W() > 0)
        {
            dirtyRects.push_back(inside);
            marked = true;
        }
    }
    pendingRegions.clear();
    return marked;
}

std::vector<IRECT> IGraphics::RedrawForViews(std::vector<IRECT>& dirtyRects)
{
    std::vector<IRECT> changed;
    // Hidden only with at least one window and none showing; with no windows the frame is still
    // kept current.
    const bool hidden = !views.empty()
                        && std::none_of(views.begin(), views.end(), [](const View& v) { return v.window->IsShowing(); });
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
    return changed;
}

void IGraphics::ForgetLooksMarkedAgain()
{
    // A control marked again while the frame was drawn may show a value other than the look
    // noted for it: it is redrawn next time, whatever its look then.
    for (std::size_t i = 0; i < controls.size(); ++i)
    {
        if (controls[i]->IsDirty())
        {
            drawnLooks[i].reset();
        }
    }
}

// Starting from zero, twenty quiet ticks raise the count to 20 and the twenty-first runs the idle
// hook. Any marked tick starts the count again.
void IGraphics::CountIdleTick(bool marked)
{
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
}

void IGraphics::ForwardReports()
{
    if (plug != nullptr)
    {
        plug->ForwardReportsToHost();
    }
}

// Only the first window's timer drives the work, so several open windows still give one tick's
// work per period.
void IGraphics::OnWindowTimer(EditorWindow* timerWindow)
{
    if (!views.empty() && views.front().window == timerWindow)
    {
        OnTimerTick();
    }
}

// Keeps the area's pixels in a reused buffer, redraws, and compares row by row. It returns the
// area at the first differing row, or an empty rectangle when redrawing changed nothing, so
// nothing is presented for it.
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

// Reallocates the frame only when the editor size differs. It records each control's look so the
// next tick compares against what this frame shows, and every window then receives the frame
// whole.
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
        // Regions presented now would not reach a hidden window, so it takes the whole frame once
        // it shows.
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
    // Opening a window already listed adds nothing; a new one starts needing the whole frame.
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
    if (prompts.IsOpen() && (last || prompts.KeyboardWindow() == closing))
    {
        prompts.Close(false);
    }
    // The control under the mouse is dropped and the gesture ended so the host sees its end before
    // the window goes.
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

// Redraws the whole frame when it is empty or stale, then presents the exposed part. With no
// window named, every listed window receives it, whether showing or not.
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

// Fills the area with the window colour, then draws each control clipped to its overlap with the
// area, in drawing order. The prompt is drawn last, over everything, and a control drawing outside
// its rectangle is cut off.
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
    if (const IPrompt* prompt = prompts.Get())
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

// Draws a fresh frame of the editor's size, apart from the window's frame, and answers what
// WritePng answers.
bool IGraphics::WriteScreenshot(const std::string& path) const
{
    FrameBuffer frame(width, height);
    Draw(frame);
    return WritePng(frame, path);
}

// Null when the plug-in's editor is not an IGraphics.
IGraphics* GetGraphics(const IPlugBase& plug)
{
    return dynamic_cast<IGraphics*>(plug.GetGUI());
}
