// The editor's input, routed across its open windows: presses, drags, the wheel and keys, the
// gestures they make and the prompts they open; and the Entry and Defer machinery that holds input
// back while the editor is inside a call to the host.

#include "framework/editor/IGraphics.h"

#include "framework/core/IPlugBase.h"

#include <utility>

// The outer entry's input window is saved so a nested entry can restore it. The depth rises before
// anything else, so any input that arrives during this entry sees IsBusy and is deferred.
IGraphics::Entry::Entry(IGraphics& graphics, EditorWindow* from) : graphics(graphics), outerWindow(graphics.inputWindow)
{
    ++graphics.entryDepth;
    graphics.inputWindow = from;
}

IGraphics::Entry::~Entry()
{
    // The outer input window is restored first, so PromptWindow is right again for the rest of the
    // enclosing entry.
    graphics.inputWindow = outerWindow;
    // Only the outermost entry, the one that brings the depth back to zero, runs what was
    // deferred. Input therefore runs only after the host call has returned.
    if (--graphics.entryDepth == 0)
    {
        graphics.RunDeferred();
    }
}

void IGraphics::Defer(EditorWindow* from, std::function<void()> call)
{
    // Whether `from` is still open is checked when the call runs, not when it is queued. A window
    // closed in between drops its input, and input with a null `from` always runs.
    deferred.push_back([this, from, call = std::move(call)] {
        if (from == nullptr || IsOpen(from))
        {
            call();
        }
    });
}

void IGraphics::RunDeferred()
{
    // Each deferred call makes its own Entry, whose destructor calls back here. The flag stops
    // that nested run, so the loop below keeps the queue in arrival order.
    if (runningDeferred || entryDepth > 0)
    {
        return;
    }
    runningDeferred = true;
    try
    {
        while (!deferred.empty())
        {
            // The call is moved out and erased before it runs. A call that defers more input
            // appends to the queue without disturbing the one being run, and the queue stays
            // first-in, first-out.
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

void IGraphics::OnMouseDown(int x, int y, bool fine, EditorWindow* from)
{
    if (IsBusy())
    {
        // The same arguments are replayed later; the replay checks IsBusy again.
        Defer(from, [=, this] { OnMouseDown(x, y, fine, from); });
        return;
    }
    const Entry entry(*this, from);
    if (prompts.IsOpen())
    {
        // A press outside closes the prompt and does nothing else.
        prompts.OnMouseDown(x, y);
        return;
    }
    // A new press first ends any gesture left open, for example one whose release never arrived.
    mouseControl = nullptr;
    EndGesture();
    // The search runs backwards because later controls are drawn over earlier ones. Controls bound
    // to no parameter, like the background at index 0, let the press fall through.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
    {
        IControl* control = it->get();
        if (control->ParamIdx() >= 0 && control->GetRECT().Contains(x, y))
        {
            if (control->IsGrayed())
            {
                // A greyed-out control swallows the press, so the controls beneath it never get
                // it.
                return;
            }
            if (control->OpensPromptAt(x, y))
            {
                PromptFor(control);
                return;
            }
            // The gesture state is set before the host is told. If the host calls back into
            // CloseWindow, the gesture ends and mouseControl is cleared, which the check below
            // detects.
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
    // A second press over the prompt's control or over the prompt itself leaves the prompt open.
    // Anything else is an ordinary press, which closes the prompt; OnMouseDown makes its own
    // Entry.
    if (prompts.IsOpen() && prompts.Control() != nullptr
        && (prompts.Control()->GetRECT().Contains(x, y) || prompts.Get()->GetRECT().Contains(x, y)))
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
    // Moves count only from the window that began the gesture, or from a null source. A control
    // greyed out mid-drag ignores moves, but its gesture lasts until the release.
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
    // A release from another window leaves this window's gesture running.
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
        // The state is cleared before the host is called, so a re-entrant EndGesture from inside
        // the host call cannot end the same gesture twice.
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
    // The wheel is ignored while a button holds a drag, which keeps gestures from overlapping.
    if (prompts.IsOpen() || mouseControl != nullptr)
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
    prompts.OnMouseOver(x, y);
}

bool IGraphics::OnKeyDown(const EditorKey& key, EditorWindow* from)
{
    // With no prompt open, the key returns false at once, even while busy. While busy, an open
    // prompt claims the key and handles it later.
    if (!prompts.IsOpen())
    {
        return false;
    }
    if (IsBusy())
    {
        Defer(from, [=, this] { OnKeyDown(key, from); });
        return true;
    }
    const Entry entry(*this, from);
    prompts.OnKeyDown(key);
    return true;
}

bool IGraphics::OpenPrompt(int controlIdx)
{
    IControl* control = GetControl(controlIdx);
    // The parameter is checked here because PromptFor returns silently without one.
    if (control == nullptr || control->ParamIdx() < 0 || control->IsGrayed() || plug == nullptr
        || plug->GetParam(control->ParamIdx()) == nullptr)
    {
        return false;
    }
    // A null window makes PromptWindow fall back to the window opened first.
    const Entry entry(*this, nullptr);
    PromptFor(control);
    return prompts.IsOpen();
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
    prompts.Open(*control, *param);
}

EditorWindow* IGraphics::PromptWindow() const
{
    return inputWindow != nullptr && IsOpen(inputWindow) ? inputWindow : GetEditorWindow();
}
