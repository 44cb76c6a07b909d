/*
 * Runs, designs and clears the two-channel first-order section. ProcessBlock copies both channels'
 * memories into a FirstOrderPairStep, steps each interleaved frame as one pair and writes the
 * memories back once; both setters derive their coefficients from one shared pole.
 */
#include "models/FirstOrderFilter.h"

#include <cmath>

void FirstOrderFilter::ProcessBlock(double* frames, int32_t frameCount) noexcept
{
    // Nonpositive counts return before the pair is built, so the memories stay untouched.
    if (frameCount <= 0)
    {
        return;
    }
    FirstOrderPairStep pair(*this);
    for (int32_t i = 0; i < frameCount; ++i)
    {
        pair.Step(Dsp_old::StereoPair::Load(frames + 2 * i)).Store(frames + 2 * i);
    }
    // Without this write-back the next block would start again from the memories before this one.
    pair.Store();
}

double FirstOrderPole(double cornerHz, double rateHz)
{
    const float quotient = static_cast<float>(cornerHz) / static_cast<float>(rateHz);
    return std::pow(2.718281828459045, static_cast<double>(quotient) * -6.283185307179586);
}

void FirstOrderFilter::SetHighPass(double cornerHz, double rateHz)
{
    const double e = FirstOrderPole(cornerHz, rateHz);
    a0 = (1.0 + e) * 0.5;
    a1 = (1.0 + e) * -0.5;
    b1 = e;
}

void FirstOrderFilter::SetLowPass(double cornerHz, double rateHz)
{
    const double e = FirstOrderPole(cornerHz, rateHz);
    a0 = 1.0 - e;
    a1 = 0.0;
    b1 = e;
}

void FirstOrderFilter::ClearMemories()
{
    previousOutput[0] = previousOutput[1] = 0.0;
    previousInput[0] = previousInput[1] = 0.0;
}

void FirstOrderFilter::ClearNonFinite()
{
    if (!(std::isfinite(previousInput[0]) && std::isfinite(previousInput[1]) && std::isfinite(previousOutput[0])
          && std::isfinite(previousOutput[1])))
    {
        ClearMemories();
    }
}
