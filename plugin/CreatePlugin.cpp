/*
 * Keeps the process-wide recursive creation mutex and builds VorlexColmeridian instances under it.
 */
#include "plugin/CreatePlugin.h"

#include "plugin/VorlexColmeridian.h"

std::recursive_mutex& CreationMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

std::unique_ptr<IPlugBase> CreatePlugin()
{
    return CreatePluginOf<VorlexColmeridian>();
}
