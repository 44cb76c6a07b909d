#pragma once

/** Which deliverable's behaviour the code follows where the macOS and Windows builds differ. A
    build for Windows behaves as Windows, and so does a Linux build with the option
    VORLEX_WINDOWS_PROFILE; any other build behaves as macOS.

    Everything the profile switches, and where:
    - the filters' two-channel paths: the Windows build detects the processor's features when it
      loads, and SSE3 admits the paths that ramp coefficient changes (filters/CpuFeatures.cpp);
    - rand(): the process-wide generator (macOS) or the Windows runtime's per-thread one; the hiss
      generator: one of each instance's own with the algorithm of the process-wide one, or the
      Windows runtime's per-thread one; and how a draw becomes hiss (platform/PlatformRandom.cpp);
    - the group segment: POSIX shared memory whose name goes with its creator (macOS) or a file
      mapping that lives while anyone holds it (Windows) (groups/SharedMemory.cpp);
    - the editor's text, one size larger on Windows (plugin/EditorLayout.cpp);
    - the byte order of the VST3 class identifier (vst3/Vst3PluginFactory.cpp). */
enum class Platform
{
    MacOS,
    Windows,
};

#if defined(_WIN32) || (defined(VORLEX_WINDOWS_PROFILE) && VORLEX_WINDOWS_PROFILE)
constexpr Platform kBuildPlatform = Platform::Windows;
#else
constexpr Platform kBuildPlatform = Platform::MacOS;
#endif

/** The profile in force: the build's own, unless a ScopedPlatformProfile overrides it. Any thread. */
Platform ActivePlatform();

/** Switches the profile for the scope's lifetime and restores it afterwards. Meant for tests that
    cover both deliverables in one run: construct it before the objects under test and while no
    other thread runs. */
class ScopedPlatformProfile
{
public:
    explicit ScopedPlatformProfile(Platform platform);
    ~ScopedPlatformProfile();
    ScopedPlatformProfile(const ScopedPlatformProfile&) = delete;
    ScopedPlatformProfile& operator=(const ScopedPlatformProfile&) = delete;

private:
    Platform previous;
};
