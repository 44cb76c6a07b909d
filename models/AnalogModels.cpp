#include "models/AnalogModels.h"

#include "platform/PlatformRandom.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{

// 1 - 2 tanh(0.5): moves the transistor curve through the origin.
constexpr double kTransistorBiasOffset = 0.07576568547998053;
constexpr double kTransistorOutputGain = 1.25458;
// -90 dB and -106 dB.
constexpr double kCrosstalkLevel = 3.162277660169027e-05;
constexpr double kHissLevel = 5.011872336273938e-06;

// The cookbook set-ups are stable only below the Nyquist frequency; at low rates their corners
// are held just below it (at the usual rates every corner lies far lower).
constexpr double kHighestSetupFrequency = 0.45; // cycles per sample

double BelowNyquist(double cyclesPerSample)
{
    return std::min(cyclesPerSample, kHighestSetupFrequency);
}

// A memory that got a NaN or an infinity would keep every later output non-finite; such a
// filter starts again from silence, while healthy memories run on.
void ClearIfNotFinite(FirstOrderFilter& filter)
{
    if (!filter.MemoriesAreFinite())
    {
        filter.ClearMemories();
    }
}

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

void Scale(double* samples, int32_t count, double factor)
{
    for (int32_t i = 0; i < count; ++i)
    {
        samples[i] = samples[i] * factor;
    }
}

} // namespace

double HeadroomGainFor(double headroomDb, double age)
{
    return std::exp((headroomDb - (age * 0.5) * headroomDb) * 0.1151292546497);
}

AnalogModels::AnalogModels() : tolerance(static_cast<double>(PlatformRand() % 20 - 9) / 100.0)
{
    headroomGain = HeadroomGainFor(headroomDb, age);
    // Until the first preparation the biquads pass their input unchanged.
    harmonicsPeak.ResetStages();
    harmonicsAllPass.ResetStages();
    crosstalkShelf.ResetStages();
    crosstalkBlock.resize(2 * kMaxBlockFrames);
    harmonicsBlock.resize(2 * kMaxBlockFrames);
}

bool AnalogModels::ReserveScratch(int64_t frames)
{
    return GrowStereoScratch(crosstalkBlock, frames) && GrowStereoScratch(harmonicsBlock, frames)
        && AudioProcessor::ReserveScratch(frames);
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
    harmonicsPeak.SetupPeak(BelowNyquist((tolerance * 500 + 500) / rateHz), -20.0, 0.31);
    harmonicsAllPass.SetupAllPass(BelowNyquist((tolerance * 2000 + 2000) / rateHz), 0.707);
    crosstalkShelf.SetupHighShelf(BelowNyquist(5000.0 / rateHz), 18.0, 0.5);
    UpdateAgeFilters();
    for (FirstOrderFilter* filter : {&inputHighPass, &outputHighPass, &outputLowPass})
    {
        ClearIfNotFinite(*filter);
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

void AnalogModels::AddHarmonics(double* frames, int32_t frameCount)
{
    double* copy = harmonicsBlock.data();
    const int32_t samples = 2 * frameCount;
    std::copy(frames, frames + samples, copy);
    harmonicsAllPass.ProcessInterleaved(static_cast<std::size_t>(frameCount), frames, 0);
    for (int32_t i = 0; i < samples; ++i)
    {
        const double x = copy[i];
        const double x2 = x * x;
        const double x3 = x * x2;
        const double x4 = x2 * x2;
        const double x5 = x2 * x3;
        copy[i] = (x2 * 0.5 + x4 * 0.25) - (x3 * 0.33 - x5 * 0.2);
    }
    harmonicsPeak.ProcessInterleaved(static_cast<std::size_t>(frameCount), copy, 0);
    for (int32_t i = 0; i < samples; ++i)
    {
        frames[i] = frames[i] + copy[i];
    }
}

void AnalogModels::ProcessStage(double* frames, int32_t frameCount) noexcept
{
    const int32_t capacity = static_cast<int32_t>(std::min<std::size_t>(crosstalkBlock.size(), harmonicsBlock.size()) / 2);
    if (frameCount <= capacity)
    {
        ProcessChunk(frames, std::max(frameCount, 0));
        return;
    }
    // Only a direct caller passes more than the scratch holds; the driver never does.
    for (int32_t done = 0; done < frameCount; done += capacity)
    {
        ProcessChunk(frames + 2 * done, std::min(capacity, frameCount - done));
    }
}

void AnalogModels::ProcessChunk(double* frames, int32_t frameCount) noexcept
{
    const int32_t samples = 2 * frameCount;
    if (frameCount != 0)
    {
        Scale(frames, samples, 1.0 / headroomGain);
        inputHighPass.ProcessBlock(frames, frameCount);
    }

    switch (modelType)
    {
    case kTube:
        AddHarmonics(frames, frameCount);
        for (int32_t i = 0; i < frameCount; ++i)
        {
            frames[2 * i] = tubeLeft.TubeStageTick(frames[2 * i]);
            frames[2 * i + 1] = tubeRight.TubeStageTick(frames[2 * i + 1]);
        }
        break;
    case kTransistor:
        AddHarmonics(frames, frameCount);
        for (int32_t i = 0; i < samples; ++i)
        {
            const double t = std::tanh(frames[i] * 0.5 + 0.5);
            frames[i] = ((t + t) + (-1.0)) + kTransistorBiasOffset;
        }
        Scale(frames, samples, kTransistorOutputGain);
        break;
    case kOpAmp:
        for (int32_t i = 0; i < samples; ++i)
        {
            frames[i] = std::tanh(frames[i]);
        }
        break;
    default:
        break;
    }

    double* crosstalk = crosstalkBlock.data();
    for (int32_t i = 0; i < samples; ++i)
    {
        crosstalk[i] = frames[i] * kCrosstalkLevel;
    }
    crosstalkShelf.ProcessInterleaved(static_cast<std::size_t>(frameCount), crosstalk, 0);
    for (int32_t i = 0; i < frameCount; ++i)
    {
        frames[2 * i] = frames[2 * i] + crosstalk[2 * i + 1];
        frames[2 * i + 1] = frames[2 * i + 1] + crosstalk[2 * i];
    }
    if (frameCount == 0)
    {
        return;
    }

    if (hissOn)
    {
        for (int32_t i = 0; i < samples; ++i)
        {
            const float u = HissValue(PlatformRand());
            frames[i] = static_cast<double>(u) * kHissLevel + frames[i];
        }
    }
    outputHighPass.ProcessBlock(frames, frameCount);
    outputLowPass.ProcessBlock(frames, frameCount);
    Scale(frames, samples, headroomGain);
}
