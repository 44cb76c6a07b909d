#pragma once

#include <cstdint>

/** The registers one CPUID leaf reports. */
struct CpuIdRegisters
{
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

/** Asks the processor's identification instruction for `leaf`; false, with every register 0, where
    the processor is not an x86 or does not support the leaf. Any thread; no lock. */
bool QueryCpuId(uint32_t leaf, CpuIdRegisters& registers);
