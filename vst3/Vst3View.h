#pragma once

#include "framework/editor/EditorWindow.h"
#include "vst3/Vst3RefCount.h"

#include "pluginterfaces/gui/iplugview.h"

#include <functional>
#include <memory>

class IPlugBase;

/** The editor view a host embeds. Attached to an X11 window, it opens the editor in a child
    window of it (the X11 back-end), drives the back-end through the host's run loop (the frame's
    Linux::IRunLoop: the editor's 60 Hz timer and the X connection's file descriptor) and keys the
    host passes on reach the editor's prompts. On Windows it is attached to an HWND instead and
    opens the editor in a child window of that (the Win32 back-end), which runs its timer on the
    host's message loop. removed() closes the window and stops both. Every call arrives on the
    user-interface thread; the audio thread never reaches the view. */
class Vst3View : public Steinberg::IPlugView
#if SMTG_OS_LINUX
    , public Steinberg::Linux::ITimerHandler
    , public Steinberg::Linux::IEventHandler
    , private EditorHostLoop
#elif SMTG_OS_WINDOWS
    , private EditorOwnerHold
#endif
{
public:
    /** Redraw timer period: 60 ticks per second. */
    static constexpr Steinberg::uint32 kTimerMilliseconds = 1000 / 60;

    /** Shows the editor of `plug`. Holds a reference to `owner`, the object that keeps `plug`
        alive, for its lifetime; the new view holds one reference. */
    Vst3View(Steinberg::FUnknown& owner, IPlugBase& plug);
    Vst3View(const Vst3View&) = delete;
    Vst3View& operator=(const Vst3View&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    /** Opens the editor in a child window of the X11 window `parent` (on Windows, the HWND
        `parent`). Fails (kResultFalse) for another platform type, on Linux without a run loop
        from the frame, or when the window cannot be made (no display, a parent that is no
        window). */
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    /** The wheel reaches the editor as window events over its window, so this one is not taken. */
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    /** Taken (kResultTrue) while a prompt is open, which then gets the key; else left to the host. */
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

#if SMTG_OS_LINUX
    /** The host's timer: a tick of the back-end (events, then the editor's redraw). */
    void PLUGIN_API onTimer() override;
    /** The X connection has data. */
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
#endif

private:
    virtual ~Vst3View();
    Steinberg::ViewRect EditorRect() const;
    void CloseEditor();

#if SMTG_OS_LINUX
    /** Runs a timer or descriptor callback of the run loop, which may close the view. */
    void RunCallback(const std::function<void()>& callback);

    // EditorHostLoop, on the frame's run loop.
    bool WatchFd(int fd, std::function<void()> onReadable) override;
    bool StartTimer(int intervalMs, std::function<void()> onTick) override;
    void StopAll() override;
#elif SMTG_OS_WINDOWS
    // EditorOwnerHold: the Win32 window holds the view, and so the plug-in, around each message.
    void Hold() override { addRef(); }
    void LetGo() override { release(); }
#endif

    Steinberg::FUnknown& owner;
    IPlugBase& plug;
    Steinberg::IPlugFrame* frame = nullptr; // not owned, as the host owns its frame
    std::unique_ptr<EditorWindow> editorWindow;
#if SMTG_OS_LINUX
    Steinberg::Linux::IRunLoop* runLoop = nullptr;
    std::function<void()> timerCallback;
    std::function<void()> fdCallback;
    bool timerRegistered = false;
    bool fdRegistered = false;
#endif
    bool isAttached = false;
    Vst3RefCount refCount;
};
