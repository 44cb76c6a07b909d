#include "filters/CpuFeatures.h"

#include "platform/CpuId.h"
#include "platform/Platform.h"

namespace Dsp_old
{

CpuFeatures cpuFeatures;

void DetectCpuFeatures()
{
    CpuFeatures detected;
    CpuIdRegisters leaf1;
    if (QueryCpuId(1, leaf1))
    {
        auto bit = [](uint32_t reg, int n) { return static_cast<uint8_t>((reg >> n) & 1u); };
        detected.mmx = bit(leaf1.edx, 23);
        detected.fxsr = bit(leaf1.edx, 24);
        detected.sse = bit(leaf1.edx, 25);
        detected.sse3 = bit(leaf1.ecx, 0);
        detected.ssse3 = bit(leaf1.ecx, 9);
        detected.sse41 = bit(leaf1.ecx, 19);
        detected.sse42 = bit(leaf1.ecx, 20);
        detected.avx = bit(leaf1.ecx, 28);
    }
    cpuFeatures = detected;
}

namespace
{

// The Windows deliverables detect the features once, when the library loads; the macOS one never.
[[maybe_unused]] const bool featuresDetectedAtLoad = kBuildPlatform == Platform::Windows && (DetectCpuFeatures(), true);

} // namespace

} // namespace Dsp_old
