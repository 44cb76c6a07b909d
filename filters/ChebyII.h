#pragma once

#include "filters/PoleFilter.h"

namespace Dsp_old
{

/** Chebyshev type II low-pass prototype: equiripple stop band from 1 rad/s on, `stopBandDb`
    down; unity gain at DC. */
class ChebyII : public Prototype
{
public:
    /** Writes `order` poles and zeros, normalW 0 and normalGain 1. An order outside 0 to the
        lists' capacity writes nothing. */
    void DesignChebyIIPrototype(const DesignSpec& spec);
};

/** The bilinear low-pass transform: the prototype's 1 rad/s lands on `cutoffFrequency`. */
class LowPass
{
public:
    void LowPassTransform(const DesignSpec& spec, Layout& digital, const Layout& analog);

    /** Maps one list. A source longer than the destination's room writes nothing. */
    void BilinearLowPass(const DesignSpec& spec, PointList& destination, const PointList& source);
};

inline void DesignAnalog(ChebyII& prototype, const DesignSpec& spec)
{
    prototype.DesignChebyIIPrototype(spec);
}

inline void TransformLayout(LowPass& transform, const DesignSpec& spec, Layout& digital,
                            const Layout& analog)
{
    transform.LowPassTransform(spec, digital, analog);
}

/** Chebyshev II low-pass of order MaxOrder for `Channels` channels; the oversampling of the
    analog models uses the sixth-order stereo one. */
template <int MaxOrder, int Channels>
class ChebyIILowPass : public PoleFilterSpace<ChebyII, LowPass, MaxOrder, Channels>
{
public:
    /** `cutoffFrequency` in cycles per sample (the stop band's edge), `stopBandDb` positive. */
    void SetupLowPass(double cutoffFrequency, double stopBandDb)
    {
        DesignSpec spec;
        spec.order = MaxOrder;
        spec.sampleRate = 1.0;
        spec.cutoffFrequency = cutoffFrequency;
        spec.stopBandDb = stopBandDb;
        this->Design(spec);
    }
};

} // namespace Dsp_old
