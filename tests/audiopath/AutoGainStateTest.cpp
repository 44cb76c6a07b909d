// Auto gain alone: its measurement, its target rule and its coefficients, on a record of its own.

#include "audiopath/AutoGain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using Samples = std::vector<double>;

struct MeasureCase
{
    const char* name;
    int channelCount;
    Samples left;
    Samples right;
    double loudest; // the magnitude the block contributes
};

TEST(AutoGainState, MeasureInputLevelTakesTheLargestMagnitudeOfTheMeasuredChannels)
{
    const MeasureCase cases[] = {
        {"left negative", 2, {-0.5}, {0.3}, 0.5},
        {"right negative", 2, {0.3}, {-0.5}, 0.5},
        {"loudest frame wins", 2, {0.1, -0.25, 0.2}, {0.05, 0.2, -0.125}, 0.25},
        {"one channel counted", 1, {0.3}, {-0.5}, 0.3},
    };
    for (const MeasureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Followers that take each input at once, so the level is that of the loudest magnitude.
        AutoGainState state;
        state.channelCount = c.channelCount;
        state.levelFollower1 = {0.0, 0.0, 0.0};
        state.levelFollower2 = {0.0, 0.0, 0.0};
        Samples left = c.left;
        Samples right = c.right;
        double* channels[2] = {left.data(), right.data()};
        const double level = MeasureInputLevel(state, static_cast<int32_t>(left.size()), channels);
        EXPECT_NEAR(level, 20.0 * std::log10(c.loudest) + 3.9, 1e-12);
    }

    // With 300 ms ballistics at 44100 Hz the one frame moves both followers from 0.
    AutoGainState state;
    state.channelCount = 2;
    const double k = std::pow(0.01, 1.0 / (300.0 * 44.1));
    state.levelFollower1 = {0.0, k, k};
    state.levelFollower2 = {0.0, k, k};
    double left = -0.5;
    double right = 0.3;
    double* channels[2] = {&left, &right};
    const double level = MeasureInputLevel(state, 1, channels);
    EXPECT_NEAR(state.levelFollower1.value, (1.0 - k) * 0.5, 1e-15);
    EXPECT_NEAR(state.levelFollower2.value, (1.0 - k) * (1.0 - k) * 0.5, 1e-18);
    EXPECT_NEAR(level, 20.0 * std::log10((1.0 - k) * (1.0 - k) * 0.5) + 3.9, 1e-9);
}

struct TargetCase
{
    const char* name;
    double levelDb;       // "Auto Gain Level"
    double highestDb;     // the loudest level before the block
    double measuredDb;    // the block's level
    double targetDb;      // the gain the block leaves as the target
    bool newHighest;
};

class AutoGainTarget : public ::testing::TestWithParam<TargetCase>
{
};

// The loudest level plus the gain comes to the level less 18 dB, the gain at most +18 dB; a level
// that is quieter than the loudest so far or below -60 dB leaves the target as it was.
TEST_P(AutoGainTarget, BringsTheLoudestLevelToTheLevelLess18Db)
{
    const TargetCase& c = GetParam();
    AutoGainState state;
    state.FullReset();
    state.level = c.levelDb;
    state.highestLevel = c.highestDb;
    // Instant followers: the block's level is its sample's, and the gain takes the target at once.
    state.levelFollower1 = state.levelFollower2 = {0.0, 0.0, 0.0};
    state.gainFollower = {0.0, 0.0, 0.0};
    double sample = std::pow(10.0, (c.measuredDb - 3.9) / 20.0);
    double* channels[2] = {&sample, &sample};

    const double reachedDb = state.RunBlock(channels, 1);
    EXPECT_NEAR(state.highestLevel, c.newHighest ? c.measuredDb : c.highestDb, 1e-12);
    EXPECT_NEAR(state.gainTarget, std::pow(10.0, c.targetDb / 20.0), 1e-12 * state.gainTarget);
    EXPECT_NEAR(reachedDb, c.targetDb, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    AutoGainState, AutoGainTarget,
    ::testing::Values(TargetCase{"Level0", 0.0, -100.0, -20.0, 2.0, true},
                      TargetCase{"LevelPlus3", 3.0, -100.0, -20.0, 5.0, true},
                      TargetCase{"LevelMinus3", -3.0, -100.0, -20.0, -1.0, true},
                      TargetCase{"QuietInputCapsAt18", 0.0, -100.0, -45.0, 18.0, true},
                      TargetCase{"PositiveLevelByMagnitude", 0.0, -100.0, 2.0, -16.0, true},
                      TargetCase{"AtTheThreshold", 0.0, -100.0, -60.0, 18.0, true},
                      TargetCase{"BelowTheThresholdKeepsUnity", 0.0, -100.0, -61.0, 0.0, false},
                      TargetCase{"QuieterThanTheLoudestKeepsUnity", 0.0, -10.0, -20.0, 0.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The followers' coefficients depend on the whole rate only, so a set-up at the rate they have
// leaves them as they are.
TEST(AutoGainState, CoefficientsAreComputedOnlyForANewRate)
{
    AutoGainState state;
    state.UpdateCoefficients(44100);
    // Marked, so a recomputation shows even where it would give the same value.
    for (EnvelopeFollower* f : {&state.gainFollower, &state.levelFollower1, &state.levelFollower2})
    {
        f->attack = 0.25;
        f->release = 0.125;
    }
    state.UpdateCoefficients(44100);
    for (const EnvelopeFollower* f : {&state.gainFollower, &state.levelFollower1, &state.levelFollower2})
    {
        EXPECT_EQ(f->attack, 0.25);
        EXPECT_EQ(f->release, 0.125);
    }
    EXPECT_EQ(state.rateMemo, 44100);

    state.UpdateCoefficients(48000);
    EXPECT_EQ(state.rateMemo, 48000);
    // One-pole time constants of 1 s rising and 10 ms falling; 300 ms to 1 % for the level stages.
    EXPECT_NEAR(std::pow(state.gainFollower.attack, 48000.0), std::exp(-1.0), 1e-11);
    EXPECT_NEAR(std::pow(state.gainFollower.release, 480.0), std::exp(-1.0), 1e-11);
    for (const EnvelopeFollower* f : {&state.levelFollower1, &state.levelFollower2})
    {
        EXPECT_NEAR(std::pow(f->attack, 0.3 * 48000.0), 0.01, 1e-9);
        EXPECT_EQ(f->attack, f->release);
    }
}

} // namespace
