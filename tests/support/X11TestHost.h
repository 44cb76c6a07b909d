#pragma once

// A small X11 host for editor tests: a top-level window on the test's X server, the VST3 frame and
// run loop a Linux host gives a plug-in view, synthetic input through the XTest extension, and the
// window's pixels read back.

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

/** Pixels read back from a window, red, green and blue per pixel, rows from the top. */
struct WindowPixels
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* At(int x, int y) const { return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x); }
};

/** The host: one top-level window of `width` x `height` at (`left`, `top`) on the screen, whose X
    window id is what the view is attached to. It is the view's frame (IPlugFrame) with its run loop
    (Linux::IRunLoop), served by Pump(). Lives on the test's stack; reference counting does not own
    it. User-interface thread = the test's thread. */
class X11TestHost : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    /** Opens the display that DISPLAY names; `Ok()` tells whether that worked. */
    X11TestHost(int left = 0, int top = 0, int width = 640, int height = 480);
    ~X11TestHost();
    X11TestHost(const X11TestHost&) = delete;
    X11TestHost& operator=(const X11TestHost&) = delete;

    bool Ok() const { return display != nullptr && window != 0; }
    /** The host window's id, as attached() takes it. */
    void* Parent() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }
    /** The windows the plug-in made inside the host's window. */
    std::vector<unsigned long> ChildWindows() const;

    /** Serves the run loop for `ms` milliseconds: readable descriptors and due timers. */
    void Pump(int ms);
    /** Serves it until `done` or `timeoutMs`; returns `done()`. */
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

    // Input through XTest, at coordinates inside the host's window; each waits until the server
    // has handled it and pumps the loop briefly, so the plug-in has taken it.
    void MoveTo(int x, int y);
    void Press(int button = 1);
    void Release(int button = 1);
    void Click(int x, int y, int button = 1);
    /** Two clicks within the double-click time; waits half a second first, so that no earlier
        click pairs with the first. */
    void DoubleClick(int x, int y);
    /** Press at `from`, move in steps to `to`, release. */
    void Drag(int fromX, int fromY, int toX, int toY, int steps = 6);
    /** Wheel notches over (x, y): positive away from the user (button 4), negative towards. */
    void Wheel(int x, int y, int notches);
    /** Presses and releases the key of each character (ASCII letters, digits, '-', '.', ' ', '+'). */
    void Type(const std::string& text);
    /** Presses and releases the key of an X keysym (XK_Return, XK_Escape, XK_Down, ...). */
    void Key(unsigned long keysym);

    /** Unmaps the host's window, as a host hides an editor it keeps, and maps it again. */
    void Hide();
    void Show();

    /** The pixels of window `id` (this host's window or one inside it). */
    WindowPixels Read(unsigned long id) const;

    // IPlugFrame
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView*, Steinberg::ViewRect*) override;
    // IRunLoop
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;
    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    int TimerCount() const { return static_cast<int>(timers.size()); }
    int EventHandlerCount() const { return static_cast<int>(handlers.size()); }
    Steinberg::Linux::TimerInterval LastInterval() const { return lastInterval; }

private:
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };

    void Settle();
    void ScreenPoint(int x, int y, int& rootX, int& rootY) const;

    _XDisplay* display = nullptr;
    unsigned long window = 0;
    int left;
    int top;
    std::vector<std::pair<Steinberg::Linux::IEventHandler*, int>> handlers;
    std::vector<Timer> timers;
    Steinberg::Linux::TimerInterval lastInterval = 0;
};

/** What an editor's gestures and edits look like to the host: each call as a line of text,
    "begin 0", "perform 0 0.625", "end 0", in order. */
class RecordingComponentHandler : public Steinberg::Vst::IComponentHandler
{
public:
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    /** The calls so far, and how they nest: every perform inside a begin and end of its id. */
    std::vector<std::string> calls;
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> edits;
    /** Performs made outside a gesture of their parameter. */
    int performsOutsideGestures = 0;
    /** What the host does inside a call, after recording it ("begin 0", "perform 0 0.625", ...):
        close the view, run a nested event loop. */
    std::function<void(const std::string&)> inside;

    void Clear()
    {
        calls.clear();
        edits.clear();
        performsOutsideGestures = 0;
    }

private:
    std::vector<Steinberg::Vst::ParamID> open;
};
