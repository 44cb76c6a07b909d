#pragma once

// A model that reaches up into the plug-in: the layer check must refuse it.
#include "models/AnalogModels.h"
#include "plugin/VorlexColmeridian.h"
