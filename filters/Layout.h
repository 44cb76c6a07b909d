#pragma once

#include "filters/Cascade.h"
#include "filters/MathConstants.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

namespace Dsp_old
{

using Complex = std::complex<double>;

/** A list of complex points in storage owned by a LayoutSpace. */
struct PointList
{
    PointList() = default;
    PointList(const PointList&) = delete;
    PointList& operator=(const PointList&) = delete;

    int32_t capacity = 0;
    Complex* points = nullptr;
    int32_t count = 0;
};

/** Poles and zeros of an analog (s-plane) or digital (z-plane) filter, with the angle in radians
    per sample at which the finished cascade's gain is set, and that gain. A zero at infinity is the
    point (+inf, 0). */
class Layout
{
public:
    Layout() = default;
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    PointList* poles = nullptr;
    PointList* zeros = nullptr;
    double normalW = 0.0;
    double normalGain = 0.0;
};

/** Inline room for N poles and N zeros. */
template <int N>
class LayoutSpace : public virtual Layout
{
public:
    static constexpr int32_t kPointCapacity = N;

    LayoutSpace()
    {
        Attach(poleList, polePoints);
        Attach(zeroList, zeroPoints);
        poles = &poleList;
        zeros = &zeroList;
    }

private:
    static void Attach(PointList& list, Complex* storage)
    {
        list.capacity = N;
        list.points = storage;
    }

    PointList poleList;
    Complex polePoints[N] = {};
    PointList zeroList;
    Complex zeroPoints[N] = {};
};

/** Design parameters; each design reads only its own fields. */
struct DesignSpec
{
    int32_t order = 0;
    double sampleRate = 1.0;
    double cutoffFrequency = 0.0;
    double rippleDb = 0.0;
    double stopBandDb = 0.0;
    double centerFrequency = 0.0;
    double widthFrequency = 0.0;
    double gainDb = 0.0;
    double transitionWidth = 0.0;
};

/** tan of half the cutoff angle: the bilinear transforms' scale between the prototype's 1 rad/s
    and the cutoff, in this grouping. */
inline double BilinearCutoffScale(const DesignSpec& spec)
{
    return std::tan(spec.cutoffFrequency * kTwoPi / spec.sampleRate * 0.5);
}

/** True when `list` exists and has room for `count` points; a design writes nothing otherwise. */
inline bool HasRoomFor(const PointList* list, int32_t count)
{
    return list != nullptr && count >= 0 && count <= list->capacity;
}

/** True for the point that marks a zero at infinity. */
inline bool IsInfinitePoint(const Complex& point)
{
    return point.real() == std::numeric_limits<double>::infinity() && point.imag() == 0.0;
}

/** Places the denominator factor 1 - x1 z^-1 - x2 z^-2. Second-order factors fill the stages from
    the last towards stage 1 (`counter` counts them); first-order factors collect in stage 0 and
    move out once it holds two. A factor with no free stage left is dropped rather than written
    outside the cascade. */
void AddPoleFactor(Cascade& cascade, int32_t& counter, double x1, double x2);

/** Places the numerator factor x0 + x1 z^-1 + x2 z^-2, in the same way as AddPoleFactor. */
void AddZeroFactor(Cascade& cascade, int32_t& counter, double x0, double x1, double x2);

} // namespace Dsp_old
