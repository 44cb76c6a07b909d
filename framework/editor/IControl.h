#pragma once

#include "framework/editor/Bitmap.h"

#include <atomic>
#include <memory>
#include <string>

class IPlugBase;
class IParam;

struct IRECT
{
    int L = 0;
    int T = 0;
    int R = 0;
    int B = 0;

    int W() const { return R - L; }
    int H() const { return B - T; }
    bool Contains(int x, int y) const { return x >= L && x < R && y >= T && y < B; }
};

/** An image strip of `N` equally tall frames, known by its resource id and file name. */
struct IBitmap
{
    int id = 0;
    std::string name;
    int W = 0;
    int H = 0;
    int N = 1;
    /** The decoded pixels, W x H, shared with the process-wide image cache; null when the image
        could not be loaded, and then controls draw nothing for it. */
    std::shared_ptr<const Bitmap> pixels;

    int FrameHeight() const { return N > 0 ? H / N : H; }
};

/** Colour as alpha, red, green, blue. */
struct IColor
{
    int A = 255;
    int R = 0;
    int G = 0;
    int B = 0;
};

struct IText
{
    int size = 12;
    IColor color;
    std::string font = "Arial";
};

/** The colour as a pixel, each component limited to 0..255. */
Rgba ToRgba(const IColor& color);

/** What decides a control's pixels: two controls in the same place with equal looks draw the same.
    The editor compares a marked control's look with the one it last drew, and redraws and sends
    only what changed. */
struct ControlLook
{
    int frame = 0;  // the frame of its image strip
    int offset = 0; // where a moving part sits (a fader's handle)
    bool grayed = false;
    std::string text;

    friend bool operator==(const ControlLook&, const ControlLook&) = default;
};

/** An editor control, optionally bound to a parameter. Its value (0 to 1), dirty and greyed flags
    are atomics: a parameter change handled on the audio thread (host automation, auto gain
    switching itself off) sets the shown value and greyed state while the user-interface thread
    draws. Meter values take the other route from the audio thread, the plug-in's EditorFeed, which
    the editor's timer copies into the controls bound to it. */
class IControl
{
public:
    IControl(IPlugBase* plug, IRECT rect, int paramIdx = -1) : plug(plug), rect(rect), paramIdx(paramIdx) {}
    virtual ~IControl() = default;
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    /** Draws the control into `target` (a greyed-out control half as opaque); the plain control
        draws nothing. The editor clips the drawing to GetRECT(). User-interface thread. */
    virtual void Draw(FrameBuffer& target) const;

    /** Fills `look` with all Draw depends on and answers true; false when the control cannot tell,
        and then it is redrawn whenever it is marked. A subclass whose drawing depends on more than
        its base's look overrides this too. User-interface thread. */
    virtual bool GetLook(ControlLook& /*look*/) const { return false; }

    /** A press of the main button at (x, y) inside the control, and a drag by (dX, dY) pixels
        (screen directions, y downwards) to (x, y) while it is held; `fine` for the modifier key.
        The plain control ignores both. User-interface thread. */
    virtual void OnMouseDownAt(int x, int y, bool fine);
    virtual void OnMouseDragAt(int x, int y, int dX, int dY, bool fine);

    /** Whether a press at (x, y) opens the control's prompt (text entry or pop-up menu) instead of
        editing the value directly. The plain control has none. */
    virtual bool OpensPromptAt(int /*x*/, int /*y*/) const { return false; }

    /** The wheel turned by `notches` (positive away from the user) over the control. The plain
        control ignores it; knobs, faders and caption fields step their parameter. */
    virtual void OnMouseWheel(int notches, bool fine);

    int ParamIdx() const { return paramIdx; }
    const IRECT& GetRECT() const { return rect; }

    /** Stores `value` limited to 0..1 and marks the control for redraw when it changed. Any thread. */
    void SetValueFromPlug(double value);

    /** An edit in the editor: stores the value and passes it to the plug-in as an editor change,
        unless the parameter would keep the value it has (after its steps): then the control shows
        that value and nothing is passed on. User-interface thread. */
    void SetValueFromUserInput(double value);

    double GetValue() const { return value.load(std::memory_order_relaxed); }

    /** Binds the control to a slot of the plug-in's editor feed: the editor's timer then shows the
        slot's value (see IGraphics::UpdateFromFeed). -1 unbinds. */
    void BindFeed(int slot) { feedSlot = slot; }
    int FeedSlot() const { return feedSlot; }

    bool IsDirty() const { return dirty.load(std::memory_order_acquire); }
    void SetDirty(bool isDirty = true) { dirty.store(isDirty, std::memory_order_release); }

    void GrayOut(bool gray);
    bool IsGrayed() const { return grayed.load(std::memory_order_relaxed); }

protected:
    /** Steps the bound parameter by `notches` wheel notches: one notch is one step of an
        enumerated or on/off parameter, and for a continuous one its step, but at least a hundredth
        of the range unless `fine`. */
    void StepByWheel(int notches, bool fine);

    IPlugBase* plug;
    IRECT rect;
    int paramIdx;
    int feedSlot = -1;

private:
    std::atomic<double> value{0.0};
    std::atomic<bool> dirty{true};
    std::atomic<bool> grayed{false};
};

/** Draws one frame of an image strip chosen by the value. */
class IBitmapControl : public IControl
{
public:
    IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap)
        : IControl(plug, IRECT{x, y, x + bitmap.W, y + (bitmap.N > 0 ? bitmap.H / bitmap.N : bitmap.H)}, paramIdx),
          bitmap(bitmap)
    {
    }
    IBitmapControl(IPlugBase* plug, int x, int y, const IBitmap& bitmap) : IBitmapControl(plug, x, y, -1, bitmap) {}

    const IBitmap& GetBitmap() const { return bitmap; }

    /** The frame shown for the current value, counted from 1. */
    int FrameNumber() const;

    /** Draws frame FrameNumber() at the control's top-left corner. */
    void Draw(FrameBuffer& target) const override;
    bool GetLook(ControlLook& look) const override;

private:
    IBitmap bitmap;
};

/** A button that steps through its image's frames on each click and wraps to the first. */
class ISwitchControl : public IBitmapControl
{
public:
    using IBitmapControl::IBitmapControl;

    /** A click with the main button. */
    void OnMouseDown();

    void OnMouseDownAt(int x, int y, bool fine) override;
};

/** A knob drawn from an image strip with the parameter's value written below it. */
class IKnobMultiControlText : public IBitmapControl
{
public:
    /** `rect`: the knob. The value text's rectangle lies below it, moved by `textOffset` pixels
        (up where negative): (L, B + textOffset + 4, R, B + textOffset + 4 + text size + 4); the
        control's own rectangle reaches down to the text's bottom where that lies lower. */
    IKnobMultiControlText(IPlugBase* plug, IRECT rect, int paramIdx, const IBitmap& bitmap, const IText& text,
                          bool showParamLabel, int textOffset);

    const IRECT& GetTextRECT() const { return textRect; }

    /** A vertical drag of `dy` pixels (positive upwards); `fine` for the modifier key. A drag
        that leaves the value where it is (at an end of the range) edits nothing. */
    void OnMouseDrag(int dy, bool fine);

    /** What the text below the knob shows: the display value, a blank and the label. */
    std::string DisplayText() const;

    const IText& GetTextStyle() const { return text; }

    /** The knob's frame, then DisplayText() centred in the text rectangle. */
    void Draw(FrameBuffer& target) const override;
    bool GetLook(ControlLook& look) const override;

    /** Dragging upwards turns the knob up, by the gearing of OnMouseDrag. */
    void OnMouseDragAt(int x, int y, int dX, int dY, bool fine) override;

    /** A press on the value text opens the text entry. */
    bool OpensPromptAt(int x, int y) const override { return textRect.Contains(x, y); }

    void OnMouseWheel(int notches, bool fine) override { StepByWheel(notches, fine); }

private:
    IText text;
    bool showParamLabel;
    IRECT textRect;
};

/** The parameter's display value as text, with its label when asked for. */
class ICaptionControl : public IControl
{
public:
    ICaptionControl(IPlugBase* plug, IRECT rect, int paramIdx, const IText& text, bool showParamLabel)
        : IControl(plug, rect, paramIdx), text(text), showParamLabel(showParamLabel)
    {
    }

    std::string DisplayText() const;

    const IText& GetTextStyle() const { return text; }

    /** DisplayText() centred in the rectangle. */
    void Draw(FrameBuffer& target) const override;
    bool GetLook(ControlLook& look) const override;

    /** A click or double click anywhere on the field opens its prompt. */
    bool OpensPromptAt(int /*x*/, int /*y*/) const override { return paramIdx >= 0; }

    void OnMouseWheel(int notches, bool fine) override { StepByWheel(notches, fine); }

private:
    IText text;
    bool showParamLabel;
};

/** A horizontal fader whose handle image slides along a track. */
class IFaderControl : public IControl
{
public:
    IFaderControl(IPlugBase* plug, int x, int y, int length, int paramIdx, const IBitmap& handle)
        : IControl(plug, IRECT{x, y, x + length, y + handle.H}, paramIdx), length(length), handle(handle)
    {
    }

    /** Left edge of the handle for the current value. */
    int HandleX() const;

    /** A click or drag at `x`: the handle's centre follows the pointer. */
    void OnMouse(int x);

    /** The value a click at `x` would set. */
    double ValueAt(int x) const;

    const IBitmap& GetHandle() const { return handle; }

    /** The handle image at HandleX() on the track; the track itself is part of the background. */
    void Draw(FrameBuffer& target) const override;
    bool GetLook(ControlLook& look) const override;

    void OnMouseDownAt(int x, int y, bool fine) override;
    void OnMouseDragAt(int x, int y, int dX, int dY, bool fine) override;
    void OnMouseWheel(int notches, bool fine) override { StepByWheel(notches, fine); }

private:
    int length;
    IBitmap handle;
};

/** A fixed text. */
class ITextControl : public IControl
{
public:
    ITextControl(IPlugBase* plug, IRECT rect, const IText& text, const char* string)
        : IControl(plug, rect), text(text), string(string)
    {
    }

    const std::string& GetText() const { return string; }

    const IText& GetTextStyle() const { return text; }

    /** The text centred in the rectangle. */
    void Draw(FrameBuffer& target) const override;
    bool GetLook(ControlLook& look) const override;

private:
    IText text;
    std::string string;
};

