/*
 * Drives VorlexColmeridian through PluginHost at 8 kHz in 256-frame blocks and compares its auto
 * gain with AutoGainReference, a per-sample model fed the same sine, so written Gain and gain
 * target must match block by block. Instance owns the plug-in and host, feeds one buffer to both
 * channels unless RunPair is used, and reads back Gain, the signal-path state and the editor
 * controls. Most tests switch saturation off and auto gain on in their first block's parameter
 * changes. Other tests cover mono measurement, the one-block lag before written Gain is applied,
 * how write-backs are reported, greying of the Gain controls, and switching off when the transport
 * stops.
 */
#include "framework/core/PluginHost.h"
#include "framework/editor/IGraphics.h"
#include "plugin/VorlexColmeridian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 8000.0; // low, so seconds of audio stay cheap
constexpr int kFrames = 256;

using Change = PluginHost::ParamChange;
using Changes = std::vector<Change>;
using Samples = std::vector<double>;

// Sine amplitude whose measured level settles near `levelDb`: the followers settle on the mean
// magnitude 2A/pi, and the measurement adds 3.9 dB.
double AmplitudeForLevel(double levelDb)
{
    // Example: a level of -20 dB gives pi/2 * 10^(-23.9/20) ≈ 0.100, whose mean magnitude 0.0638
    // is -23.9 dB, and adding 3.9 gives -20.
    return kPi / 2.0 * std::pow(10.0, (levelDb - 3.9) / 20.0);
}

// 100 Hz, continuing from frame `start`.
Samples Sine(double amplitude, long start, int frames = kFrames)
{
    Samples s(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        // Phase comes from the absolute frame number, so consecutive blocks join into one
        // continuous sine.
        s[i] = amplitude * std::sin(2.0 * kPi * 100.0 * static_cast<double>(start + i) / kRate);
    }
    return s;
}

// Auto gain written out from its rules: two 300 ms level followers, the loudest level since the
// start, a target of |L| + (level - 18) dB at most 18 dB, a gain follower rising with 1 s and
// falling with 10 ms, and Gain written back limited to -18 .. 18 dB.
class AutoGainReference
{
public:
    // levelCoefficient leaves 1% of a step after 300 ms worth of samples (2400 at 8000 Hz); rise
    // gives a one-second time constant and fall a 10 ms one.
    AutoGainReference(int rate, double levelDb)
        : level(levelDb),
          levelCoefficient(std::pow(0.01, 1.0 / ((300.0 * rate) * 0.001))),
          rise(std::exp(-1.0 / rate)),
          fall(std::exp(-1.0 / (rate * 0.01)))
    {
    }

    // `right` is nullptr when only one channel is measured.
    double Measure(const Samples& left, const Samples* right)
    {
        // m keeps the largest second-follower value within this block, while f1 and f2 carry over
        // from block to block.
        double m = 0.0;
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            // With two channels, each sample's peak is the larger magnitude of the pair.
            const double p = right != nullptr ? std::max(std::fabs(left[i]), std::fabs((*right)[i])) : std::fabs(left[i]);
            f1 = Follow(f1, p, levelCoefficient, levelCoefficient);
            f2 = Follow(f2, std::fabs(f1), levelCoefficient, levelCoefficient);
            m = std::max(f2, m);
        }
        // If m stays 0, the log gives minus infinity, which the -60 floor in Block rejects, so
        // such a block never sets a target.
        return std::log(std::fabs(m)) * 8.685889638065037 + 3.9;
    }

    void Block(const Samples& left, const Samples* right)
    {
        const double measured = Measure(left, right);
        // The target changes only when a block is louder than every earlier one and not below -60
        // dB, so quieter passages never raise it again. Example: Level 0 and a measured -20 give x
        // = 20 + (0 - 18) = 2 dB.
        if (measured > highest && measured >= -60.0)
        {
            highest = measured;
            const double x = std::min(18.0, std::fabs(measured) + (level - 18.0));
            target = std::exp(x * 0.1151292546497);
        }
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            // The gain follows one target for the whole block, sample by sample, using the rising
            // or falling coefficient as it needs.
            gain = Follow(gain, std::fabs(target), rise, fall);
        }
        const double db = std::log(std::fabs(gain)) * 8.685889638065037;
        // Gain starts at 0, whose log is minus infinity, so early blocks clamp to -18 dB, the same
        // value gainDb starts with.
        gainDb = db < -18.0 ? -18.0 : std::min(db, 18.0);
    }

    double level;
    double target = 1.0;
    double highest = -100.0;
    double gainDb = -18.0;

private:
    // One-pole step toward x, using up when x is above the current value and down otherwise.
    static double Follow(double value, double x, double up, double down)
    {
        const double c = x > value ? up : down;
        return value * c + (1.0 - c) * x;
    }

    double levelCoefficient;
    double rise;
    double fall;
    double f1 = 0.0;
    double f2 = 0.0;
    double gain = 0.0;
};

double ToDb(double gain)
{
    return 20.0 * std::log10(gain);
}

// Records every parameter report the plug-in makes to itself, then handles it as usual.
class RecordingPlugin : public VorlexColmeridian
{
public:
    // Each report is recorded before the normal handling runs, so tests can count calls and check
    // their source.
    void OnParameterChange(int paramIdx, ParamChangeSource source) override
    {
        calls.emplace_back(paramIdx, source);
        VorlexColmeridian::OnParameterChange(paramIdx, source);
    }

    std::vector<std::pair<int, ParamChangeSource>> calls;
};

struct Instance
{
    std::unique_ptr<RecordingPlugin> plug;
    std::unique_ptr<PluginHost> host;

    // Initialize follows SetupProcessing, so the plug-in starts with the test's rate and block
    // size.
    explicit Instance(double rate = kRate)
    {
        plug = std::make_unique<RecordingPlugin>();
        host = std::make_unique<PluginHost>(*plug);
        host->SetupProcessing(rate, kFrames);
        host->Initialize();
    }

    // Output buffers are local and discarded; tests read the plug-in's state rather than its
    // audio.
    void RunPair(const Samples& left, const Samples& right, const Changes& changes = {})
    {
        Samples outLeft(left.size()), outRight(left.size());
        const double* inputs[2] = {left.data(), right.data()};
        double* outputs[2] = {outLeft.data(), outRight.data()};
        host->Process(inputs, outputs, static_cast<int>(left.size()), changes.data(),
                      static_cast<int>(changes.size()));
    }

    void Run(const Samples& both, const Changes& changes = {}) { RunPair(both, both, changes); }

    double GainDb() const { return plug->GetParam(kGain)->Value(); }

    SignalPathState Path() const { return plug->GetSignalPath().State(); }

    void SetTransport(bool running)
    {
        ITimeInfo info;
        info.transportIsRunning = running;
        host->SetTransport(info);
    }

    // Collects every editor control bound to the parameter, since a parameter may have more than
    // one.
    std::vector<IControl*> ControlsOf(int paramIdx) const
    {
        std::vector<IControl*> found;
        IGraphics* gui = GetGraphics(*plug);
        for (int i = 0; i < gui->NControls(); ++i)
        {
            if (gui->GetControl(i)->ParamIdx() == paramIdx)
            {
                found.push_back(gui->GetControl(i));
            }
        }
        return found;
    }
};

// Auto Gain Level -3 .. 3 dB as the host's normalised value.
double LevelNormalized(double levelDb)
{
    // Example: -3 dB maps to 0, 0 dB to 0.5 and 3 dB to 1.
    return (levelDb + 3.0) / 6.0;
}

// ---------------------------------------------------------------------------------------------

struct SettleCase
{
    const char* name;
    double levelDb;
    double inputLevelDb; // what the measurement of the sine settles near
    double settlesAtDb;
};

class AutoGainSettling : public ::testing::TestWithParam<SettleCase>
{
};

TEST_P(AutoGainSettling, GainSettlesWhereTheLoudestLevelMeetsTheTarget)
{
    const SettleCase& c = GetParam();
    Instance instance;
    AutoGainReference reference(8000, c.levelDb);
    const double amplitude = AmplitudeForLevel(c.inputLevelDb);
    constexpr int kBlocks = 250; // 8 s: the 1 s rise leaves e^-8 of the way
    for (int b = 0; b < kBlocks; ++b)
    {
        const Samples in = Sine(amplitude, static_cast<long>(kFrames) * b);
        if (b == 0)
        {
            // Saturation off, the level and auto gain on all arrive with the first block's
            // changes; later blocks carry none.
            instance.Run(in, {{kSaturation, 0.0}, {kAutoGainLevel, LevelNormalized(c.levelDb)}, {kAutoGain, 1.0}});
        }
        else
        {
            instance.Run(in);
        }
        reference.Block(in, &in);
        // Gain is compared with the reference after every block, and the target within a relative
        // 1e-12.
        ASSERT_NEAR(instance.GainDb(), reference.gainDb, 1e-9) << "block " << b;
        ASSERT_NEAR(instance.Path().autoGain.gainTarget, reference.target, 1e-12 * reference.target) << "block " << b;
    }
    EXPECT_NEAR(reference.highest, c.inputLevelDb, 0.2);
    // The settled Gain must equal the target formula applied to the loudest level the reference
    // measured.
    EXPECT_NEAR(instance.GainDb(), std::min(18.0, std::fabs(reference.highest) + c.levelDb - 18.0), 0.01);
    EXPECT_NEAR(instance.GainDb(), c.settlesAtDb, 0.2);
    EXPECT_LE(instance.GainDb(), 18.0);
}

// Expected results follow min(18, |input| + level - 18): a -20 dB input gives 2, 5 and -1 for
// levels 0, 3 and -3; -45 dB gives 27, capped at 18; +2 dB gives 2 - 18 = -16.
INSTANTIATE_TEST_SUITE_P(VorlexColmeridianAutoGain, AutoGainSettling,
                         ::testing::Values(SettleCase{"Level0", 0.0, -20.0, 2.0},
                                           SettleCase{"LevelPlus3", 3.0, -20.0, 5.0},
                                           SettleCase{"LevelMinus3", -3.0, -20.0, -1.0},
                                           SettleCase{"QuietInputCapsAt18", 0.0, -45.0, 18.0},
                                           // A level above 0 dB counts by its magnitude.
                                           SettleCase{"PositiveLevelByMagnitude", 0.0, 2.0, -16.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VorlexColmeridianAutoGain, InputBelowThresholdLetsGainRiseToZeroDb)
{
    Instance instance;
    // -70 dB is under the -60 dB floor, so no block sets a highest level and the target stays at
    // 1.0.
    const double amplitude = AmplitudeForLevel(-70.0);
    double previous = -18.0;
    constexpr int kBlocks = 250;
    for (int b = 0; b < kBlocks; ++b)
    {
        const Samples in = Sine(amplitude, static_cast<long>(kFrames) * b);
        if (b == 0)
        {
            instance.Run(in, {{kSaturation, 0.0}, {kAutoGain, 1.0}});
        }
        else
        {
            instance.Run(in);
        }
        ASSERT_EQ(instance.Path().autoGain.gainTarget, 1.0) << "block " << b;
        ASSERT_EQ(instance.Path().autoGain.highestLevel, -100.0) << "block " << b;
        // From 0 toward 1 with a time constant of one second, in dB, never below -18.
        const double elapsed = static_cast<double>(kFrames) * (b + 1) / kRate;
        // Example: after the first block, 0.032 s, the gain is about 0.031, near -30 dB, so -18 is
        // expected; after 250 blocks, 8 s, it is 1 - e^-8, just under 0 dB, which the final checks
        // rely on.
        const double expected = std::max(-18.0, ToDb(1.0 - std::exp(-elapsed)));
        ASSERT_NEAR(instance.GainDb(), expected, 1e-8) << "block " << b;
        ASSERT_GE(instance.GainDb(), previous);
        previous = instance.GainDb();
    }
    EXPECT_NEAR(instance.GainDb(), 0.0, 0.01);
    EXPECT_LT(instance.GainDb(), 0.0);
}

TEST(VorlexColmeridianAutoGain, LouderPassageLowersTargetAtOnceAndQuieterOneDoesNotRaiseIt)
{
    Instance instance;
    AutoGainReference reference(8000, 0.0);
    struct Passage
    {
        double levelDb;
        int blocks;
    };
    // The -10 dB passage sets a target of 10 - 18 = -8 dB, which the quieter passage after it
    // keeps.
    const Passage passages[] = {{-20.0, 63}, {-10.0, 63}, {-20.0, 47}}; // about 2 s, 2 s, 1.5 s
    long frame = 0;
    double targetBefore = 0.0;
    for (std::size_t p = 0; p < std::size(passages); ++p)
    {
        const double amplitude = AmplitudeForLevel(passages[p].levelDb);
        for (int b = 0; b < passages[p].blocks; ++b, frame += kFrames)
        {
            const Samples in = Sine(amplitude, frame);
            if (frame == 0)
            {
                instance.Run(in, {{kSaturation, 0.0}, {kAutoGain, 1.0}});
            }
            else
            {
                instance.Run(in);
            }
            reference.Block(in, &in);
            ASSERT_NEAR(instance.GainDb(), reference.gainDb, 1e-9) << "passage " << p << " block " << b;
            const double target = instance.Path().autoGain.gainTarget;
            ASSERT_NEAR(target, reference.target, 1e-12 * reference.target);
            if (p == 1 && b == 0)
            {
                EXPECT_LT(target, targetBefore); // the first loud block already lowers the target
            }
            if (p == 1 && b == 4) // 160 ms in: Gain has followed the falling target closely
            {
                EXPECT_NEAR(instance.GainDb(), ToDb(target), 1.0);
            }
            if (p == 2)
            {
                EXPECT_EQ(target, targetBefore) << "block " << b;
            }
            // From the quiet passage's second block on, targetBefore stays at the loud passage's
            // last target, so each quiet block is checked against that value.
            if (!(p == 2 && b > 0))
            {
                targetBefore = target;
            }
        }
        if (p == 1)
        {
            EXPECT_NEAR(instance.GainDb(), -8.0, 0.2);
        }
    }
    EXPECT_NEAR(instance.GainDb(), -8.0, 0.2);
}

TEST(VorlexColmeridianAutoGain, MonoInputMeasuresInputZeroOnly)
{
    Instance instance;
    // With the channels set as not connected, only input 0 is measured, matched by a one-channel
    // reference; the 0.9 constant on channel 1 would otherwise push the highest level far above
    // -20 dB.
    instance.host->SetChannelsConnected(false, false);
    AutoGainReference reference(8000, 0.0);
    const double amplitude = AmplitudeForLevel(-20.0);
    for (int b = 0; b < 63; ++b)
    {
        const Samples in = Sine(amplitude, static_cast<long>(kFrames) * b);
        const Samples loud(kFrames, 0.9); // passed for channel 1, which is not connected
        if (b == 0)
        {
            instance.RunPair(in, loud, {{kSaturation, 0.0}, {kAutoGain, 1.0}});
        }
        else
        {
            instance.RunPair(in, loud);
        }
        reference.Block(in, nullptr);
        ASSERT_NEAR(instance.GainDb(), reference.gainDb, 1e-9) << "block " << b;
        ASSERT_NEAR(instance.Path().autoGain.highestLevel, reference.highest, 1e-9) << "block " << b;
    }
    EXPECT_NEAR(instance.Path().autoGain.highestLevel, -20.0, 0.2);
}

TEST(VorlexColmeridianAutoGain, WrittenGainReachesProcessedGainAtNextBlock)
{
    Instance instance;
    const double coefficient = std::exp(-1.0 / (31 * 0.01)); // B = trunc(8000 / 256)
    const double amplitude = AmplitudeForLevel(-20.0);
    instance.Run(Sine(amplitude, 0), {{kSaturation, 0.0}});
    for (int b = 1; b < 40; ++b)
    {
        const double appliedBefore = instance.Path().appliedGain;
        const double writtenBefore = instance.GainDb();
        if (b == 1)
        {
            instance.Run(Sine(amplitude, static_cast<long>(kFrames) * b), {{kAutoGain, 1.0}});
        }
        else
        {
            instance.Run(Sine(amplitude, static_cast<long>(kFrames) * b));
        }
        // This block's gain moved toward the Gain value of before the block, not toward the one
        // auto gain wrote during it.
        double expected = appliedBefore;
        // Ten smoothing steps per block move the applied gain from its value before the block
        // toward the linear form of the Gain written before the block.
        for (int step = 0; step < 10; ++step)
        {
            expected = expected * coefficient + (1.0 - coefficient) * std::pow(10.0, writtenBefore / 20.0);
        }
        ASSERT_NEAR(instance.Path().appliedGain, expected, 1e-12) << "block " << b;
        // After the block, the smoother's target already holds the Gain written during it, so that
        // value is applied only from the next block on.
        ASSERT_NEAR(instance.Path().gainSmoother.target, std::pow(10.0, instance.GainDb() / 20.0), 1e-12);
    }
    EXPECT_NE(instance.GainDb(), 0.0);
}

TEST(VorlexColmeridianAutoGain, WriteBackReportsAsHostChangeWithoutInformingHostOrPublishing)
{
    Instance instance;
    instance.Run(Sine(0.1, 0), {{kSaturation, 0.0}, {kAutoGain, 1.0}});
    // This is Gain's report count after the first block; auto-gain write-backs in later blocks
    // must not add to it.
    const uint32_t reportsBefore = instance.plug->Reports().Count(kGain);
    for (int b = 1; b < 5; ++b)
    {
        instance.plug->calls.clear();
        instance.Run(Sine(0.1, static_cast<long>(kFrames) * b));
        // Each block must make exactly one change call, for Gain, with the host as its source.
        ASSERT_EQ(instance.plug->calls.size(), 1u) << "block " << b;
        EXPECT_EQ(instance.plug->calls[0].first, kGain);
        EXPECT_EQ(instance.plug->calls[0].second, kSourceHost); // an editor change would publish
    }
    EXPECT_EQ(instance.plug->Reports().Count(kGain), reportsBefore);
}

struct SwitchCase
{
    const char* name;
    void (*set)(Instance&, bool on);
};

class AutoGainSwitch : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(AutoGainSwitch, GreysOutGainWhileOnAndRestoresItWhenOff)
{
    Instance instance;
    // Gain 0.75 normalised is -18 + 0.75 * 36 = 9 dB; the written value must differ from it, so
    // the restored control shows a new position.
    instance.Run(Sine(0.1, 0), {{kSaturation, 0.0}, {kGain, 0.75}});
    const std::vector<IControl*> gainControls = instance.ControlsOf(kGain);
    ASSERT_FALSE(gainControls.empty());
    const double shownBefore = gainControls[0]->GetValue();

    GetParam().set(instance, true);
    EXPECT_TRUE(instance.Path().settings.autoGainOn);
    for (IControl* control : gainControls)
    {
        EXPECT_TRUE(control->IsGrayed());
    }
    for (int b = 1; b < 20; ++b)
    {
        instance.Run(Sine(0.1, static_cast<long>(kFrames) * b));
    }
    const double written = instance.GainDb();
    ASSERT_NE(written, 9.0);

    GetParam().set(instance, false);
    EXPECT_FALSE(instance.Path().settings.autoGainOn);
    EXPECT_EQ(instance.GainDb(), written); // switching off keeps the last written Gain
    for (IControl* control : gainControls)
    {
        EXPECT_FALSE(control->IsGrayed());
        // The control shows the written Gain normalised over -18 .. 18 dB; for example, 2 dB shows
        // as 20/36.
        EXPECT_DOUBLE_EQ(control->GetValue(), (written + 18.0) / 36.0);
    }
    EXPECT_NE(gainControls[0]->GetValue(), shownBefore);
}

INSTANTIATE_TEST_SUITE_P(
    VorlexColmeridianAutoGain, AutoGainSwitch,
    ::testing::Values(SwitchCase{"Host",
                                 [](Instance& i, bool on) {
                                     // A one-sample block carries the host's change.
                                     i.Run(Samples(1), {{kAutoGain, on ? 1.0 : 0.0}});
                                 }},
                      SwitchCase{"Editor", [](Instance& i, bool on) { i.plug->SetParameterFromGUI(kAutoGain, on); }},
                      SwitchCase{"EditorControl",
                                 [](Instance& i, bool on) {
                                     // Switches through the first control bound to auto gain, as
                                     // user input would.
                                     i.ControlsOf(kAutoGain).at(0)->SetValueFromUserInput(on ? 1.0 : 0.0);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VorlexColmeridianAutoGain, TransportStopSwitchesItOffOnlyAfterTheTransportRan)
{
    Instance instance;
    const double amplitude = 0.1;
    long frame = 0;
    // Each block continues the sine from the running frame count.
    auto block = [&](const Changes& changes = {}) {
        instance.Run(Sine(amplitude, frame), changes);
        frame += kFrames;
    };

    // A transport that ran and stopped before auto gain was switched on does not switch it off.
    instance.SetTransport(true);
    block({{kSaturation, 0.0}});
    instance.SetTransport(false);
    block();
    // Auto gain is switched on only after the transport has already stopped, so that earlier stop
    // must not switch it off.
    block({{kAutoGain, 1.0}});
    block();
    EXPECT_TRUE(instance.Path().settings.autoGainOn);

    // Running, then stopped: off at the first stopped block.
    instance.SetTransport(true);
    block();
    block();
    EXPECT_TRUE(instance.Path().settings.autoGainOn);
    const double written = instance.GainDb();
    const double target = instance.Path().autoGain.gainTarget;
    // The report count is taken and the recorded calls cleared here, so the switch-off can be
    // shown to send no reports and make no change calls.
    const uint32_t reports = instance.plug->Reports().Count(kAutoGain);
    instance.plug->calls.clear();
    instance.SetTransport(false);
    block();
    EXPECT_FALSE(instance.Path().settings.autoGainOn);
    EXPECT_EQ(instance.plug->GetParam(kAutoGain)->Value(), 0.0);
    EXPECT_EQ(instance.ControlsOf(kAutoGain).at(0)->GetValue(), 0.0);
    EXPECT_EQ(instance.GainDb(), written);
    EXPECT_EQ(instance.Path().autoGain.gainTarget, target); // not reset
    EXPECT_EQ(instance.plug->Reports().Count(kAutoGain), reports);
    EXPECT_TRUE(instance.plug->calls.empty());
    for (IControl* control : instance.ControlsOf(kGain))
    {
        EXPECT_FALSE(control->IsGrayed());
        EXPECT_DOUBLE_EQ(control->GetValue(), (written + 18.0) / 36.0);
    }

    // Further stopped blocks leave Gain alone.
    block();
    EXPECT_EQ(instance.GainDb(), written);
}

} // namespace
