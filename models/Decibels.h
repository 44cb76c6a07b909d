#pragma once

#include <cmath>

namespace Decibels
{

// ln(10)/20 and 20/ln(10) to the digits the framework gives them; they differ from the exact
// values in the last digits, and the gain stages and meters depend on these digits.
constexpr double kDbToGainFactor = 0.1151292546497;
constexpr double kGainToDbFactor = 8.685889638065037;

inline double DbToGain(double db)
{
    return std::exp(db * kDbToGainFactor);
}

inline double GainToDb(double gain)
{
    return std::log(std::fabs(gain)) * kGainToDbFactor;
}

} // namespace Decibels
