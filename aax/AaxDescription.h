#pragma once

#include "aax/AaxInterfaces.h"
#include "framework/core/IPlugBase.h"

/** Describes the effect to an AAX host at registration: its name, category, one algorithm per
    channel configuration (mono and stereo), the two create callbacks, the effect identifier, the
    manufacturer name and the package version. Returns 0; kAaxErrorNullObject (-20004) when the
    collection gives no effect descriptor, and then nothing else is called; otherwise the OR of the
    failed naming, category, algorithm and callback results, and the effect is not added. Prints
    "***** inputs %d *****" on standard output once per described configuration. Runs once per
    registration on the host's thread, before any instance exists. */
AAX_Result DescribeAAXEffect(AAX_ICollection* collection);

/** The same description for the configurations of `channelIO` ("1-1 2-2" style: blank-separated
    input-output pairs). A token without two numbers is skipped; a configuration beyond the two
    the identifier tables provide is not described and fails the description with
    kAaxErrorUnsupportedSetup. */
AAX_Result DescribeAAXEffect(AAX_ICollection* collection, const char* channelIO);

/** Create callback 0: one new instance behind its effect-parameters interface (an
    AAX_CEffectParameters), owned by the caller; nullptr when no instance could be made. */
AAX_IObject* CreateAAXEffectParameters();

/** Create callback 1: a new editor object (an AAX_CEffectGUI_IPLUG), owned by the caller;
    nullptr when none could be made. */
AAX_IObject* CreateAAXEffectGUI();

/** Makes one plug-in object through CreatePlugin, under the process-wide creation mutex that the
    VST3 side shares; nullptr when construction failed. */
IPlugBase* CreatePluginForAax();
