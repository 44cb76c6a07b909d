/*
 * Builds one biquad stage from the cookbook formulas for low-pass, high-pass, two band-passes,
 * band-stop, all-pass, two shelves and a peaking EQ. Each set-up turns a frequency into an angle
 * with its sine and cosine and hands them to a Core form that writes the six raw coefficients. The
 * angle's sine and cosine come from the math library in ExactTrig or from FastSin in FastTrig.
 * SetCoefficients then divides by a0 and stores the result through StoreCoefficients. The shelf
 * and peak forms first turn the gain in decibels into the amplitude A, and the fast shelves also
 * take square roots with FastSqrt.
 */
#include "filters/Biquad.h"

#include "filters/MathConstants.h"

#include <cmath>
#include <cstring>

namespace Dsp_old
{

namespace
{

// ln(2) / 2: turns a bandwidth in octaves into the sinh argument of the cookbook's alpha.
constexpr double kHalfLn2 = 0.34657359027997264;

// An angle in radians per sample with its sine and cosine, the shared input of one set-up.
struct Trig
{
    double w;
    double sn;
    double cs;
};

// Frequency 0.25 gives w = pi/2, sn = 1 and cs close to 0.
Trig ExactTrig(double frequency)
{
    const double w = frequency * kTwoPi;
    return Trig{w, std::sin(w), std::cos(w)};
}

// One wrap only: the fast forms hold for frequencies within +-1.5 cycles per sample.
Trig FastTrig(double frequency)
{
    double w = frequency * kTwoPi;
    // Wraps w into [-pi, pi] with a single add or subtract; frequency 0.75 gives 1.5pi, which
    // becomes -pi/2.
    if (w < -kPi)
    {
        w += kTwoPi;
    }
    else if (w > kPi)
    {
        w -= kTwoPi;
    }
    // The cosine is taken as the sine of w + pi/2, which lies in [-pi/2, 3pi/2] and so needs only
    // the upper wrap; for w = -pi/2, x is 0 and the cosine comes out 0.
    double x = w + kHalfPi;
    if (x > kPi)
    {
        x -= kTwoPi;
    }
    return Trig{w, FastSin(w), FastSin(x)};
}

double ShelfAmplitude(double gainDb)
{
    // A is the square root of the linear gain: 6 dB gives A of about 1.413, and 0 dB gives exactly
    // 1.
    return std::pow(10.0, gainDb / 40.0);
}

double ShelfAlpha(double sn, double a, double slope, double (*root)(double))
{
    // With slope 1 the radicand is exactly 2, so alpha is sn / sqrt(2); passing root lets the
    // exact and fast shelves share this formula, and a radicand driven negative gives std::sqrt a
    // NaN.
    return root((1.0 / slope - 1.0) * (1.0 / a + a) + 2.0) * (sn * 0.5);
}

double ExactSqrt(double x)
{
    // A plain function, so its address has the same type as FastSqrt's; std::sqrt itself is
    // overloaded.
    return std::sqrt(x);
}

} // namespace

double FastSin(double x)
{
    // A parabola exact at 0, +-pi/2 and +-pi: at x = pi/2 the two terms are 2.0 and 1.0, giving y
    // = 1.
    const double y = 1.27323954 * x - 0.405284735 * x * std::fabs(x);
    // The correction y + 0.225(y|y| - y) leaves 0 and +-1 unchanged and bends the values between
    // them closer to the sine.
    return (y * std::fabs(y) - y) * 0.225 + y;
}

double FastSqrt(double x)
{
    int64_t bits;
    // memcpy copies the bit pattern into an integer without breaking aliasing rules.
    std::memcpy(&bits, &x, sizeof bits);
    // Arithmetic shift halves the exponent; adding half the bias pattern re-centres it.
    const uint64_t halved = static_cast<uint64_t>(bits >> 1) + 0x1FF8000000000000ull;
    // Traced for x = 4: 0x4010000000000000 shifts to 0x2008000000000000, and adding the constant
    // gives 0x4000000000000000, which is 2.
    double root;
    std::memcpy(&root, &halved, sizeof root);
    return root;
}

void Biquad::SetCoefficients(double a0, double a1, double a2, double b0, double b1, double b2)
{
    // One reciprocal, then five products. The feedback terms are stored negated, so the stage's
    // denominator reads 1 - c1 z^-1 - c2 z^-2 as Cascade::Response evaluates it; an a0 of zero
    // makes r infinite.
    const double r = 1.0 / a0;
    StoreCoefficients(-a1 * r, -a2 * r, b0 * r, b1 * r, b2 * r);
}

void BiquadLp::SetupBiquadLowPass(double frequency, double q)
{
    const Trig t = ExactTrig(frequency);
    SetupBiquadLowPassCore(t.sn, t.cs, q);
}

void BiquadLp::SetupBiquadLowPassFast(double frequency, double q)
{
    const Trig t = FastTrig(frequency);
    SetupBiquadLowPassCore(t.sn, t.cs, q);
}

void BiquadLp::SetupBiquadLowPassCore(double sn, double cs, double q)
{
    // Both polynomials sum to 2(1 - cs) at z = 1, so the gain at DC is exactly 1; at frequency
    // 0.25 with Q 0.7071, a0 is about 1.707 and the normalised b0 about 0.293.
    const double alpha = sn / (2 * q);
    SetCoefficients(1 + alpha, -2 * cs, 1 - alpha, (1 - cs) / 2, 1 - cs, (1 - cs) / 2);
}

void BiquadHp::SetupHighPass(double frequency, double q)
{
    const Trig t = ExactTrig(frequency);
    SetupHighPassCore(t.sn, t.cs, q);
}

void BiquadHp::SetupHighPassFast(double frequency, double q)
{
    const Trig t = FastTrig(frequency);
    SetupHighPassCore(t.sn, t.cs, q);
}

void BiquadHp::SetupHighPassCore(double sn, double cs, double q)
{
    // At z = -1 both polynomials give 2(1 + cs), so the gain at half the sample rate is exactly 1.
    const double alpha = sn / (2 * q);
    SetCoefficients(1 + alpha, -2 * cs, 1 - alpha, (1 + cs) / 2, -(1 + cs), (1 + cs) / 2);
}

void BiquadBp1::SetupBandPass1(double frequency, double q)
{
    const Trig t = ExactTrig(frequency);
    SetupBandPass1Core(t.sn, t.cs, q);
}

void BiquadBp1::SetupBandPass1Fast(double frequency, double q)
{
    const Trig t = FastTrig(frequency);
    SetupBandPass1Core(t.sn, t.cs, q);
}

void BiquadBp1::SetupBandPass1Core(double sn, double cs, double q)
{
    // b0 + b1 + b2 and b0 - b1 + b2 are both 0, so the response is zero at DC and at half the
    // sample rate.
    const double alpha = sn / (2 * q);
    SetCoefficients(1 + alpha, -2 * cs, 1 - alpha, sn / 2, 0, -sn / 2);
}

void BiquadBp2::SetupBandPass2(double frequency, double q)
{
    const Trig t = ExactTrig(frequency);
    SetupBandPass2Core(t.sn, t.cs, q);
}

void BiquadBp2::SetupBandPass2Fast(double frequency, double q)
{
    const Trig t = FastTrig(frequency);
    SetupBandPass2Core(t.sn, t.cs, q);
}

void BiquadBp2::SetupBandPass2Core(double sn, double cs, double q)
{
    const double alpha = sn / (2 * q);
    // Same denominator as the first band-pass; only the numerator scale differs, alpha being sn /
    // 2 divided by Q.
    SetCoefficients(1 + alpha, -2 * cs, 1 - alpha, alpha, 0, -alpha);
}

void BiquadBs::SetupBandStop(double frequency, double q)
{
    const Trig t = ExactTrig(frequency);
    SetupBandStopCore(t.sn, t.cs, q);
}

void BiquadBs::SetupBandStopFast(double frequency, double q)
{
    const Trig t = FastTrig(frequency);
    SetupBandStopCore(t.sn, t.cs, q);
}

void BiquadBs::SetupBandStopCore(double sn, double cs, double q)
{
    const double alpha = sn / (2 * q);
    // The numerator 1 - 2cs z^-1 + z^-2 has its roots at e^(+-jw) on the unit circle, so the notch
    // is exact at the frequency.
    SetCoefficients(1 + alpha, -2 * cs, 1 - alpha, 1, -2 * cs, 1);
}

void BiquadAp::SetupAllPass(double frequency, double q)
{
    const Trig t = ExactTrig(frequency);
    SetupAllPassCore(t.sn, t.cs, q);
}

void BiquadAp::SetupAllPassFast(double frequency, double q)
{
    const Trig t = FastTrig(frequency);
    SetupAllPassCore(t.sn, t.cs, q);
}

void BiquadAp::SetupAllPassCore(double sn, double cs, double q)
{
    const double alpha = sn / (2 * q);
    // The numerator is the denominator reversed, so the magnitude is 1 at every frequency and only
    // the phase changes.
    SetCoefficients(1 + alpha, -2 * cs, 1 - alpha, 1 - alpha, -2 * cs, 1 + alpha);
}

void BiquadLs::SetupLowShelf(double frequency, double gainDb, double slope)
{
    const double a = ShelfAmplitude(gainDb);
    const Trig t = ExactTrig(frequency);
    const double alpha = ShelfAlpha(t.sn, a, slope, ExactSqrt);
    // t is 2 sqrt(A) alpha, the term the core adds to the first and subtracts from the third
    // coefficient of each polynomial.
    SetupLowShelfCore(t.cs, a, 2 * std::sqrt(a) * alpha);
}

void BiquadLs::SetupLowShelfFast(double frequency, double gainDb, double slope)
{
    const double a = ShelfAmplitude(gainDb);
    const Trig t = FastTrig(frequency);
    const double alpha = ShelfAlpha(t.sn, a, slope, FastSqrt);
    // FastSqrt serves both inside alpha and for sqrt(A), alongside the FastTrig values.
    SetupLowShelfCore(t.cs, a, 2 * FastSqrt(a) * alpha);
}

void BiquadLs::SetupLowShelfCore(double cs, double a, double t)
{
    // At 0 dB, A = 1 and the numerator equals the denominator term by term (2 + t, -4cs, 2 - t),
    // so the filter passes the signal unchanged.
    SetCoefficients((a + 1) + (a - 1) * cs + t,
                    -2 * ((a - 1) + (a + 1) * cs),
                    (a + 1) + (a - 1) * cs - t,
                    a * ((a + 1) - (a - 1) * cs + t),
                    2 * a * ((a - 1) - (a + 1) * cs),
                    a * ((a + 1) - (a - 1) * cs - t));
}

void BiquadHs::SetupHighShelf(double frequency, double gainDb, double slope)
{
    const double a = ShelfAmplitude(gainDb);
    const Trig t = ExactTrig(frequency);
    const double alpha = ShelfAlpha(t.sn, a, slope, ExactSqrt);
    SetupHighShelfCore(t.cs, a, 2 * std::sqrt(a) * alpha);
}

void BiquadHs::SetupHighShelfFast(double frequency, double gainDb, double slope)
{
    const double a = ShelfAmplitude(gainDb);
    const Trig t = FastTrig(frequency);
    const double alpha = ShelfAlpha(t.sn, a, slope, FastSqrt);
    SetupHighShelfCore(t.cs, a, 2 * FastSqrt(a) * alpha);
}

void BiquadHs::SetupHighShelfCore(double cs, double a, double t)
{
    // The low shelf's formulas with the sign of every cs term flipped; A = 1 again makes numerator
    // and denominator equal.
    SetCoefficients((a + 1) - (a - 1) * cs + t,
                    2 * ((a - 1) - (a + 1) * cs),
                    (a + 1) - (a - 1) * cs - t,
                    a * ((a + 1) + (a - 1) * cs + t),
                    -2 * a * ((a - 1) + (a + 1) * cs),
                    a * ((a + 1) + (a - 1) * cs - t));
}

void BiquadEq::SetupPeak(double frequency, double gainDb, double q)
{
    const double a = ShelfAmplitude(gainDb);
    const Trig t = ExactTrig(frequency);
    // The peak's alpha is the same sn / (2Q) as the pass filters' alpha.
    SetupPeakCore(t.cs, t.sn / (2 * q), a);
}

void BiquadEq::SetupPeakFast(double frequency, double gainDb, double q)
{
    const double a = ShelfAmplitude(gainDb);
    const Trig t = FastTrig(frequency);
    SetupPeakCore(t.cs, t.sn / (2 * q), a);
}

void BiquadEq::SetupPeakBandwidth(double frequency, double gainDb, double bandwidthOctaves)
{
    const double a = ShelfAmplitude(gainDb);
    const Trig t = ExactTrig(frequency);
    // Dividing w by sn inside the sinh prewarps the bandwidth; a frequency of 0 makes both w and
    // sn zero, and the 0/0 turns alpha into NaN.
    const double alpha = std::sinh(t.w * (bandwidthOctaves * kHalfLn2) / t.sn) * t.sn;
    SetupPeakCore(t.cs, alpha, a);
}

void BiquadEq::SetupPeakBandwidthFast(double frequency, double gainDb, double bandwidthOctaves)
{
    const double a = ShelfAmplitude(gainDb);
    const Trig t = FastTrig(frequency);
    // The sinh argument takes the angle before the wrap.
    const double w = frequency * kTwoPi;
    const double alpha = std::sinh(w * (bandwidthOctaves * kHalfLn2) / t.sn) * t.sn;
    SetupPeakCore(t.cs, alpha, a);
}

void BiquadEq::SetupPeakCore(double cs, double alpha, double a)
{
    // At the centre frequency the gain is A squared, the linear gain of gainDb, so 6 dB gives
    // about 1.995; A = 1 makes the two polynomials equal.
    SetCoefficients(1 + alpha / a, -2 * cs, 1 - alpha / a, 1 + alpha * a, -2 * cs, 1 - alpha * a);
}

} // namespace Dsp_old
