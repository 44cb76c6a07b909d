#pragma once

#include "audiopath/Smoothing.h"

#include <cstdint>

/** The auto-gain record of a plug-in instance. */
struct AutoGainState
{
    double level = 0.0;          // "Auto Gain Level" in dB
    double gainTarget = 0.0;     // linear gain Gain moves toward
    double highestLevel = -60.0; // loudest measured level (dB) since the last reset
    double threshold = 0.0;      // measured levels below it (dB) are ignored
    int32_t rateMemo = 0;        // rate the followers' coefficients were computed for
    int32_t channelCount = 0;
    EnvelopeFollower gainFollower;
    EnvelopeFollower levelFollower1;
    EnvelopeFollower levelFollower2;

    /** Restarts the search for the loudest level. */
    void Reset();

    /** Reset with the threshold and channel count, as at every processing set-up. */
    void FullReset();

    /** Followers' coefficients for `rate`, when it differs from the rate they have. */
    void UpdateCoefficients(int32_t rate);
};

/** The block's level in dB: the loudest frame magnitude through two ballistic stages, plus 3.9.
    `channels` holds `state.channelCount` arrays of `nFrames` samples. Audio thread. */
double MeasureInputLevel(AutoGainState& state, int32_t nFrames, double* const* channels);
