/*
 * Times AnalogModels' oversampled processing of a 4096-frame interleaved stereo block at 48 kHz
 * across every combination of model type, hiss, oversampling factor 1 or 2, and music or silence.
 * Two hundred untimed passes run before timing starts, and the input is restored before each timed
 * call.
 */
#include "models/AnalogModels.h"
#include "tests/support/ScopedPlatform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

constexpr int kFrames = 4096;

// Arguments: model type, hiss (0/1), oversampling factor, music (1) or silence (0).
void ProcessOversampled(benchmark::State& state)
{
    ScopedPlatform platform(Platform::MacOS);
    AnalogModels models;
    models.SetSampleRate(48000);
    models.SetOversampling(static_cast<int32_t>(state.range(2)));
    models.SetModelType(static_cast<int32_t>(state.range(0)));
    models.SetHiss(state.range(1) != 0);
    const bool music = state.range(3) != 0;

    // Left as zeros, the block is silence; music overwrites both channels.
    std::vector<double> input(2 * kFrames, 0.0);
    if (music)
    {
        for (int i = 0; i < kFrames; ++i)
        {
            input[2 * i] = 0.5 * std::sin(0.013 * i) + 0.1 * std::sin(0.41 * i);
            input[2 * i + 1] = 0.4 * std::sin(0.021 * i) + 0.1 * std::sin(0.37 * i);
        }
    }
    std::vector<double> block(input.size());
    // Let the filters settle into their steady state (and silence decay towards the denormal range).
    for (int i = 0; i < 200; ++i)
    {
        // Each warm-up pass starts again from the unprocessed input, like the timed passes do.
        block = input;
        models.ProcessOversampled(block.data(), kFrames);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        block = input;
        state.ResumeTiming();
        models.ProcessOversampled(block.data(), kFrames);
        benchmark::DoNotOptimize(block.data());
    }
    // Counts the block's 4096 frames per iteration, whatever the oversampling factor.
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

BENCHMARK(ProcessOversampled)
    ->ArgNames({"model", "hiss", "factor", "music"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1, 2}, {0, 1}});

} // namespace
