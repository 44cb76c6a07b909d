#include "audiopath/SignalPath.h"

#include "filters/StereoPair.h"
#include "models/Decibels.h"
#include "platform/FlushToZero.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{

constexpr double kDcCornerHz = 5.0;
// About +120 dBFS, far above any real signal. Beyond it a sample is as meaningless as NaN: the
// harmonics' fifth power would overflow from about 1e62 on, and the filters would take seconds
// to forget it.
constexpr double kLargestInputSample = 1e6;
constexpr int kSmoothingStepsPerBlock = 10;
constexpr double kHeadroomRangeDb = 18.0;

} // namespace

void SignalPath::Prepare(double newSampleRateHz)
{
    sampleRateHz = newSampleRateHz;
    const int32_t rate = TruncateToInt32(newSampleRateHz);
    // A rate the host cannot mean (not a positive finite number) reaches neither the models nor
    // any coefficient: everything stays prepared as it was.
    if (rate > 0 && std::isfinite(newSampleRateHz))
    {
        models.SetSampleRate(rate);
        models.SetOversampling(1);
        autoGain.UpdateCoefficients(rate);
        outputDcFilter.SetHighPass(kDcCornerHz, newSampleRateHz);
        const double meterCoefficient = OnePercentCoefficient(300.0, rate);
        for (EnvelopeFollower& follower : meterFollowers)
        {
            follower.attack = follower.release = meterCoefficient;
        }
        for (EnvelopeFollower& follower : clipFollowers)
        {
            follower.attack = OnePercentCoefficient(0.0, rate);
            follower.release = OnePercentCoefficient(600.0, rate);
        }
    }
    autoGain.FullReset();
    ClearNonFiniteState();
}

// Whatever non-finite value a fault let into the recursive state would stay there for good; a
// reset clears it, and leaves healthy state running on. Each unit clears its own; auto gain's full
// reset has already set all of its.
void SignalPath::ClearNonFiniteState()
{
    outputDcFilter.ClearNonFinite();
    for (EnvelopeFollower& follower : meterFollowers)
    {
        follower.ClearNonFinite();
    }
    for (EnvelopeFollower& follower : clipFollowers)
    {
        follower.ClearNonFinite();
    }
    for (ParamSmoother* smoother : {&gainSmoother, &ageSmoother, &headroomSmoother})
    {
        if (smoother->ClearNonFinite())
        {
            // The next block computes the Gain coefficient afresh.
            lastBlockLength = 0;
        }
    }
}

void SignalPath::ApplySettings(const SignalSettings& newSettings)
{
    settings = newSettings;
    gainSmoother.target = settings.gainTarget;
    ageSmoother.target = settings.ageTarget;
    headroomSmoother.target = settings.headroomTarget;
    models.SetModelType(settings.modelType);
    models.SetHiss(settings.hissOn);
    autoGain.level = settings.autoGainLevelDb;
}

void SignalPath::RestartAutoGain()
{
    autoGain.Reset();
}

BlockReport SignalPath::Process(const double* const* inputs, double* const* outputs, int32_t frameCount,
                                bool stereoInput) noexcept
{
    BlockReport report;
    if (frameCount < 1 || frameCount > kMaxPieceFrames)
    {
        return report;
    }
    // Decays of the DC filter and the meters into subnormal numbers would make silence costly.
    const ScopedFlushToZero flushToZero;
    UpdateBlockCoefficients(frameCount);
    ReadInputs(inputs, frameCount, stereoInput);
    RunAutoGain(frameCount, report);
    UpdateMetersAndClipFollowers(frameCount, report);
    // The driver takes every frame count that reaches here; were it to refuse, it would leave the
    // block as it is, and the block would go on dry.
    report.modelsRan = settings.saturationOn && models.ProcessOversampled(interleaved, frameCount);
    WriteOutputs(outputs, frameCount);
    return report;
}

SignalPathState SignalPath::State() const noexcept
{
    SignalPathState state;
    state.settings = settings;
    state.appliedGain = appliedGain;
    state.gainSmoother = gainSmoother;
    state.ageSmoother = ageSmoother;
    state.headroomSmoother = headroomSmoother;
    state.autoGain = autoGain;
    state.outputDcFilter = outputDcFilter;
    std::copy(std::begin(meterFollowers), std::end(meterFollowers), state.meterFollowers);
    std::copy(std::begin(clipFollowers), std::end(clipFollowers), state.clipFollowers);
    ModelsState& m = state.models;
    m.modelType = models.GetModelType();
    m.hissOn = models.IsHissOn();
    m.hostRate = models.GetHostRate();
    m.oversampling = models.GetOversampling();
    m.age = models.GetAge();
    m.headroomDb = models.GetHeadroomDb();
    m.headroomGain = models.GetHeadroomGain();
    m.tolerance = models.GetTolerance();
    m.inputHighPass = models.inputHighPass;
    m.outputHighPass = models.outputHighPass;
    m.outputLowPass = models.outputLowPass;
    const FirstOrderFilter tubeFilters[4] = {models.tubeLeft.gridLowPass, models.tubeLeft.plateHighPass,
                                             models.tubeRight.gridLowPass, models.tubeRight.plateHighPass};
    std::copy(std::begin(tubeFilters), std::end(tubeFilters), m.tubeFilters);
    return state;
}

void SignalPath::UpdateBlockCoefficients(int32_t frameCount) noexcept
{
    // Only a positive finite rate gives a coefficient: a negative one would make it exceed 1 and
    // the gain run off to infinity. The first block at a valid rate computes it.
    if (frameCount != lastBlockLength && sampleRateHz > 0.0 && std::isfinite(sampleRateHz))
    {
        lastBlockLength = frameCount;
        const int32_t blockRate = TruncateToInt32(sampleRateHz / frameCount);
        gainSmoother.coefficient = std::exp(-1.0 / (blockRate * 0.01));
    }
    for (int step = 0; step < kSmoothingStepsPerBlock; ++step)
    {
        gainSmoother.Step();
        ageSmoother.Step();
        headroomSmoother.Step();
    }
    models.SetAgeAndHeadroom(ageSmoother.current, headroomSmoother.current * kHeadroomRangeDb);
    appliedGain = gainSmoother.current;
}

// Checks the inputs, keeps the checked copy auto gain measures, and interleaves them with the
// block's gain applied (auto gain does not change the gain of the block it runs in).
void SignalPath::ReadInputs(const double* const* inputs, int32_t frameCount, bool stereoInput) noexcept
{
    using Dsp_old::StereoPair;
    // Non-finite and absurdly large input counts as silence, so one bad sample cannot poison the
    // filters for good (a NaN fails the comparison too).
    const StereoPair largest = StereoPair::Both(kLargestInputSample);
    const StereoPair zero = StereoPair::Both(0.0);
    const StereoPair gain = StereoPair::Both(appliedGain);
    for (int32_t i = 0; i < frameCount; ++i)
    {
        const StereoPair x = StereoPair::Of(inputs[0][i], inputs[1][i]);
        const StereoPair checked = SelectAtLeast(largest, Abs(x), x, zero);
        inputCopy[0][i] = checked.Left();
        inputCopy[1][i] = checked.Right();
        // A mono input feeds both channels; the unconnected channel 1 is the framework's zeros.
        const StereoPair frame = stereoInput ? checked : StereoPair::Both(checked.Left());
        (frame * gain).Store(interleaved + 2 * i);
    }
}

// Auto gain measures the checked input, before the gain; the plug-in writes what it reached back
// to Gain.
void SignalPath::RunAutoGain(int32_t frameCount, BlockReport& report) noexcept
{
    if (!settings.autoGainOn)
    {
        return;
    }
    double* measured[2] = {inputCopy[0], inputCopy[1]};
    report.autoGainRan = true;
    report.autoGainDb = autoGain.RunBlock(measured, frameCount);
}

// Both level meters and both clip followers in one pass over the gained block, each side of a
// frame as one lane.
void SignalPath::UpdateMetersAndClipFollowers(int32_t frameCount, BlockReport& report) noexcept
{
    using Dsp_old::StereoPair;
    EnvelopeFollowerPair stage1(meterFollowers[0], meterFollowers[2]);
    EnvelopeFollowerPair stage2(meterFollowers[1], meterFollowers[3]);
    EnvelopeFollowerPair clip(clipFollowers[0], clipFollowers[1]);
    const StereoPair one = StereoPair::Both(1.0);
    const StereoPair minusOne = StereoPair::Both(-1.0);
    const StereoPair zero = StereoPair::Both(0.0);
    StereoPair m = zero;
    for (int32_t i = 0; i < frameCount; ++i)
    {
        const StereoPair s = StereoPair::Load(interleaved + 2 * i);
        // The meters see the signal limited to full scale; the clip indicators only what reaches it.
        const StereoPair limited = Abs(Max(minusOne, Min(one, s)));
        m = Max(Abs(stage2.Step(Abs(stage1.Step(limited)))), m);
        const StereoPair magnitude = Abs(s);
        clip.Step(SelectAtLeast(magnitude, one, magnitude, zero));
    }
    stage1.Store();
    stage2.Store();
    clip.Store();
    report.meterNeedles[0] = NeedlePosition(m.Left());
    report.meterNeedles[1] = NeedlePosition(m.Right());
    report.clipValues[0] = clipFollowers[0].value;
    report.clipValues[1] = clipFollowers[1].value;
}

// The DC-blocking high-pass on both channels, written straight to the outputs.
void SignalPath::WriteOutputs(double* const* outputs, int32_t frameCount) noexcept
{
    FirstOrderPairStep dc(outputDcFilter);
    for (int32_t i = 0; i < frameCount; ++i)
    {
        const Dsp_old::StereoPair y = dc.Step(Dsp_old::StereoPair::Load(interleaved + 2 * i));
        outputs[0][i] = y.Left();
        outputs[1][i] = y.Right();
    }
    dc.Store();
}

double SignalPath::NeedlePosition(double m)
{
    // Silence would give -inf dB and a NaN needle; it rests at zero instead.
    if (m == 0.0)
    {
        return 0.0;
    }
    const double d = (Decibels::GainToDb(m) + 3.9) + 18;
    const double y = ((0.00219863507548932 * std::pow(d, 3.0) + (0.11896408168669 * (d * d) + 1.22897127191594 * d))
                      - 4.91690666307524)
                     + d;
    double v = (y + 20) / 23;
    v = std::max(0.0, v);
    return std::min(1.0, v);
}
