#pragma once

#include "framework/core/IEditor.h"
#include "framework/editor/Bitmap.h"
#include "framework/editor/IControl.h"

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

    /** One tick of the redraw timer: takes over the audio path's feed, redraws dirty controls into the window (the first tick draws
        the whole window); on every 21st consecutive tick that finds nothing to redraw, calls the
        plug-in's idle hook. Returns whether anything was drawn. User-interface thread. */
    bool OnTimerTick();

    /** The editor's window was opened in the host's view: calls the plug-in's open hook. */
    void OpenWindow();

    /** The window's pixels as the timer last drew them (empty before the first tick). */
    const FrameBuffer& GetWindow() const { return window; }

    /** Draws the whole editor into `target` from scratch: opaque black, then every control in
        order. `target` is normally Width() x Height(); drawing keeps to its bounds. Marks nothing
        clean. User-interface thread. */
    void Draw(FrameBuffer& target) const;

    /** Draws the whole editor and writes it to `path` as a PNG file; false when writing fails. */
    bool WriteScreenshot(const std::string& path) const;

    /** Mouse input at window coordinates: a press goes to the topmost control under the pointer
        that is bound to a parameter, unless that control is greyed out; drags go to that control
        until the button is released. User-interface thread. */
    void OnMouseDown(int x, int y, bool fine = false);
    void OnMouseDrag(int x, int y, int dX, int dY, bool fine = false);
    void OnMouseUp();

private:
    /** Redraws the part of `target` inside `region`: black, then every control that overlaps it,
        each kept to its own rectangle. */
    void DrawRegion(FrameBuffer& target, const IRECT& region) const;

    IPlugBase* plug;
    int width;
    int height;
    int fps;
    std::vector<std::unique_ptr<IControl>> controls;
    int idleTicks = 0;
    FrameBuffer window;
    IControl* mouseControl = nullptr; // the control a held button drags
};

/** The toolkit editor attached to `plug`; null when it has none. */
IGraphics* GetGraphics(const IPlugBase& plug);
