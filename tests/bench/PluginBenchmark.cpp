#include "framework/core/PluginHost.h"
#include "plugin/CreatePlugin.h"
#include "plugin/Identity.h"
#include "tests/support/ScopedPlatform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kFrames = 512;

// One instance, made under the creation lock as a host makes it, driven block by block through
// its own host side. Arguments: model type, hiss (0/1), music (1) or silence (0).
void RunInstance(benchmark::State& state)
{
    const std::unique_ptr<IPlugBase> plug = CreatePlugin();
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

void ProcessBlock(benchmark::State& state)
{
    ScopedPlatform platform(Platform::MacOS);
    RunInstance(state);
}

// N instances on N threads, as a host that processes its tracks in parallel runs them: each
// thread's CPU time per block (cpu_time) against the one-thread run shows what the instances
// cost each other. Runs the build's own profile, since the profile switch is not for threads.
void ProcessBlockInstances(benchmark::State& state)
{
    RunInstance(state);
}

BENCHMARK(ProcessBlock)->ArgNames({"model", "hiss", "music"})->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}});
BENCHMARK(ProcessBlockInstances)
    ->ArgNames({"model", "hiss", "music"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1}})
    ->Threads(1)
    ->Threads(4);

} // namespace
