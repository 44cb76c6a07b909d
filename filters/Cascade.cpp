/*
 * Stores, resets, scales and evaluates the biquad stages of a cascade, and clears its channels'
 * sample memory. StoreCoefficients and ApplyScale touch only stage 0's target set. ResetStages and
 * Response cover every stage in use. NegatedMagnitude wraps Response as a function whose minimum
 * lies at the magnitude's peak.
 */
#include "filters/Cascade.h"

#include <cmath>

namespace Dsp_old
{

void Cascade::StoreCoefficients(double c1, double c2, double b0, double b1, double b2)
{
    BiquadStage::Coefficients& k = stages[0].target;
    k.c1 = c1;
    k.c2 = c2;
    k.b0 = b0;
    k.b1 = b1;
    k.b2 = b2;
}

void Cascade::ResetStages()
{
    const int32_t count = StagesInUse();
    for (int32_t i = 0; i < count; ++i)
    {
        // b0 = 1 with every other term 0 makes the stage pass the signal unchanged.
        stages[i].target = BiquadStage::Coefficients{0.0, 0.0, 1.0, 0.0, 0.0};
    }
}

void Cascade::ApplyScale(double factor)
{
    BiquadStage::Coefficients& k = stages[0].target;
    k.b0 = k.b0 * factor;
    k.b1 = k.b1 * factor;
    k.b2 = k.b2 * factor;
}

std::complex<double> Cascade::Response(double w) const
{
    // The cosines and sines of -w and -2w are z^-1 and z^-2 on the unit circle; at w = 0 each
    // stage reduces to (b0 + b1 + b2) / (1 - c1 - c2).
    const double cos1 = std::cos(-w);
    const double sin1 = std::sin(-w);
    const double w2 = w * -2.0;
    const double cos2 = std::cos(w2);
    const double sin2 = std::sin(w2);

    std::complex<double> numerator(1.0, 0.0);
    std::complex<double> denominator(1.0, 0.0);
    const int32_t count = StagesInUse();
    for (int32_t i = 0; i < count; ++i)
    {
        const BiquadStage::Coefficients& k = stages[i].target;
        const std::complex<double> stageNumerator((k.b1 * cos1 + k.b0) + k.b2 * cos2,
                                                  (k.b1 * sin1 + 0.0) + k.b2 * sin2);
        const std::complex<double> stageDenominator((1.0 - k.c1 * cos1) - k.c2 * cos2,
                                                    (0.0 - k.c1 * sin1) - k.c2 * sin2);
        numerator = numerator * stageNumerator;
        denominator = denominator * stageDenominator;
    }
    // The products stay separate and are divided once at the end.
    return numerator / denominator;
}

double NegatedMagnitude::operator()(double w) const
{
    const std::complex<double> h = cascade->Response(w);
    return -std::hypot(h.real(), h.imag());
}

void CascadeFilter::ClearState()
{
    const int32_t records = channelCount * StagesInUse();
    for (int32_t i = 0; i < records; ++i)
    {
        // Resets channelCount times StagesInUse records, one per channel and stage in use.
        state[i] = BiquadState{};
    }
}

} // namespace Dsp_old
