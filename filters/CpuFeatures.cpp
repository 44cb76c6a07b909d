#include "filters/CpuFeatures.h"

#include "filters/Platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace Dsp_old
{

CpuFeatures cpuFeatures;

void DetectCpuFeatures()
{
    CpuFeatures detected;
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    if (eax >= 1)
    {
        __cpuid(1, eax, ebx, ecx, edx);
        auto bit = [](unsigned int reg, int n) { return static_cast<uint8_t>((reg >> n) & 1u); };
        detected.mmx = bit(edx, 23);
        detected.fxsr = bit(edx, 24);
        detected.sse = bit(edx, 25);
        detected.sse3 = bit(ecx, 0);
        detected.ssse3 = bit(ecx, 9);
        detected.sse41 = bit(ecx, 19);
        detected.sse42 = bit(ecx, 20);
        detected.avx = bit(ecx, 28);
    }
#endif
    cpuFeatures = detected;
}

namespace
{

#if defined(VORLEX_WINDOWS_PROFILE) && VORLEX_WINDOWS_PROFILE
constexpr Platform kBuildPlatform = Platform::Windows;
// The Windows deliverables detect the features once, when the library loads.
[[maybe_unused]] const bool featuresDetectedAtLoad = (DetectCpuFeatures(), true);
#else
constexpr Platform kBuildPlatform = Platform::MacOS;
#endif

Platform activePlatform = kBuildPlatform;

} // namespace

Platform ActivePlatform()
{
    return activePlatform;
}

ScopedPlatform::ScopedPlatform(Platform platform)
    : previousPlatform(activePlatform), previousFeatures(cpuFeatures)
{
    activePlatform = platform;
    if (platform == Platform::Windows)
    {
        DetectCpuFeatures();
    }
    else
    {
        cpuFeatures = CpuFeatures{};
    }
}

ScopedPlatform::~ScopedPlatform()
{
    activePlatform = previousPlatform;
    cpuFeatures = previousFeatures;
}

} // namespace Dsp_old
