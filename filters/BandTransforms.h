#pragma once

#include "filters/Layout.h"
#include "filters/PoleFilter.h"

#include <cstdint>

namespace Dsp_old
{

/** The bilinear high-pass transform: the prototype's 1 rad/s lands on `cutoffFrequency` and its
    pass band moves up to half the sample rate. Holds no data. */
class HighPass
{
public:
    /** Maps poles and zeros; normalW becomes pi minus the prototype's, so a low-pass prototype
        normalised at DC comes out normalised at half the sample rate and a shelf the other way. */
    void HighPassTransform(const DesignSpec& spec, Layout& digital, const Layout& analog);

    /** Maps one list: z = -(1 + s/k) / (1 - s/k), the zero at infinity to +1. A source longer
        than the destination's room writes nothing. */
    void BilinearHighPass(const DesignSpec& spec, PointList& destination, const PointList& source);
};

/** The band-pass transform: the prototype's pass band from -1 to 1 rad/s lands between the band
    edges around `centerFrequency`. Every analog point becomes two digital points, so an order-n
    prototype needs room for 2n points and n stages. The edges, in radians per sample, are those
    of the last list call. */
class BandPass
{
public:
    static constexpr int kPointsPerAnalogPoint = 2;

    /** Maps poles, then zeros; normalises at the geometric band centre for a prototype normalised
        at DC, otherwise at half the sample rate or DC, whichever lies farther from the centre. */
    void BandPassTransform(const DesignSpec& spec, Layout& digital, const Layout& analog);

    /** Sets the edges, then maps one list: point i becomes points 2i and 2i + 1, the zero at
        infinity the pair -1 and +1. A destination without room for twice the source's points is
        left alone (the edges are still set). */
    void BilinearBandPass(const DesignSpec& spec, PointList& destination, const PointList& source);

    /** One image of the low-pass point `c` (already in the z-plane with its band edge at pi/2);
        an even `index` gives the first root of the pair, an odd one the second. */
    Complex BandPassPoint(int32_t index, Complex c) const;

    double upperEdge = 0.0;
    double lowerEdge = 0.0;
};

/** The band-stop transform: the prototype's stop band beyond 1 rad/s lands between the band
    edges, the zeros at infinity becoming notches at the band centre. Like `BandPass`, two
    digital points per analog point; the edges are those of the last list call. */
class BandStop
{
public:
    static constexpr int kPointsPerAnalogPoint = 2;

    /** Maps poles, then zeros; normalises at half the sample rate for a centre below a quarter
        of the sample rate, otherwise at DC, whatever the prototype's normalW. */
    void BandStopTransform(const DesignSpec& spec, Layout& digital, const Layout& analog);

    /** Sets the edges, then maps one list: point i becomes points 2i and 2i + 1. A destination
        without room for twice the source's points is left alone (the edges are still set). */
    void BilinearBandStop(const DesignSpec& spec, PointList& destination, const PointList& source);

    /** One image of the low-pass point `c`; an even `index` takes +r/2, an odd one -r/2. */
    Complex BandStopPoint(int32_t index, Complex c) const;

    /** Writes 2 * `order` notch zeros, the conjugate pair at the band centre on the unit circle,
        from the edges of the last list call. An order beyond the zero list's room writes nothing. */
    void BandStopZeros(const DesignSpec& spec, Layout& digital) const;

    double upperEdge = 0.0;
    double lowerEdge = 0.0;
};

inline void TransformLayout(HighPass& transform, const DesignSpec& spec, Layout& digital,
                            const Layout& analog)
{
    transform.HighPassTransform(spec, digital, analog);
}

inline void TransformLayout(BandPass& transform, const DesignSpec& spec, Layout& digital,
                            const Layout& analog)
{
    transform.BandPassTransform(spec, digital, analog);
}

inline void TransformLayout(BandStop& transform, const DesignSpec& spec, Layout& digital,
                            const Layout& analog)
{
    transform.BandStopTransform(spec, digital, analog);
}

} // namespace Dsp_old
