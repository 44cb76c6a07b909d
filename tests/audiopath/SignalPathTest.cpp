// The audio path alone: no framework object, no group segment, no images, no editor.

#include "audiopath/SignalPath.h"
#include "models/AnalogModels.h"
#include "models/FirstOrderFilter.h"
#include "platform/BlockLimits.h"
#include "tests/support/AllocationHooks.h"
#include "tests/support/ScopedPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;
using Samples = std::vector<double>;

// Two partials and an offset per channel, continuing from `start`; every 997th frame of the left
// channel is far beyond full scale, and one frame in 1500 carries a NaN on the right.
void FillMusic(Samples& left, Samples& right, long start, double rate, bool withFaults)
{
    // The fault frames are chosen by the absolute frame index n, not by the position in the block,
    // so both paths see the same spikes and NaNs however the run is split into blocks.
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        const long n = start + static_cast<long>(i);
        const double t = static_cast<double>(n) / rate;
        left[i] = 0.6 * std::sin(2.0 * kPi * 441.0 * t) + 0.3 * std::sin(2.0 * kPi * 3001.0 * t) + 0.05;
        right[i] = 0.45 * std::sin(2.0 * kPi * 173.0 * t + 1.0) + 0.2 * std::sin(2.0 * kPi * 7003.0 * t) - 0.03;
        // 3e6 is above the 1e6 limit that the input check allows, so this frame is zeroed rather
        // than passed through.
        if (withFaults && n % 997 == 500)
        {
            left[i] = 3e6;
        }
        if (withFaults && n % 1500 == 700)
        {
            right[i] = std::numeric_limits<double>::quiet_NaN();
        }
    }
}

// The audio path written out plainly from its rules, one sample and one channel at a time: three
// smoothers with ten steps per block, the models' per-block settings, the input check, the
// interleave with the gain, auto gain's two level followers and gain follower, the meters'
// two-stage followers and needle law, the clip followers, a twin of the models, and the 5 Hz
// DC high-pass. The path fuses these into paired loops; the results must be the same bits.
class ReferencePath
{
public:
    // The models are held by pointer and created with the path, so each fresh ReferencePath built
    // in Render starts its models after the same srand seed.
    ReferencePath() : models(std::make_unique<AnalogModels>()) {}

    void Prepare(double rate)
    {
        sampleRate = rate;
        // The coefficients below use the rate truncated to a whole number, as the path does;
        // 44100.0 gives 44100.
        const auto whole = static_cast<int32_t>(rate);
        models->SetSampleRate(whole);
        models->SetOversampling(1);
        // Because the coefficient raised to 0.3·rate equals 0.01, a level follower falls to 1 % in
        // 300 ms. At 44100 Hz the exponent is 1/13230.
        const double levelCoefficient = std::pow(0.01, 1.0 / ((300.0 * whole) * 0.001));
        levelFollowers[0] = {0.0, levelCoefficient, levelCoefficient};
        levelFollowers[1] = levelFollowers[0];
        // Fields are {value, attack, release}. The attack has a time constant of one second and
        // the release a time constant of 10 ms, both in samples of the whole rate.
        gainFollower = {0.0, std::exp(-1.0 / whole), std::exp(-1.0 / (whole * 0.01))};
        for (EnvelopeFollower& f : meters)
        {
            f.attack = f.release = levelCoefficient;
        }
        for (EnvelopeFollower& f : clips)
        {
            // 0 ms gives 1/0.0 = +infinity, and pow(0.01, +infinity) is 0, so a clip follower
            // takes each rising input at once and decays with the 600 ms release.
            f.attack = std::pow(0.01, 1.0 / ((0.0 * whole) * 0.001));
            f.release = std::pow(0.01, 1.0 / ((600.0 * whole) * 0.001));
        }
        dc.SetHighPass(5.0, rate);
        // Prepare also restarts auto gain, so a new rate always begins with unity target and an
        // empty history.
        RestartAutoGain();
    }

    void RestartAutoGain()
    {
        gainTarget = 1.0;
        // -100 dB lies below any level that can pass the -60 dB threshold, so the first loud
        // enough block always sets a new highest level.
        highest = -100.0;
        gainFollower.value = 0.0;
        // Only auto gain's followers are cleared; the meters, clip followers, smoothers and models
        // keep their memory across a restart.
        levelFollowers[0].value = levelFollowers[1].value = 0.0;
    }

    void Apply(const SignalSettings& s)
    {
        settings = s;
        models->SetModelType(s.modelType);
        models->SetHiss(s.hissOn);
    }

    BlockReport Process(const Samples& inLeft, const Samples& inRight, Samples& outLeft, Samples& outRight,
                        bool stereo)
    {
        const int n = static_cast<int>(inLeft.size());
        BlockReport report;
        // The gain coefficient depends on the block length, so it is recomputed only when the
        // length changes. lastLength starts at 0, which forces the computation on the first block.
        if (n != lastLength)
        {
            lastLength = n;
            // The block rate is truncated before use: 48000 Hz in 333-frame blocks gives 144
            // blocks per second, so the coefficient is exp(-1/1.44).
            gainCoefficient = std::exp(-1.0 / (static_cast<int32_t>(sampleRate / n) * 0.01));
        }
        // Ten smoothing steps happen once per block, not per sample, so the gain is constant
        // within a block.
        for (int step = 0; step < 10; ++step)
        {
            gain = gain * gainCoefficient + (1.0 - gainCoefficient) * settings.gainTarget;
            // A coefficient of 0 means age and headroom take their targets at the first step.
            age = age * 0.0 + (1.0 - 0.0) * settings.ageTarget;
            headroom = headroom * 0.0 + (1.0 - 0.0) * settings.headroomTarget;
        }
        models->SetAgeAndHeadroom(age, headroom * 18.0);

        Samples checkedLeft(inLeft.size()), checkedRight(inLeft.size()), block(2 * inLeft.size());
        for (int i = 0; i < n; ++i)
        {
            // A NaN fails the <= test, so it becomes 0.0 just as an out-of-range value does.
            checkedLeft[i] = std::fabs(inLeft[i]) <= 1e6 ? inLeft[i] : 0.0;
            checkedRight[i] = std::fabs(inRight[i]) <= 1e6 ? inRight[i] : 0.0;
            block[2 * i] = checkedLeft[i] * gain;
            // In mono the checked left input feeds both output channels.
            block[2 * i + 1] = (stereo ? checkedRight[i] : checkedLeft[i]) * gain;
        }

        if (settings.autoGainOn)
        {
            double m = 0.0;
            for (int i = 0; i < n; ++i)
            {
                // Measurement uses the checked inputs before the gain, and takes both channels
                // even in mono. The second follower smooths the first, and m keeps the largest
                // second-stage value in the block.
                levelFollowers[0].Step(std::max(std::fabs(checkedLeft[i]), std::fabs(checkedRight[i])));
                levelFollowers[1].Step(std::fabs(levelFollowers[0].value));
                m = std::max(levelFollowers[1].value, m);
            }
            // Multiplying a natural log by 8.685889638065037 equals 20·log10. If m is 0 the level
            // is -infinity, which fails the -60 test below and leaves the target as it was.
            const double level = std::log(std::fabs(m)) * 8.685889638065037 + 3.9;
            if (level > highest && level >= -60.0)
            {
                highest = level;
                // Worked example: with the level setting at 0 and a measured -20 dB, the exponent
                // is |-20| + (0 - 18) = 2 dB. At -45 dB the sum is 27, which is capped at 18. The
                // constant 0.1151292546497 turns dB into a natural-log exponent.
                gainTarget = std::exp(std::min(18.0, std::fabs(level) + (settings.autoGainLevelDb - 18.0))
                                      * 0.1151292546497);
            }
            for (int i = 0; i < n; ++i)
            {
                // The gain follower steps once per frame toward the target, so longer blocks move
                // it further.
                gainFollower.Step(std::fabs(gainTarget));
            }
            report.autoGainRan = true;
            // The report gives the follower's state in dB, not the target's.
            report.autoGainDb = std::log(std::fabs(gainFollower.value)) * 8.685889638065037;
        }

        for (int c = 0; c < 2; ++c)
        {
            double m = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double s = block[2 * i + c];
                // Meters see the signal limited to ±1. Clip followers see only magnitudes at or
                // above full scale and 0 otherwise, so they light only on clipping.
                meters[2 * c].Step(std::fabs(std::max(-1.0, std::min(1.0, s))));
                meters[2 * c + 1].Step(std::fabs(meters[2 * c].value));
                m = std::max(std::fabs(meters[2 * c + 1].value), m);
                clips[c].Step(std::fabs(s) >= 1.0 ? std::fabs(s) : 0.0);
            }
            // The needle comes from the largest second-stage meter value in the block.
            report.meterNeedles[c] = SignalPath::NeedlePosition(m);
            report.clipValues[c] = clips[c].value;
        }

        if (settings.saturationOn)
        {
            report.modelsRan = models->ProcessOversampled(block.data(), n);
        }
        // The DC high-pass runs on every block, whether or not the models did, and works on the
        // interleaved pair in place.
        dc.ProcessBlock(block.data(), n);
        for (int i = 0; i < n; ++i)
        {
            outLeft[i] = block[2 * i];
            outRight[i] = block[2 * i + 1];
        }
        return report;
    }

    std::unique_ptr<AnalogModels> models;

private:
    SignalSettings settings;
    // These defaults hold only until Prepare. gain starts at 0, so the first blocks ramp up from
    // silence toward the gain target.
    double sampleRate = 44100.0;
    int lastLength = 0;
    double gainCoefficient = 0.0;
    double gain = 0.0;
    double age = 0.0;
    double headroom = 0.0;
    double gainTarget = 0.0;
    double highest = -60.0;
    EnvelopeFollower levelFollowers[2];
    EnvelopeFollower gainFollower;
    EnvelopeFollower meters[4];
    EnvelopeFollower clips[2];
    FirstOrderFilter dc;
};

struct Step
{
    int frames;
    // The settings change is applied before the block, and a restart follows it.
    int settingsChange; // index into the case's settings, or -1
    bool restartAutoGain;
};

struct ComparisonCase
{
    std::string name;
    Platform platform;
    double rate;
    bool stereo;
    std::vector<SignalSettings> settings;
    std::vector<Step> steps;
};

struct Rendering
{
    // Interleaved left/right output over every block, in order.
    Samples output;
    // Seven values per block, in the order Record writes them.
    std::vector<double> reports;
};

void Record(Rendering& r, const Samples& left, const Samples& right, const BlockReport& report)
{
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        r.output.push_back(left[i]);
        r.output.push_back(right[i]);
    }
    // Booleans become 1.0 or 0.0, so a whole run's reports compare as one vector.
    r.reports.insert(r.reports.end(), {report.meterNeedles[0], report.meterNeedles[1], report.clipValues[0],
                                       report.clipValues[1], report.autoGainRan ? 1.0 : 0.0, report.autoGainDb,
                                       report.modelsRan ? 1.0 : 0.0});
}

// Runs a case through a fresh object on a thread of its own, so the construction draw and, under
// the Windows profile, the runtime's per-thread hiss sequence start alike for both sides.
template <class Path, class Run>
Rendering Render(Run run)
{
    Rendering rendering;
    std::thread worker([&] {
        // The seed is set inside the worker thread, before the path is built, so both sides draw
        // the same sequence from the first call.
        std::srand(4711);
        Path path;
        run(path, rendering);
    });
    worker.join();
    return rendering;
}

SignalSettings Settings(int32_t model, bool hiss, bool autoGain, bool saturation, double gainDb, double age,
                        double headroom, double levelDb = 0.0)
{
    SignalSettings s;
    s.gainTarget = std::exp(gainDb * 0.1151292546497);
    s.ageTarget = age;
    s.headroomTarget = headroom;
    s.modelType = model;
    s.hissOn = hiss;
    s.autoGainOn = autoGain;
    s.saturationOn = saturation;
    s.autoGainLevelDb = levelDb;
    return s;
}

std::vector<ComparisonCase> ComparisonCases()
{
    std::vector<ComparisonCase> cases;
    // The odd lengths range from 1 to 4096 frames and change almost every block, which recomputes
    // the gain coefficient. Restarts happen mid-run, and settings change between blocks.
    const std::vector<Step> odd = {{1, 0, false},    {7, -1, false},   {333, -1, false}, {4096, 1, false},
                                   {4095, -1, true}, {64, 2, false},   {999, -1, false}, {3, 3, false},
                                   {2048, -1, false}, {512, 0, true},  {4096, -1, false}};
    const std::vector<Step> regular(12, Step{512, -1, false});
    for (const Platform platform : {Platform::MacOS, Platform::Windows})
    {
        const std::string p = platform == Platform::MacOS ? "MacOS" : "Windows";
        for (int32_t model : {AnalogModels::kOpAmp, AnalogModels::kTransistor, AnalogModels::kTube})
        {
            for (const bool hiss : {false, true})
            {
                const std::string name = p + "Model" + std::to_string(model) + (hiss ? "Hiss" : "");
                ComparisonCase c{name + "OddBlocks", platform, 48000.0, true, {}, odd};
                // The four settings cover: auto gain off; auto gain on with saturation; auto gain
                // on without saturation at a different level; and a different model type with zero
                // headroom.
                c.settings = {Settings(model, hiss, false, true, 4.5, 0.3, 0.8),
                              Settings(model, hiss, true, true, -3.0, 0.6, 0.5, 2.0),
                              Settings(model, hiss, true, false, 9.0, 0.1, 1.0, -1.0),
                              Settings((model + 1) % 3, hiss, false, true, 0.0, 1.0, 0.0)};
                cases.push_back(c);
                // For every stereo case there is a mono twin at 44100 Hz in twelve 512-frame
                // blocks. Auto gain is on from the first block, and saturation goes off at the
                // seventh.
                ComparisonCase mono = c;
                mono.name = name + "MonoAutoGain";
                mono.stereo = false;
                mono.rate = 44100.0;
                mono.steps = regular;
                mono.steps[0].settingsChange = 1;
                mono.steps[6].settingsChange = 2;
                cases.push_back(mono);
            }
        }
    }
    return cases;
}

// Test names and failure messages show the case name instead of a byte dump of the struct.
void PrintTo(const ComparisonCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignalPathComparison : public ::testing::TestWithParam<ComparisonCase>
{
};

TEST_P(SignalPathComparison, GivesTheBitsOfThePlainReference)
{
    const ComparisonCase& c = GetParam();
    // The platform profile holds for both renderings, so both sides run under it.
    const ScopedPlatform platform(c.platform);
    // One generic driver runs both paths, so they get identical steps, settings, restarts and
    // input. start keeps the music continuous across block boundaries.
    auto drive = [&c](auto& path, Rendering& rendering, auto prepare, auto apply, auto restart, auto process) {
        prepare(path);
        long start = 0;
        for (const Step& step : c.steps)
        {
            if (step.settingsChange >= 0)
            {
                apply(path, c.settings[static_cast<std::size_t>(step.settingsChange)]);
            }
            if (step.restartAutoGain)
            {
                restart(path);
            }
            Samples inLeft(static_cast<std::size_t>(step.frames)), inRight(inLeft.size());
            Samples outLeft(inLeft.size()), outRight(inLeft.size());
            // Faults are on, so the input check is exercised in every case.
            FillMusic(inLeft, inRight, start, c.rate, true);
            start += step.frames;
            Record(rendering, outLeft, outRight, process(path, inLeft, inRight, outLeft, outRight));
        }
    };

    const Rendering actual = Render<SignalPath>([&](SignalPath& path, Rendering& r) {
        drive(
            path, r, [&](SignalPath& p) { p.Prepare(c.rate); },
            [](SignalPath& p, const SignalSettings& s) { p.ApplySettings(s); },
            [](SignalPath& p) { p.RestartAutoGain(); },
            [&](SignalPath& p, const Samples& il, const Samples& ir, Samples& ol, Samples& orr) {
                const double* in[2] = {il.data(), ir.data()};
                double* out[2] = {ol.data(), orr.data()};
                return p.Process(in, out, static_cast<int32_t>(il.size()), c.stereo);
            });
    });
    const Rendering expected = Render<ReferencePath>([&](ReferencePath& path, Rendering& r) {
        drive(
            path, r, [&](ReferencePath& p) { p.Prepare(c.rate); },
            [](ReferencePath& p, const SignalSettings& s) { p.Apply(s); },
            [](ReferencePath& p) { p.RestartAutoGain(); },
            [&](ReferencePath& p, const Samples& il, const Samples& ir, Samples& ol, Samples& orr) {
                return p.Process(il, ir, ol, orr, c.stereo);
            });
    });

    // Both paths record the same number of blocks and frames, so a size mismatch means a block was
    // dropped or its length changed.
    ASSERT_EQ(actual.output.size(), expected.output.size());
    for (std::size_t i = 0; i < actual.output.size(); ++i)
    {
        // Bit for bit; a NaN would fail, and none may appear.
        ASSERT_EQ(actual.output[i], expected.output[i]) << "sample " << i;
    }
    // Reports are compared exactly as well, including meters, clip values and auto gain dB.
    EXPECT_EQ(actual.reports, expected.reports);
}

INSTANTIATE_TEST_SUITE_P(SignalPath, SignalPathComparison, ::testing::ValuesIn(ComparisonCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------

struct Buffers
{
    // The right input is the negated left, and the buffers may be larger than the frame count
    // passed to Run.
    explicit Buffers(int frames, double value = 0.25)
        : inLeft(static_cast<std::size_t>(frames), value), inRight(inLeft.size(), -value),
          outLeft(inLeft.size(), 0.0), outRight(inLeft.size(), 0.0)
    {
    }

    // frames is passed as given, so tests can hand Process zero, negative or oversized counts
    // while the arrays stay in bounds.
    BlockReport Run(SignalPath& path, int frames, bool stereo = true)
    {
        const double* in[2] = {inLeft.data(), inRight.data()};
        double* out[2] = {outLeft.data(), outRight.data()};
        return path.Process(in, out, frames, stereo);
    }

    Samples inLeft, inRight, outLeft, outRight;
};

TEST(SignalPath, GainSmootherTakesTenStepsPerBlockFromTheBlockRate)
{
    SignalPath path;
    path.Prepare(44100.0);
    SignalSettings settings;
    settings.gainTarget = std::pow(10.0, 9.0 / 20.0);
    settings.saturationOn = false;
    path.ApplySettings(settings);
    Buffers buffers(512);
    // A single block at 44100 Hz and 512 frames sets the block rate used below.
    buffers.Run(path, 512);
    // B = trunc(44100 / 512) = 86; ten steps from 0 leave c^10 of the distance.
    const double c = std::exp(-1.0 / (86 * 0.01));
    const SignalPathState state = path.State();
    EXPECT_NEAR(state.gainSmoother.coefficient, c, 1e-15);
    EXPECT_NEAR(state.appliedGain, settings.gainTarget * (1.0 - std::pow(c, 10.0)), 1e-12);
    // Age and headroom are not smoothed: their targets hold from the first block on.
    EXPECT_EQ(state.ageSmoother.current, settings.ageTarget);
    EXPECT_EQ(state.headroomSmoother.current, settings.headroomTarget);
}

TEST(SignalPath, SettingsReachTheModelsAndTheAutoGainLevel)
{
    // No Prepare is called: ApplySettings alone passes the model, hiss and auto gain level
    // straight through.
    SignalPath path;
    SignalSettings settings;
    settings.modelType = AnalogModels::kTube;
    settings.hissOn = false;
    settings.autoGainLevelDb = -2.0;
    settings.ageTarget = 0.5;
    path.ApplySettings(settings);
    const SignalPathState state = path.State();
    EXPECT_EQ(state.models.modelType, AnalogModels::kTube);
    EXPECT_FALSE(state.models.hissOn);
    EXPECT_EQ(state.autoGain.level, -2.0);
    EXPECT_EQ(state.ageSmoother.target, 0.5);
    EXPECT_EQ(state.settings.autoGainLevelDb, -2.0);
}

TEST(SignalPath, AutoGainReportsOnlyWhileOn)
{
    SignalPath path;
    path.Prepare(8000.0);
    SignalSettings settings;
    settings.gainTarget = 1.0;
    path.ApplySettings(settings);
    Buffers buffers(256, 0.3);
    // While auto gain is off, Process reports that it did not run.
    EXPECT_FALSE(buffers.Run(path, 256).autoGainRan);

    settings.autoGainOn = true;
    path.ApplySettings(settings);
    // Restarting right after switching on gives the measurement a clean history.
    path.RestartAutoGain();
    const BlockReport report = buffers.Run(path, 256);
    ASSERT_TRUE(report.autoGainRan);
    const AutoGainState autoGain = path.State().autoGain;
    EXPECT_EQ(report.autoGainDb, std::log(std::fabs(autoGain.gainFollower.value)) * 8.685889638065037);
    // A steady 0.3 input lifts the highest level above the -60 dB threshold within one 256-frame
    // block at 8000 Hz.
    EXPECT_GT(autoGain.highestLevel, -60.0);
}

TEST(SignalPath, FrameCountsOutsideOnePieceProcessNothing)
{
    SignalPath path;
    path.Prepare(48000.0);
    SignalSettings settings;
    settings.gainTarget = 1.0;
    settings.autoGainOn = true;
    path.ApplySettings(settings);
    // The buffers hold one frame more than the largest piece, so the oversized call stays inside
    // the arrays.
    Buffers buffers(kMaxPieceFrames + 1);
    // One normal block first, so the state compared below is not the untouched initial state.
    buffers.Run(path, 512);
    const SignalPathState before = path.State();
    // 0.625 is a marker; any write by Process would overwrite it.
    std::fill(buffers.outLeft.begin(), buffers.outLeft.end(), 0.625);
    for (const int frames : {0, -3, kMaxPieceFrames + 1})
    {
        SCOPED_TRACE(frames);
        const BlockReport report = buffers.Run(path, frames);
        EXPECT_FALSE(report.autoGainRan);
        EXPECT_EQ(buffers.outLeft[0], 0.625);
        const SignalPathState after = path.State();
        EXPECT_EQ(after.appliedGain, before.appliedGain);
        EXPECT_EQ(after.meterFollowers[1].value, before.meterFollowers[1].value);
        // For zero, negative or oversized counts, neither the output, the smoother, the meters nor
        // the DC filter may change.
        EXPECT_EQ(after.outputDcFilter.previousOutput[0], before.outputDcFilter.previousOutput[0]);
    }
    buffers.Run(path, kMaxPieceFrames);
    // The largest piece is accepted and writes up to its last frame.
    EXPECT_NE(buffers.outLeft[kMaxPieceFrames - 1], 0.625);
}

// The models take a block only while saturation is on, and say so.
TEST(SignalPath, ReportsWhetherTheModelsRan)
{
    SignalPath path;
    path.Prepare(48000.0);
    SignalSettings settings;
    settings.gainTarget = 1.0;
    Buffers buffers(64);
    for (const bool saturation : {true, false, true})
    {
        SCOPED_TRACE(saturation);
        settings.saturationOn = saturation;
        path.ApplySettings(settings);
        // The report follows the current setting in each block, including after it is switched
        // back on.
        EXPECT_EQ(buffers.Run(path, 64).modelsRan, saturation);
    }
}

// What a fault could leave behind, brought in as a gain that is no finite number: it reaches the
// gain smoother and the recursive memories after it, the models' and the DC filter's, and an
// infinite one the clip lights'. (The meters see the signal limited to full scale, which keeps
// them finite; SmoothingTest shows a follower clearing itself.) A reset clears all of it, and
// blocks come out finite again.
void RunPoisonedBlockThenReset(SignalPath& path, Buffers& buffers, double poison, double resetRateHz)
{
    SignalSettings settings;
    settings.gainTarget = 1.0;
    settings.modelType = AnalogModels::kTransistor;
    settings.hissOn = false;
    path.ApplySettings(settings);
    // A normal block first gives every memory a finite value before the poison arrives.
    buffers.Run(path, 256);
    SignalSettings faulty = settings;
    faulty.gainTarget = poison;
    path.ApplySettings(faulty);
    buffers.Run(path, 256);
    // The right channel's last frame shows that the non-finite gain reached the output.
    ASSERT_FALSE(std::isfinite(buffers.outRight[255]));
    const SignalPathState poisoned = path.State();
    ASSERT_FALSE(std::isfinite(poisoned.gainSmoother.current));
    ASSERT_FALSE(std::isfinite(poisoned.models.outputLowPass.previousOutput[1]));
    ASSERT_FALSE(std::isfinite(poisoned.outputDcFilter.previousOutput[1]));

    // The reset may use a different rate from the first Prepare, as the caller chooses.
    path.Prepare(resetRateHz);
    path.ApplySettings(settings);
}

TEST(SignalPath, PrepareClearsStateThatIsNotFinite)
{
    // Both a NaN and +infinity as the gain must be cleared by Prepare.
    for (const double poison : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL})
    {
        SCOPED_TRACE(poison);
        SignalPath path;
        path.Prepare(44100.0);
        Buffers buffers(256);
        ASSERT_NO_FATAL_FAILURE(RunPoisonedBlockThenReset(path, buffers, poison, 48000.0));
        for (int b = 0; b < 20; ++b)
        {
            const BlockReport report = buffers.Run(path, 256);
            for (int i = 0; i < 256; ++i)
            {
                ASSERT_TRUE(std::isfinite(buffers.outLeft[i]) && std::isfinite(buffers.outRight[i])) << i;
            }
            for (const double needle : report.meterNeedles)
            {
                ASSERT_TRUE(needle >= 0.0 && needle <= 1.0) << needle;
            }
        }
        const SignalPathState state = path.State();
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_TRUE(std::isfinite(state.meterFollowers[i].value)) << "meter follower " << i;
        }
        // After the reset the input stays at 0.25 times a gain near 1, below full scale, so the
        // clip followers receive only zeros.
        EXPECT_EQ(state.clipFollowers[0].value, 0.0);
        EXPECT_EQ(state.clipFollowers[1].value, 0.0);
    }
}

// The gain smoother starts again from 0 with a coefficient computed afresh, and reaches the gain.
TEST(SignalPath, PrepareRestartsAGainSmootherThatIsNotFinite)
{
    SignalPath path;
    path.Prepare(44100.0);
    Buffers buffers(256);
    ASSERT_NO_FATAL_FAILURE(RunPoisonedBlockThenReset(path, buffers, HUGE_VAL, 44100.0));
    // The smoother restarts from 0, not from its last value.
    EXPECT_EQ(path.State().gainSmoother.current, 0.0);
    for (int b = 0; b < 20; ++b)
    {
        buffers.Run(path, 256);
    }
    const SignalPathState state = path.State();
    // Integer division gives 44100 / 256 = 172 blocks per second, so the coefficient is
    // exp(-1/1.72).
    EXPECT_EQ(state.gainSmoother.coefficient, std::exp(-1.0 / ((44100 / 256) * 0.01)));
    // Twenty blocks of ten steps leave c^200 of the distance, far below 1e-6.
    EXPECT_NEAR(state.appliedGain, 1.0, 1e-6);
}

TEST(SignalPath, ProcessAllocatesNothing)
{
    const ScopedPlatform platform(Platform::MacOS);
    for (int32_t model : {AnalogModels::kOpAmp, AnalogModels::kTransistor, AnalogModels::kTube})
    {
        SCOPED_TRACE(model);
        SignalPath path;
        path.Prepare(48000.0);
        SignalSettings settings;
        settings.gainTarget = 1.0;
        settings.modelType = model;
        settings.autoGainOn = true;
        path.ApplySettings(settings);
        Buffers buffers(kMaxPieceFrames);
        // The count is reset and counting is switched on only around the Process calls, so Prepare
        // and ApplySettings may allocate.
        AllocationHooks::count = 0;
        AllocationHooks::counting = true;
        buffers.Run(path, 1);
        buffers.Run(path, kMaxPieceFrames);
        // Covered: a one-frame block, the largest piece, and a mono block of a new length that
        // forces the gain coefficient to be recomputed.
        buffers.Run(path, 77, false);
        AllocationHooks::counting = false;
        EXPECT_EQ(AllocationHooks::count.load(), 0);
    }
}

} // namespace
