#pragma once

#include <cstdint>

namespace Dsp_old
{

/** Processor features as CPUID reports them; each flag 0 or 1. Only `sse3` is read: it admits
    the two-channel processing paths. */
struct CpuFeatures
{
    uint8_t mmx = 0;
    uint8_t fxsr = 0;
    uint8_t sse = 0;
    uint8_t sse3 = 0;
    uint8_t ssse3 = 0;
    uint8_t sse41 = 0;
    uint8_t sse42 = 0;
    uint8_t avx = 0;
};

/** The library's one set of flags. Written before any filter runs (at load in the Windows build,
    or by a test that switches the profile) and only read afterwards. */
extern CpuFeatures cpuFeatures;

/** Sets `cpuFeatures` from CPUID leaf 1; leaves every flag clear where the processor has no such
    leaf or is not an x86. */
void DetectCpuFeatures();

} // namespace Dsp_old
