/*
 * Times one biquad peak and one Chebyshev II low-pass, each run over a fixed stereo block of 4096
 * frames. Both are built inside a ScopedPlatform whose platform comes from the benchmark's
 * argument, so the setting holds while the filter is set up and while it runs. RunBlocks restores
 * the same input before every timed call, then reports frames processed and time per frame per
 * filter stage.
 */
#include "filters/Biquad.h"
#include "filters/ChebyII.h"
#include "tests/support/ScopedPlatform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

constexpr int kFrames = 4096;

std::vector<double> MusicLikeBlock()
{
    // Interleaved stereo: frame i's left sample sits at index 2i, its right at 2i + 1.
    std::vector<double> block(2 * kFrames);
    for (int i = 0; i < kFrames; ++i)
    {
        block[2 * i] = 0.5 * std::sin(0.013 * i) + 0.1 * std::sin(0.41 * i);
        block[2 * i + 1] = 0.4 * std::sin(0.021 * i) + 0.1 * std::sin(0.37 * i);
    }
    return block;
}

template <class Filter>
void RunBlocks(benchmark::State& state, Filter& filter)
{
    const std::vector<double> input = MusicLikeBlock();
    std::vector<double> block(input.size());
    for (auto _ : state)
    {
        state.PauseTiming();
        // Copying back the unfiltered input, outside the timed part, keeps every iteration
        // filtering the same signal rather than the previous output.
        block = input;
        state.ResumeTiming();
        filter.ProcessInterleaved(kFrames, block.data(), 0);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    // An inverted rate of frames times stages per second gives the time one stage spends on one
    // frame.
    state.counters["ns_per_stage_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrames * filter.GetStageCount(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

Platform PathOf(const benchmark::State& state)
{
    return state.range(0) != 0 ? Platform::Windows : Platform::MacOS;
}

void OneStage(benchmark::State& state)
{
    ScopedPlatform platform(PathOf(state));
    Dsp_old::BiquadPeak<2> peak;
    peak.SetupPeak(1000.0 / 48000.0, 6.0, 0.7);
    RunBlocks(state, peak);
}

void ChebyshevThreeStages(benchmark::State& state)
{
    ScopedPlatform platform(PathOf(state));
    Dsp_old::ChebyIILowPass<6, 2> lowPass;
    lowPass.SetupLowPass(0.22, 9.0);
    RunBlocks(state, lowPass);
}

// Argument 0 runs the generic path (macOS), 1 the two-channel ramped path (Windows with SSE3).
BENCHMARK(OneStage)->ArgName("ramped")->Arg(0)->Arg(1);
BENCHMARK(ChebyshevThreeStages)->ArgName("ramped")->Arg(0)->Arg(1);

} // namespace
