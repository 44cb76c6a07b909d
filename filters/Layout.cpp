/*
 * Turns a digital layout's poles and zeros into biquad coefficients of a Cascade, then scales the
 * result. SetLayout sizes the cascade and walks each list once. It hands one factor per real
 * point, or per conjugate pair, to AddPoleFactor or AddZeroFactor. Those place second-order
 * factors from the last stage downward and multiply first-order factors together in stage 0,
 * moving stage 0 out once it holds a full quadratic. Poles and zeros keep separate counters, so a
 * stage's denominator and numerator can come from different pairs.
 */
#include "filters/Layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Dsp_old
{

namespace
{

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Points this close to the real axis are taken as real, so rounding in a transform cannot split
// a real point into a pair.
constexpr double kRealTolerance = 1e-6;

bool IsReal(const Complex& point)
{
    return point.imag() == 0.0 || std::fabs(point.imag()) < kRealTolerance;
}

BiquadStage::Coefficients* FreeStage(Cascade& cascade, int32_t counter)
{
    // Counts down from the last stage. With three stages, counter 0, 1 and 2 give stages 2, 1 and
    // 0, and counter 3 gives null.
    const int32_t index = cascade.StagesInUse() - 1 - counter;
    return index >= 0 ? &cascade.GetStages()[index].target : nullptr;
}

} // namespace

void AddPoleFactor(Cascade& cascade, int32_t& counter, double x1, double x2)
{
    BiquadStage::Coefficients& first = cascade.GetStages()[0].target;
    if (!(x2 == 0.0))
    {
        if (BiquadStage::Coefficients* stage = FreeStage(cascade, counter))
        {
            stage->c1 = x1;
            stage->c2 = x2;
            ++counter;
        }
        return;
    }
    // Stage 0 holding 1 - o z^-1, times 1 - x1 z^-1, gives 1 - (o + x1) z^-1 + o x1 z^-2. For
    // example o = 0.5 and x1 = 0.3 give c1 = 0.8 and c2 = -0.15.
    const double o = first.c1;
    const double d = o * x1;
    first.c2 = -d;
    first.c1 = o + x1;
    // A nonzero product means stage 0 now holds two roots. The pair moves only to a stage other
    // than 0, and stage 0 is emptied for the next first-order factors.
    if (!(d == 0.0) && cascade.StagesInUse() - 1 - counter > 0)
    {
        BiquadStage::Coefficients& stage = *FreeStage(cascade, counter);
        stage.c1 = first.c1;
        stage.c2 = first.c2;
        first.c1 = 0.0;
        first.c2 = 0.0;
        ++counter;
    }
}

void AddZeroFactor(Cascade& cascade, int32_t& counter, double x0, double x1, double x2)
{
    BiquadStage::Coefficients& first = cascade.GetStages()[0].target;
    if (!(x2 == 0.0))
    {
        if (BiquadStage::Coefficients* stage = FreeStage(cascade, counter))
        {
            stage->b0 = x0;
            stage->b1 = x1;
            stage->b2 = x2;
            ++counter;
        }
        return;
    }
    // Multiplies stage 0's o0 + o1 z^-1 by x0 + x1 z^-1, with the same move-out rule as the poles.
    const double o0 = first.b0;
    const double o1 = first.b1;
    first.b2 = o1 * x1;
    first.b1 = x1 * o0 + o1 * x0;
    first.b0 = o0 * x0;
    if (!(first.b2 == 0.0) && cascade.StagesInUse() - 1 - counter > 0)
    {
        BiquadStage::Coefficients& stage = *FreeStage(cascade, counter);
        stage.b0 = first.b0;
        stage.b1 = first.b1;
        stage.b2 = first.b2;
        first.b0 = 1.0;
        first.b1 = 0.0;
        first.b2 = 0.0;
        ++counter;
    }
}

void Cascade::SetLayout(const Layout& digital)
{
    if (digital.poles == nullptr || digital.zeros == nullptr || !HasRoomFor(digital.poles, digital.poles->count)
        || !HasRoomFor(digital.zeros, digital.zeros->count))
    {
        return;
    }
    const PointList& poles = *digital.poles;
    const PointList& zeros = *digital.zeros;
    // Each stage takes up to two poles and two zeros, so 5 poles and 4 zeros need max(3, 2) = 3
    // stages.
    const int32_t stagesNeeded = std::max((poles.count + 1) / 2, (zeros.count + 1) / 2);
    // A layout that needs more stages than the storage holds is refused whole.
    if (stagesNeeded > stageCapacity)
    {
        return;
    }
    stageCount = stagesNeeded;
    ResetStages();

    int32_t poleCounter = 0;
    for (int32_t i = 0; i < poles.count; ++i)
    {
        const Complex p = poles.points[i];
        if (IsReal(p))
        {
            AddPoleFactor(*this, poleCounter, p.real(), 0.0);
        }
        else if (p.imag() > 0.0)
        {
            // Only the member with positive imaginary part is used, since the quadratic 1 - 2
            // Re(p) z^-1 + |p|^2 z^-2 covers its conjugate too. A point with an infinite part gets
            // an infinite constant term directly.
            const bool infinite = std::isinf(p.real()) || std::isinf(p.imag());
            const double c2 = infinite ? -kInfinity : -(p.imag() * p.imag() + p.real() * p.real());
            AddPoleFactor(*this, poleCounter, 2.0 * p.real(), c2);
        }
    }

    int32_t zeroCounter = 0;
    for (int32_t i = 0; i < zeros.count; ++i)
    {
        const Complex z = zeros.points[i];
        if (IsReal(z))
        {
            AddZeroFactor(*this, zeroCounter, -z.real(), 1.0, 0.0);
        }
        else if (z.imag() > 0.0)
        {
            const bool infinite = std::isinf(z.real()) || std::isinf(z.imag());
            const double b0 = infinite ? kInfinity : z.imag() * z.imag() + z.real() * z.real();
            AddZeroFactor(*this, zeroCounter, b0, z.real() * -2.0, 1.0);
        }
    }

    // The scale passed to ApplyScale is normalGain over the cascade's magnitude at normalW.
    const Complex response = Response(digital.normalW);
    ApplyScale(digital.normalGain / std::hypot(response.real(), response.imag()));
}

} // namespace Dsp_old
