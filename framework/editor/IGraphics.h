#pragma once

#include "framework/core/IEditor.h"
#include "framework/editor/Bitmap.h"
#include "framework/editor/EditorWindow.h"
#include "framework/editor/IControl.h"
#include "framework/editor/Prompts.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IPlugBase;

/** The editor of one plug-in instance: its controls, in the order they were attached, the window's
    pixels and the redraw timer's bookkeeping. Owned by the framework (the plug-in base) once
    attached. Drawing is done in software into an RGBA frame buffer, controls in attachment order,
    each composited over what lies beneath it. */
class IGraphics : public IEditor
{
public:
    IGraphics(IPlugBase* plug, int width, int height, int fps);
    ~IGraphics() override = default;
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    int Width() const { return width; }
    int Height() const { return height; }
    int FPS() const { return fps; }

    /** Loads (or takes from the process-wide cache) the image with `id`. Only names ending in
        ".png" (any case) are looked up: by base name in the resource directory, or on Windows as
        the resource of type "PNG" with the number `id` in the resource module (the name's path
        plays no part there); each is decoded to RGBA once per process and every editor then
        shares the pixels. An image that cannot be found,
        read or decoded, or that is too large (see ReadPng), comes back with width and height 0 and
        no pixels, is cached as such, and its controls draw nothing. Any thread; takes the cache's
        mutex and may read a file while holding it. */
    IBitmap LoadIBitmap(int id, const char* name, int nStates = 1);

    /** How many image files the process has read so far (each id is read at most once). */
    static int ImageFilesRead();

    /** Where images are looked up, for every editor of the process. */
    static void SetResourceDirectory(const std::string& directory);
    static std::string GetResourceDirectory();

    /** Windows: the module (its HMODULE) whose resources hold the images, for every editor of the
        process; null, the default, means the module this code lies in. */
    static void SetResourceModule(void* module);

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

    /** One tick of the redraw timer: takes over the audio path's feed, redraws dirty controls and
        a changed prompt into the window's frame buffer (the first tick draws all of it) and hands
        the regions drawn to the open platform window; on every 21st consecutive tick that finds
        nothing to redraw, calls the plug-in's idle hook. Ends by letting the plug-in forward its
        reports to the host. Returns whether anything was drawn. User-interface thread. */
    bool OnTimerTick();

    /** The editor's window was opened in the host's view, by the back-end `editorWindow` (null
        where there is no platform window): the next tick draws everything; calls the plug-in's
        open hook, then lets it forward its reports. The editor does not own the back-end. */
    void OpenWindow(EditorWindow* editorWindow = nullptr);

    /** The window goes: an open prompt closes without a change, a gesture in progress ends, and
        the editor forgets the back-end. User-interface thread. */
    void CloseWindow();

    EditorWindow* GetEditorWindow() const { return editorWindow; }

    /** The platform window needs `area` shown again: it is drawn first if nothing was yet. */
    void OnExpose(const IRECT& area);

    /** The window's pixels as the timer last drew them (empty before the first tick). */
    const FrameBuffer& GetWindow() const { return window; }

    /** Draws the whole editor into `target` from scratch: opaque black, then every control in
        order. `target` is normally Width() x Height(); drawing keeps to its bounds. Marks nothing
        clean. User-interface thread. */
    void Draw(FrameBuffer& target) const;

    /** Draws the whole editor and writes it to `path` as a PNG file; false when writing fails. */
    bool WriteScreenshot(const std::string& path) const;

    /** Mouse input at window coordinates. While a prompt is open, it takes every press. Otherwise
        a press goes to the topmost control under the pointer that is bound to a parameter, unless
        that control is greyed out: where the control opens a prompt there, it opens it; else the
        press begins a gesture of the parameter, drags go to that control and the release ends
        the gesture. `fine` for the modifier key. User-interface thread. */
    void OnMouseDown(int x, int y, bool fine = false);
    void OnMouseDrag(int x, int y, int dX, int dY, bool fine = false);
    void OnMouseUp();

    /** The second press of a double click: as a press, except that it leaves open the prompt the
        first press opened on the same control. */
    void OnMouseDblClick(int x, int y, bool fine = false);

    /** The wheel turned by `notches` (positive away from the user) over (x, y): the topmost bound
        control there that is not greyed out steps its parameter, one gesture per call. Ignored
        while a prompt is open. */
    void OnMouseWheel(int x, int y, int notches, bool fine = false);

    /** The pointer moved to (x, y) with no button held (an open menu follows it). */
    void OnMouseOver(int x, int y);

    /** A key press: an open prompt takes it (true); otherwise it is not the editor's (false), and
        the host may use it. */
    bool OnKeyDown(const EditorKey& key);

    /** Opens the prompt of control `controlIdx`: a pop-up menu of the display texts for a
        parameter that has them, otherwise a text entry for its value. False when the control is
        bound to no parameter or greyed out. */
    bool OpenPrompt(int controlIdx);

    /** The open prompt, or nullptr. */
    const IPrompt* GetPrompt() const { return prompt.get(); }

private:
    /** Redraws the part of `target` inside `region`: black, then every control that overlaps it,
        each kept to its own rectangle. */
    void DrawRegion(FrameBuffer& target, const IRECT& region) const;

    void PromptFor(IControl* control);
    void ClosePrompt(bool apply);
    void EndGesture();
    void MarkForRedraw(const IRECT& area) { pendingRegions.push_back(area); }

    IPlugBase* plug;
    int width;
    int height;
    int fps;
    std::vector<std::unique_ptr<IControl>> controls;
    int idleTicks = 0;
    FrameBuffer window;
    IControl* mouseControl = nullptr; // the control a held button drags
    int gestureParam = -1;            // the parameter whose gesture the held button makes
    EditorWindow* editorWindow = nullptr;
    std::unique_ptr<IPrompt> prompt;
    IControl* promptControl = nullptr;
    std::vector<double> menuValues;    // the plain value of each entry of an open menu
    std::vector<IRECT> pendingRegions; // areas to redraw at the next tick besides dirty controls
};

/** The toolkit editor attached to `plug`; null when it has none. */
IGraphics* GetGraphics(const IPlugBase& plug);
