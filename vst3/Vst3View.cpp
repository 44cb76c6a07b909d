#include "vst3/Vst3View.h"

#include "framework/editor/IGraphics.h"
#include "vst3/Vst3Failure.h"

#include "pluginterfaces/base/smartpointer.h"

#if SMTG_OS_WINDOWS
#include "framework/editor/win32/Win32EditorWindow.h"
#else
#include "framework/editor/x11/X11EditorWindow.h"
#endif

#include <cstring>

using namespace Steinberg;

namespace
{

bool SameId(const void* a, const void* b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

} // namespace

Vst3View::Vst3View(FUnknown& owner, IPlugBase& plug) : owner(owner), plug(plug)
{
    owner.addRef();
}

Vst3View::~Vst3View()
{
    CloseEditor();
    owner.release();
}

tresult PLUGIN_API Vst3View::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
    {
        return kInvalidArgument;
    }
    if (SameId(iid, FUnknown::iid) || SameId(iid, IPlugView::iid))
    {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
#if SMTG_OS_LINUX
    if (SameId(iid, Linux::ITimerHandler::iid))
    {
        addRef();
        *obj = static_cast<Linux::ITimerHandler*>(this);
        return kResultOk;
    }
    if (SameId(iid, Linux::IEventHandler::iid))
    {
        addRef();
        *obj = static_cast<Linux::IEventHandler*>(this);
        return kResultOk;
    }
#endif
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Vst3View::addRef()
{
    return refCount.Add();
}

uint32 PLUGIN_API Vst3View::release()
{
    return refCount.Release([this] {
        // Whatever the view's going calls may hold and let go of it again: it goes only once.
        refCount.Revive();
        delete this;
    });
}

tresult PLUGIN_API Vst3View::isPlatformTypeSupported(FIDString type)
{
#if SMTG_OS_WINDOWS
    const FIDString supported = kPlatformTypeHWND;
#else
    const FIDString supported = kPlatformTypeX11EmbedWindowID;
#endif
    return type != nullptr && std::strcmp(type, supported) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Vst3View::attached(void* parent, FIDString type)
try
{
    if (parent == nullptr || isAttached || isPlatformTypeSupported(type) != kResultTrue)
    {
        return kResultFalse;
    }
    IGraphics* gui = GetGraphics(plug);
#if SMTG_OS_WINDOWS
    // The window's own timer on the host's message loop serves it: no frame is needed.
    if (gui == nullptr)
    {
        return kResultFalse;
    }
    editorWindow = CreateWin32EditorWindow(*gui, *this);
    if (!editorWindow->Open(parent))
    {
        editorWindow.reset();
        return kResultFalse;
    }
#else
    if (gui == nullptr || frame == nullptr)
    {
        return kResultFalse;
    }
    // Linux hosts drive a plug-in's editor through the frame's run loop; without it there is no
    // way to serve the window.
    if (runLoop == nullptr
        && (frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&runLoop)) != kResultOk
            || runLoop == nullptr))
    {
        runLoop = nullptr;
        return kResultFalse;
    }
    editorWindow = CreateX11EditorWindow(*gui, *this);
    if (!editorWindow->Open(parent))
    {
        editorWindow.reset();
        runLoop->release();
        runLoop = nullptr;
        return kResultFalse;
    }
#endif
    isAttached = true;
    gui->OpenWindow(editorWindow.get());
    return kResultOk;
}
catch (...)
{
    // Nothing may cross into the host; an editor that could not open is not attached.
    isAttached = false;
    editorWindow.reset();
#if SMTG_OS_LINUX
    if (runLoop != nullptr)
    {
        runLoop->release();
        runLoop = nullptr;
    }
#endif
    return CurrentFailure();
}

tresult PLUGIN_API Vst3View::removed()
try
{
    CloseEditor();
    return kResultOk;
}
catch (...)
{
    return CurrentFailure();
}

void Vst3View::CloseEditor()
{
    if (IGraphics* gui = GetGraphics(plug); gui != nullptr && isAttached && editorWindow != nullptr)
    {
        gui->CloseWindow(editorWindow.get());
    }
    // Closed from inside the window's own callback (a host that closes the view in an edit call),
    // the window object goes once that callback has returned.
    EditorWindow::Dispose(std::move(editorWindow));
#if SMTG_OS_LINUX
    StopAll();
    if (runLoop != nullptr)
    {
        runLoop->release();
        runLoop = nullptr;
    }
#endif
    isAttached = false;
}

#if SMTG_OS_LINUX

bool Vst3View::WatchFd(int fd, std::function<void()> onReadable)
{
    if (runLoop == nullptr || fdRegistered)
    {
        return false;
    }
    fdCallback = std::move(onReadable);
    fdRegistered = runLoop->registerEventHandler(this, fd) == kResultOk;
    return fdRegistered;
}

bool Vst3View::StartTimer(int intervalMs, std::function<void()> onTick)
{
    if (runLoop == nullptr || timerRegistered)
    {
        return false;
    }
    timerCallback = std::move(onTick);
    timerRegistered = runLoop->registerTimer(this, static_cast<Linux::TimerInterval>(intervalMs)) == kResultOk;
    return timerRegistered;
}

void Vst3View::StopAll()
{
    if (runLoop != nullptr && timerRegistered)
    {
        runLoop->unregisterTimer(this);
    }
    if (runLoop != nullptr && fdRegistered)
    {
        runLoop->unregisterEventHandler(this);
    }
    timerRegistered = false;
    fdRegistered = false;
    timerCallback = nullptr;
    fdCallback = nullptr;
}

#endif

tresult PLUGIN_API Vst3View::onWheel(float)
{
    return kResultFalse;
}

namespace
{

// The VST3 virtual key codes of the keys a prompt uses.
enum VirtualKey : int16
{
    kVirtualBack = 1,
    kVirtualTab = 2,
    kVirtualReturn = 4,
    kVirtualEscape = 6,
    kVirtualSpace = 7,
    kVirtualEnd = 9,
    kVirtualHome = 10,
    kVirtualLeft = 11,
    kVirtualUp = 12,
    kVirtualRight = 13,
    kVirtualDown = 14,
    kVirtualEnter = 19,
    kVirtualDelete = 22,
    kVirtualNumpad0 = 24,
    kVirtualNumpad9 = 33,
    kVirtualAdd = 35,
    kVirtualSubtract = 37,
    kVirtualDecimal = 38,
};

EditorKey KeyOf(char16 key, int16 keyCode)
{
    switch (keyCode)
    {
    case kVirtualBack:
        return EditorKey::Of(EditorKey::kBackspace);
    case kVirtualTab:
        return EditorKey::Of(EditorKey::kTab);
    case kVirtualReturn:
    case kVirtualEnter:
        return EditorKey::Of(EditorKey::kReturn);
    case kVirtualEscape:
        return EditorKey::Of(EditorKey::kEscape);
    case kVirtualSpace:
        return EditorKey::Character(' ');
    case kVirtualEnd:
        return EditorKey::Of(EditorKey::kEnd);
    case kVirtualHome:
        return EditorKey::Of(EditorKey::kHome);
    case kVirtualLeft:
        return EditorKey::Of(EditorKey::kLeft);
    case kVirtualUp:
        return EditorKey::Of(EditorKey::kUp);
    case kVirtualRight:
        return EditorKey::Of(EditorKey::kRight);
    case kVirtualDown:
        return EditorKey::Of(EditorKey::kDown);
    case kVirtualDelete:
        return EditorKey::Of(EditorKey::kDelete);
    case kVirtualAdd:
        return EditorKey::Character('+');
    case kVirtualSubtract:
        return EditorKey::Character('-');
    case kVirtualDecimal:
        return EditorKey::Character('.');
    default:
        break;
    }
    if (keyCode >= kVirtualNumpad0 && keyCode <= kVirtualNumpad9)
    {
        return EditorKey::Character(static_cast<char>('0' + (keyCode - kVirtualNumpad0)));
    }
    if (key >= 0x20 && key < 0x7F)
    {
        return EditorKey::Character(static_cast<char>(key));
    }
    return {};
}

} // namespace

tresult PLUGIN_API Vst3View::onKeyDown(char16 key, int16 keyCode, int16)
try
{
    IGraphics* gui = GetGraphics(plug);
    if (gui == nullptr || !isAttached || gui->GetPrompt() == nullptr)
    {
        return kResultFalse;
    }
    const EditorKey editorKey = KeyOf(key, keyCode);
    if (editorKey.code == EditorKey::kNone)
    {
        return kResultFalse;
    }
    // Applying the prompt's value calls the host, which may close and release the view: a
    // reference of its own keeps it until the call has returned.
    const IPtr<IPlugView> kept(this);
    return gui->OnKeyDown(editorKey, editorWindow.get()) ? kResultTrue : kResultFalse;
}
catch (...)
{
    // A key the prompt could not take is left to the host.
    return kResultFalse;
}

tresult PLUGIN_API Vst3View::onKeyUp(char16, int16, int16)
{
    IGraphics* gui = GetGraphics(plug);
    // A prompt that took the key press takes its release too.
    return gui != nullptr && isAttached && gui->GetPrompt() != nullptr ? kResultTrue : kResultFalse;
}

ViewRect Vst3View::EditorRect() const
{
    const IGraphics* gui = GetGraphics(plug);
    return ViewRect(0, 0, gui != nullptr ? gui->Width() : 0, gui != nullptr ? gui->Height() : 0);
}

tresult PLUGIN_API Vst3View::getSize(ViewRect* size)
{
    if (size == nullptr)
    {
        return kInvalidArgument;
    }
    *size = EditorRect();
    return kResultOk;
}

tresult PLUGIN_API Vst3View::onSize(ViewRect* newSize)
{
    if (newSize == nullptr)
    {
        return kInvalidArgument;
    }
    const ViewRect rect = EditorRect();
    return newSize->getWidth() == rect.getWidth() && newSize->getHeight() == rect.getHeight() ? kResultOk
                                                                                             : kResultFalse;
}

tresult PLUGIN_API Vst3View::onFocus(TBool)
{
    return kResultOk;
}

tresult PLUGIN_API Vst3View::setFrame(IPlugFrame* newFrame)
{
    frame = newFrame;
    return kResultOk;
}

tresult PLUGIN_API Vst3View::canResize()
{
    return kResultFalse;
}

tresult PLUGIN_API Vst3View::checkSizeConstraint(ViewRect* rect)
{
    if (rect == nullptr)
    {
        return kInvalidArgument;
    }
    // The editor has one size; any request is answered with it.
    const ViewRect fixed = EditorRect();
    rect->right = rect->left + fixed.getWidth();
    rect->bottom = rect->top + fixed.getHeight();
    return kResultTrue;
}

#if SMTG_OS_LINUX

void Vst3View::RunCallback(const std::function<void()>& callback)
{
    if (!callback)
    {
        return;
    }
    // The view and its window live until the callback, which makes edit calls, has returned. A
    // copy, as the callback may stop the timer.
    const IPtr<IPlugView> kept(this);
    try
    {
        const std::function<void()> call = callback;
        call();
    }
    catch (...)
    {
        // A tick that could not draw leaves the controls marked for the next one; events that
        // could not be served are dropped.
    }
}

void PLUGIN_API Vst3View::onTimer()
{
    RunCallback(timerCallback);
}

void PLUGIN_API Vst3View::onFDIsSet(Linux::FileDescriptor)
{
    RunCallback(fdCallback);
}

#endif
