#include "filters/Biquad.h"
#include "filters/Cascade.h"
#include "filters/ChebyII.h"
#include "filters/CpuFeatures.h"
#include "filters/StereoBiquadStep.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace
{

using Dsp_old::BiquadStage;
using Dsp_old::BiquadState;
using Dsp_old::CascadeFilter;

// ---------------------------------------------------------------------------------------------
// Processors and paths

enum class Processor
{
    Double,
    Float,
    DoubleDF1,
    FloatDF1,
};

bool IsFloat(Processor p)
{
    return p == Processor::Float || p == Processor::FloatDF1;
}

bool IsDF1(Processor p)
{
    return p == Processor::DoubleDF1 || p == Processor::FloatDF1;
}

struct PathCase
{
    const char* name;
    Processor processor;
    bool sse3; // the flag that admits the two-channel paths for stereo filters
};

void PrintTo(const PathCase& path, std::ostream* os)
{
    *os << path.name;
}

const PathCase kPaths[] = {
    {"GenericDF2", Processor::Double, false},
    {"GenericDF2Float", Processor::Float, false},
    {"GenericDF1", Processor::DoubleDF1, false},
    {"GenericDF1Float", Processor::FloatDF1, false},
    {"RampedDF2", Processor::Double, true},
    {"RampedDF2Float", Processor::Float, true},
    {"StereoDF1", Processor::DoubleDF1, true},
    {"StereoDF1Float", Processor::FloatDF1, true},
};

bool IsRamped(const PathCase& path)
{
    return path.sse3 && !IsDF1(path.processor);
}

template <typename T>
void Process(CascadeFilter& filter, Processor p, std::size_t frames, T* samples, int32_t skip)
{
    if constexpr (std::is_same_v<T, float>)
    {
        if (IsDF1(p))
        {
            filter.ProcessInterleavedFloatDF1(frames, samples, skip);
        }
        else
        {
            filter.ProcessInterleavedFloat(frames, samples, skip);
        }
    }
    else
    {
        if (IsDF1(p))
        {
            filter.ProcessInterleavedDF1(frames, samples, skip);
        }
        else
        {
            filter.ProcessInterleaved(frames, samples, skip);
        }
    }
}

// Runs fn with a value of the processor's sample type, so one templated body serves all four.
template <typename Fn>
void WithSampleType(Processor p, Fn fn)
{
    if (IsFloat(p))
    {
        fn(float{});
    }
    else
    {
        fn(double{});
    }
}

std::uint64_t Bits(double v)
{
    return std::bit_cast<std::uint64_t>(v);
}

std::uint32_t Bits(float v)
{
    return std::bit_cast<std::uint32_t>(v);
}

// ---------------------------------------------------------------------------------------------
// Reference model: its own coefficients and memory, run one channel and one stage at a time over
// the whole block (the library goes frame by frame on the generic paths), with every recursion
// written out in the grouping that fixes its rounding.

struct Coeffs
{
    double c1 = 0.0;
    double c2 = 0.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
};

std::array<double, 5> Fields(const Coeffs& k)
{
    return {k.c1, k.c2, k.b0, k.b1, k.b2};
}

std::array<double, 5> Fields(const BiquadStage::Coefficients& k)
{
    return {k.c1, k.c2, k.b0, k.b1, k.b2};
}

// Direct Form II keeps (w, w1, w2, unused); Direct Form I keeps (x1, x2, y1, y2).
using Memory = std::array<double, 4>;

struct Reference
{
    Reference(int channelCount, int stageCount)
        : channels(channelCount), target(stageCount), current(stageCount),
          memory(channelCount, std::vector<Memory>(stageCount, Memory{}))
    {
    }

    int Stages() const { return static_cast<int>(target.size()); }

    int channels;
    std::vector<Coeffs> target;
    std::vector<Coeffs> current;            // starts at zero, as a fresh filter's
    std::vector<std::vector<Memory>> memory; // [channel][stage]
};

// Takes over the filter's stages in use and their targets; the model's own current sets and
// memory carry on.
void CopyTargets(Reference& ref, CascadeFilter& filter)
{
    const int stageCount = filter.StagesInUse();
    ref.target.resize(stageCount);
    ref.current.resize(stageCount);
    for (std::vector<Memory>& channel : ref.memory)
    {
        channel.resize(stageCount, Memory{});
    }
    const BiquadStage* stages = filter.GetStages();
    for (int s = 0; s < ref.Stages(); ++s)
    {
        const BiquadStage::Coefficients& k = stages[s].target;
        ref.target[s] = Coeffs{k.c1, k.c2, k.b0, k.b1, k.b2};
    }
}

double GenericDF2Step(double x, const Coeffs& k, Memory& m)
{
    double t = k.c1 * m[0] + x;
    t = k.c2 * m[1] + t;
    const double w = t + 1e-25;
    const double y = (k.b0 * w + k.b1 * m[0]) + k.b2 * m[1];
    m = Memory{w, m[0], m[1], m[3]};
    return y;
}

double RampedDF2Step(double x, const Coeffs& k, Memory& m)
{
    const double w = ((x + 1e-18) + (k.c2 * m[1] + k.c1 * m[0])) + 1e-25;
    const double y = (k.b2 * m[1] + k.b1 * m[0]) + k.b0 * w;
    m = Memory{w, m[0], m[1], m[3]};
    return y;
}

double StereoDF1Step(double x, const Coeffs& k, Memory& m)
{
    const double y = (((k.c1 * m[2] + k.b1 * m[0]) + k.b0 * x) + (k.c2 * m[3] + k.b2 * m[1])) + 1e-25;
    m = Memory{x, m[0], y, m[2]};
    return y;
}

double GenericDF1Step(double x, const Coeffs& k, Memory& m)
{
    const double y = (((k.b0 * x + k.b1 * m[0]) + k.b2 * m[1]) + k.c1 * m[2]) + k.c2 * m[3];
    m = Memory{x, m[0], y, m[2]};
    return y;
}

// The coefficient set each frame of one stage computes with. Only the ramped path moves
// `current`: equal steps fixed at the start of the call, taken while c1 differs from the target.
std::vector<Coeffs> Schedule(Reference& ref, int stage, std::size_t frames, bool ramped)
{
    if (!ramped)
    {
        return std::vector<Coeffs>(frames, ref.target[stage]);
    }
    std::vector<Coeffs> used;
    if (frames == 0)
    {
        return used;
    }
    const Coeffs& t = ref.target[stage];
    Coeffs k = ref.current[stage];
    const double inv = 1.0 / static_cast<double>(frames);
    const Coeffs step{(t.c1 - k.c1) * inv, (t.c2 - k.c2) * inv, (t.b0 - k.b0) * inv,
                      (t.b1 - k.b1) * inv, (t.b2 - k.b2) * inv};
    for (std::size_t f = 0; f < frames; ++f)
    {
        const bool moving = std::isnan(k.c1) || std::isnan(t.c1) || k.c1 != t.c1;
        if (moving)
        {
            k = Coeffs{k.c1 + step.c1, k.c2 + step.c2, k.b0 + step.b0, k.b1 + step.b1, k.b2 + step.b2};
        }
        used.push_back(k);
    }
    ref.current[stage] = k;
    return used;
}

template <typename T>
void RunReference(Reference& ref, Processor p, bool sse3, std::vector<T>& buffer, std::size_t frames,
                  int skip)
{
    const bool twoChannel = sse3 && ref.channels == 2;
    const bool df1 = IsDF1(p);
    using Step = double (*)(double, const Coeffs&, Memory&);
    const Step step = df1 ? (twoChannel ? StereoDF1Step : GenericDF1Step)
                          : (twoChannel ? RampedDF2Step : GenericDF2Step);
    std::vector<std::vector<Coeffs>> schedules;
    for (int s = 0; s < ref.Stages(); ++s)
    {
        schedules.push_back(Schedule(ref, s, frames, twoChannel && !df1));
    }
    const std::size_t stride = static_cast<std::size_t>(ref.channels + skip);
    for (int c = 0; c < ref.channels; ++c)
    {
        std::vector<double> signal(frames);
        for (std::size_t f = 0; f < frames; ++f)
        {
            signal[f] = static_cast<double>(buffer[f * stride + static_cast<std::size_t>(c)]);
        }
        for (int s = 0; s < ref.Stages(); ++s)
        {
            for (std::size_t f = 0; f < frames; ++f)
            {
                const double y = step(signal[f], schedules[s][f], ref.memory[c][s]);
                // The two-channel paths write every stage's output back into the block, so float
                // samples are rounded after each stage; the generic paths round once at the end.
                signal[f] = twoChannel ? static_cast<double>(static_cast<T>(y)) : y;
            }
        }
        for (std::size_t f = 0; f < frames; ++f)
        {
            buffer[f * stride + static_cast<std::size_t>(c)] = static_cast<T>(signal[f]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Comparisons

template <typename T>
::testing::AssertionResult SameSamples(const std::vector<T>& actual, const std::vector<T>& expected)
{
    if (actual.size() != expected.size())
    {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
        if (Bits(actual[i]) != Bits(expected[i]))
        {
            return ::testing::AssertionFailure() << std::setprecision(17) << "sample " << i << ": "
                                                 << actual[i] << ", model " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

constexpr double kSentinel = -4321.125; // exact in float and double

template <typename T>
::testing::AssertionResult SkippedSlotsHold(const std::vector<T>& block, int channels, int skip)
{
    const std::size_t stride = static_cast<std::size_t>(channels + skip);
    for (std::size_t i = 0; i < block.size(); ++i)
    {
        if (i % stride >= static_cast<std::size_t>(channels) && Bits(block[i]) != Bits(static_cast<T>(kSentinel)))
        {
            return ::testing::AssertionFailure() << "skipped slot " << i << " became " << block[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// The generic paths keep record channel * stages + stage, the two-channel paths 2 * stage + channel.
::testing::AssertionResult MemoryMatches(CascadeFilter& filter, const Reference& ref, bool twoChannel)
{
    const BiquadState* state = filter.GetState();
    for (int c = 0; c < ref.channels; ++c)
    {
        for (int s = 0; s < ref.Stages(); ++s)
        {
            const BiquadState& record = state[twoChannel ? 2 * s + c : c * ref.Stages() + s];
            for (int i = 0; i < 4; ++i)
            {
                if (Bits(record.v[i]) != Bits(ref.memory[c][s][i]))
                {
                    return ::testing::AssertionFailure()
                           << std::setprecision(17) << "channel " << c << " stage " << s << " slot " << i
                           << ": " << record.v[i] << ", model " << ref.memory[c][s][i];
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CurrentMatches(CascadeFilter& filter, const Reference& ref)
{
    const BiquadStage* stages = filter.GetStages();
    for (int s = 0; s < ref.Stages(); ++s)
    {
        const auto actual = Fields(stages[s].current);
        const auto expected = Fields(ref.current[s]);
        for (std::size_t i = 0; i < actual.size(); ++i)
        {
            if (Bits(actual[i]) != Bits(expected[i]))
            {
                return ::testing::AssertionFailure() << std::setprecision(17) << "stage " << s
                                                     << " current[" << i << "]: " << actual[i]
                                                     << ", model " << expected[i];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// After a ramp the current set should sit on the target, up to the rounding of the steps.
::testing::AssertionResult CurrentNearTarget(CascadeFilter& filter, double tolerance)
{
    const BiquadStage* stages = filter.GetStages();
    for (int s = 0; s < filter.StagesInUse(); ++s)
    {
        const auto current = Fields(stages[s].current);
        const auto target = Fields(stages[s].target);
        for (std::size_t i = 0; i < current.size(); ++i)
        {
            if (!(std::abs(current[i] - target[i]) <= tolerance * (1.0 + std::abs(target[i]))))
            {
                return ::testing::AssertionFailure() << std::setprecision(17) << "stage " << s
                                                     << " coefficient " << i << ": current " << current[i]
                                                     << ", target " << target[i];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// Filters under test and their inputs

struct Subject
{
    virtual ~Subject() = default;
    virtual CascadeFilter& Filter() = 0;
    // Two clearly different designs, so a re-design moves every coefficient, c1 included.
    virtual void Design(int variant) = 0;
};

template <int Channels>
struct ChebySubject final : Subject
{
    Dsp_old::ChebyIILowPass<6, Channels> filter;

    CascadeFilter& Filter() override { return filter; }
    void Design(int variant) override
    {
        if (variant == 0)
        {
            filter.SetupLowPass(0.2, 9.0);
        }
        else
        {
            filter.SetupLowPass(0.07, 40.0);
        }
    }
};

struct PeakSubject final : Subject
{
    Dsp_old::BiquadPeak<2> filter;

    CascadeFilter& Filter() override { return filter; }
    void Design(int variant) override
    {
        if (variant == 0)
        {
            filter.SetupPeak(0.05, 9.0, 0.7);
        }
        else
        {
            filter.SetupPeak(0.3, -12.0, 2.5);
        }
    }
};

enum class Signal
{
    Noise,
    Sine,
};

// One block with the skipped slots holding the sentinel; `clock` keeps the sine running across
// blocks.
template <typename T>
std::vector<T> MakeBlock(std::size_t frames, int channels, int skip, Signal signal, std::mt19937& rng,
                         std::size_t& clock)
{
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const std::size_t stride = static_cast<std::size_t>(channels + skip);
    std::vector<T> block(frames * stride, static_cast<T>(kSentinel));
    for (std::size_t f = 0; f < frames; ++f)
    {
        for (int c = 0; c < channels; ++c)
        {
            const double cycles = (0.011 + 0.017 * c) * static_cast<double>(clock + f);
            const double v = signal == Signal::Noise ? noise(rng) : 0.8 * std::sin(2.0 * std::numbers::pi * cycles);
            block[f * stride + static_cast<std::size_t>(c)] = static_cast<T>(v);
        }
    }
    clock += frames;
    return block;
}

// Every test here may switch the processor-feature flags; the fixture puts them back.
class CascadeFilterProcessing : public ::testing::Test
{
protected:
    void SetUp() override { saved = Dsp_old::cpuFeatures; }
    void TearDown() override { Dsp_old::cpuFeatures = saved; }

    // Clear flags give the generic paths; the SSE3 flag admits the two-channel paths.
    static void UseSse3Flag(bool set)
    {
        Dsp_old::cpuFeatures = Dsp_old::CpuFeatures{};
        Dsp_old::cpuFeatures.sse3 = set ? 1 : 0;
    }

private:
    Dsp_old::CpuFeatures saved;
};

// ---------------------------------------------------------------------------------------------
// Every processor on every path against the model, over blocks of different lengths with
// re-designs in between.

struct SubjectCase
{
    const char* name;
    std::unique_ptr<Subject> (*make)();
};

void PrintTo(const SubjectCase& c, std::ostream* os)
{
    *os << c.name;
}

const SubjectCase kSubjects[] = {
    {"ChebyII6Stereo", [] { return std::unique_ptr<Subject>(new ChebySubject<2>); }},
    {"PeakStereo", [] { return std::unique_ptr<Subject>(new PeakSubject); }},
    // Three channels must take the generic path even with the SSE3 flag set.
    {"ChebyII6ThreeChannels", [] { return std::unique_ptr<Subject>(new ChebySubject<3>); }},
};

struct LayoutCase
{
    const char* name;
    int skip;
    Signal signal;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

const LayoutCase kLayouts[] = {
    {"PackedNoise", 0, Signal::Noise},
    {"Skip3Sine", 3, Signal::Sine},
};

struct BlockStep
{
    std::size_t frames;
    int design; // design variant run before the block, or -1 to keep the coefficients
};

const BlockStep kBlocks[] = {{64, 0}, {1, -1}, {17, -1}, {96, 1}, {5, -1}, {33, 0}};

using ModelParam = std::tuple<PathCase, SubjectCase, LayoutCase>;

class CascadeFilterModel : public CascadeFilterProcessing, public ::testing::WithParamInterface<ModelParam>
{
};

template <typename T>
void CompareBlocksWithModel(Subject& subject, const PathCase& path, const LayoutCase& layout)
{
    CascadeFilter& filter = subject.Filter();
    Reference ref(filter.GetChannelCount(), 0); // sized by the first design
    const bool twoChannel = path.sse3 && ref.channels == 2;
    std::mt19937 rng(20240611);
    std::size_t clock = 0;
    for (std::size_t b = 0; b < std::size(kBlocks); ++b)
    {
        SCOPED_TRACE("block " + std::to_string(b));
        if (kBlocks[b].design >= 0)
        {
            subject.Design(kBlocks[b].design);
            CopyTargets(ref, filter);
        }
        const std::size_t frames = kBlocks[b].frames;
        std::vector<T> actual = MakeBlock<T>(frames, ref.channels, layout.skip, layout.signal, rng, clock);
        std::vector<T> expected = actual;
        RunReference(ref, path.processor, path.sse3, expected, frames, layout.skip);
        Process(filter, path.processor, frames, actual.data(), layout.skip);

        EXPECT_TRUE(SameSamples(actual, expected));
        EXPECT_TRUE(SkippedSlotsHold(actual, ref.channels, layout.skip));
        EXPECT_TRUE(MemoryMatches(filter, ref, twoChannel));
        // Only the ramped path may move `current`; the model keeps it at zero elsewhere.
        EXPECT_TRUE(CurrentMatches(filter, ref));
        if (twoChannel && IsRamped(path))
        {
            EXPECT_TRUE(CurrentNearTarget(filter, 1e-12));
        }
    }
}

TEST_P(CascadeFilterModel, MatchesReferenceBitForBit)
{
    const PathCase& path = std::get<0>(GetParam());
    const LayoutCase& layout = std::get<2>(GetParam());
    UseSse3Flag(path.sse3);
    std::unique_ptr<Subject> subject = std::get<1>(GetParam()).make();
    WithSampleType(path.processor, [&](auto tag) {
        CompareBlocksWithModel<decltype(tag)>(*subject, path, layout);
    });
}

INSTANTIATE_TEST_SUITE_P(AllPaths, CascadeFilterModel,
                         ::testing::Combine(::testing::ValuesIn(kPaths), ::testing::ValuesIn(kSubjects),
                                            ::testing::ValuesIn(kLayouts)),
                         [](const ::testing::TestParamInfo<ModelParam>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name + "_" + std::get<2>(info.param).name;
                         });

// A filter that was never set up holds zero coefficient sets, on every path.
TEST_F(CascadeFilterProcessing, UndesignedFilterRunsWithZeroCoefficients)
{
    for (const PathCase& path : kPaths)
    {
        SCOPED_TRACE(path.name);
        UseSse3Flag(path.sse3);
        WithSampleType(path.processor, [&](auto tag) {
            using T = decltype(tag);
            PeakSubject subject;
            Reference ref(2, 1); // targets stay zero: nothing is copied from the filter
            std::mt19937 rng(7);
            std::size_t clock = 0;
            std::vector<T> actual = MakeBlock<T>(32, 2, 1, Signal::Noise, rng, clock);
            std::vector<T> expected = actual;
            RunReference(ref, path.processor, path.sse3, expected, 32, 1);
            Process(subject.filter, path.processor, 32, actual.data(), 1);
            EXPECT_TRUE(SameSamples(actual, expected));
            EXPECT_TRUE(MemoryMatches(subject.filter, ref, path.sse3));
            EXPECT_TRUE(CurrentMatches(subject.filter, ref));
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Block boundaries and degenerate calls

// Without a ramp, cutting a block into pieces must not change a single bit.
TEST_F(CascadeFilterProcessing, SplitBlocksMatchOneBlockWithoutRamp)
{
    constexpr int kSkip = 1;
    const std::size_t pieces[] = {1, 7, 0, 100, 192};
    std::size_t total = 0;
    for (std::size_t n : pieces)
    {
        total += n;
    }
    for (const PathCase& path : kPaths)
    {
        if (IsRamped(path))
        {
            continue;
        }
        SCOPED_TRACE(path.name);
        UseSse3Flag(path.sse3);
        WithSampleType(path.processor, [&](auto tag) {
            using T = decltype(tag);
            ChebySubject<2> whole;
            ChebySubject<2> split;
            whole.Design(0);
            split.Design(0);
            std::mt19937 rng(99);
            std::size_t clock = 0;
            std::vector<T> once = MakeBlock<T>(total, 2, kSkip, Signal::Noise, rng, clock);
            std::vector<T> inPieces = once;
            Process(whole.filter, path.processor, total, once.data(), kSkip);
            T* cursor = inPieces.data();
            for (std::size_t n : pieces)
            {
                Process(split.filter, path.processor, n, cursor, kSkip);
                cursor += n * (2 + kSkip);
            }
            EXPECT_TRUE(SameSamples(inPieces, once));
            EXPECT_EQ(0, std::memcmp(whole.filter.GetState(), split.filter.GetState(), 6 * sizeof(BiquadState)));
        });
    }
}

// Everything a processor could write: every coefficient set and every sample record.
struct Snapshot
{
    explicit Snapshot(CascadeFilter& filter)
        : stages(filter.GetStages(), filter.GetStages() + filter.GetStageCapacity()),
          state(filter.GetState(), filter.GetState() + filter.GetChannelCount() * filter.GetStageCapacity())
    {
    }

    bool operator==(const Snapshot& other) const
    {
        return stages.size() == other.stages.size() && state.size() == other.state.size() &&
               std::memcmp(stages.data(), other.stages.data(), stages.size() * sizeof(BiquadStage)) == 0 &&
               std::memcmp(state.data(), other.state.data(), state.size() * sizeof(BiquadState)) == 0;
    }

    std::vector<BiquadStage> stages;
    std::vector<BiquadState> state;
};

// Called mid-ramp (a new target pending), so a zero-length block that divided by its length or
// stored anything would show.
TEST_F(CascadeFilterProcessing, ZeroFramesChangeNothing)
{
    for (const PathCase& path : kPaths)
    {
        SCOPED_TRACE(path.name);
        UseSse3Flag(path.sse3);
        WithSampleType(path.processor, [&](auto tag) {
            using T = decltype(tag);
            ChebySubject<2> subject;
            subject.Design(0);
            std::mt19937 rng(3);
            std::size_t clock = 0;
            std::vector<T> warmUp = MakeBlock<T>(40, 2, 0, Signal::Noise, rng, clock);
            Process(subject.filter, path.processor, 40, warmUp.data(), 0);
            subject.Design(1);

            const Snapshot before(subject.filter);
            std::vector<T> block = MakeBlock<T>(4, 2, 1, Signal::Noise, rng, clock);
            const std::vector<T> untouched = block;
            Process(subject.filter, path.processor, 0, block.data(), 1);
            EXPECT_TRUE(SameSamples(block, untouched));
            EXPECT_TRUE(Snapshot(subject.filter) == before);
        });
    }
}

struct StageCountCase
{
    const char* name;
    int32_t stageCount; // written into the cascade
    int stagesRun;      // stages the processing must run
};

// Zero stages pass the block through; a count beyond the storage runs only the stored stages.
TEST_F(CascadeFilterProcessing, StageCountLimitsTheStagesRun)
{
    const StageCountCase cases[] = {
        {"NoStages", 0, 0},
        {"CountBeyondStorage", 7, 3},
    };
    for (const StageCountCase& sc : cases)
    {
        for (const PathCase& path : kPaths)
        {
            SCOPED_TRACE(std::string(sc.name) + " " + path.name);
            UseSse3Flag(path.sse3);
            WithSampleType(path.processor, [&](auto tag) {
                using T = decltype(tag);
                ChebySubject<2> subject;
                subject.Design(0);
                subject.filter.SetStageCount(sc.stageCount);
                Reference ref(2, sc.stagesRun);
                CopyTargets(ref, subject.filter);
                const Snapshot fresh(subject.filter);

                std::mt19937 rng(11);
                std::size_t clock = 0;
                std::vector<T> actual = MakeBlock<T>(50, 2, 1, Signal::Noise, rng, clock);
                std::vector<T> expected = actual;
                RunReference(ref, path.processor, path.sse3, expected, 50, 1);
                Process(subject.filter, path.processor, 50, actual.data(), 1);
                EXPECT_TRUE(SameSamples(actual, expected));
                EXPECT_TRUE(MemoryMatches(subject.filter, ref, path.sse3));
                EXPECT_TRUE(CurrentMatches(subject.filter, ref));
                if (sc.stagesRun == 0)
                {
                    EXPECT_TRUE(Snapshot(subject.filter) == fresh);
                }
            });
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The ramp

const PathCase kRampedPaths[] = {
    {"RampedDF2", Processor::Double, true},
    {"RampedDF2Float", Processor::Float, true},
};

TEST_F(CascadeFilterProcessing, OneFrameRampTakesTheWholeStep)
{
    for (const PathCase& path : kRampedPaths)
    {
        SCOPED_TRACE(path.name);
        UseSse3Flag(true);
        WithSampleType(path.processor, [&](auto tag) {
            using T = decltype(tag);
            ChebySubject<2> subject;
            std::mt19937 rng(5);
            std::size_t clock = 0;

            // From the zero set a single step of (target - 0) / 1 lands exactly.
            subject.Design(0);
            std::vector<T> block = MakeBlock<T>(1, 2, 0, Signal::Noise, rng, clock);
            Process(subject.filter, path.processor, 1, block.data(), 0);
            const BiquadStage* stages = subject.filter.GetStages();
            for (int s = 0; s < 3; ++s)
            {
                EXPECT_EQ(Fields(stages[s].current), Fields(stages[s].target)) << "stage " << s;
            }

            // From a running set the step still covers the whole difference, up to rounding.
            block = MakeBlock<T>(30, 2, 0, Signal::Noise, rng, clock);
            Process(subject.filter, path.processor, 30, block.data(), 0);
            subject.Design(1);
            block = MakeBlock<T>(1, 2, 0, Signal::Noise, rng, clock);
            Process(subject.filter, path.processor, 1, block.data(), 0);
            EXPECT_TRUE(CurrentNearTarget(subject.filter, 4 * std::numeric_limits<double>::epsilon()));
        });
    }
}

// With target.c1 == current.c1 == 0 no step is ever taken, so every coefficient stays zero.
TEST_F(CascadeFilterProcessing, RampWithZeroTargetC1StaysSilent)
{
    for (const PathCase& path : kRampedPaths)
    {
        SCOPED_TRACE(path.name);
        UseSse3Flag(true);
        WithSampleType(path.processor, [&](auto tag) {
            using T = decltype(tag);
            Dsp_old::BiquadPeak<2> filter;
            filter.StoreCoefficients(0.0, -0.3, 0.5, 0.2, 0.1);
            std::mt19937 rng(17);
            std::size_t clock = 0;
            std::vector<T> block = MakeBlock<T>(64, 2, 0, Signal::Noise, rng, clock);
            Process(filter, path.processor, 64, block.data(), 0);
            for (std::size_t i = 0; i < block.size(); ++i)
            {
                ASSERT_EQ(block[i], T(0)) << "sample " << i;
            }
            for (double k : Fields(filter.GetStages()[0].current))
            {
                EXPECT_EQ(Bits(k), Bits(0.0));
            }
        });
    }
}

// Only c1 decides whether the set moves: a new target with the same c1 is never glided to, and
// a later change of c1 glides from the old five values.
TEST_F(CascadeFilterProcessing, RampFollowsC1Only)
{
    // Power-of-two values so four equal steps land exactly on the first target.
    const Coeffs first{0.5, -0.25, 0.75, 0.5, 0.25};
    const Coeffs sameC1{0.5, 0.125, 0.3, -0.2, 0.6};
    const Coeffs newC1{0.25, 0.125, 0.3, -0.2, 0.6};
    struct Step
    {
        Coeffs target;
        std::size_t frames;
        Coeffs expectedCurrent; // checked bit for bit; ignored for the last step
    };
    const Step steps[] = {{first, 4, first}, {sameC1, 32, first}, {newC1, 32, newC1}};

    for (const PathCase& path : kRampedPaths)
    {
        SCOPED_TRACE(path.name);
        UseSse3Flag(true);
        WithSampleType(path.processor, [&](auto tag) {
            using T = decltype(tag);
            Dsp_old::BiquadPeak<2> filter;
            Reference ref(2, 1);
            std::mt19937 rng(23);
            std::size_t clock = 0;
            for (std::size_t i = 0; i < std::size(steps); ++i)
            {
                SCOPED_TRACE("step " + std::to_string(i));
                const Coeffs& t = steps[i].target;
                filter.StoreCoefficients(t.c1, t.c2, t.b0, t.b1, t.b2);
                ref.target[0] = t;
                std::vector<T> actual = MakeBlock<T>(steps[i].frames, 2, 0, Signal::Noise, rng, clock);
                std::vector<T> expected = actual;
                RunReference(ref, path.processor, true, expected, steps[i].frames, 0);
                Process(filter, path.processor, steps[i].frames, actual.data(), 0);
                EXPECT_TRUE(SameSamples(actual, expected));
                EXPECT_TRUE(CurrentMatches(filter, ref));
                if (i + 1 < std::size(steps))
                {
                    EXPECT_EQ(Fields(filter.GetStages()[0].current), Fields(steps[i].expectedCurrent));
                }
                else
                {
                    EXPECT_TRUE(CurrentNearTarget(filter, 1e-14));
                }
            }
        });
    }
}

// A NaN c1 never compares equal, so the set keeps stepping.
TEST_F(CascadeFilterProcessing, RampTreatsNanC1AsDifferent)
{
    UseSse3Flag(true);
    Dsp_old::BiquadPeak<2> filter;
    filter.StoreCoefficients(std::numeric_limits<double>::quiet_NaN(), 0.25, 0.5, 0.125, 1.0);
    std::vector<double> block(16, 0.1);
    filter.ProcessInterleaved(8, block.data(), 0);
    const BiquadStage::Coefficients& current = filter.GetStages()[0].current;
    EXPECT_TRUE(std::isnan(current.c1));
    // Eight steps of an eighth of a power of two land exactly.
    EXPECT_EQ(current.c2, 0.25);
    EXPECT_EQ(current.b0, 0.5);
    EXPECT_EQ(current.b1, 0.125);
    EXPECT_EQ(current.b2, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Silence

// With zero input the recursion w = c1 w + c2 w + 1e-25 settles at w = 1e-25 / (1 - c1 - c2)
// per stage, and each stage's output (b0 + b1 + b2) w feeds the next; nothing gets subnormal.
TEST_F(CascadeFilterProcessing, SilenceSettlesAtOffsetConstantWithoutSubnormals)
{
    const PathCase generic[] = {
        {"GenericDF2", Processor::Double, false},
        {"GenericDF2Float", Processor::Float, false},
    };
    constexpr std::size_t kNoise = 256;
    constexpr std::size_t kSilence = 16384;
    for (const PathCase& path : generic)
    {
        SCOPED_TRACE(path.name);
        UseSse3Flag(false);
        WithSampleType(path.processor, [&](auto tag) {
            using T = decltype(tag);
            ChebySubject<2> subject;
            subject.Design(0);
            std::mt19937 rng(31);
            std::size_t clock = 0;
            std::vector<T> block = MakeBlock<T>(kNoise + kSilence, 2, 0, Signal::Noise, rng, clock);
            std::fill(block.begin() + 2 * kNoise, block.end(), T(0));
            Process(subject.filter, path.processor, kNoise + kSilence, block.data(), 0);

            double settled = 0.0;
            const BiquadStage* stages = subject.filter.GetStages();
            for (int s = 0; s < 3; ++s)
            {
                const BiquadStage::Coefficients& k = stages[s].target;
                const double w = (settled + 1e-25) / (1.0 - k.c1 - k.c2);
                settled = (k.b0 + k.b1 + k.b2) * w;
            }
            ASSERT_GT(std::abs(settled), 0.0);
            for (std::size_t i = 0; i < block.size(); ++i)
            {
                ASSERT_NE(std::fpclassify(block[i]), FP_SUBNORMAL) << "sample " << i;
            }
            for (std::size_t i = block.size() - 128; i < block.size(); ++i)
            {
                EXPECT_NEAR(block[i], settled, 1e-6 * std::abs(settled)) << "sample " << i;
            }
            const BiquadState* state = subject.filter.GetState();
            for (int r = 0; r < 6; ++r)
            {
                for (double v : state[r].v)
                {
                    EXPECT_NE(std::fpclassify(v), FP_SUBNORMAL) << "record " << r;
                }
            }
        });
    }
}

// ---------------------------------------------------------------------------------------------
// One stereo stage stepped frame by frame

struct StepCase
{
    const char* name;
    bool sse3;
    // Applied to both twins before the block of that index; the last blocks show the aftermath.
    void (*change)(Dsp_old::BiquadPeak<2>& filter, int block);
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

class StereoBiquadStepping : public CascadeFilterProcessing, public ::testing::WithParamInterface<StepCase>
{
};

template <bool Ramped>
void StepBlock(Dsp_old::BiquadPeak<2>& filter, double* samples, std::size_t frames)
{
    if (frames == 0)
    {
        return;
    }
    Dsp_old::StereoBiquadStep<Ramped> step;
    step.Load(filter, frames);
    for (std::size_t f = 0; f < frames; ++f)
    {
        step.Step(Dsp_old::StereoPair::Load(samples + 2 * f)).Store(samples + 2 * f);
    }
    step.Store();
}

// The register form against the block processing it stands in for: outputs, all four memory
// slots per channel and the `current` set the same, bit for bit, across blocks of many lengths.
TEST_P(StereoBiquadStepping, MatchesProcessInterleavedBitForBit)
{
    const StepCase& c = GetParam();
    UseSse3Flag(c.sse3);
    ASSERT_EQ(Dsp_old::TwoChannelPathsAdmitted(), c.sse3);
    Dsp_old::BiquadPeak<2> blockwise;
    Dsp_old::BiquadPeak<2> stepped;
    const std::size_t sizes[] = {1, 17, 128, 0, 3, 64, 255};
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.5);
    for (int b = 0; b < static_cast<int>(std::size(sizes)); ++b)
    {
        c.change(blockwise, b);
        c.change(stepped, b);
        std::vector<double> expected(2 * sizes[b]);
        for (double& x : expected)
        {
            x = noise(rng);
        }
        std::vector<double> actual = expected;
        blockwise.ProcessInterleaved(sizes[b], expected.data(), 0);
        if (c.sse3)
        {
            StepBlock<true>(stepped, actual.data(), sizes[b]);
        }
        else
        {
            StepBlock<false>(stepped, actual.data(), sizes[b]);
        }
        ASSERT_TRUE(actual.empty() || std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(double)) == 0)
            << "block " << b;
        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ(std::memcmp(stepped.GetState()[ch].v, blockwise.GetState()[ch].v, sizeof(BiquadState::v)), 0)
                << "block " << b << ", channel " << ch;
        }
        ASSERT_EQ(std::memcmp(&stepped.GetStages()[0].current, &blockwise.GetStages()[0].current,
                              sizeof(BiquadStage::Coefficients)),
                  0)
            << "block " << b;
    }
}

void Retuned(Dsp_old::BiquadPeak<2>& f, int block)
{
    // Designed at once, retuned mid-way: a ramp on the two-channel path.
    if (block == 0)
    {
        f.SetupPeak(0.01, -20.0, 0.31);
    }
    if (block == 4)
    {
        f.SetupPeak(0.2, 9.0, 2.0);
    }
}

void NoStages(Dsp_old::BiquadPeak<2>& f, int block)
{
    if (block == 0)
    {
        f.SetupPeak(0.05, 6.0, 1.0);
        f.SetStageCount(0);
    }
}

void OnlyC1Unchanged(Dsp_old::BiquadPeak<2>& f, int block)
{
    if (block == 0)
    {
        f.SetupPeak(0.05, 6.0, 1.0);
    }
    if (block == 4)
    {
        // A new set that keeps c1's bits: the ramped path takes no step toward it.
        const BiquadStage::Coefficients k = f.GetStages()[0].target;
        f.StoreCoefficients(k.c1, k.c2 * 0.5, k.b0 * 2.0, k.b1, k.b2);
    }
}

void NanC1(Dsp_old::BiquadPeak<2>& f, int block)
{
    if (block == 2)
    {
        const BiquadStage::Coefficients k = f.GetStages()[0].target;
        f.StoreCoefficients(std::numeric_limits<double>::quiet_NaN(), k.c2, k.b0, k.b1, k.b2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CascadeFilterProcessing, StereoBiquadStepping,
    ::testing::Values(StepCase{"GenericRetuned", false, Retuned}, StepCase{"RampedRetuned", true, Retuned},
                      StepCase{"GenericNoStages", false, NoStages}, StepCase{"RampedNoStages", true, NoStages},
                      StepCase{"GenericOnlyC1Unchanged", false, OnlyC1Unchanged},
                      StepCase{"RampedOnlyC1Unchanged", true, OnlyC1Unchanged},
                      StepCase{"GenericNanC1", false, NanC1}, StepCase{"RampedNanC1", true, NanC1}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Feature detection

using CpuFeaturesDetection = CascadeFilterProcessing;

TEST_F(CpuFeaturesDetection, ReportsTheProcessorsFlags)
{
#if defined(__x86_64__) || defined(__i386__)
    // Start from values no flag may keep, so every flag must be written as 0 or 1.
    Dsp_old::CpuFeatures& flags = Dsp_old::cpuFeatures;
    flags.mmx = flags.fxsr = flags.sse = flags.sse3 = 7;
    flags.ssse3 = flags.sse41 = flags.sse42 = flags.avx = 7;
    Dsp_old::DetectCpuFeatures();
    const Dsp_old::CpuFeatures& f = Dsp_old::cpuFeatures;
    // Every x86-64 processor has MMX, FXSR, SSE and SSE2, and so has every one a 32-bit build
    // with SSE2 maths runs on.
    EXPECT_EQ(int{f.mmx}, 1);
    EXPECT_EQ(int{f.fxsr}, 1);
    EXPECT_EQ(int{f.sse}, 1);
    __builtin_cpu_init();
    EXPECT_EQ(int{f.sse3}, __builtin_cpu_supports("sse3") ? 1 : 0);
    EXPECT_EQ(int{f.ssse3}, __builtin_cpu_supports("ssse3") ? 1 : 0);
    EXPECT_EQ(int{f.sse41}, __builtin_cpu_supports("sse4.1") ? 1 : 0);
    EXPECT_EQ(int{f.sse42}, __builtin_cpu_supports("sse4.2") ? 1 : 0);
    // The compiler's AVX check also asks the OS, so read the raw CPUID bit for this one.
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    ASSERT_TRUE(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
    EXPECT_EQ(int{f.avx}, (ecx & bit_AVX) != 0 ? 1 : 0);
#else
    GTEST_SKIP() << "CPUID detection is only defined on x86";
#endif
}

// The Windows deliverables detect the features when the library loads; the macOS one never does.
TEST_F(CpuFeaturesDetection, TheWindowsBuildDetectsThemAtLoadAndTheMacOSBuildNever)
{
    // Every test puts the flags back, so they are still the ones the program started with.
    const Dsp_old::CpuFeatures atLoad = Dsp_old::cpuFeatures;
    Dsp_old::CpuFeatures expected;
    if (kBuildPlatform == Platform::Windows)
    {
        Dsp_old::DetectCpuFeatures();
        expected = Dsp_old::cpuFeatures;
    }
    const auto flags = [](const Dsp_old::CpuFeatures& f) {
        return std::array<int, 8>{f.mmx, f.fxsr, f.sse, f.sse3, f.ssse3, f.sse41, f.sse42, f.avx};
    };
    EXPECT_EQ(flags(atLoad), flags(expected));
}

} // namespace
