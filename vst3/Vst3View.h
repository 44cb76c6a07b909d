#pragma once

#include "pluginterfaces/gui/iplugview.h"

#include <atomic>
#include <cstdint>

class IPlugVST3;

/** The editor view a host embeds: reports the editor's fixed size and, once attached to an X11
    window (a Win32 window on Windows), opens the editor (which calls the plug-in's open hook) and
    drives the editor's redraw timer: through the host's run loop when the frame offers one, on
    Windows through a timer of the user-interface thread's message loop. Drawing itself belongs to the
    editor's back-end, which this view does not contain. Every call arrives on the user-interface
    thread. After opening and after every timer tick the view forwards the parameter values the
    plug-in reported to the host (IPlugVST3::FlushParameterReports). */
class Vst3View : public Steinberg::IPlugView
#if SMTG_OS_LINUX
    , public Steinberg::Linux::ITimerHandler
#endif
{
public:
    /** Redraw timer period: 60 ticks per second. */
    static constexpr Steinberg::uint32 kTimerMilliseconds = 1000 / 60;

    /** Holds a reference to `owner` for its lifetime; the new view holds one reference. */
    explicit Vst3View(IPlugVST3& owner);
    Vst3View(const Vst3View&) = delete;
    Vst3View& operator=(const Vst3View&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    /** One tick of the editor's redraw timer, then the forward of reported values. */
#if SMTG_OS_LINUX
    void PLUGIN_API onTimer() override;
#else
    void PLUGIN_API onTimer();
#endif

private:
    virtual ~Vst3View();
    Steinberg::ViewRect EditorRect() const;
    void StopTimer();

    IPlugVST3& owner;
    Steinberg::IPlugFrame* frame = nullptr; // not owned, as the host owns its frame
#if SMTG_OS_LINUX
    Steinberg::Linux::IRunLoop* runLoop = nullptr;
#else
    std::uintptr_t timerId = 0; // the thread timer driving onTimer, 0 when none
#endif
    bool isAttached = false;
    std::atomic<Steinberg::uint32> refCount{1};
};
