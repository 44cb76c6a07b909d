// The module entries a VST3 host calls around GetPluginFactory. Windows hosts call InitDll and
// ExitDll. Linux hosts call ModuleEntry and ModuleExit; the Linux build also exports the macOS
// pair, since it behaves as the macOS deliverable.

#include "vst3/Vst3Bundle.h"

#include "pluginterfaces/base/fplatform.h"

#include <atomic>

namespace
{

// Entries and exits nest: only the first entry prepares the module.
std::atomic<int> entryCount{0};

bool Enter()
{
    if (entryCount.fetch_add(1, std::memory_order_acq_rel) == 0)
    {
#if defined(_WIN32)
        Vst3Bundle::UseModuleResources();
#else
        Vst3Bundle::UseBundleResources();
#endif
    }
    return true;
}

bool Exit()
{
    int count = entryCount.load(std::memory_order_acquire);
    do
    {
        if (count <= 0)
        {
            return false; // an exit without its entry
        }
    } while (!entryCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    return true;
}

} // namespace

extern "C"
{

#if defined(_WIN32)

SMTG_EXPORT_SYMBOL bool InitDll()
{
    return Enter();
}

SMTG_EXPORT_SYMBOL bool ExitDll()
{
    return Exit();
}

#else

SMTG_EXPORT_SYMBOL bool ModuleEntry(void* /*sharedLibraryHandle*/)
{
    return Enter();
}

SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    return Exit();
}

SMTG_EXPORT_SYMBOL bool bundleEntry(void* /*bundleRef*/)
{
    return Enter();
}

SMTG_EXPORT_SYMBOL bool bundleExit()
{
    return Exit();
}

#endif

} // extern "C"
