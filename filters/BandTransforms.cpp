#include "filters/BandTransforms.h"

#include "filters/MathConstants.h"

#include <cmath>
#include <cstdint>
#include <span>

namespace Dsp_old
{

namespace
{

// The edges stay inside (0, pi): at 0 or pi the band transforms' tangents and cosines degenerate.
constexpr double kLowestEdge = 1e-8;
constexpr double kHighestEdge = 3.141592643589793;

void SetBandEdges(const DesignSpec& spec, double& upperEdge, double& lowerEdge)
{
    const double wc = kTwoPi * spec.centerFrequency / spec.sampleRate;
    // The width scales like the centre, so a band given in hertz at any rate lands where expected.
    const double ww = kTwoPi * spec.widthFrequency / spec.sampleRate;
    lowerEdge = -0.5 * ww + wc;
    upperEdge = ww + lowerEdge;
    if (kLowestEdge > lowerEdge)
    {
        lowerEdge = kLowestEdge;
    }
    if (upperEdge > kHighestEdge)
    {
        upperEdge = kHighestEdge;
    }
}

// Bilinear map without prewarping: the prototype's 1 rad/s lands on a quarter of the sample rate,
// from where the band transforms move it to the edges.
Complex UnwarpedBilinear(const Complex& s)
{
    return Complex(s.real() + 1.0, s.imag()) / Complex(1.0 - s.real(), -s.imag());
}

// Normalising away from the band: half the sample rate for a centre below a quarter of it,
// DC otherwise.
double FarEndFromCentre(const DesignSpec& spec)
{
    return spec.centerFrequency / spec.sampleRate < 0.25 ? kPi : 0.0;
}

} // namespace

void HighPass::HighPassTransform(const DesignSpec& spec, Layout& digital, const Layout& analog)
{
    BilinearHighPass(spec, *digital.poles, *analog.poles);
    BilinearHighPass(spec, *digital.zeros, *analog.zeros);
    digital.normalW = kPi - analog.normalW;
    digital.normalGain = analog.normalGain;
}

void HighPass::BilinearHighPass(const DesignSpec& spec, PointList& destination, const PointList& source)
{
    const double k = BilinearCutoffScale(spec);
    const double inverseK = 1.0 / k;
    MapPoints<1>(destination, source, [inverseK](const Complex& s, std::span<Complex, 1> images) {
        if (IsInfinitePoint(s))
        {
            images[0] = Complex(1.0, 0.0);
            return;
        }
        const Complex t(s.real() * inverseK, s.imag() * inverseK);
        images[0] = Complex(-(t.real() + 1.0), -t.imag()) / Complex(1.0 - t.real(), -t.imag());
    });
}

void BandPass::BandPassTransform(const DesignSpec& spec, Layout& digital, const Layout& analog)
{
    BilinearBandPass(spec, *digital.poles, *analog.poles);
    BilinearBandPass(spec, *digital.zeros, *analog.zeros);
    if (analog.normalW == 0.0)
    {
        // The centre whose bilinear frequency is the geometric mean of the edges' maps to DC.
        digital.normalW = 2.0 * std::atan(std::sqrt(std::tan(upperEdge / 2.0) * std::tan(lowerEdge / 2.0)));
    }
    else
    {
        digital.normalW = FarEndFromCentre(spec);
    }
    digital.normalGain = analog.normalGain;
}

void BandPass::BilinearBandPass(const DesignSpec& spec, PointList& destination, const PointList& source)
{
    SetBandEdges(spec, upperEdge, lowerEdge);
    const auto mapPoint = [this](const Complex& s, std::span<Complex, kPointsPerAnalogPoint> images) {
        if (IsInfinitePoint(s))
        {
            images[0] = Complex(-1.0, 0.0);
            images[1] = Complex(1.0, 0.0);
            return;
        }
        const Complex c = UnwarpedBilinear(s);
        images[0] = BandPassPoint(0, c);
        images[1] = BandPassPoint(1, c);
    };
    MapPoints<kPointsPerAnalogPoint>(destination, source, mapPoint);
}

Complex BandPass::BandPassPoint(int32_t index, Complex c) const
{
    const double a = std::cos((upperEdge + lowerEdge) * 0.5) / std::cos((upperEdge - lowerEdge) * 0.5);
    const double k = 1.0 / std::tan((upperEdge - lowerEdge) * 0.5);
    const double q = (a * a - 1.0) * k * k;
    const double e = 4.0 * (1.0 + q);
    const Complex v = (e * c + 8.0 * (q - 1.0)) * c + e;
    Complex r = std::sqrt(v);
    if (index % 2 == 0)
    {
        r = -r;
    }
    const double twoAk = 2.0 * a * k;
    return (r + twoAk * c + twoAk) / (2.0 * (k - 1.0) * c + 2.0 * (k + 1.0));
}

void BandStop::BandStopTransform(const DesignSpec& spec, Layout& digital, const Layout& analog)
{
    BilinearBandStop(spec, *digital.poles, *analog.poles);
    BilinearBandStop(spec, *digital.zeros, *analog.zeros);
    digital.normalW = FarEndFromCentre(spec);
    digital.normalGain = analog.normalGain;
}

void BandStop::BilinearBandStop(const DesignSpec& spec, PointList& destination, const PointList& source)
{
    SetBandEdges(spec, upperEdge, lowerEdge);
    const auto mapPoint = [this](const Complex& s, std::span<Complex, kPointsPerAnalogPoint> images) {
        // The zero at infinity lands on -1 like in the low-pass map, then becomes the notch pair.
        const Complex c = IsInfinitePoint(s) ? Complex(-1.0, 0.0) : UnwarpedBilinear(s);
        images[0] = BandStopPoint(0, c);
        images[1] = BandStopPoint(1, c);
    };
    MapPoints<kPointsPerAnalogPoint>(destination, source, mapPoint);
}

Complex BandStop::BandStopPoint(int32_t index, Complex c) const
{
    const double a = std::cos((upperEdge + lowerEdge) * 0.5) / std::cos((upperEdge - lowerEdge) * 0.5);
    const double t = std::tan((upperEdge - lowerEdge) * 0.5);
    const double e = 4.0 * (t * t + a * a - 1.0);
    const Complex v = (e * c + 8.0 * (t * t - a * a + 1.0)) * c + e;
    const Complex r = std::sqrt(v);
    const double m = index % 2 == 0 ? 0.5 : -0.5;
    return (m * r + a - a * c) / ((1.0 + t) + (t - 1.0) * c);
}

void BandStop::BandStopZeros(const DesignSpec& spec, Layout& digital) const
{
    // Every notch zero is the image of the zero at infinity, so every pair is this one.
    const Complex notch[kPointsPerAnalogPoint] = {BandStopPoint(0, Complex(-1.0, 0.0)),
                                                  BandStopPoint(1, Complex(-1.0, 0.0))};
    const auto writeNotch = [&notch](int32_t, std::span<Complex, kPointsPerAnalogPoint> images) {
        images[0] = notch[0];
        images[1] = notch[1];
    };
    WriteImagePoints<kPointsPerAnalogPoint>(*digital.zeros, spec.order, writeNotch);
}

} // namespace Dsp_old
