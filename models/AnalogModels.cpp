#include "models/AnalogModels.h"

#include "filters/StereoBiquadStep.h"
#include "filters/StereoPair.h"
#include "models/Decibels.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace
{

// 1 - 2 tanh(0.5): moves the transistor curve through the origin.
constexpr double kTransistorBiasOffset = 0.07576568547998053;
constexpr double kTransistorOutputGain = 1.25458;
// -90 dB and -106 dB.
constexpr double kCrosstalkLevel = 3.162277660169027e-05;
constexpr double kHissLevel = 5.011872336273938e-06;

// The cookbook set-ups make a filter only below the Nyquist frequency. Where a corner reaches it
// (at low rates), or the set-up's rounding would leave a pole on or outside the unit circle, the
// corner is held at this fraction of the rate; at every other rate the set-up runs unchanged.
constexpr double kHeldSetupFrequency = 0.45; // cycles per sample

// The stability triangle of 1 / (1 - c1 z^-1 - c2 z^-2); coefficients that are not numbers fail it.
bool PolesInsideUnitCircle(const Dsp_old::Cascade& filter)
{
    const Dsp_old::BiquadStage::Coefficients& k = filter.GetStages()[0].target;
    return std::fabs(k.c2) < 1.0 && std::fabs(k.c1) < 1.0 - k.c2;
}

// Runs `setup` (filter, cycles per sample) at the corner, or at the held corner where that fails.
template <class Filter, class Setup>
void SetUpBelowNyquist(Filter& filter, double cyclesPerSample, Setup setup)
{
    if (cyclesPerSample < 0.5)
    {
        setup(filter, cyclesPerSample);
        if (PolesInsideUnitCircle(filter))
        {
            return;
        }
    }
    setup(filter, kHeldSetupFrequency);
}

// A memory that got a NaN or an infinity would keep every later output non-finite; such a
// filter starts again from silence, while healthy memories run on.
void ClearIfNotFinite(Dsp_old::CascadeFilter& filter)
{
    const int32_t records = filter.GetChannelCount() * filter.StagesInUse();
    for (int32_t r = 0; r < records; ++r)
    {
        const Dsp_old::BiquadState& record = filter.GetState()[r];
        if (!std::all_of(record.v, record.v + 4, [](double v) { return std::isfinite(v); }))
        {
            filter.ClearState();
            return;
        }
    }
}

} // namespace

double HeadroomGainFor(double headroomDb, double age)
{
    return std::exp((headroomDb - (age * 0.5) * headroomDb) * Decibels::kDbToGainFactor);
}

AnalogModels::AnalogModels() : AnalogModels(PlatformRand())
{
}

// One draw serves both, so constructing an instance moves the process's sequence by one, as it
// always has, and instances that draw differently hiss differently.
AnalogModels::AnalogModels(int32_t draw)
    : hissRandom(static_cast<uint32_t>(draw)), tolerance(static_cast<double>(draw % 20 - 9) / 100.0)
{
    headroomGain = HeadroomGainFor(headroomDb, age);
    // Until the first preparation the biquads pass their input unchanged.
    harmonicsPeak.ResetStages();
    harmonicsAllPass.ResetStages();
    crosstalkShelf.ResetStages();
}

void AnalogModels::PrepareForRate()
{
    const int32_t rate = ProcessingRate();
    if (rate <= 0)
    {
        return;
    }
    const double rateHz = static_cast<double>(rate);
    tubeLeft.SetStageRate(rate);
    tubeRight.SetStageRate(rate);
    SetUpBelowNyquist(harmonicsPeak, (tolerance * 500 + 500) / rateHz,
                      [](auto& peak, double f) { peak.SetupPeak(f, -20.0, 0.31); });
    SetUpBelowNyquist(harmonicsAllPass, (tolerance * 2000 + 2000) / rateHz,
                      [](auto& allPass, double f) { allPass.SetupAllPass(f, 0.707); });
    SetUpBelowNyquist(crosstalkShelf, 5000.0 / rateHz,
                      [](auto& shelf, double f) { shelf.SetupHighShelf(f, 18.0, 0.5); });
    UpdateAgeFilters();
    for (FirstOrderFilter* filter : {&inputHighPass, &outputHighPass, &outputLowPass})
    {
        filter->ClearNonFinite();
    }
    for (Dsp_old::CascadeFilter* filter : std::initializer_list<Dsp_old::CascadeFilter*>{
             &harmonicsPeak, &harmonicsAllPass, &crosstalkShelf, &upsamplingLowPass, &downsamplingLowPass})
    {
        ClearIfNotFinite(*filter);
    }
    for (TubeStage* stage : {&tubeLeft, &tubeRight})
    {
        stage->SelectTable(0);
        stage->plateResistance = 100000.0;
        stage->cathodeResistance = 820.0;
        stage->biasVoltage = 1.205726;
        // Settled with the supply and corner it runs with, so the first preparation leaves the
        // state every later one leaves, and "Tube" starts without a thump.
        stage->SetPlateHighPass(10.0);
        stage->supplyVoltage = 350.0;
        stage->SettleStage();
    }
    UpdateHeadroomGain();
}

void AnalogModels::SetAgeAndHeadroom(double newAge, double newHeadroomDb)
{
    age = newAge;
    UpdateAgeFilters();
    headroomDb = newHeadroomDb;
    UpdateHeadroomGain();
}

void AnalogModels::UpdateAgeFilters()
{
    const double rateHz = static_cast<double>(ProcessingRate());
    const double highPassHz = 80 * age + (tolerance * 10 + 10);
    const double lowPassHz = -10000 * age + (tolerance * 20000 + 20000);
    inputHighPass.SetHighPass(highPassHz, rateHz);
    outputHighPass.SetHighPass(highPassHz, rateHz);
    outputLowPass.SetLowPass(lowPassHz, rateHz);
}

void AnalogModels::UpdateHeadroomGain()
{
    headroomGain = HeadroomGainFor(headroomDb, age);
}

namespace
{

using Dsp_old::StereoPair;

// The "Transistor" curve: 2 tanh(x/2 + 1/2) - 1, moved through the origin, times its output gain.
// Silence puts tanh's argument at exactly 0.5, so `tanhHalf`, the library's tanh(0.5), stands in
// for the call there: the same value, at no cost.
StereoPair TransistorCurve(StereoPair x, double tanhHalf)
{
    const StereoPair arg = x * StereoPair::Both(0.5) + StereoPair::Both(0.5);
    const double left = arg.Left();
    const double right = arg.Right();
    const StereoPair t = StereoPair::Of(left == 0.5 ? tanhHalf : std::tanh(left),
                                        right == 0.5 ? tanhHalf : std::tanh(right));
    return (((t + t) + StereoPair::Both(-1.0)) + StereoPair::Both(kTransistorBiasOffset))
         * StereoPair::Both(kTransistorOutputGain);
}

StereoPair OpAmpCurve(StereoPair x)
{
    return StereoPair::Of(std::tanh(x.Left()), std::tanh(x.Right()));
}

// The harmonic generator in front of "Transistor" and "Tube": the all-pass of the signal plus
// the peak-filtered polynomial 0.5x^2 - 0.33x^3 + 0.25x^4 + 0.2x^5, in this grouping.
template <bool Ramped>
struct Harmonics
{
    Dsp_old::StereoBiquadStep<Ramped> allPass;
    Dsp_old::StereoBiquadStep<Ramped> peak;

    StereoPair AddHarmonics(StereoPair x)
    {
        const StereoPair x2 = x * x;
        const StereoPair x3 = x * x2;
        const StereoPair x4 = x2 * x2;
        const StereoPair x5 = x2 * x3;
        const StereoPair generated = (x2 * StereoPair::Both(0.5) + x4 * StereoPair::Both(0.25))
                                   - (x3 * StereoPair::Both(0.33) - x5 * StereoPair::Both(0.2));
        return allPass.Step(x) + peak.Step(generated);
    }
};

// The chain runs in pieces of this many frames (2 KiB of samples); the hiss is drawn per piece
// into a buffer on the stack.
constexpr int32_t kPieceFrames = 128;

} // namespace

void AnalogModels::ProcessStage(double* frames, int32_t frameCount) noexcept
{
    // An empty block reads and writes nothing and moves no memory.
    if (frameCount <= 0)
    {
        return;
    }
    switch (modelType)
    {
    case kOpAmp:
        RunModel<kOpAmp>(frames, frameCount);
        break;
    case kTransistor:
        RunModel<kTransistor>(frames, frameCount);
        break;
    case kTube:
        RunModel<kTube>(frames, frameCount);
        break;
    default:
        RunModel<-1>(frames, frameCount);
        break;
    }
}

template <int32_t Model>
void AnalogModels::RunModel(double* frames, int32_t frameCount) noexcept
{
    // The biquads take the path ProcessInterleaved would take for them.
    if (Dsp_old::TwoChannelPathsAdmitted())
    {
        hissOn ? RunChain<Model, true, true>(frames, frameCount) : RunChain<Model, true, false>(frames, frameCount);
    }
    else
    {
        hissOn ? RunChain<Model, false, true>(frames, frameCount) : RunChain<Model, false, false>(frames, frameCount);
    }
}

// The chain runs frame by frame with both channels as one pair, every stage keeping its state in
// registers for the whole block. Every stage is causal, so this gives exactly the values of
// running each stage over the whole block before the next. Per sample, in this order: the headroom
// scaling down, the input high-pass, the harmonics, the model's curve, the crosstalk through the
// shelf, the hiss, the output high-pass and low-pass, and the headroom scaling up. They run in
// three short loops over pieces of the block that stay in the first-level cache, not in one long
// loop: each frame's chain of dependent operations is then short enough for the processor to
// overlap many frames.
template <int32_t Model, bool Ramped, bool Hiss>
void AnalogModels::RunChain(double* frames, int32_t frameCount) noexcept
{
    constexpr bool kHarmonics = Model == kTransistor || Model == kTube;
    constexpr bool kCurve = Model == kOpAmp || Model == kTransistor || Model == kTube;
    const auto count = static_cast<std::size_t>(frameCount);
    const StereoPair down = StereoPair::Both(1.0 / headroomGain);
    const StereoPair up = StereoPair::Both(headroomGain);
    const StereoPair crosstalkLevel = StereoPair::Both(kCrosstalkLevel);
    const StereoPair hissLevel = StereoPair::Both(kHissLevel);
    double tanhHalf = 0.0;
    if constexpr (Model == kTransistor)
    {
        // Through a volatile, so the compiler cannot put its own rounding of tanh(0.5) in place
        // of the library's.
        volatile double half = 0.5;
        tanhHalf = std::tanh(half);
    }

    FirstOrderPairStep input(inputHighPass);
    FirstOrderPairStep outputHigh(outputHighPass);
    FirstOrderPairStep outputLow(outputLowPass);
    Dsp_old::StereoBiquadStep<Ramped> crosstalk;
    crosstalk.Load(crosstalkShelf, count);
    Harmonics<Ramped> harmonics;
    if constexpr (kHarmonics)
    {
        harmonics.allPass.Load(harmonicsAllPass, count);
        harmonics.peak.Load(harmonicsPeak, count);
    }
    std::optional<TubePairStep> tube;
    if constexpr (Model == kTube)
    {
        tube.emplace(tubeLeft, tubeRight);
    }

    float hiss[2 * kPieceFrames];
    for (int32_t start = 0; start < frameCount; start += kPieceFrames)
    {
        const int32_t n = std::min(kPieceFrames, frameCount - start);
        if constexpr (Hiss)
        {
            hissRandom.Fill(hiss, 2 * n);
        }
        double* const piece = frames + 2 * start;
        for (int32_t i = 0; i < n; ++i)
        {
            StereoPair x = input.Step(StereoPair::Load(piece + 2 * i) * down);
            if constexpr (kHarmonics)
            {
                x = harmonics.AddHarmonics(x);
            }
            x.Store(piece + 2 * i);
        }
        if constexpr (kCurve)
        {
            for (int32_t i = 0; i < n; ++i)
            {
                const StereoPair x = StereoPair::Load(piece + 2 * i);
                if constexpr (Model == kTube)
                {
                    tube->Step(x).Store(piece + 2 * i);
                }
                else if constexpr (Model == kTransistor)
                {
                    TransistorCurve(x, tanhHalf).Store(piece + 2 * i);
                }
                else
                {
                    OpAmpCurve(x).Store(piece + 2 * i);
                }
            }
        }
        for (int32_t i = 0; i < n; ++i)
        {
            StereoPair x = StereoPair::Load(piece + 2 * i);
            // Each side takes the other side's crosstalk.
            x = x + crosstalk.Step(x * crosstalkLevel).Swapped();
            if constexpr (Hiss)
            {
                x = StereoPair::Widen(hiss + 2 * i) * hissLevel + x;
            }
            (outputLow.Step(outputHigh.Step(x)) * up).Store(piece + 2 * i);
        }
    }

    input.Store();
    outputHigh.Store();
    outputLow.Store();
    crosstalk.Store();
    if constexpr (kHarmonics)
    {
        harmonics.allPass.Store();
        harmonics.peak.Store();
    }
    if constexpr (Model == kTube)
    {
        tube->Store();
    }
}
