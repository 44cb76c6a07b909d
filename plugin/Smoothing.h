#pragma once

#include <cmath>
#include <cstdint>

/** One-pole smoothing of a parameter toward its target. */
struct ParamSmoother
{
    double current = 0.0;
    double coefficient = 0.0;
    double target = 0.0;

    void Step() { current = current * coefficient + (1.0 - coefficient) * target; }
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
