#pragma once

#include "plugin/CreatePlugin.h"

namespace Steinberg
{
class FUnknown;
struct PClassInfo2;
struct PFactoryInfo;
} // namespace Steinberg

/** The factory's create function: a new plug-in as a VST3 single-component effect (its audio
    processor interface, one reference). Throws when construction fails; the factory then reports
    that no instance was made. */
Steinberg::FUnknown* CreateProcessorInstance(void* context);

/** The factory information and the effect's class record, each made once per process. */
const Steinberg::PFactoryInfo& VorlexFactoryInfo();
const Steinberg::PClassInfo2& VorlexClassInfo();
