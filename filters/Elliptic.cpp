/*
 * Designs an analog elliptic low-pass prototype. Complete elliptic integrals and a sine series for
 * sn give the transmission-zero frequencies. From them the code builds, in shared working rows, a
 * ripple polynomial plus a zero polynomial, factors their sum with Bairstow's method into
 * quadratics and, for odd orders, one linear factor, and turns each factor into poles. The rows
 * double as scratch for ExpandProduct and FactorQuadratics, so the steps must run in
 * DesignEllipticPrototype's order, each reading its input before a later step overwrites it.
 */
#include "filters/Elliptic.h"

#include "filters/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace Dsp_old
{

namespace
{

constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kInverseTwoPi = 0.15915494309189535;
constexpr double kInverseFourPiSquared = 0.025330295910584447;

// Stands in for the zero at infinity of an odd order; the transforms map it like any point.
constexpr double kFarZero = 1e30;

constexpr int32_t kLandenSteps = 49;
constexpr double kLandenTolerance = 1e-7;
constexpr double kSeriesTolerance = 1e-7;
constexpr double kCorrectionTolerance = 1e-6;

// Below this final angle ln(tan(pi/4 + phi/2)) loses every digit to the rounding of tan near 1
// (a modulus under about 1e-16 never grows, and K(0) would come out as 1.625); the equal
// 2 atanh(tan(phi/2)) keeps them. Every larger modulus ends far above it.
constexpr double kTinyAngle = 1e-6;

// Bounds on iterations that, for accepted parameters, end after a few dozen rounds; they only
// keep an unforeseen input from hanging the caller.
constexpr int32_t kMaxSeriesTerms = 1000;
constexpr int32_t kMaxCorrectionSteps = 1000;

} // namespace

double CompleteEllipticIntegral(double k)
{
    // theta starts as asin(k). Each step raises it towards pi/2 (t = (1 - s)/(1 + s), new theta =
    // acos t) while halving a combined angle phi and multiplying c by 1 + cos theta. Near pi/2,
    // F(phi, 1) = ln tan(pi/4 + phi/2) finishes the integral. With k = 0 theta stays 0, all 49
    // steps run, c becomes 2^49 and phi (pi/2) / 2^49, and their product gives back pi/2.
    double theta = std::atan(k / std::sqrt(1.0 - k * k));
    double phi = kHalfPi;
    double c = 1.0;
    for (int32_t step = 1; step <= kLandenSteps; ++step)
    {
        const double s = std::sin(theta);
        const double t = 2.0 / (s + 1.0) - 1.0;
        const double v = std::sin(phi) * s;
        theta = std::atan(std::sqrt(1.0 - t * t) / t);
        phi = (phi + std::atan(v / std::sqrt(1.0 - v * v))) * 0.5;
        c = c * (std::cos(theta) + 1.0);
        if (2.0 * theta / -kPi + 1.0 < kLandenTolerance)
        {
            break;
        }
    }
    if (phi < kTinyAngle)
    {
        return c * (2.0 * std::atanh(std::tan(phi * 0.5)));
    }
    return c * std::log(std::tan(phi * 0.5 + kQuarterPi));
}

bool Elliptic::CanDesign(const DesignSpec& spec)
{
    return spec.order >= 0 && spec.order <= kMaxOrder && std::isfinite(spec.rippleDb) && spec.rippleDb > 0.0
           && std::isfinite(spec.transitionWidth) && spec.transitionWidth > 0.0;
}

double Elliptic::SnSeries(double u) const
{
    const double q = std::exp(completeKPrime * -kPi / completeK);
    const double x = u * kHalfPi / completeK;
    double s = 0.0;
    for (int32_t j = 0; j < kMaxSeriesTerms; ++j)
    {
        const double w = std::pow(q, static_cast<double>(j) + 0.5);
        s = s + std::sin(static_cast<double>(2 * j + 1) * x) * w / (1.0 - w * w);
        if (w < kSeriesTolerance)
        {
            break;
        }
    }
    return s;
}

void Elliptic::ExpandProduct(int32_t count)
{
    if (count > kRowLength - 1)
    {
        return;
    }
    // Expands the product over j of (x + factorConstants[j]) in ascending powers, with
    // `polynomial` as scratch: constants 2 and 3 give [2, 1], then [6, 5, 1], that is x^2 + 5x +
    // 6.
    product[0] = factorConstants[1];
    product[1] = 1.0;
    for (int32_t j = 2; j <= count; ++j)
    {
        const double c = factorConstants[j];
        polynomial[0] = c * product[0];
        for (int32_t i = 1; i < j; ++i)
        {
            polynomial[i] = c * product[i] + product[i - 1];
        }
        std::copy(polynomial, polynomial + j, product);
        product[j] = 1.0;
    }
}

void Elliptic::RippleTermCoefficient(int32_t i)
{
    if (i < 0 || i >= kRowLength)
    {
        return;
    }
    const int32_t e = evenDegree;
    int32_t jStart = 0;
    // j is kept to indices where both j and i - j are at most evenDegree, the part of `polynomial`
    // that is filled: from 0 to i for i up to e, otherwise from i - e to e.
    int32_t jEnd = i < e + 2 ? i : 0;
    if (i > e)
    {
        jStart = i - e;
        jEnd = e;
    }
    rippleTerm[i] = 0.0;
    if (jStart > jEnd)
    {
        return;
    }
    // Every call passes an even i, so j steps through the even entries BuildRippleTerm just set,
    // while the odd ones still hold ExpandProduct's scratch. The factor is 10^(degree - i/2), for
    // example 10 for degree 3 and i 4.
    const double g = std::pow(10.0, static_cast<double>(degree - i / 2));
    double sum = 0.0;
    for (int32_t j = jStart; j <= jEnd; j += 2)
    {
        sum = sum + (polynomial[i - j] * g) * polynomial[j];
    }
    rippleTerm[i] = sum;
}

void Elliptic::BuildRippleTerm()
{
    const int32_t h = pairCount;
    int32_t i = 1;
    if (oddCount == 1)
    {
        // Odd orders put one factor with constant 1 ahead of the mapped zeros, which then start at
        // index 2.
        factorConstants[1] = 1.0;
        i = 2;
    }
    // Every mapped zero enters twice, as the ripple term is the square of a product.
    for (; i <= oddCount + h; ++i)
    {
        factorConstants[i] = mappedZeros[i - oddCount];
        factorConstants[i + h] = mappedZeros[i - oddCount];
    }
    ExpandProduct(oddCount + 2 * h);
    for (int32_t k = 0; k <= evenDegree; k += 2)
    {
        polynomial[k] = epsilon * product[k];
    }
    for (int32_t k = 0; k <= 2 * evenDegree; k += 2)
    {
        RippleTermCoefficient(k);
    }
}

void Elliptic::BuildZeroTerm()
{
    const int32_t h = pairCount;
    for (int32_t i = 1; i <= oddCount; ++i)
    {
        // Odd orders get -10 factors and each pair gets -10 z^2 twice: order 2 with mapped zero z
        // expands to x^2 - 20 z^2 x + 100 z^4.
        factorConstants[i] = -10.0;
    }
    for (int32_t i = oddCount + 1; i <= oddCount + h; ++i)
    {
        const double z = mappedZeros[i - oddCount];
        factorConstants[i] = (z * -10.0) * z;
    }
    for (int32_t i = oddCount + h + 1; i <= oddCount + 2 * h; ++i)
    {
        factorConstants[i] = factorConstants[i - h];
    }
    ExpandProduct(degree);
    const double sign = (oddCount % 2 != 0) ? -1.0 : 1.0;
    for (int32_t k = 0; k <= degree; ++k)
    {
        zeroTerm[2 * k] = product[k] * sign;
    }
}

double Elliptic::FactorQuadratics(int32_t t)
{
    if (t > kRowLength - 1)
    {
        return 0.0;
    }
    if (t >= 1)
    {
        // The leading coefficient sits at index 0 (descending powers); dividing by it makes the
        // polynomial monic.
        const double leading = polynomial[0];
        for (int32_t i = 1; i <= t; ++i)
        {
            polynomial[i] = polynomial[i] / leading;
        }
    }
    polynomial[0] = 1.0;
    // The recurrences read index 0 of both rows (product[i - 2] at i = 2, rippleTerm[T - 3] at T =
    // 3), so both are seeded with 1.
    product[0] = 1.0;
    rippleTerm[0] = 1.0;
    if (t < 1)
    {
        return 0.0;
    }

    // Bairstow: `product` holds the quotient by w^2 + p w + q, `rippleTerm` its partial
    // derivatives; each search starts again from p = q = 0.
    int32_t remaining = t;
    int32_t r = 0;
    while (remaining > 2)
    {
        r = r + 1;
        double p = 0.0;
        double q = 0.0;
        for (int32_t step = 0; step < kMaxCorrectionSteps; ++step)
        {
            product[1] = polynomial[1] - p;
            rippleTerm[1] = product[1] - p;
            for (int32_t i = 2; i <= remaining; ++i)
            {
                product[i] = (polynomial[i] - product[i - 1] * p) - product[i - 2] * q;
            }
            for (int32_t i = 2; i <= remaining - 1; ++i)
            {
                rippleTerm[i] = (product[i] - rippleTerm[i - 1] * p) - rippleTerm[i - 2] * q;
            }
            const int32_t T = remaining;
            double d = (product[T - 1] - rippleTerm[T - 1]) * rippleTerm[T - 3]
                       + rippleTerm[T - 2] * rippleTerm[T - 2];
            if (d == 0.0)
            {
                d = 0.001;
            }
            const double dp = (rippleTerm[T - 2] * product[T - 1] - product[T] * rippleTerm[T - 3]) / d;
            const double dq =
                (rippleTerm[T - 2] * product[T] - (rippleTerm[T - 1] - product[T - 1]) * product[T - 1]) / d;
            p = p + dp;
            q = q + dq;
            if (std::fabs(dq + dp) < kCorrectionTolerance)
            {
                break;
            }
            if (step == kMaxCorrectionSteps - 1)
            {
                // Reaching the step cap keeps the last p and q and marks the design as not
                // converged.
                factorsConverged = false;
            }
        }
        factorP[r] = p;
        factorQ[r] = q;
        polynomial[1] = polynomial[1] - p;
        // A cubic leaves w + (a - p) after its quadratic: (w^2 + 1)(w + 2) has a = 2 and p = 0,
        // and -polynomial[1] then gives the real root -2.
        if (remaining == 3)
        {
            remaining = 1;
            break;
        }
        for (int32_t i = 2; i <= remaining - 2; ++i)
        {
            polynomial[i] = polynomial[i] - (polynomial[i - 2] * q + polynomial[i - 1] * p);
        }
        remaining = remaining - 2;
    }
    if (remaining == 1)
    {
        return -polynomial[1];
    }
    // An even degree ends on a quadratic whose p and q are read straight off the deflated
    // polynomial; no real root is left, so 0 is returned.
    factorP[r + 1] = polynomial[1];
    factorQ[r + 1] = polynomial[2];
    return 0.0;
}

void Elliptic::ClearWorkingValues()
{
    for (double* row : {zeroFrequencies, rippleTerm, product, polynomial, zeroTerm, factorQ, mappedZeros,
                        factorConstants, factorP, pairOmega, pairFrequency, pairQ, poleReal, poleImag})
    {
        std::fill(row, row + kRowLength, 0.0);
    }
}

bool Elliptic::DesignEllipticPrototype(const DesignSpec& spec)
{
    const int32_t n = spec.order;
    if (!CanDesign(spec) || !HasRoomForOrder(n))
    {
        return false;
    }
    // Entries a design does not reach hold zeros rather than the last design's values.
    ClearWorkingValues();
    factorsConverged = true;

    const double rippleRatio = std::pow(10.0, spec.rippleDb / 10.0);
    // transitionWidth > 0 makes xi > 1, so both moduli 1/xi and sqrt(1 - 1/xi^2) lie strictly
    // between 0 and 1, as sqrt(1 - k^2) in CompleteEllipticIntegral needs.
    const double xi = spec.transitionWidth + 1.0;

    completeKPrime = CompleteEllipticIntegral(std::sqrt(1.0 - 1.0 / (xi * xi)));
    completeK = CompleteEllipticIntegral(1.0 / xi);

    const int32_t h = n / 2;
    if (n >= 2)
    {
        const int32_t nu = (n % 2 == 0) ? 1 : 0;
        for (int32_t i = 1; i <= h; ++i)
        {
            const double u = static_cast<double>(2 * i - nu) * completeK / static_cast<double>(n);
            const double s = SnSeries(u);
            // (2 pi / K) S is k sn(u, k); its inverse is the transmission-zero frequency.
            zeroFrequencies[i - 1] = 1.0 / ((kTwoPi / completeK) * s);
        }
    }
    // Only odd orders read this slot: their last zero takes zeroFrequencies[(n - 1) / 2], so order
    // 3 gives zeros +j f0, -j f0 and +j 1e30.
    zeroFrequencies[h] = kFarZero;

    oddCount = n - 2 * (n / 2);
    pairCount = h;
    if (n >= 2)
    {
        for (int32_t i = 1; i <= h; ++i)
        {
            const double f = zeroFrequencies[h - i];
            mappedZeros[i] = std::sqrt(1.0 - 1.0 / (f * f));
        }
    }
    epsilon = std::sqrt(rippleRatio - 1.0);
    degree = oddCount + 2 * h;
    evenDegree = 2 * (degree / 2);
    const int32_t m = degree;
    const int32_t e = evenDegree;

    BuildRippleTerm();
    BuildZeroTerm();
    if (m > e)
    {
        rippleTerm[2 * m] = 0.0;
    }
    for (int32_t k = 0; k <= m; ++k)
    {
        // Stored in descending powers, with polynomial[0] as the highest power's coefficient,
        // which FactorQuadratics expects.
        polynomial[m - k] = rippleTerm[2 * k] + zeroTerm[2 * k];
    }

    const double a = FactorQuadratics(m);

    // Each factor w^2 + p w + q is the quartic (1 + p' + q') s^4 + (2 + p') s^2 + 1 in s, with
    // p' = p/10 and q' = q/100; its left-half-plane pair has natural frequency d^(-1/4).
    const int32_t pairs = e / 2;
    for (int32_t r = 1; r <= pairs; ++r)
    {
        const double p = factorP[r] / 10.0;
        const double q = factorQ[r] / 100.0;
        factorP[r] = p;
        factorQ[r] = q;
        const double d = (p + 1.0) + q;
        product[r] = (p * 0.5 + 1.0) * kInverseFourPiSquared / d;
        pairFrequency[r] = kInverseTwoPi / std::pow(d, 0.25);
        // product[r] / pairFrequency^2 reduces to (1 + p/2) / sqrt(d), so Q = 1 / sqrt|2 - (2 + p)
        // / sqrt(d)|, and omega is d^(-1/4). Example: scaled p 0 and q 3 give d 4, Q 1, omega
        // about 0.707 and poles about -0.354 ± 0.612j.
        pairQ[r] = 1.0 / std::sqrt(std::fabs((1.0 - product[r] / (pairFrequency[r] * pairFrequency[r])) * 2.0));
        const double omega = pairFrequency[r] * kTwoPi;
        pairOmega[r] = omega;
        const double quality = pairQ[r];
        poleReal[r] = omega * -0.5 / quality;
        // Upper poles fill indices 1 to pairs and their conjugates pairs + 1 to 2 pairs, so the
        // list holds every upper-half pole first.
        poleReal[r + pairs] = poleReal[r];
        poleImag[r] = std::sqrt(std::fabs((-4.0 * omega) * omega + omega * omega / (quality * quality))) * 0.5;
        poleImag[r + pairs] = -poleImag[r];
    }
    if (a != 0.0)
    {
        // The 2 pi factors cancel to -1 / sqrt(a/10 - 1): a = 20 gives the real pole -1.
        poleReal[e + 1] = std::sqrt(kInverseFourPiSquared / (a * 0.1 - 1.0)) * -kTwoPi;
        poleImag[e + 1] = 0.0;
    }

    poles->count = n;
    zeros->count = n;
    for (int32_t i = 0; i < n; ++i)
    {
        poles->points[i] = Complex(poleReal[i + 1], poleImag[i + 1]);
        const double f = zeroFrequencies[i / 2];
        zeros->points[i] = Complex(0.0, i % 2 == 0 ? f : -f);
    }
    normalW = 0.0;
    // For even orders 10^(-rippleDb/20) equals 1/sqrt(1 + epsilon^2); 20 dB gives 0.1.
    normalGain = (n & 1) != 0 ? 1.0 : std::pow(10.0, spec.rippleDb / -20.0);
    // False when some Bairstow search reached its step cap; the poles and zeros are written
    // anyway.
    return factorsConverged;
}

} // namespace Dsp_old
