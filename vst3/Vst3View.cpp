#include "vst3/Vst3View.h"

#include "framework/editor/IGraphics.h"
#include "vst3/IPlugVST3.h"

#include <cstring>

#if SMTG_OS_WINDOWS
#include <map>
#include <mutex>
#include <windows.h>
#endif

using namespace Steinberg;

namespace
{

bool SameId(const void* a, const void* b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

#if SMTG_OS_WINDOWS

// Thread timers carry no context: each view is found by its timer's id.
std::mutex timerViewsMutex;
std::map<UINT_PTR, Vst3View*> timerViews;

void CALLBACK OnThreadTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    Vst3View* view = nullptr;
    {
        std::lock_guard<std::mutex> lock(timerViewsMutex);
        const auto found = timerViews.find(id);
        view = found != timerViews.end() ? found->second : nullptr;
    }
    if (view != nullptr)
    {
        view->onTimer();
    }
}

#endif

} // namespace

Vst3View::Vst3View(IPlugVST3& owner) : owner(owner)
{
    owner.addRef();
}

Vst3View::~Vst3View()
{
    StopTimer();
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
#endif
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Vst3View::addRef()
{
    return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 PLUGIN_API Vst3View::release()
{
    const uint32 left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
    {
        delete this;
    }
    return left;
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
{
    if (parent == nullptr || isAttached || isPlatformTypeSupported(type) != kResultTrue)
    {
        return kResultFalse;
    }
    IGraphics* gui = GetGraphics(owner.Plug());
    if (gui == nullptr)
    {
        return kResultFalse;
    }
    isAttached = true;
    gui->OpenWindow();
#if SMTG_OS_WINDOWS
    timerId = SetTimer(nullptr, 0, kTimerMilliseconds, &OnThreadTimer);
    if (timerId != 0)
    {
        std::lock_guard<std::mutex> lock(timerViewsMutex);
        timerViews[timerId] = this;
    }
#else
    if (frame != nullptr && runLoop == nullptr
        && frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&runLoop)) == kResultOk
        && runLoop != nullptr)
    {
        if (runLoop->registerTimer(this, kTimerMilliseconds) != kResultOk)
        {
            runLoop->release();
            runLoop = nullptr;
        }
    }
#endif
    owner.FlushParameterReports();
    return kResultOk;
}

tresult PLUGIN_API Vst3View::removed()
{
    StopTimer();
    isAttached = false;
    return kResultOk;
}

void Vst3View::StopTimer()
{
#if SMTG_OS_WINDOWS
    if (timerId != 0)
    {
        KillTimer(nullptr, timerId);
        std::lock_guard<std::mutex> lock(timerViewsMutex);
        timerViews.erase(timerId);
        timerId = 0;
    }
#else
    if (runLoop != nullptr)
    {
        runLoop->unregisterTimer(this);
        runLoop->release();
        runLoop = nullptr;
    }
#endif
}

tresult PLUGIN_API Vst3View::onWheel(float)
{
    return kResultFalse;
}

tresult PLUGIN_API Vst3View::onKeyDown(char16, int16, int16)
{
    return kResultFalse;
}

tresult PLUGIN_API Vst3View::onKeyUp(char16, int16, int16)
{
    return kResultFalse;
}

ViewRect Vst3View::EditorRect() const
{
    const IGraphics* gui = GetGraphics(owner.Plug());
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

void PLUGIN_API Vst3View::onTimer()
{
    if (IGraphics* gui = GetGraphics(owner.Plug()))
    {
        gui->OnTimerTick();
    }
    owner.FlushParameterReports();
}
