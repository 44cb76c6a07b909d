#pragma once

#include "audiopath/Smoothing.h"

#include <cstdint>

/** Auto gain of one audio path, measurement and rule in one: it keeps the loudest level measured
    since it was (re)started and moves a gain toward the one that brings that level to "Auto Gain
    Level" less 18 dB (0 VU at -18 dBFS), never above +18 dB, Gain's maximum; the gain rises with a
    time constant of 1 s and falls with one of 10 ms. Its owner hands the gain reached on; nothing
    here knows the Gain parameter. Runs on its owner's thread; allocates nothing. */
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

    /** Restarts the search for the loudest level: gain target 1, highest level -100 dB, the
        followers at 0. It sets every value a block moves, so it also clears any that a fault left
        non-finite. */
    void Reset();

    /** Reset with the threshold (-60 dB) and the channel count (2), as at every processing set-up. */
    void FullReset();

    /** Followers' coefficients for `rate`, when it differs from the rate they have. */
    void UpdateCoefficients(int32_t rate);

    /** One block of `frameCount` frames of `channels` (channelCount arrays): measures it, takes a
        level louder than any before and not below the threshold as the new target, and steps the
        gain follower once per frame toward the target. Returns the gain reached in dB, not yet
        limited to Gain's range. Audio thread. */
    double RunBlock(double* const* channels, int32_t frameCount) noexcept;
};

/** The block's level in dB: the loudest frame magnitude through two ballistic stages, plus 3.9.
    `channels` holds `state.channelCount` arrays of `nFrames` samples. Audio thread. */
double MeasureInputLevel(AutoGainState& state, int32_t nFrames, double* const* channels) noexcept;
