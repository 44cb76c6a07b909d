#pragma once

#include "framework/core/IPlugBase.h"

#include <memory>
#include <mutex>

/** The process-wide creation mutex (recursive): every plug-in construction in the process runs
    under it, whichever host standard and thread asks. Made on first use, safely against concurrent
    first calls; destroyed at process exit. */
std::recursive_mutex& CreationMutex();

/** Builds one `Plugin` under the creation mutex. A construction that throws has released what it
    built and its memory; the mutex is unlocked and the exception passes to the caller. */
template <class Plugin>
std::unique_ptr<IPlugBase> CreatePluginOf()
{
    const std::lock_guard<std::recursive_mutex> lock(CreationMutex());
    return std::make_unique<Plugin>();
}

/** One new VorlexColmeridian, as the framework's plug-in; every host standard creates its
    instances here. Host's creating thread; may throw std::bad_alloc. */
std::unique_ptr<IPlugBase> CreatePlugin();
