// The module entries a VST3 host calls around GetPluginFactory. Linux hosts call ModuleEntry and
// ModuleExit; this build also exports the macOS pair, since it behaves as the macOS deliverable.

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
        Vst3Bundle::UseBundleResources();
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

} // extern "C"
