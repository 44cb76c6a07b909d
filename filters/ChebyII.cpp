/*
 * Computes the poles and zeros of an analog Chebyshev type II low-pass prototype and maps an
 * analog layout into the z-plane with the bilinear transform, copying the normalisation point
 * unchanged.
 */
#include "filters/ChebyII.h"

#include "filters/MathConstants.h"

#include <cmath>
#include <span>

namespace Dsp_old
{

void ChebyII::DesignChebyIIPrototype(const DesignSpec& spec)
{
    const int32_t n = spec.order;
    if (!HasRoomForOrder(n))
    {
        return;
    }
    const double t = std::exp(spec.stopBandDb * 0.1 * kLn10) - 1.0;
    // b reduces to sqrt(t), and m = ln(sqrt(b^2 + 1) + b) is asinh(b); with t = 1, b is 1 and m is
    // about 0.881.
    const double b = 1.0 / std::sqrt(1.0 / t);
    const double m = std::log(std::sqrt(b * b + 1.0) + b);

    poles->count = n;
    zeros->count = n;
    if (n > 0)
    {
        const double v = m / static_cast<double>(n);
        const double sh = std::sinh(v);
        const double ch = std::cosh(v);
        const double twoN = static_cast<double>(2 * n);
        for (int32_t i = 0; i < n; ++i)
        {
            const double theta = (static_cast<double>(2 * i + 1 - n) * kPi) / twoN;
            const double g = std::cos(theta) * sh;
            const double a = std::sin(theta) * ch;
            const double d = a * a + g * g;
            // Each pole is 1/(-g - j a), the reciprocal of the point (-g, -a).
            poles->points[i] = Complex(-g / d, a / d);
            const double zeroAngle = (static_cast<double>(3 - 2 * n + 4 * i) * kPi) / twoN;
            // Zeros lie on the imaginary axis at 1/cos of their angle: order 2 gives angles -pi/4
            // and 3pi/4, so zeros at +j sqrt 2 and -j sqrt 2.
            zeros->points[i] = Complex(0.0, 1.0 / std::cos(zeroAngle));
        }
    }
    normalW = 0.0;
    normalGain = 1.0;
}

void LowPass::LowPassTransform(const DesignSpec& spec, Layout& digital, const Layout& analog)
{
    BilinearLowPass(spec, *digital.poles, *analog.poles);
    BilinearLowPass(spec, *digital.zeros, *analog.zeros);
    digital.normalW = analog.normalW;
    digital.normalGain = analog.normalGain;
}

void LowPass::BilinearLowPass(const DesignSpec& spec, PointList& destination, const PointList& source)
{
    const double k = BilinearCutoffScale(spec);
    MapPoints<1>(destination, source, [k](const Complex& s, std::span<Complex, 1> images) {
        if (IsInfinitePoint(s))
        {
            // A point at infinity lands on z = -1.
            images[0] = Complex(-1.0, 0.0);
            return;
        }
        const Complex p(s.real() * k, s.imag() * k);
        // z = (1 + p) / (1 - p) with p = k s: s = 0 lands on z = 1, and any imaginary s lands on
        // the unit circle, since numerator and denominator then have equal magnitude.
        images[0] = Complex(1.0 + p.real(), p.imag()) / Complex(1.0 - p.real(), -p.imag());
    });
}

} // namespace Dsp_old
