#pragma once

#include <cmath>

namespace Decibels
{

// ln(10)/20 and 20/ln(10) as the plug-in has always used them; they differ from the exact
// values in the last digits, and saved levels and meters depend on these.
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
