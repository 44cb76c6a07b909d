/*
 * Checks the oversampling driver of AudioProcessor through ProbeProcessor, a subclass whose stage
 * doubles each sample and records what the driver hands it: frame counts, inputs and the SSE
 * control register. Helpers read filter coefficients and state, so tests can see whether
 * SetOversampling, SetSampleRate or RedesignFilters redesigned the two Chebyshev low-passes.
 * ReferenceOversampler rebuilds the factor-f path by hand, so the driver's output can be compared
 * sample for sample. Music supplies stereo blocks whose values are multiples of 1/1024, which
 * keeps every wet/dry blend exact. The closing tests run AnalogModels through the driver and
 * directly through its stage, and check its state right after construction.
 */
#include "filters/Cascade.h"
#include "filters/ChebyII.h"
#include "models/AnalogModels.h"
#include "models/AudioProcessor.h"
#include "tests/support/ScopedPlatform.h"

#include <gtest/gtest.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

namespace
{

using LowPass = Dsp_old::ChebyIILowPass<6, 2>;

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// A processor whose stage doubles the signal (plus an optional leak of its previous output, to
// give it memory) and records what the driver hands it.
class ProbeProcessor : public AudioProcessor
{
public:
    using AudioProcessor::downsamplingLowPass;
    using AudioProcessor::upsamplingLowPass;

    // Each call appends one entry to stageFrameCounts, so the vector's length counts stage calls
    // and each value shows how many oversampled frames that call carried.
    void ProcessStage(double* frames, int32_t frameCount) noexcept override
    {
        stageFrameCounts.push_back(frameCount);
#if defined(__SSE2__)
        // Captured inside the stage so a test can see the control register the driver set for the
        // block, not the one the caller sees afterwards.
        stageMxcsr = _mm_getcsr();
#endif
        if (recordInput)
        {
            received.insert(received.end(), frames, frames + 2 * frameCount);
        }
        // frames is interleaved stereo, so 2 × frameCount values are touched and i % 2 picks each
        // channel's own memory.
        for (int32_t i = 0; i < 2 * frameCount; ++i)
        {
            double& memory = previous[i % 2];
            // With leak at zero the memory term is skipped rather than multiplied by zero: after
            // an infinite sample, 0 × inf would be NaN and would spread into every later sample of
            // that channel.
            const double y = leak == 0.0 ? 2.0 * frames[i] : 2.0 * frames[i] + leak * memory;
            memory = y;
            frames[i] = y;
        }
    }

    void PrepareForRate() override
    {
        // Counts preparations and snapshots the rate at that moment; preparedRate keeps its old
        // value whenever no preparation happens.
        ++prepareCalls;
        preparedRate = ProcessingRate();
    }

    bool ReserveScratch(int64_t frames) override
    {
        // The flag is checked first, so a refused request never reaches the base reservation.
        return !refuseScratch && AudioProcessor::ReserveScratch(frames);
    }

    // Fraction of the channel's previous output added to each new one; a nonzero value gives the
    // stage memory, so a lost or split state would show in the samples.
    double leak = 0.0;
    // When set, every stage input is appended to received; tests clear it before each call they
    // inspect.
    bool recordInput = false;
    bool refuseScratch = false;
    std::vector<int32_t> stageFrameCounts;
    std::vector<double> received;
    unsigned int stageMxcsr = 0;
    int prepareCalls = 0;
    int32_t preparedRate = 0;

private:
    // Last output per channel, indexed by interleaved position 0 or 1.
    double previous[2] = {0.0, 0.0};
};

// Every target coefficient of the stages in use, for before/after comparisons.
std::vector<double> Coefficients(const LowPass& filter)
{
    // The stage count leads the list, so filters with different counts compare unequal even when
    // their leading stages agree.
    std::vector<double> values{static_cast<double>(filter.GetStageCount())};
    const Dsp_old::BiquadStage* stages = filter.GetStages();
    // Only stages in use are read; coefficients left in unused slots take no part in the
    // comparison.
    for (int32_t i = 0; i < filter.StagesInUse(); ++i)
    {
        const Dsp_old::BiquadStage::Coefficients& k = stages[i].target;
        values.insert(values.end(), {k.c1, k.c2, k.b0, k.b1, k.b2});
    }
    return values;
}

std::vector<double> DesignedCoefficients(double cutoff)
{
    // A fresh filter designed with the same 9.0 setting the driver's filters are expected to use,
    // for a cutoff given as a fraction of the rate.
    LowPass reference;
    reference.SetupLowPass(cutoff, 9.0);
    return Coefficients(reference);
}

bool MemoriesAreZero(LowPass& filter)
{
    const Dsp_old::BiquadState* state = filter.GetState();
    // Scans every state slot up to twice kStageCapacity, not only those in use, so a pass that
    // touched any memory is caught.
    for (int32_t i = 0; i < 2 * LowPass::kStageCapacity; ++i)
    {
        for (double v : state[i].v)
        {
            if (v != 0.0)
            {
                return false;
            }
        }
    }
    return true;
}

// Interleaved stereo test music: two partials per channel, values with few significant bits
// so that the mix arithmetic below is exact.
std::vector<double> Music(int32_t frames)
{
    std::vector<double> block(2 * static_cast<std::size_t>(frames));
    for (int32_t n = 0; n < frames; ++n)
    {
        // Rounding to a multiple of 1/1024 keeps each sample to a few significant bits, so
        // products such as 1.25 × x and 3 × x are exact and tests can compare with EXPECT_EQ.
        block[2 * n] = std::round(1024.0 * (0.5 * std::sin(0.031 * n) + 0.2 * std::sin(0.4 * n))) / 1024.0;
        block[2 * n + 1] = std::round(1024.0 * (0.4 * std::cos(0.017 * n) - 0.3 * std::sin(1.3 * n))) / 1024.0;
    }
    return block;
}

// Chebyshev polynomial of the first kind, degree 6.
double T6(double x)
{
    const double x2 = x * x;
    // Horner form of 32x^6 − 48x^4 + 18x^2 − 1; for example T6(1) = 32 − 48 + 18 − 1 = 1.
    return ((32.0 * x2 - 48.0) * x2 + 18.0) * x2 - 1.0;
}

TEST(AudioProcessor, StartsAt44100FactorOneFullWet)
{
    // A fresh processor reports its defaults without having prepared anything, and both low-passes
    // have zero stages until a factor is set.
    ProbeProcessor processor;
    EXPECT_EQ(processor.GetHostRate(), 44100);
    EXPECT_EQ(processor.GetOversampling(), 1);
    EXPECT_EQ(processor.GetMix(), 1.0);
    EXPECT_EQ(processor.ProcessingRate(), 44100);
    EXPECT_EQ(processor.prepareCalls, 0);
    EXPECT_EQ(processor.upsamplingLowPass.GetStageCount(), 0);
    EXPECT_EQ(processor.downsamplingLowPass.GetStageCount(), 0);
}

TEST(AudioProcessor, SetSampleRateStoresPositiveRatesOnly)
{
    struct Case
    {
        int32_t rate;
        int32_t stored;
    };
    // Zero and negative rates leave the last accepted rate in place: 0 and −44100 keep 48000, and
    // INT32_MIN keeps the 1 stored just before it, so the table must run in this order.
    const Case cases[] = {{48000, 48000}, {0, 48000}, {-44100, 48000}, {1, 1},
                          {std::numeric_limits<int32_t>::min(), 1}, {192000, 192000}};
    ProbeProcessor processor;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        processor.SetSampleRate(c.rate);
        EXPECT_EQ(processor.GetHostRate(), c.stored);
        // Storing a rate never prepares the models or designs the filters by itself.
        EXPECT_EQ(processor.prepareCalls, 0);
    }
    EXPECT_EQ(processor.upsamplingLowPass.GetStageCount(), 0);
}

TEST(AudioProcessor, MixBlendsWetAndDry)
{
    struct Case
    {
        const char* name;
        double mix;
        double outputPerInput; // the stage doubles, so output = (2 mix + (1 - mix)) x
    };
    // Each output is (2·mix + (1 − mix)) × x = (1 + mix) × x: mix 0.25 gives 1.25, mix 2 gives 3,
    // and mix −1 gives 0, so a negative mix cancels the doubled stage output exactly.
    const Case cases[] = {
        {"FullWetIsStageOutput", 1.0, 2.0},
        {"FullDryIsInput", 0.0, 1.0},
        {"TwoIsTwiceWetMinusDry", 2.0, 3.0},
        {"QuarterWet", 0.25, 1.25},
        {"NegativeMix", -1.0, 0.0},
    };
    constexpr int32_t kFrames = 300;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProbeProcessor processor;
        processor.SetMix(c.mix);
        EXPECT_EQ(processor.GetMix(), c.mix);
        std::vector<double> block = Music(kFrames);
        const std::vector<double> input = block;
        processor.ProcessOversampled(block.data(), kFrames);
        // At factor 1 the whole block goes through the stage in a single call.
        ASSERT_EQ(processor.stageFrameCounts, std::vector<int32_t>{kFrames});
        for (std::size_t i = 0; i < block.size(); ++i)
        {
            ASSERT_EQ(block[i], c.outputPerInput * input[i]) << "sample " << i;
        }
    }
}

TEST(AudioProcessor, NonFiniteInputStaysNonFiniteAtFullWet)
{
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(bad);
        ProbeProcessor processor;
        std::vector<double> block = Music(8);
        const std::vector<double> input = block;
        // Index 5 is the second channel of frame 2; every other sample must stay exactly doubled,
        // so the bad value may not reach other samples.
        block[5] = bad;
        processor.ProcessOversampled(block.data(), 8);
        // The dry term is the bad sample times 0, which is NaN.
        EXPECT_FALSE(std::isfinite(block[5]));
        for (std::size_t i = 0; i < block.size(); ++i)
        {
            if (i != 5)
            {
                EXPECT_EQ(block[i], 2.0 * input[i]) << "sample " << i;
            }
        }
    }
}

TEST(AudioProcessor, EmptyBlockStillCallsTheStage)
{
    for (int32_t factor : {1, 2})
    {
        SCOPED_TRACE(factor);
        ProbeProcessor processor;
        processor.SetOversampling(factor);
        double sentinel[4] = {0.5, -0.25, 7.0, 8.0};
        // A zero-frame call still hands a zero count to the stage, but must neither write into the
        // buffer nor run either low-pass.
        processor.ProcessOversampled(sentinel, 0);
        EXPECT_EQ(processor.stageFrameCounts, std::vector<int32_t>{0});
        EXPECT_EQ(sentinel[0], 0.5);
        EXPECT_EQ(sentinel[1], -0.25);
        EXPECT_EQ(sentinel[2], 7.0);
        EXPECT_EQ(sentinel[3], 8.0);
        EXPECT_TRUE(MemoriesAreZero(processor.upsamplingLowPass));
        EXPECT_TRUE(MemoriesAreZero(processor.downsamplingLowPass));
    }
}

TEST(AudioProcessor, FactorBelowOneBecomesOneAndStillPrepares)
{
    for (int32_t factor : {0, -3, std::numeric_limits<int32_t>::min()})
    {
        SCOPED_TRACE(factor);
        ProbeProcessor processor;
        processor.SetOversampling(2);
        // Setting factor 2 prepares once; the out-of-range factor is clamped to 1 and still
        // prepares again, which gives two calls and a rate of 44100 × 1.
        processor.SetOversampling(factor);
        EXPECT_EQ(processor.GetOversampling(), 1);
        EXPECT_EQ(processor.prepareCalls, 2);
        EXPECT_EQ(processor.preparedRate, 44100);
        // Designed again, for the host's half rate at factor 1.
        EXPECT_EQ(Coefficients(processor.upsamplingLowPass), DesignedCoefficients(0.5));
        EXPECT_EQ(Coefficients(processor.downsamplingLowPass), DesignedCoefficients(0.5));
    }
}

TEST(AudioProcessor, FactorOnePathLeavesTheLowPassesAlone)
{
    ProbeProcessor processor;
    processor.SetOversampling(1);
    std::vector<double> block = Music(64);
    // Factor 1 bypasses both low-passes, so their state memories stay zero even after real music
    // has passed.
    processor.ProcessOversampled(block.data(), 64);
    EXPECT_EQ(processor.stageFrameCounts, std::vector<int32_t>{64});
    EXPECT_TRUE(MemoriesAreZero(processor.upsamplingLowPass));
    EXPECT_TRUE(MemoriesAreZero(processor.downsamplingLowPass));
}

TEST(AudioProcessor, FactorTwoDesignsChebyshevLowPassesAtTheHostHalfRate)
{
    ProbeProcessor processor;
    processor.SetSampleRate(48000);
    processor.SetOversampling(2);
    EXPECT_EQ(processor.GetOversampling(), 2);
    EXPECT_EQ(processor.prepareCalls, 1);
    // Preparation sees the processing rate, which is the host rate times the factor: 48000 × 2 =
    // 96000.
    EXPECT_EQ(processor.preparedRate, 96000);

    // |H|^2 = 1 / (1 + t / T6(k / tan(w/2))^2): 9 dB stop band from a quarter of the rate on.
    const double t = std::pow(10.0, 0.9) - 1.0;
    // k = tan(π/4) = 1 places the band edge at a quarter of the rate; at f = 0.25, w/2 = π/4,
    // T6(1) = 1 and the expected power is 1/(1 + t) = 10^−0.9, the 9 dB edge.
    const double k = std::tan(kPi * 0.25);
    for (const LowPass* filter : {&processor.upsamplingLowPass, &processor.downsamplingLowPass})
    {
        // The order-6 design is expected to use three biquad stages.
        ASSERT_EQ(filter->GetStageCount(), 3);
        // Frequencies are fractions of the processing rate; they sample the pass band, the 0.25
        // edge and the stop band up to just below half the rate.
        for (double f : {0.001, 0.05, 0.1, 0.2, 0.23, 0.25, 0.27, 0.3, 0.35, 0.42, 0.4999})
        {
            SCOPED_TRACE(f);
            const double w = 2.0 * kPi * f;
            const double tn = T6(k / std::tan(w / 2.0));
            const double expected = 1.0 / (1.0 + t / (tn * tn));
            EXPECT_NEAR(std::norm(filter->Response(w)), expected, 1e-9);
        }
    }
}

// The factor-f path written out step by step: hold each frame f times, low-pass, run the stage,
// blend, low-pass again and keep the first frame of each group.
class ReferenceOversampler
{
public:
    // Both filters get a cutoff of 0.5 / factor of the oversampled rate, which is half the host
    // rate; factor 2 gives 0.25.
    explicit ReferenceOversampler(int32_t factor) : factor(factor)
    {
        upLowPass.SetupLowPass(0.5 / factor, 9.0);
        downLowPass.SetupLowPass(0.5 / factor, 9.0);
    }

    // Returns the stage's input too, which is also the dry signal of this path.
    std::vector<double> Process(std::vector<double>& block, bool fullWet)
    {
        // block holds interleaved stereo, so its frame count is half its size.
        const int32_t frames = static_cast<int32_t>(block.size() / 2);
        std::vector<double> held;
        for (int32_t j = 0; j < frames; ++j)
        {
            for (int32_t k = 0; k < factor; ++k)
            {
                // Zero-order hold: each frame is repeated factor times before the up low-pass.
                held.push_back(block[2 * j]);
                held.push_back(block[2 * j + 1]);
            }
        }
        // The filters are members, so their state carries from one Process call to the next, just
        // as the driver's does.
        upLowPass.ProcessInterleaved(held.size() / 2, held.data(), 0);
        const std::vector<double> stageInput = held;
        // Only mix 0 and mix 1 are modeled: at 0 the blend returns the stage input unchanged, and
        // at 1 it is the doubled stage output.
        if (fullWet)
        {
            for (double& v : held)
            {
                v = 2.0 * v;
            }
        }
        downLowPass.ProcessInterleaved(held.size() / 2, held.data(), 0);
        // Decimation keeps frame j·factor of the filtered run; for factor 3, output frame 2 is
        // held frame 6.
        for (int32_t j = 0; j < frames; ++j)
        {
            block[2 * j] = held[2 * j * factor];
            block[2 * j + 1] = held[2 * j * factor + 1];
        }
        return stageInput;
    }

private:
    int32_t factor;
    LowPass upLowPass;
    LowPass downLowPass;
};

TEST(AudioProcessor, OversampledPathMatchesAStepByStepReference)
{
    struct Case
    {
        const char* name;
        int32_t factor;
        double mix;
    };
    const Case cases[] = {
        {"DryFactor2IsHeldAndLowPassedInput", 2, 0.0},
        {"WetFactor2", 2, 1.0},
        {"DryFactor3", 3, 0.0},
        {"WetFactor4", 4, 1.0},
    };
    // Uneven sizes, including a single frame, check that the filter state and the hold continue
    // across calls.
    const int32_t blockSizes[] = {100, 1, 37};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProbeProcessor processor;
        processor.recordInput = true;
        processor.SetOversampling(c.factor);
        processor.SetMix(c.mix);
        ReferenceOversampler reference(c.factor);

        int32_t offset = 0;
        for (int32_t frames : blockSizes)
        {
            // The music is generated from the start and cut at offset, so consecutive blocks join
            // into one continuous signal.
            std::vector<double> signal = Music(offset + frames);
            std::vector<double> block(signal.begin() + 2 * offset, signal.end());
            offset += frames;
            // A guard frame after the block must stay untouched.
            std::vector<double> buffer = block;
            // The guard frame sits after the counted frames, so the driver must not write past the
            // count it is given.
            buffer.insert(buffer.end(), {123.0, -456.0});
            processor.received.clear();
            processor.ProcessOversampled(buffer.data(), frames);

            const std::vector<double> stageInput = reference.Process(block, c.mix == 1.0);
            EXPECT_EQ(processor.stageFrameCounts.back(), c.factor * frames);
            // The stage must see exactly the held and low-passed input that the reference built.
            EXPECT_EQ(processor.received, stageInput);
            EXPECT_EQ(std::vector<double>(buffer.begin(), buffer.end() - 2), block);
            EXPECT_EQ(buffer[2 * frames], 123.0);
            EXPECT_EQ(buffer[2 * frames + 1], -456.0);
        }
        EXPECT_EQ(processor.stageFrameCounts.size(), std::size(blockSizes));
    }
}

TEST(AudioProcessor, RedesignFiltersDoesNotPrepare)
{
    ProbeProcessor processor;
    processor.SetOversampling(2);
    processor.SetSampleRate(48000);
    // The host rate changed after the factor was set; the redesign uses the new processing rate
    // without calling PrepareForRate, and 0.5 / 2 gives a cutoff of 0.25 for both filters.
    processor.RedesignFilters();
    EXPECT_EQ(processor.prepareCalls, 1);
    // The models stay prepared for the old processing rate.
    EXPECT_EQ(processor.preparedRate, 88200);
    EXPECT_EQ(processor.ProcessingRate(), 96000);
    EXPECT_EQ(Coefficients(processor.upsamplingLowPass), DesignedCoefficients(0.25));
    EXPECT_EQ(Coefficients(processor.downsamplingLowPass), DesignedCoefficients(0.25));
}

TEST(AudioProcessor, RefusedFactorChangesNothing)
{
    struct Case
    {
        const char* name;
        int32_t hostRate;
        int32_t factor;
        bool scratchFails;
    };
    // The first case is 192000 × 11185 = 2,147,520,000, which is 36,353 above INT32_MAX; the other
    // cases exceed it further or make the scratch reservation fail.
    const Case cases[] = {
        {"RateJustAboveInt32At192000", 192000, 11185, false},
        {"Int32MaxFactor", 192000, kInt32Max, false},
        {"Int32MaxFactorAt44100", 44100, kInt32Max, false},
        // 88200 x 48697 wraps to 108104 in 32 bits; the product must be formed wider.
        {"ProductThatWrapsIn32Bits", 88200, 48697, false},
        {"ScratchUnavailable", 44100, 3, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProbeProcessor processor;
        processor.SetSampleRate(c.hostRate);
        processor.SetOversampling(2);
        const std::vector<double> upBefore = Coefficients(processor.upsamplingLowPass);
        const std::vector<double> downBefore = Coefficients(processor.downsamplingLowPass);

        processor.refuseScratch = c.scratchFails;
        processor.SetOversampling(c.factor);
        EXPECT_EQ(processor.GetOversampling(), 2);
        // A refused factor must not prepare, redesign or change the stored factor, so the counts
        // and coefficients still match the factor-2 setup.
        EXPECT_EQ(processor.prepareCalls, 1);
        EXPECT_EQ(processor.preparedRate, 2 * c.hostRate);
        EXPECT_EQ(Coefficients(processor.upsamplingLowPass), upBefore);
        EXPECT_EQ(Coefficients(processor.downsamplingLowPass), downBefore);

        // The driver still runs at the old factor.
        std::vector<double> block = Music(16);
        processor.ProcessOversampled(block.data(), 16);
        // 16 host frames at factor 2 reach the stage as 32.
        EXPECT_EQ(processor.stageFrameCounts.back(), 32);
    }
}

// The driver takes at most kMaxPieceFrames at once: a longer call is refused whole, in both
// profiles, rather than cut into pieces whose coefficient ramps would glide differently than the
// call's own would.
TEST(AudioProcessor, CallsLongerThanThePieceAreRefusedWhole)
{
    for (const Platform platform : {Platform::MacOS, Platform::Windows})
    {
        const ScopedPlatform scope(platform);
        for (int32_t factor : {1, 2})
        {
            SCOPED_TRACE(::testing::Message() << "factor " << factor
                                              << (platform == Platform::MacOS ? ", macOS" : ", Windows"));
            ProbeProcessor processor;
            processor.leak = 0.5;
            processor.SetOversampling(factor);
            const std::vector<double> upBefore = Coefficients(processor.upsamplingLowPass);
            // The cases are one frame over the limit, far over it, and negative; for −1, std::max
            // builds a one-frame block so the buffer is never empty.
            for (const int32_t frames : {kMaxPieceFrames + 1, 10000, -1})
            {
                const std::vector<double> input = Music(std::max(frames, 1));
                std::vector<double> block = input;
                EXPECT_FALSE(processor.ProcessOversampled(block.data(), frames)) << frames;
                // A refused call leaves the samples as they were, and the stage is never reached.
                EXPECT_EQ(block, input) << frames;
            }
            EXPECT_TRUE(processor.stageFrameCounts.empty());
            EXPECT_EQ(Coefficients(processor.upsamplingLowPass), upBefore);

            std::vector<double> block = Music(kMaxPieceFrames);
            // Exactly kMaxPieceFrames is accepted and reaches the stage in one call of
            // kMaxPieceFrames × factor frames.
            EXPECT_TRUE(processor.ProcessOversampled(block.data(), kMaxPieceFrames));
            EXPECT_EQ(processor.stageFrameCounts, (std::vector<int32_t>{kMaxPieceFrames * factor}));
        }
    }
}

TEST(AudioProcessor, SplitsWithinThePieceGiveTheSameSamples)
{
    // Without the ramped coefficient path every split of a block gives the same samples.
    ScopedPlatform platform(Platform::MacOS);
    for (int32_t factor : {1, 2})
    {
        SCOPED_TRACE(factor);
        ProbeProcessor whole;
        ProbeProcessor split;
        for (ProbeProcessor* processor : {&whole, &split})
        {
            processor->leak = 0.5;
            processor->SetOversampling(factor);
            processor->SetMix(0.75);
        }
        // Two full pieces are processed whole; the splits below sum to the same total, and none of
        // them exceeds a piece.
        const std::vector<double> input = Music(2 * kMaxPieceFrames);
        std::vector<double> wholeBlock = input;
        ASSERT_TRUE(whole.ProcessOversampled(wholeBlock.data(), kMaxPieceFrames));
        ASSERT_TRUE(whole.ProcessOversampled(wholeBlock.data() + 2 * kMaxPieceFrames, kMaxPieceFrames));

        std::vector<double> splitBlock = input;
        int32_t done = 0;
        // 1 + 999 + 3000 + 4000 + 192 = 8192, which the assert below ties to 2 × kMaxPieceFrames.
        for (int32_t frames : {1, 999, 3000, 4000, 192})
        {
            ASSERT_TRUE(split.ProcessOversampled(splitBlock.data() + 2 * done, frames));
            done += frames;
        }
        ASSERT_EQ(done, 2 * kMaxPieceFrames);
        // Leak and a mix of 0.75 give the path both memory and a blend, so any state lost at a
        // split boundary would change the samples.
        EXPECT_EQ(wholeBlock, splitBlock);
    }
}

#if defined(__SSE2__)
TEST(AudioProcessor, FlushesDenormalsOnlyDuringTheBlock)
{
    constexpr unsigned int kFlushBits = 0x8040u; // flush-to-zero and denormals-are-zero
    // Saved so it can be put back after each check, which keeps this test's modes out of the tests
    // that follow.
    const unsigned int original = _mm_getcsr();
    // The caller's mode comes back as it was, whether or not it already flushed.
    for (unsigned int callerMode : {original & ~kFlushBits, original | kFlushBits, (original & ~kFlushBits) | 0x6000u})
    {
        SCOPED_TRACE(callerMode);
        for (int32_t factor : {1, 2})
        {
            ProbeProcessor processor;
            processor.SetOversampling(factor);
            std::vector<double> block = Music(32);
            // Set right before the call so the driver sees the chosen mode on entry.
            _mm_setcsr(callerMode);
            processor.ProcessOversampled(block.data(), 32);
            const unsigned int after = _mm_getcsr();
            _mm_setcsr(original);
            // The caller's exact mode must come back bit for bit, while both flush bits were set
            // inside the stage.
            EXPECT_EQ(after, callerMode);
            EXPECT_EQ(processor.stageMxcsr & kFlushBits, kFlushBits);
        }
    }
}
#endif

TEST(AudioProcessor, FlushingLeavesNormalRangeMusicBitIdentical)
{
    for (int32_t model : {AnalogModels::kOpAmp, AnalogModels::kTransistor, AnalogModels::kTube})
    {
        SCOPED_TRACE(model);
        // Two instances with identical settings evolve in step: one goes through the driver at
        // factor 1, the other straight through ProcessStage.
        AnalogModels driven;
        AnalogModels direct;
        for (AnalogModels* models : {&driven, &direct})
        {
            models->SetTolerance(0.03);
            models->SetHiss(false);
            models->SetModelType(model);
            models->SetSampleRate(48000);
            models->SetOversampling(1);
        }
        for (int block = 0; block < 3; ++block)
        {
            std::vector<double> music(2 * 1024);
            for (int32_t n = 0; n < 1024; ++n)
            {
                // Time runs across blocks, so each block continues the previous block's sine
                // waves.
                const double t = (block * 1024 + n) / 48000.0;
                music[2 * n] = 0.6 * std::sin(2.0 * kPi * 220.0 * t) + 0.2 * std::sin(2.0 * kPi * 3135.0 * t);
                music[2 * n + 1] = 0.5 * std::sin(2.0 * kPi * 331.0 * t + 1.0) - 0.3 * std::sin(2.0 * kPi * 5870.0 * t);
            }
            std::vector<double> viaDriver = music;
            driven.ProcessOversampled(viaDriver.data(), 1024);
            direct.ProcessStage(music.data(), 1024);
            // Bit-identical output shows that flushing changes nothing for music in the normal
            // range.
            ASSERT_EQ(viaDriver, music) << "block " << block;
        }
    }
}

TEST(AnalogModels, StartsUsableBeforeAnyPreparation)
{
    // Construct over storage filled with a pattern, so a field read before it is set shows up.
    for (unsigned char fill : {0x00, 0x41, 0xff})
    {
        SCOPED_TRACE(static_cast<int>(fill));
        // The storage is aligned for AnalogModels and filled before use, so the placement-new
        // constructor runs over known garbage.
        alignas(AnalogModels) unsigned char storage[sizeof(AnalogModels)];
        std::memset(storage, fill, sizeof(storage));
        AnalogModels* models = new (storage) AnalogModels();

        // 18 dB of headroom at age 0.
        EXPECT_EQ(models->GetHeadroomGain(), std::exp(18.0 * 0.1151292546497));
        EXPECT_NEAR(models->GetHeadroomGain(), 7.943, 0.001);
        for (const Dsp_old::Cascade* biquad :
             {static_cast<const Dsp_old::Cascade*>(&models->harmonicsPeak),
              static_cast<const Dsp_old::Cascade*>(&models->harmonicsAllPass),
              static_cast<const Dsp_old::Cascade*>(&models->crosstalkShelf)})
        {
            // Each filter must start as a single pass-through stage, with b0 = 1 and every other
            // coefficient zero, so output equals input before any design.
            ASSERT_EQ(biquad->GetStageCount(), 1);
            const Dsp_old::BiquadStage::Coefficients& k = biquad->GetStages()[0].target;
            EXPECT_EQ(k.b0, 1.0);
            EXPECT_EQ(k.b1, 0.0);
            EXPECT_EQ(k.b2, 0.0);
            EXPECT_EQ(k.c1, 0.0);
            EXPECT_EQ(k.c2, 0.0);
        }
        // An object built with placement new needs an explicit destructor call, because the
        // storage itself is a local array.
        models->~AnalogModels();
    }
}

} // namespace
