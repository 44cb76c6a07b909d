#pragma once

// An audio path that reaches up into the framework and the groups: the layer check must refuse
// both.
#include "audiopath/SignalPath.h"
#include "framework/core/IParam.h"
#include "groups/GroupSync.h"
