#pragma once

#include "framework/core/IEditor.h"
#include "framework/editor/Bitmap.h"
#include "framework/editor/EditorWindow.h"
#include "framework/editor/IControl.h"
#include "framework/editor/PromptOwner.h"
#include "framework/editor/Prompts.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IPlugBase;

/** The editor of one plug-in instance: its controls, in the order they were attached, the window's
    pixels and the redraw timer's bookkeeping. Owned by the framework (the plug-in base) once
    attached. Drawing is done in software into an RGBA frame buffer, controls in attachment order,
    each composited over what lies beneath it. */
class IGraphics : public IEditor, private PromptSurface
{
public:
    IGraphics(IPlugBase* plug, int width, int height, int fps);
    ~IGraphics() override = default;
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    int Width() const { return width; }
    int Height() const { return height; }
    int FPS() const { return fps; }

    /** The image with `id` from the process-wide image library (ImageLibrary::Load), as a strip of
        `nStates` frames. Any thread. */
    IBitmap LoadIBitmap(int id, const char* name, int nStates = 1);

    /** Loads a one-frame image and inserts a bitmap control for it at index 0. */
    void AttachBackground(int id, const char* name);

    /** Appends `control`, taking ownership; returns its index. */
    int AttachControl(IControl* control);

    int NControls() const { return static_cast<int>(controls.size()); }
    IControl* GetControl(int index) const;

    /** Shows `value` on every control bound to `paramIdx`; a plain value is normalised first. */
    void SetParameterFromPlug(int paramIdx, double value, bool normalized) override;

    /** Greys out (or restores) every control bound to `paramIdx`. */
    void GrayOutControl(int paramIdx, bool gray) override;

    /** Marks every control for redraw. Any thread. */
    void SetAllControlsDirty() override;

    /** Takes over what the audio path handed over since the last call: each control bound to a
        feed slot shows the slot's value, and a redraw request marks every control. The timer tick
        starts with it. User-interface thread. */
    void UpdateFromFeed();

    /** One tick of the redraw timer: takes over the audio path's feed, redraws the marked controls
        whose look changed and a changed prompt into the window's frame buffer (the first tick draws
        all of it) and hands each open, showing platform window the rectangles whose pixels
        changed (a window that was hidden gets the whole frame once it shows again); while every
        open window is hidden nothing is drawn, and the frame is drawn whole once one shows. On
        every 21st consecutive tick on which no control was marked, calls the plug-in's idle hook.
        Ends by letting the plug-in forward its reports to the host. Returns whether any control
        was marked. A tick that arrives while the editor is inside a call to the host (a nested
        event loop there) does nothing: the next tick does its work. User-interface thread. */
    bool OnTimerTick();

    /** The timer of open window `window` fired. With several windows open (several views of one
        instance) only the timer of the window opened first ticks the editor, so the editor ticks
        60 times a second however many are open. */
    void OnWindowTimer(EditorWindow* window);

    /** A window of the editor was opened in a host's view, by the back-end `window` (null where
        there is no platform window): it gets the whole frame at the next tick; calls the
        plug-in's open hook, then lets it forward its reports. Any number of windows may be open
        at once; each shows the same frame and takes input. The editor does not own the back-ends. */
    void OpenWindow(EditorWindow* window = nullptr);

    /** Window `window` goes: a prompt it opened closes without a change, a gesture it began ends,
        and the editor forgets it; the other windows stay. Safe to call from inside a call to the
        host. User-interface thread. */
    void CloseWindow(EditorWindow* window);

    /** The window opened first that is still open, or nullptr. */
    EditorWindow* GetEditorWindow() const { return views.empty() ? nullptr : views.front().window; }
    int NWindows() const { return static_cast<int>(views.size()); }

    /** The platform window `window` needs `area` shown again (all open windows for null). The
        frame is drawn first if it is not up to date. */
    void OnExpose(const IRECT& area, EditorWindow* window = nullptr);

    /** The next tick draws the whole frame afresh and shows all of it in every open window, as
        after the first window opened. User-interface thread. */
    void RedrawAll() { frameStale = true; }

    /** The window's pixels as the timer last drew them (empty before the first tick). */
    const FrameBuffer& GetWindow() const { return window; }

    /** Draws the whole editor into `target` from scratch: opaque black, then every control in
        order. `target` is normally Width() x Height(); drawing keeps to its bounds. Marks nothing
        clean. User-interface thread. */
    void Draw(FrameBuffer& target) const;

    /** Draws the whole editor and writes it to `path` as a PNG file; false when writing fails. */
    bool WriteScreenshot(const std::string& path) const;

    /** Input arrives on the user-interface thread from a back-end (or the host's key calls). Input
        that arrives while the editor is inside a call to the host (from a nested event loop the
        host runs there) is kept and handled, in order, once that call has returned.

        Mouse input at window coordinates. While a prompt is open, it takes every press. Otherwise
        a press goes to the topmost control under the pointer that is bound to a parameter, unless
        that control is greyed out: where the control opens a prompt there, it opens it; else the
        press begins a gesture of the parameter, drags go to that control and the release ends
        the gesture. `fine` for the modifier key. `from` is the open window the input came from
        (null for none): a prompt opened by it takes its keyboard, and a drag it began takes only
        its own moves and release. User-interface thread. */
    void OnMouseDown(int x, int y, bool fine = false, EditorWindow* from = nullptr);
    void OnMouseDrag(int x, int y, int dX, int dY, bool fine = false, EditorWindow* from = nullptr);
    void OnMouseUp(EditorWindow* from = nullptr);

    /** The second press of a double click: as a press, except that it leaves open the prompt the
        first press opened on the same control. */
    void OnMouseDblClick(int x, int y, bool fine = false, EditorWindow* from = nullptr);

    /** The wheel turned by `notches` (positive away from the user) over (x, y): the topmost bound
        control there that is not greyed out steps its parameter, one gesture per call. Ignored
        while a prompt is open. */
    void OnMouseWheel(int x, int y, int notches, bool fine = false, EditorWindow* from = nullptr);

    /** The pointer moved to (x, y) with no button held (an open menu follows it). */
    void OnMouseOver(int x, int y, EditorWindow* from = nullptr);

    /** A key press: an open prompt takes it (true); otherwise it is not the editor's (false), and
        the host may use it. */
    bool OnKeyDown(const EditorKey& key, EditorWindow* from = nullptr);

    /** Opens the prompt of control `controlIdx`: a pop-up menu of the display texts for a
        parameter that has them, otherwise a text entry for its value. False when the control is
        bound to no parameter or greyed out. */
    bool OpenPrompt(int controlIdx);

    /** The open prompt, or nullptr. */
    const IPrompt* GetPrompt() const { return prompts.Get(); }

private:
    struct View
    {
        EditorWindow* window;
        bool needsWholeFrame; // opened, exposed after hiding, or not shown since the frame was redrawn
    };

    /** Counts the editor's own calls that may reach the host; while it is above zero, further
        entries are deferred. Leaving the outermost runs what was deferred. */
    class Entry
    {
    public:
        Entry(IGraphics& graphics, EditorWindow* from);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        IGraphics& graphics;
        EditorWindow* outerWindow; // the input window of the entry this one is nested in
    };

    /** Redraws the part of `target` inside `region`: black, then every control that overlaps it,
        each kept to its own rectangle. */
    void DrawRegion(FrameBuffer& target, const IRECT& region) const;

    /** Redraws `region` of the window's frame and returns the smallest rectangle holding every
        pixel that changed (empty when none did). */
    IRECT RedrawChanged(const IRECT& region);

    /** Draws the whole frame afresh and notes each control's look. */
    void RedrawWholeFrame();

    /** The steps of a tick, in order after UpdateFromFeed. FindChangedLooks clears every
        control's mark, adds the rectangle of each marked control whose look differs from the one
        the frame shows to `dirtyRects`, and answers whether any control was marked;
        TakePendingRegions adds the areas marked for redraw (a prompt's) and answers whether there
        were any. */
    bool FindChangedLooks(std::vector<IRECT>& dirtyRects);
    bool TakePendingRegions(std::vector<IRECT>& dirtyRects);

    /** Redraws `dirtyRects` (reordering them), or the whole frame where it is stale, unless every
        window is hidden; returns the rectangles whose pixels changed. */
    std::vector<IRECT> RedrawForViews(std::vector<IRECT>& dirtyRects);

    /** Forgets the noted look of every control marked again while the frame was drawn. */
    void ForgetLooksMarkedAgain();

    /** Hands `regions` to every open window that shows; one that does not gets the whole frame
        once it shows again. */
    void PresentToViews(const std::vector<IRECT>& regions);

    /** Counts a tick on which no control was marked, and on the 21st in a row calls the plug-in's
        idle hook; a marked tick starts the count again. */
    void CountIdleTick(bool marked);

    /** Lets the plug-in forward its reports to the host. */
    void ForwardReports();

    bool IsBusy() const { return entryDepth > 0; }
    bool IsOpen(EditorWindow* window) const override;
    /** Keeps `call` for when the editor has returned from the host (see Entry); it is dropped
        if window `from` closes first. */
    void Defer(EditorWindow* from, std::function<void()> call);
    void RunDeferred();

    /** Ends a gesture and opens the prompt of `control`. */
    void PromptFor(IControl* control);
    /** The window that takes the keyboard for a prompt opened now: the one whose input is being
        handled, else the first open one. */
    EditorWindow* PromptWindow() const override;
    void EndGesture();
    void MarkForRedraw(const IRECT& area) override { pendingRegions.push_back(area); }

    IPlugBase* plug;
    int width;
    int height;
    int fps;
    std::vector<std::unique_ptr<IControl>> controls;
    int idleTicks = 0;
    FrameBuffer window;
    bool frameStale = true;              // the frame must be drawn whole before it is shown
    std::vector<std::optional<ControlLook>> drawnLooks; // per control: what the frame shows, where known
    std::vector<Rgba> before;            // a region's pixels before it is redrawn
    IControl* mouseControl = nullptr;    // the control a held button drags
    int gestureParam = -1;               // the parameter whose gesture the held button makes
    EditorWindow* gestureWindow = nullptr; // the window whose press began that gesture
    std::vector<View> views;             // the open windows, in the order they were opened
    EditorWindow* inputWindow = nullptr; // the window whose input is being handled
    PromptOwner prompts;
    std::vector<IRECT> pendingRegions; // areas to redraw at the next tick besides marked controls
    int entryDepth = 0;
    bool runningDeferred = false;
    std::vector<std::function<void()>> deferred;
};
/** The toolkit editor attached to `plug`; null when it has none. */
IGraphics* GetGraphics(const IPlugBase& plug);
