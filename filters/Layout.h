#pragma once

#include "filters/Cascade.h"
#include "filters/MathConstants.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <span>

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

/** `kImages` times `count`; a negative count stays negative without overflowing. */
template <int32_t kImages>
int32_t ImageCount(int32_t count)
{
    return count < std::numeric_limits<int32_t>::min() / kImages ? std::numeric_limits<int32_t>::min()
                                                                   : kImages * count;
}

/** The walk every bilinear transform shares: with room for `kImages` points per point of a list
    of `count`, sets `destination`'s count to ImageCount and has `writeImages(i, images)` fill the
    `kImages` images of point i, in order. A destination without that room is left alone; a
    negative count is stored and writes no point. */
template <int32_t kImages, class WriteImages>
void WriteImagePoints(PointList& destination, int32_t count, WriteImages&& writeImages)
{
    if (count > destination.capacity / kImages)
    {
        return;
    }
    destination.count = ImageCount<kImages>(count);
    for (int32_t i = 0; i < count; ++i)
    {
        writeImages(i, std::span<Complex, kImages>(destination.points + kImages * i, kImages));
    }
}

/** WriteImagePoints over the points of `source`: `mapPoint(s, images)` writes the images of the
    point s. The point is read before its images are written. */
template <int32_t kImages, class MapPoint>
void MapPoints(PointList& destination, const PointList& source, MapPoint&& mapPoint)
{
    WriteImagePoints<kImages>(destination, source.count, [&](int32_t i, std::span<Complex, kImages> images) {
        const Complex s = source.points[i];
        mapPoint(s, images);
    });
}

/** Places the denominator factor 1 - x1 z^-1 - x2 z^-2. Second-order factors fill the stages from
    the last towards stage 1 (`counter` counts them); first-order factors collect in stage 0 and
    move out once it holds two. A factor with no free stage left is dropped rather than written
    outside the cascade. */
void AddPoleFactor(Cascade& cascade, int32_t& counter, double x1, double x2);

/** Places the numerator factor x0 + x1 z^-1 + x2 z^-2, in the same way as AddPoleFactor. */
void AddZeroFactor(Cascade& cascade, int32_t& counter, double x0, double x1, double x2);

} // namespace Dsp_old
