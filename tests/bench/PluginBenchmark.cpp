#include "framework/core/PluginHost.h"
#include "plugin/VorlexColmeridian.h"
#include "tests/support/ScopedPlatform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kFrames = 512;

// Arguments: model type, hiss (0/1), music (1) or silence (0).
void ProcessBlock(benchmark::State& state)
{
    ScopedPlatform platform(Platform::MacOS);
    auto plug = std::make_unique<VorlexColmeridian>();
    PluginHost host(*plug);
    host.SetupProcessing(kRate, kFrames);
    host.Initialize();
    const PluginHost::ParamChange settings[] = {
        {kStageType, static_cast<double>(state.range(0)) / 2.0},
        {kHiss, static_cast<double>(state.range(1))},
    };
    const bool music = state.range(2) != 0;

    std::vector<double> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
    const double* inputs[2] = {left.data(), right.data()};
    double* outputs[2] = {outLeft.data(), outRight.data()};
    long frame = 0;
    auto fill = [&]() {
        for (int i = 0; i < kFrames; ++i, ++frame)
        {
            left[i] = music ? 0.3 * std::sin(0.013 * frame) + 0.05 * std::sin(0.41 * frame) : 0.0;
            right[i] = music ? 0.25 * std::sin(0.021 * frame) + 0.05 * std::sin(0.37 * frame) : 0.0;
        }
    };
    host.Process(inputs, outputs, kFrames, settings, 2);
    // Ten seconds of warm-up, so silence has decayed as far as it will.
    for (int i = 0; i < 1000; ++i)
    {
        fill();
        host.Process(inputs, outputs, kFrames);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        host.Process(inputs, outputs, kFrames);
        benchmark::DoNotOptimize(outputs[0]);
    }
    // Share of one core one instance needs in real time.
    state.counters["core_share"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrames / kRate,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(ProcessBlock)->ArgNames({"model", "hiss", "music"})->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}});

} // namespace
