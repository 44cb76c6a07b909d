#pragma once

#include "filters/CpuFeatures.h"

namespace Dsp_old
{

/** Which deliverable's behaviour the code follows where the macOS and Windows builds differ.
    The build option VORLEX_WINDOWS_PROFILE selects Windows; otherwise the build is macOS. */
enum class Platform
{
    MacOS,
    Windows,
};

/** The profile in force: the build's own, unless a ScopedPlatform overrides it. */
Platform ActivePlatform();

/** Switches the profile, and with it the processor-feature flags (detected for Windows, clear for
    macOS), for the scope's lifetime; restores both afterwards. Meant for tests that cover both
    deliverables in one run: construct it before the objects under test and while no other thread
    processes. */
class ScopedPlatform
{
public:
    explicit ScopedPlatform(Platform platform);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform previousPlatform;
    CpuFeatures previousFeatures;
};

} // namespace Dsp_old
