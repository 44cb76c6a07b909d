#pragma once

#include "framework/IControl.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IPlugBase;

/** The editor of one plug-in instance: its controls, in the order they were attached, and the
    redraw timer's bookkeeping. Owned by the framework (the plug-in base) once attached. */
class IGraphics
{
public:
    IGraphics(IPlugBase* plug, int width, int height, int fps);
    virtual ~IGraphics() = default;
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    int Width() const { return width; }
    int Height() const { return height; }
    int FPS() const { return fps; }

    /** Loads (or takes from the process-wide cache) the image with `id`. Only names ending in
        ".png" (any case) are looked up, by base name, in the resource directory; an image that
        cannot be found or read comes back with width and height 0. */
    IBitmap LoadIBitmap(int id, const char* name, int nStates = 1);

    /** Where images are looked up, for every editor of the process. */
    static void SetResourceDirectory(const std::string& directory);
    static std::string GetResourceDirectory();

    /** Loads a one-frame image and inserts a bitmap control for it at index 0. */
    void AttachBackground(int id, const char* name);

    /** Appends `control`, taking ownership; returns its index. */
    int AttachControl(IControl* control);

    int NControls() const { return static_cast<int>(controls.size()); }
    IControl* GetControl(int index) const;

    /** Shows `value` on every control bound to `paramIdx`; a plain value is normalised first. */
    void SetParameterFromPlug(int paramIdx, double value, bool normalized);

    /** Greys out (or restores) every control bound to `paramIdx`. */
    void GrayOutControl(int paramIdx, bool gray);

    /** Marks every control for redraw. Any thread. */
    void SetAllControlsDirty();

    /** One tick of the redraw timer: redraws dirty controls; on every 21st consecutive tick that
        finds nothing to redraw, calls the plug-in's idle hook. Returns whether anything was drawn.
        User-interface thread. */
    bool OnTimerTick();

    /** The editor's window was opened in the host's view: calls the plug-in's open hook. */
    void OpenWindow();

private:
    IPlugBase* plug;
    int width;
    int height;
    int fps;
    std::vector<std::unique_ptr<IControl>> controls;
    int idleTicks = 0;
};
