/*
 * Keeps the process-wide profile, starting at the build's own; ScopedPlatformProfile saves,
 * overrides and later restores it.
 */
#include "platform/Platform.h"

namespace
{

Platform activePlatform = kBuildPlatform;

} // namespace

Platform ActivePlatform()
{
    return activePlatform;
}

ScopedPlatformProfile::ScopedPlatformProfile(Platform platform) : previous(activePlatform)
{
    activePlatform = platform;
}

ScopedPlatformProfile::~ScopedPlatformProfile()
{
    activePlatform = previous;
}
