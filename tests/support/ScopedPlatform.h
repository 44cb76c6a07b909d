#pragma once

#include "filters/CpuFeatures.h"
#include "platform/Platform.h"

/** Switches the profile, and with it the filter library's processor-feature flags (detected for
    Windows, clear for macOS), for the scope's lifetime; restores both afterwards. Lets one test run
    cover both deliverables: construct it before the objects under test and while no other thread
    processes. */
class ScopedPlatform
{
public:
    explicit ScopedPlatform(Platform platform)
        : profile(platform), previousFeatures(Dsp_old::cpuFeatures)
    {
        if (platform == Platform::Windows)
        {
            Dsp_old::DetectCpuFeatures();
        }
        else
        {
            Dsp_old::cpuFeatures = Dsp_old::CpuFeatures{};
        }
    }
    ~ScopedPlatform() { Dsp_old::cpuFeatures = previousFeatures; }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    ScopedPlatformProfile profile;
    Dsp_old::CpuFeatures previousFeatures;
};
