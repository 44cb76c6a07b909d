#include "platform/CpuId.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

bool QueryCpuId(uint32_t leaf, CpuIdRegisters& registers)
{
    registers = CpuIdRegisters{};
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid checks the highest supported leaf of the leaf's range first.
    if (__get_cpuid(leaf, &eax, &ebx, &ecx, &edx) == 0)
    {
        return false;
    }
    registers = CpuIdRegisters{eax, ebx, ecx, edx};
    return true;
#else
    (void)leaf;
    return false;
#endif
}
