#include "filters/ButterworthChebyshev.h"

#include "filters/MathConstants.h"

#include <cmath>
#include <limits>

namespace Dsp_old
{

namespace
{

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The Butterworth poles sit just inside the unit circle (1 - 2^-53), so no rounding in a transform
// can carry one onto the imaginary axis.
constexpr double kButterworthRadius = 0.9999999999999999;

// The shelves' ripple is at most the shelf's own depth; a NaN in either gives the ripple.
double LimitedRipple(double depthDb, double rippleDb)
{
    return std::fabs(depthDb) <= rippleDb ? std::fabs(depthDb) : rippleDb;
}

// Chebyshev shelf parameter from the gains at both ends of the ripple; exactly 1 for B would
// divide by zero, where the shelf degenerates to A - 1.
double ShelfEpsilon(double a, double b)
{
    return b == 1.0 ? a - 1.0 : std::sqrt((a * a - b * b) / (b * b - 1.0));
}

} // namespace

void Butterworth::DesignButterworthPrototype(const DesignSpec& spec)
{
    const int32_t n = spec.order;
    if (!HasRoomForOrder(n))
    {
        return;
    }
    poles->count = n;
    zeros->count = n;
    const double twoN = static_cast<double>(2 * n);
    for (int32_t i = 0; i < n; ++i)
    {
        const double theta = static_cast<double>(2 * i + 1) * kPi / twoN + kHalfPi;
        poles->points[i] = std::polar(kButterworthRadius, theta);
        zeros->points[i] = Complex(kInfinity, 0.0);
    }
    normalW = 0.0;
    normalGain = 1.0;
}

void ButterworthShelf::DesignButterworthShelfPrototype(const DesignSpec& spec)
{
    const int32_t n = spec.order;
    if (!HasRoomForOrder(n))
    {
        return;
    }
    poles->count = n;
    zeros->count = n;
    if (n > 0)
    {
        // Zeros on a circle of radius g, poles on 1/g: the gain at DC is g^(2n) squared.
        const double g = std::pow(std::pow(10.0, spec.gainDb / 20.0), 1.0 / static_cast<double>(2 * n));
        const double twoN = static_cast<double>(2 * n);
        for (int32_t i = 0; i < n; ++i)
        {
            const double theta = (0.5 - static_cast<double>(2 * i + 1) / twoN) * kPi;
            const Complex unit(std::cos(theta), std::sin(theta));
            poles->points[i] = (-1.0 / g) * unit;
            zeros->points[i] = (-g) * unit;
        }
    }
    normalW = kPi;
    normalGain = 1.0;
}

void ChebyI::DesignChebyIPrototype(const DesignSpec& spec)
{
    const int32_t n = spec.order;
    if (!HasRoomForOrder(n))
    {
        return;
    }
    const double x = std::exp(spec.rippleDb * -0.1 * kLn10);
    const double eps = std::sqrt(1.0 / x - 1.0);
    const double u = 1.0 / eps;
    const double v = std::log(std::sqrt(u * u + 1.0) + u);

    poles->count = n;
    zeros->count = n;
    if (n > 0)
    {
        const double sh = std::sinh(v / static_cast<double>(n));
        const double ch = std::cosh(v / static_cast<double>(n));
        const double twoN = static_cast<double>(2 * n);
        for (int32_t i = 0; i < n; ++i)
        {
            const double theta = static_cast<double>(1 - n + 2 * i) * kPi / twoN;
            poles->points[i] = Complex(-std::cos(theta) * sh, std::sin(theta) * ch);
            zeros->points[i] = Complex(kInfinity, 0.0);
        }
    }
    normalW = 0.0;
    // Even orders start the pass band in a ripple trough, odd ones on a crest.
    normalGain = n % 2 != 0 ? 1.0 : std::pow(10.0, spec.rippleDb / -20.0);
}

void ChebyIShelf::DesignChebyIShelfPrototype(const DesignSpec& spec)
{
    const int32_t n = spec.order;
    if (!HasRoomForOrder(n))
    {
        return;
    }
    poles->count = n;
    zeros->count = n;
    if (n > 0)
    {
        const double gain = spec.gainDb;
        const double r = LimitedRipple(gain, spec.rippleDb);
        const double d = gain > 0.0 ? -r : r;
        const double a = std::pow(10.0, -gain / 20.0);
        const double b = std::pow(10.0, (-gain - d) / 20.0);
        const double eps = ShelfEpsilon(a, b);
        const double s = std::sqrt(1.0 / (eps * eps) + 1.0);
        const double inverseN = 1.0 / static_cast<double>(n);
        const double vp = std::log(std::pow(b * s + a / eps, inverseN));
        const double vz = std::log(std::pow(1.0 / eps + s, inverseN));
        const double twoN = static_cast<double>(2 * n);
        for (int32_t i = 0; i < n; ++i)
        {
            const double theta = static_cast<double>(2 * i + 1) * kPi / twoN;
            poles->points[i] = Complex(-std::sin(theta) * std::sinh(vp), std::cos(theta) * std::cosh(vp));
            zeros->points[i] = Complex(-std::sin(theta) * std::sinh(vz), std::cos(theta) * std::cosh(vz));
        }
    }
    normalW = kPi;
    normalGain = 1.0;
}

void ChebyIIShelf::DesignChebyIIShelfPrototype(const DesignSpec& spec)
{
    const int32_t n = spec.order;
    if (!HasRoomForOrder(n))
    {
        return;
    }
    poles->count = n;
    zeros->count = n;
    if (n > 0)
    {
        const double depth = -spec.gainDb - spec.rippleDb;
        const double r = LimitedRipple(depth, spec.rippleDb);
        const double d = depth < 0.0 ? -r : r;
        const double a = std::pow(10.0, depth / 20.0);
        const double b = std::pow(10.0, d / 20.0);
        const double inverseN = 1.0 / static_cast<double>(n);
        const double an = std::pow(a, inverseN);
        const double eps = ShelfEpsilon(a, b);
        const double s = std::sqrt(eps * eps + 1.0);
        const double vp = std::log(std::pow(b * s + eps, inverseN) / an);
        const double vz = std::log(std::pow(eps + s, inverseN));
        const double twoN = static_cast<double>(2 * n);
        // The type I points reflected through s -> 1/s: the ripple moves above the corner.
        for (int32_t i = 0; i < n; ++i)
        {
            const double theta = static_cast<double>(2 * i + 1) * kPi / twoN;
            poles->points[i] = 1.0 / Complex(-std::sinh(vp) * std::sin(theta), std::cosh(vp) * std::cos(theta));
            zeros->points[i] = 1.0 / Complex(-std::sinh(vz) * std::sin(theta), std::cosh(vz) * std::cos(theta));
        }
    }
    normalW = kPi;
    normalGain = n % 2 != 0 ? std::pow(10.0, -spec.rippleDb / 20.0) : 1.0;
}

} // namespace Dsp_old
