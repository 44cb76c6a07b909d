/*
 * Checks the plug-in's block processing against values worked out independently. With Saturation
 * off, ShellReference recomputes the smoothed gain and the DC high-pass sample for sample; with
 * Saturation on, a twin AnalogModels seeded alike sits between the gain and the DC filter. Each
 * Instance seeds std::rand before it builds the plug-in and its PluginHost, so two instances with
 * one seed can be compared bit for bit through SameOutput, or through the state snapshots from
 * ModelMemories and ShellState. Other tests cover empty, mono, bypassed, float, long, non-finite
 * and loud blocks, and a last test counts heap allocations and rand draws on the audio path.
 */
#include "framework/core/PluginHost.h"
#include "models/AnalogModels.h"
#include "plugin/VorlexColmeridian.h"
#include "tests/support/AllocationHooks.h"
#include "tests/support/ScopedPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Counts heap allocations while a test asks for it, so the audio path can be shown not to allocate.
namespace
{
// References to the counters in AllocationHooks: counting switches counting on and off, and the
// test that reads count zeroes it just before the measured calls.
std::atomic<bool>& countAllocations = AllocationHooks::counting;
std::atomic<long>& allocationCount = AllocationHooks::count;
} // namespace

namespace
{

constexpr double kPi = 3.14159265358979323846;
// Default seed for Instance; the twin-model test passes its own seed to both the instance and the
// twin so their draws start alike.
constexpr unsigned kSeed = 1234;

using Change = PluginHost::ParamChange;
using Changes = std::vector<Change>;
using Samples = std::vector<double>;

// Two channels of doubles kept at equal length; Frames reads only the left size, so anything that
// builds a Stereo by hand must keep both channels the same size.
struct Stereo
{
    Samples left;
    Samples right;

    explicit Stereo(int frames = 0, double fill = 0.0)
        : left(static_cast<std::size_t>(frames), fill), right(static_cast<std::size_t>(frames), fill)
    {
    }
    // Block length handed to the host, taken from the left channel alone.
    int Frames() const { return static_cast<int>(left.size()); }
};

// Two unrelated partials and an offset per channel, continuing from `start`, below full scale.
Stereo Music(int frames, long start, double rate)
{
    // Output starts zeroed at the requested length; with frames 0 both channels are empty.
    Stereo s(frames);
    for (int i = 0; i < frames; ++i)
    {
        // Time comes from the absolute frame start + i, so calls whose start advances by the
        // previous length continue every partial without a phase jump; long holds starts such as
        // 10000 * round.
        const double t = static_cast<double>(start + i) / rate;
        // Left peaks at most 0.3 + 0.15 + 0.05 = 0.5 and right at most 0.25 + 0.1 + 0.03 = 0.38,
        // and the constant terms give each channel a DC offset for the output high-pass to remove.
        s.left[i] = 0.3 * std::sin(2.0 * kPi * 441.0 * t) + 0.15 * std::sin(2.0 * kPi * 3001.0 * t) + 0.05;
        s.right[i] = 0.25 * std::sin(2.0 * kPi * 173.0 * t + 1.0) + 0.1 * std::sin(2.0 * kPi * 5003.0 * t) - 0.03;
    }
    return s;
}

// A plug-in instance driven by its own host. The seed fixes the draw the models make at
// construction, which gives the component tolerance and seeds the hiss, so two instances built
// with one seed are twins.
struct Instance
{
    // host is built from *plug and, being declared later, is destroyed before it.
    std::unique_ptr<VorlexColmeridian> plug;
    std::unique_ptr<PluginHost> host;

    Instance(double rate, int maxFrames, unsigned seed = kSeed)
    {
        // Seeding comes before the plug-in is constructed, because the draw that fixes its models
        // happens at construction; processing set-up and Initialize follow on the new instance.
        std::srand(seed);
        plug = std::make_unique<VorlexColmeridian>();
        host = std::make_unique<PluginHost>(*plug);
        host->SetupProcessing(rate, maxFrames);
        host->Initialize();
    }

    // Runs one block through the host with the given changes, writing into freshly zeroed buffers;
    // an empty change list passes its data pointer with a count of 0, and the block length is
    // in.Frames().
    Stereo Run(const Stereo& in, const Changes& changes = {})
    {
        Stereo out(in.Frames());
        const double* inputs[2] = {in.left.data(), in.right.data()};
        double* outputs[2] = {out.left.data(), out.right.data()};
        host->Process(inputs, outputs, in.Frames(), changes.data(), static_cast<int>(changes.size()));
        return out;
    }

    // A copy of the signal path state, taken after Run to see what the block moved.
    SignalPathState Path() const { return plug->GetSignalPath().State(); }
};

// The shell's own arithmetic, written out from the rules: a Gain smoother with ten steps per
// block and a coefficient from the block rate, and the 5 Hz DC-blocking high-pass.
class ShellReference
{
public:
    // Gain starts at 0 and the DC memories at 0, so the first block behaves like that of a newly
    // set-up plug-in.
    explicit ShellReference(double rate) { SetRate(rate); }

    // The DC filter's coefficients follow the rate; its memories stay.
    void SetRate(double newRate)
    {
        rate = newRate;
        // The 5 Hz over the rate is formed in float, so the pole carries float rounding, which the
        // exact comparisons need to match: at 44100 the pole is exp(-2π · 5 / 44100) ≈ 0.999288.
        const float quotient = 5.0f / static_cast<float>(newRate);
        const double e = std::pow(2.718281828459045, static_cast<double>(quotient) * -6.283185307179586);
        // a0 + a1 is zero, so a constant input decays to 0 at the output; b1 is the feedback pole
        // e.
        a0 = (1.0 + e) * 0.5;
        a1 = (1.0 + e) * -0.5;
        b1 = e;
    }

    // Turns dB into the linear target the smoother moves toward; the current gain follows only
    // through AdvanceGain.
    void SetGainDb(double db) { target = std::exp(db * 0.1151292546497); }

    // Runs one block's smoothing steps and returns the single gain used for every frame of it. The
    // coefficient comes from B = trunc(rate / frames) and is recomputed only when the block length
    // changes, not when SetRate moves the rate: at 48000 a 100-frame block gives B = 480 and
    // exp(-1 / 4.8) ≈ 0.812, a 1-frame block gives B = 48000 and exp(-1 / 480) ≈ 0.9979.
    // lastFrames starts at 0, so the first nonzero block always computes it.
    double AdvanceGain(int frames)
    {
        if (frames != lastFrames)
        {
            lastFrames = frames;
            const int blockRate = static_cast<int>(rate / frames);
            coefficient = std::exp(-1.0 / (blockRate * 0.01));
        }
        // Ten steps whatever the block length, so each block closes 1 - c^10 of the distance to
        // the target; from the starting 0 the first block ramps up from silence.
        for (int step = 0; step < 10; ++step)
        {
            gain = gain * coefficient + (1.0 - coefficient) * target;
        }
        return gain;
    }

    // One-zero one-pole high-pass with separate memories per channel; the grouping of the sum
    // fixes the rounding order that the exact comparisons depend on.
    double Dc(int channel, double x)
    {
        const double y = (a0 * x + a1 * x1[channel]) + b1 * y1[channel];
        x1[channel] = x;
        y1[channel] = y;
        return y;
    }

    // Saturation off: DC high-pass of the gained input.
    Stereo Process(const Stereo& in)
    {
        // Gain advances before any sample, so the first block already uses one block of smoothing
        // rather than the starting 0.
        const double g = AdvanceGain(in.Frames());
        Stereo out(in.Frames());
        for (int i = 0; i < in.Frames(); ++i)
        {
            out.left[i] = Dc(0, in.left[i] * g);
            out.right[i] = Dc(1, in.right[i] * g);
        }
        return out;
    }

    // Saturation on: the gained block through a twin of the models, then the DC high-pass.
    Stereo Process(const Stereo& in, AnalogModels& twin)
    {
        const double g = AdvanceGain(in.Frames());
        // The gained frames are interleaved left, right into one buffer of 2 * frames values for
        // the twin; its result is read back from the same buffer.
        Samples block(2 * static_cast<std::size_t>(in.Frames()));
        for (int i = 0; i < in.Frames(); ++i)
        {
            block[2 * i] = in.left[i] * g;
            block[2 * i + 1] = in.right[i] * g;
        }
        // The twin keeps its own filter memories between calls, so it must be called for exactly
        // the blocks the plug-in's models process.
        twin.ProcessOversampled(block.data(), in.Frames());
        Stereo out(in.Frames());
        for (int i = 0; i < in.Frames(); ++i)
        {
            out.left[i] = Dc(0, block[2 * i]);
            out.right[i] = Dc(1, block[2 * i + 1]);
        }
        return out;
    }

    // Read by the tests to compare with the plug-in's appliedGain and its smoother coefficient.
    double Gain() const { return gain; }
    double Coefficient() const { return coefficient; }

private:
    double rate = 0.0;
    // Block length the coefficient was last computed for; 0 until the first block.
    int lastFrames = 0;
    double coefficient = 0.0;
    // Current smoothed gain, starting at 0.
    double gain = 0.0;
    // Linear target, 1 until SetGainDb is called.
    double target = 1.0;
    double a0 = 0.0;
    double a1 = 0.0;
    double b1 = 0.0;
    // DC filter memories per channel; SetRate leaves them as they are.
    double x1[2] = {0.0, 0.0};
    double y1[2] = {0.0, 0.0};
};

::testing::AssertionResult SameSamples(const Samples& actual, const Samples& expected)
{
    // A size mismatch is reported first; after that each pair must compare equal with ==, so any
    // NaN fails and -0.0 matches 0.0, and the first differing index is reported.
    if (actual.size() != expected.size())
    {
        return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
        if (!(actual[i] == expected[i]))
        {
            return ::testing::AssertionFailure() << "sample " << i << ": " << actual[i] << " expected " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameOutput(const Stereo& actual, const Stereo& expected)
{
    // Left is checked first, so a failure names only the first channel that differs.
    if (auto left = SameSamples(actual.left, expected.left); !left)
    {
        return left << " (left)";
    }
    if (auto right = SameSamples(actual.right, expected.right); !right)
    {
        return right << " (right)";
    }
    return ::testing::AssertionSuccess();
}

// Every first-order memory in the models: they move only while the models process.
Samples ModelMemories(const SignalPathState& path)
{
    // Previous inputs and outputs of both channels for the input and output high-passes, the
    // output low-pass and four tube filters: 7 filters times 4 values gives a 28-entry vector
    // compared as a whole.
    const ModelsState& m = path.models;
    Samples v;
    for (const FirstOrderFilter* f : {&m.inputHighPass, &m.outputHighPass, &m.outputLowPass, &m.tubeFilters[0],
                                      &m.tubeFilters[1], &m.tubeFilters[2], &m.tubeFilters[3]})
    {
        v.insert(v.end(), {f->previousInput[0], f->previousInput[1], f->previousOutput[0], f->previousOutput[1]});
    }
    return v;
}

// Everything a block moves outside the models.
Samples ShellState(const SignalPathState& s)
{
    // Applied gain, three smoother values, every meter follower, two clip followers and the output
    // DC filter memories, always in this order so two snapshots compare element by element.
    Samples v = {s.appliedGain, s.gainSmoother.current, s.ageSmoother.current, s.headroomSmoother.current};
    for (const EnvelopeFollower& f : s.meterFollowers)
    {
        v.push_back(f.value);
    }
    v.push_back(s.clipFollowers[0].value);
    v.push_back(s.clipFollowers[1].value);
    const FirstOrderFilter& dc = s.outputDcFilter;
    v.insert(v.end(), {dc.previousInput[0], dc.previousInput[1], dc.previousOutput[0], dc.previousOutput[1]});
    return v;
}

// A twin of the instance's models: same seed for the tolerance and the hiss, same settings, same
// rate, and prepared once, as the instance is at the processing set-up (the tube stages settle
// differently on a first preparation than on later ones).
std::unique_ptr<AnalogModels> TwinModels(unsigned seed, int modelType, bool hiss, double age, double headroomDb,
                                         int rate)
{
    // Seeding before construction repeats the draw an Instance made with the same seed; the
    // twin-model test checks this by comparing GetTolerance.
    std::srand(seed);
    auto twin = std::make_unique<AnalogModels>();
    twin->SetModelType(modelType);
    twin->SetHiss(hiss);
    twin->SetAgeAndHeadroom(age, headroomDb);
    // SetSampleRate is called once, after the settings, matching the single preparation the
    // instance gets at processing set-up; the rate arrives as an int.
    twin->SetSampleRate(rate);
    twin->SetOversampling(1);
    return twin;
}

// ---------------------------------------------------------------------------------------------
// With Saturation off the whole chain is gain then DC high-pass, recomputed here exactly.

struct ChainCase
{
    const char* name;
    double rate;
    // Block lengths in order; a change of length between blocks makes the smoother recompute its
    // coefficient.
    std::vector<int> blocks;
    int gainChangeAt; // block index of a host change of Gain
    // Host value for Gain; the reference maps it to -18 + 36 × value dB, so 0.75 is 9 dB and 0.25
    // is -9 dB.
    double gainNormalized;
};

class ShellChain : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P(ShellChain, MatchesGainThenDcHighPassWithSaturationOff)
{
    const ChainCase& c = GetParam();
    Instance instance(c.rate, 4096);
    ShellReference reference(c.rate);
    // Memories before any block; with Saturation off they must end unchanged, showing the models
    // never ran.
    const Samples untouched = ModelMemories(instance.Path());

    long start = 0;
    for (std::size_t b = 0; b < c.blocks.size(); ++b)
    {
        const Stereo in = Music(c.blocks[b], start, c.rate);
        start += c.blocks[b];
        Stereo out;
        // A gain change on block 0 also carries kSaturation 0, so Saturation is off from the first
        // block in every case.
        if (static_cast<int>(b) == c.gainChangeAt)
        {
            out = instance.Run(in, {{kSaturation, 0.0}, {kGain, c.gainNormalized}});
            // The reference gets the new target before it processes this same block, matching a
            // host change that takes effect in the block it arrives with.
            reference.SetGainDb(-18.0 + 36.0 * c.gainNormalized);
        }
        else if (b == 0)
        {
            out = instance.Run(in, {{kSaturation, 0.0}});
        }
        else
        {
            out = instance.Run(in);
        }
        const Stereo expected = reference.Process(in);
        ASSERT_TRUE(SameOutput(out, expected)) << "block " << b;
        // appliedGain must equal the reference gain exactly, not only produce matching samples.
        ASSERT_EQ(instance.Path().appliedGain, reference.Gain()) << "block " << b;
    }
    EXPECT_EQ(ModelMemories(instance.Path()), untouched);
}

// Cases cover a gain change after settled blocks, ragged lengths down to a single frame, and a
// change in the first block at 96000; each name field becomes the test name.
INSTANTIATE_TEST_SUITE_P(VorlexColmeridianProcessBlock, ShellChain,
                         ::testing::Values(ChainCase{"Rate44100Block512", 44100.0, {512, 512, 512, 512, 512}, 2, 0.75},
                                           ChainCase{"Rate48000MixedLengths", 48000.0, {64, 64, 100, 1, 333, 333}, 1,
                                                     0.25},
                                           ChainCase{"Rate96000ShortBlocks", 96000.0, {32, 32, 32, 7, 32, 32}, 0,
                                                     0.625}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VorlexColmeridianProcessBlock, FirstBlockSmoothsGainFromZero)
{
    Instance instance(44100.0, 512);
    instance.Run(Stereo(512, 0.1), {{kGain, 0.75}});
    // B = trunc(44100 / 512) = 86; ten steps from 0 leave c^10 of the distance to +9 dB.
    const double c = std::exp(-1.0 / (86 * 0.01));
    const double target = std::pow(10.0, 9.0 / 20.0);
    // The plug-in's smoother must also start from 0 and take ten steps in its first block; c^10 ≈
    // 8.9e-6, so the gain lands just below the target and inside the 0.9999 bound.
    EXPECT_NEAR(instance.Path().appliedGain, target * (1.0 - std::pow(c, 10.0)), 1e-12);
    EXPECT_LT(instance.Path().appliedGain, target);
    EXPECT_GT(instance.Path().appliedGain, 0.9999 * target);
}

TEST(VorlexColmeridianProcessBlock, HostGainChangeMovesTenSmoothingStepsPerBlock)
{
    Instance instance(44100.0, 32);
    // Sixty blocks from gain 0, each closing about 0.516 of the gap, leave roughly 0.484^60 ≈
    // 1e-19 of it, so the gain has settled to the 0 dB default.
    for (int b = 0; b < 60; ++b)
    {
        instance.Run(Stereo(32, 0.1));
    }
    const double start = instance.Path().appliedGain;
    ASSERT_NEAR(start, 1.0, 1e-12);

    // B = trunc(44100 / 32) = 1378: each block covers 1 - exp(-10 / 13.78) of the distance.
    const double covered = 1.0 - std::exp(-10.0 / 13.78);
    // kGain 0.25 maps to -9 dB.
    const double target = std::pow(10.0, -9.0 / 20.0);
    double before = start;
    for (int b = 0; b < 4; ++b)
    {
        if (b == 0)
        {
            instance.Run(Stereo(32, 0.1), {{kGain, 0.25}});
        }
        else
        {
            instance.Run(Stereo(32, 0.1));
        }
        const double after = instance.Path().appliedGain;
        // Every block applies the same factor, so the fraction of the remaining distance covered
        // is the same, about 0.516, in the block carrying the change and in the three after it.
        const double fraction = (after - before) / (target - before);
        EXPECT_NEAR(fraction, covered, 1e-9) << "block " << b;
        EXPECT_GT(fraction, 0.45);
        EXPECT_LT(fraction, 0.55);
        before = after;
    }
}

TEST(VorlexColmeridianProcessBlock, GainCoefficientFollowsBlockLengthNotRate)
{
    Instance instance(44100.0, 4096);
    ShellReference reference(44100.0);
    // One 32-frame block at 44100 sets both smoothers' coefficient from B = 1378.
    instance.Run(Music(32, 0, 44100.0), {{kSaturation, 0.0}});
    reference.Process(Music(32, 0, 44100.0));
    const double at44100 = std::exp(-1.0 / (1378 * 0.01));
    EXPECT_NEAR(instance.Path().gainSmoother.coefficient, at44100, 1e-15);

    // A new rate with the same block length keeps the coefficient; the DC filter follows the rate.
    instance.host->SetupProcessing(48000.0, 4096);
    reference.SetRate(48000.0);
    // Gain 0.75 is 9 dB; the reference keeps its DC memories across the rate change, and the
    // plug-in must do likewise for the outputs to match.
    reference.SetGainDb(9.0);
    Stereo in = Music(32, 32, 48000.0);
    ASSERT_TRUE(SameOutput(instance.Run(in, {{kGain, 0.75}}), reference.Process(in)));
    EXPECT_EQ(instance.Path().gainSmoother.coefficient, reference.Coefficient());
    EXPECT_NEAR(instance.Path().gainSmoother.coefficient, at44100, 1e-15);

    // The first block of a new length recomputes it from the current rate: B = 48000 / 64 = 750.
    in = Music(64, 64, 48000.0);
    ASSERT_TRUE(SameOutput(instance.Run(in), reference.Process(in)));
    EXPECT_NEAR(instance.Path().gainSmoother.coefficient, std::exp(-1.0 / 7.5), 1e-15);
    EXPECT_EQ(instance.Path().appliedGain, reference.Gain());
}

TEST(VorlexColmeridianProcessBlock, EmptyBlockLeavesOutputsAndStateAlone)
{
    Instance instance(44100.0, 512);
    // Auto gain is switched on while the transport runs, so it stays on through that block; the
    // default ITimeInfo set afterwards is the stopped transport.
    ITimeInfo running;
    running.transportIsRunning = true;
    instance.host->SetTransport(running);
    instance.Run(Music(512, 0, 44100.0), {{kAutoGain, 1.0}});
    instance.host->SetTransport(ITimeInfo());

    const Samples shell = ShellState(instance.Path());
    const Samples models = ModelMemories(instance.Path());
    // Sentinel values in the output buffers show whether a zero-frame call writes anything.
    double sentinel[2] = {0.625, -0.375};
    const double in[2] = {0.5, 0.5};
    const double* inputs[2] = {&in[0], &in[1]};
    double* outputs[2] = {&sentinel[0], &sentinel[1]};
    // Called with zero frames and no change list; both state snapshots and the sentinels must come
    // out unchanged.
    instance.host->Process(inputs, outputs, 0);

    EXPECT_EQ(sentinel[0], 0.625);
    EXPECT_EQ(sentinel[1], -0.375);
    EXPECT_EQ(ShellState(instance.Path()), shell);
    EXPECT_EQ(ModelMemories(instance.Path()), models);
    // The stopped transport is not read, so auto gain is not switched off yet.
    EXPECT_TRUE(instance.Path().settings.autoGainOn);
    instance.Run(Stereo(16));
    EXPECT_FALSE(instance.Path().settings.autoGainOn);
}

TEST(VorlexColmeridianProcessBlock, MonoInputFeedsBothChannels)
{
    // Twins need std::srand to reach the generator, which it does under the macOS profile.
    const ScopedPlatform platform(Platform::MacOS);
    // Whether the second output is connected; when it is not, only the left output is compared.
    struct Layout
    {
        const char* name;
        bool output1Connected;
    };
    for (const Layout layout : {Layout{"mono in, stereo out", true}, Layout{"mono in, mono out", false}})
    {
        SCOPED_TRACE(layout.name);
        Instance mono(44100.0, 512);
        Instance stereo(44100.0, 512);
        mono.host->SetChannelsConnected(false, layout.output1Connected);
        const Changes settings = {{kHiss, 0.0}, {kStageType, 0.5}};
        for (int b = 0; b < 4; ++b)
        {
            Stereo in = Music(512, 512L * b, 44100.0);
            Stereo same = in;
            same.right = in.left;
            // The mono instance still receives a right input unlike its left, so matching a stereo
            // instance fed the left channel twice shows that right input is not used.
            const Stereo fromMono = mono.Run(in, b == 0 ? settings : Changes{});
            const Stereo fromStereo = stereo.Run(same, b == 0 ? settings : Changes{});
            ASSERT_TRUE(SameSamples(fromMono.left, fromStereo.left)) << "block " << b;
            if (layout.output1Connected)
            {
                ASSERT_TRUE(SameSamples(fromMono.right, fromStereo.right)) << "block " << b;
            }
        }
        EXPECT_EQ(ShellState(mono.Path()), ShellState(stereo.Path()));
        EXPECT_EQ(mono.Path().meterFollowers[3].value, mono.Path().meterFollowers[1].value);
        EXPECT_EQ(ModelMemories(mono.Path()), ModelMemories(stereo.Path()));
    }
}

TEST(VorlexColmeridianProcessBlock, BypassCopiesInputAndMovesNothing)
{
    Instance instance(44100.0, 512);
    instance.Run(Music(512, 0, 44100.0));
    const Samples shell = ShellState(instance.Path());
    const Samples models = ModelMemories(instance.Path());

    instance.host->SetBypass(true);
    Stereo in = Music(512, 512, 44100.0);
    in.left[7] = 1.5; // would light the clip indicator if it were measured
    // A Gain change arrives with the bypassed block; the unchanged ShellState shows that no
    // smoother, meter or clip follower moved.
    const Stereo out = instance.Run(in, {{kGain, 1.0}});
    EXPECT_TRUE(SameOutput(out, in));
    EXPECT_EQ(ShellState(instance.Path()), shell);
    EXPECT_EQ(ModelMemories(instance.Path()), models);
}

TEST(VorlexColmeridianProcessBlock, FloatBuffersGiveDoubleResultsRoundedToFloat)
{
    // Twins need std::srand to reach the generator, which it does under the macOS profile.
    const ScopedPlatform platform(Platform::MacOS);
    // Two instances with one seed: single runs float buffers through ProcessFloat, twin runs the
    // same float values widened to double through Process.
    Instance single(44100.0, 256);
    Instance twin(44100.0, 256);
    const Changes settings = {{kHiss, 0.0}, {kStageType, 1.0}, {kGain, 0.75}};
    for (int b = 0; b < 4; ++b)
    {
        // Blocks of 300 frames, more than the 256 given at set-up.
        const Stereo music = Music(300, 300L * b, 44100.0);
        std::vector<float> inL(music.left.begin(), music.left.end());
        std::vector<float> inR(music.right.begin(), music.right.end());
        std::vector<float> outL(300), outR(300);
        const float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        const auto changes = b == 0 ? settings : Changes{};
        single.host->ProcessFloat(inputs, outputs, 300, changes.data(), static_cast<int>(changes.size()));

        Stereo widened(300);
        widened.left.assign(inL.begin(), inL.end());
        widened.right.assign(inR.begin(), inR.end());
        const Stereo expected = twin.Run(widened, changes);
        for (int i = 0; i < 300; ++i)
        {
            // Exact equality with the double result rounded once to float means the float path
            // computes in double and rounds only when it writes its output.
            ASSERT_EQ(outL[i], static_cast<float>(expected.left[i])) << "block " << b << " frame " << i;
            ASSERT_EQ(outR[i], static_cast<float>(expected.right[i])) << "block " << b << " frame " << i;
        }
    }
}

TEST(VorlexColmeridianProcessBlock, LongBlockEqualsPiecesOf4096)
{
    const ScopedPlatform platform(Platform::MacOS);
    // Both instances are set up for 10000 frames; whole takes one block of 10000, pieces three
    // blocks that add up to it.
    Instance whole(44100.0, 10000);
    Instance pieces(44100.0, 10000);
    const Changes settings = {{kStageType, 1.0}, {kGain, 0.625}, {kAutoGain, 1.0}};
    for (int round = 0; round < 2; ++round)
    {
        const Stereo in = Music(10000, 10000L * round, 44100.0);
        const auto changes = round == 0 ? settings : Changes{};
        const Stereo out = whole.Run(in, changes);

        Stereo joined;
        int done = 0;
        // 4096 + 4096 + 1808 = 10000; the changes go only with the first piece, as they go with
        // the single whole block.
        for (const int n : {4096, 4096, 1808})
        {
            Stereo part(n);
            std::copy(in.left.begin() + done, in.left.begin() + done + n, part.left.begin());
            std::copy(in.right.begin() + done, in.right.begin() + done + n, part.right.begin());
            const Stereo result = pieces.Run(part, done == 0 ? changes : Changes{});
            joined.left.insert(joined.left.end(), result.left.begin(), result.left.end());
            joined.right.insert(joined.right.end(), result.right.begin(), result.right.end());
            done += n;
        }
        // Equal output and state means one block of 10000 behaves exactly as three consecutive
        // blocks of 4096, 4096 and 1808, including the gain smoothing and auto gain.
        ASSERT_TRUE(SameOutput(out, joined)) << "round " << round;
        EXPECT_EQ(ShellState(whole.Path()), ShellState(pieces.Path()));
        EXPECT_EQ(ModelMemories(whole.Path()), ModelMemories(pieces.Path()));
    }
}

// A sample no real signal reaches (non-finite, or so large that the harmonics' fifth power
// overflows) counts as silence, so one bad sample cannot poison the models' filters for good.
TEST(VorlexColmeridianProcessBlock, NonFiniteOrAbsurdInputCountsAsSilence)
{
    // Twins need std::srand to reach the generator, which it does under the macOS profile.
    const ScopedPlatform platform(Platform::MacOS);
    struct Bad
    {
        const char* name;
        double value;
    };
    // 1e62 to the fifth power is 1e310, past the largest double of about 1.8e308; max and lowest
    // overflow likewise.
    const Bad cases[] = {{"NaN", std::numeric_limits<double>::quiet_NaN()},
                         {"+inf", std::numeric_limits<double>::infinity()},
                         {"-inf", -std::numeric_limits<double>::infinity()},
                         {"1e62", 1e62},
                         {"-1e62", -1e62},
                         {"1e20", 1e20},
                         {"max", std::numeric_limits<double>::max()},
                         {"lowest", std::numeric_limits<double>::lowest()}};
    for (const double model : {0.0, 0.5, 1.0})
    {
        for (const Bad& bad : cases)
        {
            SCOPED_TRACE(::testing::Message() << bad.name << ", model " << model);
            Instance poisoned(44100.0, 512);
            Instance clean(44100.0, 512);
            const Changes settings = {{kHiss, 0.0}, {kStageType, model}};
            // Bad values go only into block 1, so blocks 2 and 3 show whether any filter kept a
            // trace of them.
            for (int b = 0; b < 4; ++b)
            {
                Stereo in = Music(512, 512L * b, 44100.0);
                Stereo zeroed = in;
                if (b == 1)
                {
                    in.left[10] = bad.value;
                    in.right[300] = bad.value;
                    in.left[511] = bad.value;
                    // The clean instance sees 0.0 at exactly those three positions, so equal
                    // output means each bad sample was taken as silence and nothing else changed.
                    zeroed.left[10] = zeroed.right[300] = zeroed.left[511] = 0.0;
                }
                const auto changes = b == 0 ? settings : Changes{};
                const Stereo out = poisoned.Run(in, changes);
                ASSERT_TRUE(SameOutput(out, clean.Run(zeroed, changes))) << "block " << b;
                for (int i = 0; i < 512; ++i)
                {
                    // Finite output is required on top of the match with the clean instance.
                    ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << "block " << b;
                }
            }
        }
    }
}

// A loud signal far above full scale is still a signal: it passes, and the models stay finite.
TEST(VorlexColmeridianProcessBlock, LoudInputIsProcessedNotSilenced)
{
    for (const double model : {0.0, 0.5, 1.0})
    {
        SCOPED_TRACE(model);
        Instance loud(44100.0, 512);
        Instance quiet(44100.0, 512);
        const Changes settings = {{kHiss, 0.0}, {kStageType, model}};
        Stereo in = Music(512, 0, 44100.0);
        Stereo zeroed = in;
        // 1000 is far above full scale but finite; the output must differ from that of an instance
        // given a zero at the same place.
        in.left[100] = 1000.0;
        zeroed.left[100] = 0.0;
        const Stereo out = loud.Run(in, settings);
        EXPECT_FALSE(SameOutput(out, quiet.Run(zeroed, settings)));
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]));
        }
    }
}

struct DcCase
{
    const char* name;
    double saturation;
    double modelNormalized;
};

class DcOffset : public ::testing::TestWithParam<DcCase>
{
};

TEST_P(DcOffset, IsRemovedAtTheOutput)
{
    const DcCase& c = GetParam();
    constexpr double kRate = 22050.0;
    constexpr int kFrames = 2200; // 44 periods of the 50-frame sine
    Instance instance(kRate, kFrames);
    double mean = 0.0;
    double peak = 0.0;
    for (int b = 0; b < 12; ++b)
    {
        Stereo in(kFrames);
        for (int i = 0; i < kFrames; ++i)
        {
            // Phase from the absolute frame index modulo 50 keeps the sine continuous across
            // blocks, at 22050 / 50 = 441 Hz.
            const double s = 0.2 * std::sin(2.0 * kPi * static_cast<double>((kFrames * b + i) % 50) / 50.0);
            // Offsets of +0.5 on the left and -0.4 on the right are the DC the output must remove.
            in.left[i] = 0.5 + s;
            in.right[i] = -0.4 + s;
        }
        // The changes are sent with every block, always with the same values.
        const Stereo out =
            instance.Run(in, {{kSaturation, c.saturation}, {kStageType, c.modelNormalized}, {kHiss, 0.0}});
        if (b >= 8) // after 0.8 s, over whole periods
        {
            for (int i = 0; i < kFrames; ++i)
            {
                mean += out.left[i] + out.right[i];
                peak = std::max(peak, std::fabs(out.left[i]));
            }
        }
    }
    // Sum over both channels of blocks 8 to 11: 2 × 4 × 2200 = 17600 values; whole sine periods
    // make the sine's share of the mean zero.
    mean /= 2.0 * 4 * kFrames;
    EXPECT_LT(std::fabs(mean), 1e-6);
    EXPECT_GT(peak, 0.05); // the sine itself passes
}

INSTANTIATE_TEST_SUITE_P(VorlexColmeridianProcessBlock, DcOffset,
                         ::testing::Values(DcCase{"SaturationOff", 0.0, 0.0}, DcCase{"OpAmp", 1.0, 0.0},
                                           DcCase{"Transistor", 1.0, 0.5}, DcCase{"Tube", 1.0, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AgeHeadroomCase
{
    const char* name;
    double ageNormalized; // host value; Age moves in whole years over 0 .. 30
    double ageYears;
    double headroomNormalized; // whole dB over 0 .. 18
    double headroomDb;
    double saturation;
};

class AgeHeadroomStep : public ::testing::TestWithParam<AgeHeadroomCase>
{
};

TEST_P(AgeHeadroomStep, TakesFullEffectAtTheNextBlock)
{
    const AgeHeadroomCase& c = GetParam();
    constexpr double kRate = 44100.0;
    Instance instance(kRate, 512);
    instance.Run(Music(512, 0, kRate), {{kSaturation, c.saturation}});
    instance.Run(Music(64, 512, kRate), {{kAge, c.ageNormalized}, {kHeadroom, c.headroomNormalized}});

    // Read after the 64-frame block that carried the Age and Headroom changes, so the new values
    // must already be in force.
    const ModelsState m = instance.Path().models;
    const double a = c.ageYears / 30.0;
    EXPECT_DOUBLE_EQ(m.age, a);
    EXPECT_DOUBLE_EQ(m.headroomDb, c.headroomDb);
    // Headroom in dB, reduced by half of it at full age, as a linear gain.
    EXPECT_NEAR(m.headroomGain, std::pow(10.0, c.headroomDb * (1.0 - a / 2.0) / 20.0), 1e-12 * m.headroomGain);

    // Corners 80 a + 10 (1 + t) Hz and 20000 (1 + t) - 10000 a Hz; the ratio is rounded to float.
    const double t = m.tolerance;
    // For OldFullHeadroom, a = 1 with t = 0 gives a high-pass corner of 100 Hz and a low-pass
    // corner of 10000 Hz; t is the tolerance drawn at construction, read back from the state.
    const double highPole = std::exp(-2.0 * kPi * (80.0 * a + 10.0 * (1.0 + t)) / kRate);
    const double lowPole = std::exp(-2.0 * kPi * (20000.0 * (1.0 + t) - 10000.0 * a) / kRate);
    for (const FirstOrderFilter* hp : {&m.inputHighPass, &m.outputHighPass})
    {
        EXPECT_NEAR(hp->b1, highPole, 1e-9);
        // Both high-passes use a0 = -a1 = (1 + b1) / 2, so their gain at DC is zero.
        EXPECT_DOUBLE_EQ(hp->a0, (1.0 + hp->b1) * 0.5);
        EXPECT_DOUBLE_EQ(hp->a1, -hp->a0);
    }
    EXPECT_NEAR(m.outputLowPass.b1, lowPole, 1e-7);
    // The low-pass has no zero term: a0 = 1 - b1 gives unit gain at DC.
    EXPECT_DOUBLE_EQ(m.outputLowPass.a0, 1.0 - m.outputLowPass.b1);
    EXPECT_EQ(m.outputLowPass.a1, 0.0);
}

// HalfwaySaturationOff checks that the model filters take the new Age and Headroom even in a block
// where the models do not process.
INSTANTIATE_TEST_SUITE_P(
    VorlexColmeridianProcessBlock, AgeHeadroomStep,
    ::testing::Values(AgeHeadroomCase{"NewFullHeadroom", 0.0, 0.0, 1.0, 18.0, 1.0},
                      AgeHeadroomCase{"OldFullHeadroom", 1.0, 30.0, 1.0, 18.0, 1.0},
                      AgeHeadroomCase{"HalfwaySaturationOff", 0.5, 15.0, 0.5, 9.0, 0.0},
                      AgeHeadroomCase{"TenYearsNoHeadroom", 1.0 / 3.0, 10.0, 0.0, 0.0, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// With Saturation on, the models sit between the gain and the DC filter: a twin of the models
// built from the same seed and fed the gained block gives the same output.

struct SaturationCase
{
    const char* name;
    int modelType;
    bool hiss;
};

class SaturationOn : public ::testing::TestWithParam<SaturationCase>
{
};

TEST_P(SaturationOn, MatchesTwinModelsThenDcHighPass)
{
    const SaturationCase& c = GetParam();
    const ScopedPlatform platform(Platform::MacOS);
    constexpr double kRate = 44100.0;
    constexpr int kFrames = 256;
    // Instance and twin share seed 99, so their tolerance draws match, as the next assertion
    // checks.
    Instance instance(kRate, kFrames, 99);
    // Age 0.5 and 9 dB correspond to the host values kAge 0.5 and kHeadroom 0.5 sent in block 0,
    // over 30 years and 18 dB full range.
    auto twin = TwinModels(99, c.modelType, c.hiss, 0.5, 9.0, 44100);
    ASSERT_EQ(twin->GetTolerance(), instance.Path().models.tolerance);
    ShellReference reference(kRate);
    // 4.5 dB is -18 + 36 × 0.625, the Gain sent in block 0.
    reference.SetGainDb(4.5);

    for (int b = 0; b < 8; ++b)
    {
        const Stereo in = Music(kFrames, static_cast<long>(kFrames) * b, kRate);
        Changes changes;
        if (b == 0)
        {
            changes = {{kStageType, c.modelType / 2.0}, {kHiss, c.hiss ? 1.0 : 0.0}, {kAge, 0.5}, {kHeadroom, 0.5},
                       {kGain, 0.625}};
        }
        else if (b == 3) // blocks 3 and 4 run with Saturation off: the models must keep their state
        {
            changes = {{kSaturation, 0.0}};
        }
        else if (b == 5)
        {
            changes = {{kSaturation, 1.0}};
        }
        // The twin runs only on saturated blocks, so at block 5 it resumes from the memories it
        // held after block 2, which the plug-in's models must also have kept; the reference's gain
        // and DC filter run on every block.
        const bool saturated = b < 3 || b >= 5;
        const Samples before = ModelMemories(instance.Path());

        const Stereo out = instance.Run(in, changes);
        const Stereo expected = saturated ? reference.Process(in, *twin) : reference.Process(in);
        ASSERT_TRUE(SameOutput(out, expected)) << "block " << b;
        if (saturated)
        {
            // With Saturation on, the memories must move, showing the block went through the
            // models.
            EXPECT_NE(ModelMemories(instance.Path()), before) << "block " << b;
        }
        else
        {
            EXPECT_EQ(ModelMemories(instance.Path()), before) << "block " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VorlexColmeridianProcessBlock, SaturationOn,
                         ::testing::Values(SaturationCase{"OpAmp", AnalogModels::kOpAmp, false},
                                           SaturationCase{"TransistorWithHiss", AnalogModels::kTransistor, true},
                                           SaturationCase{"Tube", AnalogModels::kTube, false},
                                           SaturationCase{"TubeWithHiss", AnalogModels::kTube, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The audio path allocates nothing and leaves the process's rand(), and with it the lock every
// caller in the process shares, alone: every model with hiss, stereo and mono, auto gain running,
// blocks longer than the working buffers.
TEST(VorlexColmeridianProcessBlock, AllocatesNothingAndLeavesRandAlone)
{
    const ScopedPlatform platform(Platform::MacOS);
    constexpr int kFrames = 9000;
    for (const bool mono : {false, true})
    {
        for (const double model : {0.0, 0.5, 1.0})
        {
            SCOPED_TRACE(::testing::Message() << "model " << model << (mono ? ", mono" : ", stereo"));
            Instance instance(48000.0, 4096);
            if (mono)
            {
                instance.host->SetChannelsConnected(false, false);
            }
            // A warm-up block sets the model, hiss and auto gain before anything is measured.
            instance.Run(Music(512, 0, 48000.0), {{kStageType, model}, {kHiss, 1.0}, {kAutoGain, 1.0}});
            const Stereo in = Music(kFrames, 512, 48000.0);
            Stereo out(kFrames);
            const double* inputs[2] = {in.left.data(), in.right.data()};
            double* outputs[2] = {out.left.data(), out.right.data()};
            // Records the next value of the process-wide generator and reseeds, so the same value
            // is due again afterwards unless something calls rand in between.
            std::srand(21);
            const int nextDraw = std::rand();
            std::srand(21);

            allocationCount = 0;
            countAllocations = true;
            instance.host->Process(inputs, outputs, 512);
            // 9000 frames exceed the 4096 given at set-up, so a block longer than that is measured
            // too.
            instance.host->Process(inputs, outputs, kFrames);
            countAllocations = false;

            EXPECT_EQ(allocationCount.load(), 0);
            EXPECT_EQ(std::rand(), nextDraw);
            EXPECT_TRUE(instance.Path().settings.autoGainOn);
            // A nonzero last sample shows the whole 9000 frames were written.
            EXPECT_GT(std::fabs(out.left[kFrames - 1]) + std::fabs(out.right[kFrames - 1]), 0.0);
        }
    }
}

} // namespace
