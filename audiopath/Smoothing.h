#pragma once

#include "filters/StereoPair.h"

#include <cmath>
#include <cstdint>

/** One-pole smoothing of a parameter toward its target. */
struct ParamSmoother
{
    double current = 0.0;
    double coefficient = 0.0;
    double target = 0.0;

    void Step() { current = current * coefficient + (1.0 - coefficient) * target; }

    /** Back to its state at construction (current and coefficient 0, the target kept) when its
        value is not finite or its coefficient would not converge; returns whether it went back,
        so the owner computes the coefficient afresh. */
    bool ClearNonFinite()
    {
        if (std::isfinite(current) && coefficient >= 0.0 && coefficient < 1.0)
        {
            return false;
        }
        current = 0.0;
        coefficient = 0.0;
        return true;
    }
};

/** Peak-style follower with separate coefficients for rising and falling input. */
struct EnvelopeFollower
{
    double value = 0.0;
    double attack = 0.0;
    double release = 0.0;

    void Step(double x)
    {
        const double c = x > value ? attack : release;
        value = value * c + (1.0 - c) * x;
    }

    /** A value that is not finite starts again from 0; the coefficients stay. */
    void ClearNonFinite()
    {
        if (!std::isfinite(value))
        {
            value = 0.0;
        }
    }
};

/** Two followers, one per side of a stereo pair, kept in registers for a per-frame loop:
    construct at the start of a block, Step() once per frame, Store() after the last. The choice
    between attack and release is a selection rather than a branch, so a signal that keeps
    turning costs no more than a steady one. Each side gives the bits Step() gives. */
class EnvelopeFollowerPair
{
public:
    EnvelopeFollowerPair(EnvelopeFollower& leftFollower, EnvelopeFollower& rightFollower)
        : left(leftFollower), right(rightFollower), value(Dsp_old::StereoPair::Of(left.value, right.value)),
          attack(Dsp_old::StereoPair::Of(left.attack, right.attack)),
          release(Dsp_old::StereoPair::Of(left.release, right.release))
    {
    }

    /** One step of both followers; returns their new values. */
    Dsp_old::StereoPair Step(Dsp_old::StereoPair x)
    {
        const Dsp_old::StereoPair c = SelectGreater(x, value, attack, release);
        value = value * c + (Dsp_old::StereoPair::Both(1.0) - c) * x;
        return value;
    }

    void Store() const
    {
        left.value = value.Left();
        right.value = value.Right();
    }

private:
    EnvelopeFollower& left;
    EnvelopeFollower& right;
    Dsp_old::StereoPair value;
    Dsp_old::StereoPair attack;
    Dsp_old::StereoPair release;
};

/** Coefficient of a follower that leaves 1 % of a step after `milliseconds` at `rate` Hz. */
inline double OnePercentCoefficient(double milliseconds, int32_t rate)
{
    return std::pow(0.01, 1.0 / ((milliseconds * rate) * 0.001));
}

/** Truncates a host-supplied value toward zero into int32, giving 0 for NaN and the range's ends
    beyond it, so no conversion of a wild value is undefined. */
inline int32_t TruncateToInt32(double value)
{
    if (!(value == value))
    {
        return 0;
    }
    if (value >= 2147483647.0)
    {
        return 2147483647;
    }
    if (value <= -2147483648.0)
    {
        return -2147483647 - 1;
    }
    return static_cast<int32_t>(value);
}
