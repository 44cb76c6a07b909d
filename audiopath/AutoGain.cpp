#include "audiopath/AutoGain.h"

#include "models/Decibels.h"

#include <algorithm>
#include <cmath>

namespace
{

// The ceiling of the gain auto gain may set: Gain's maximum.
constexpr double kHighestGainDb = 18.0;
// The loudest level plus the gain comes to "Auto Gain Level" less this: 0 VU sits at -18 dBFS.
constexpr double kZeroVuBelowFullScaleDb = 18.0;
// Lower than any level the threshold lets through, so after a restart the first one counts.
constexpr double kRestartedHighestLevelDb = -100.0;
// Measured levels below it never set a target: silence and hum leave the gain alone.
constexpr double kThresholdDb = -60.0;
// The followers settle on a sine's mean magnitude; this lifts it to about the peak (pi / 2 is
// 3.92 dB), so a sine measures near its peak level.
constexpr double kMeanToPeakDb = 3.9;
constexpr int32_t kMeasuredChannels = 2;

} // namespace

void AutoGainState::Reset()
{
    gainTarget = 1.0;
    highestLevel = kRestartedHighestLevelDb;
    gainFollower.value = 0.0;
    levelFollower1.value = 0.0;
    levelFollower2.value = 0.0;
}

void AutoGainState::FullReset()
{
    threshold = kThresholdDb;
    channelCount = kMeasuredChannels;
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

double AutoGainState::RunBlock(double* const* channels, int32_t frameCount) noexcept
{
    const double measured = MeasureInputLevel(*this, frameCount, channels);
    if (measured > highestLevel && measured >= threshold)
    {
        highestLevel = measured;
        // The level counts by its magnitude, also above full scale.
        const double targetDb = std::min(kHighestGainDb, std::fabs(measured) + (level - kZeroVuBelowFullScaleDb));
        gainTarget = Decibels::DbToGain(targetDb);
    }
    const double target = std::fabs(gainTarget);
    for (int32_t i = 0; i < frameCount; ++i)
    {
        gainFollower.Step(target);
    }
    return Decibels::GainToDb(gainFollower.value);
}

double MeasureInputLevel(AutoGainState& state, int32_t nFrames, double* const* channels) noexcept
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
    return Decibels::GainToDb(m) + kMeanToPeakDb;
}
