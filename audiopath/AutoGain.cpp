#include "audiopath/AutoGain.h"

#include "models/Decibels.h"

#include <algorithm>
#include <cmath>

void AutoGainState::Reset()
{
    gainTarget = 1.0;
    highestLevel = -100.0;
    gainFollower.value = 0.0;
    levelFollower1.value = 0.0;
    levelFollower2.value = 0.0;
}

void AutoGainState::FullReset()
{
    threshold = -60.0;
    channelCount = 2;
    Reset();
}

void AutoGainState::UpdateCoefficients(int32_t rate)
{
    if (rate == rateMemo)
    {
        return;
    }
    rateMemo = rate;
    // Gain rises with a one-pole time constant of 1 s and falls with one of 10 ms.
    gainFollower.attack = std::exp(-1.0 / rate);
    gainFollower.release = std::exp(-1.0 / (rate * 0.01));
    const double levelCoefficient = OnePercentCoefficient(300.0, rate);
    levelFollower1.attack = levelFollower1.release = levelCoefficient;
    levelFollower2.attack = levelFollower2.release = levelCoefficient;
}

double MeasureInputLevel(AutoGainState& state, int32_t nFrames, double* const* channels)
{
    double m = 0.0;
    for (int32_t i = 0; i < nFrames; ++i)
    {
        double p = 0.0;
        for (int32_t k = 0; k < state.channelCount; ++k)
        {
            p = std::max(p, std::fabs(channels[k][i]));
        }
        state.levelFollower1.Step(p);
        state.levelFollower2.Step(std::fabs(state.levelFollower1.value));
        m = std::max(state.levelFollower2.value, m);
    }
    return Decibels::GainToDb(m) + 3.9;
}
