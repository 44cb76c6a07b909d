#pragma once

namespace Dsp_old
{

// Constants the designs and set-ups use, written out to the last digit they keep.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
// ln(10): 10^x is formed as exp(x * kLn10).
constexpr double kLn10 = 2.302585092994046;

} // namespace Dsp_old
