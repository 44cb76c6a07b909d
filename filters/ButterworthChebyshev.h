#pragma once

#include "filters/BandTransforms.h"
#include "filters/ChebyII.h"
#include "filters/Layout.h"
#include "filters/PoleFilter.h"

#include <cstdint>

namespace Dsp_old
{

/** Butterworth low-pass prototype: maximally flat, -3 dB at 1 rad/s, all zeros at infinity;
    unity gain at DC. */
class Butterworth : public Prototype
{
public:
    /** Writes `order` poles and zeros, normalW 0 and normalGain 1. An order outside 0 to the
        lists' capacity writes nothing. */
    void DesignButterworthPrototype(const DesignSpec& spec);
};

/** Butterworth low shelf prototype: `gainDb` below the 1 rad/s corner, 0 dB above it. */
class ButterworthShelf : public Prototype
{
public:
    /** Writes `order` poles and zeros, normalW pi and normalGain 1. An order outside 0 to the
        lists' capacity writes nothing. */
    void DesignButterworthShelfPrototype(const DesignSpec& spec);
};

/** Chebyshev type I low-pass prototype: equiripple pass band up to 1 rad/s, rippling by
    `rippleDb` between -`rippleDb` and 0 dB. */
class ChebyI : public Prototype
{
public:
    /** Writes `order` poles and zeros, normalW 0 and normalGain 1 for odd orders (0 dB at DC)
        or 10^(-rippleDb/20) for even ones (the ripple's trough at DC). `rippleDb` positive. An
        order outside 0 to the lists' capacity writes nothing. */
    void DesignChebyIPrototype(const DesignSpec& spec);
};

/** Chebyshev type I low shelf prototype: `gainDb` below the corner with `rippleDb` of ripple
    inside the shelf, 0 dB at infinity. */
class ChebyIShelf : public Prototype
{
public:
    /** Writes `order` poles and zeros, normalW pi and normalGain 1. `gainDb` non-zero. An order
        outside 0 to the lists' capacity writes nothing. */
    void DesignChebyIShelfPrototype(const DesignSpec& spec);
};

/** Chebyshev type II low shelf prototype: flat `gainDb` below the corner, rippling by
    `rippleDb` (read from `rippleDb`, not `stopBandDb`) above it. */
class ChebyIIShelf : public Prototype
{
public:
    /** Writes `order` poles and zeros, normalW pi and normalGain 10^(-rippleDb/20) for odd
        orders, 1 for even ones. An order outside 0 to the lists' capacity writes nothing. */
    void DesignChebyIIShelfPrototype(const DesignSpec& spec);
};

inline void DesignAnalog(Butterworth& prototype, const DesignSpec& spec)
{
    prototype.DesignButterworthPrototype(spec);
}

inline void DesignAnalog(ButterworthShelf& prototype, const DesignSpec& spec)
{
    prototype.DesignButterworthShelfPrototype(spec);
}

inline void DesignAnalog(ChebyI& prototype, const DesignSpec& spec)
{
    prototype.DesignChebyIPrototype(spec);
}

inline void DesignAnalog(ChebyIShelf& prototype, const DesignSpec& spec)
{
    prototype.DesignChebyIShelfPrototype(spec);
}

inline void DesignAnalog(ChebyIIShelf& prototype, const DesignSpec& spec)
{
    prototype.DesignChebyIIShelfPrototype(spec);
}

namespace detail
{

inline DesignSpec PassSpec(int32_t order, double cutoffFrequency)
{
    DesignSpec spec;
    spec.order = order;
    spec.sampleRate = 1.0;
    spec.cutoffFrequency = cutoffFrequency;
    return spec;
}

inline DesignSpec BandSpec(int32_t order, double centerFrequency, double widthFrequency)
{
    DesignSpec spec;
    spec.order = order;
    spec.sampleRate = 1.0;
    spec.centerFrequency = centerFrequency;
    spec.widthFrequency = widthFrequency;
    return spec;
}

} // namespace detail

/** Pole filters pairing these prototypes (and `ChebyII`) with a transform. Each holds room for
    prototype orders up to MaxOrder (band designs take MaxOrder stages, the others
    (MaxOrder + 1) / 2) and `Channels` channels of sample memory. Frequencies are in cycles per
    sample; a set-up with an order below 0 or above MaxOrder writes nothing. Set-ups allocate
    nothing and run on the thread that owns the processing. */
template <int MaxOrder, int Channels>
class ButterLowPass : public PoleFilterSpace<Butterworth, LowPass, MaxOrder, Channels>
{
public:
    void SetupLowPass(int32_t order, double cutoffFrequency)
    {
        this->Design(detail::PassSpec(order, cutoffFrequency));
    }
};

template <int MaxOrder, int Channels>
class ButterHighPass : public PoleFilterSpace<Butterworth, HighPass, MaxOrder, Channels>
{
public:
    void SetupHighPass(int32_t order, double cutoffFrequency)
    {
        this->Design(detail::PassSpec(order, cutoffFrequency));
    }
};

template <int MaxOrder, int Channels>
class ButterBandPass : public PoleFilterSpace<Butterworth, BandPass, MaxOrder, Channels>
{
public:
    /** -3 dB at centre -/+ width / 2 (prewarped), unity at the band's geometric centre. */
    void SetupBandPass(int32_t order, double centerFrequency, double widthFrequency)
    {
        this->Design(detail::BandSpec(order, centerFrequency, widthFrequency));
    }
};

template <int MaxOrder, int Channels>
class ButterBandStop : public PoleFilterSpace<Butterworth, BandStop, MaxOrder, Channels>
{
public:
    /** -3 dB at centre -/+ width / 2 (prewarped), a notch at the band's geometric centre. */
    void SetupBandStop(int32_t order, double centerFrequency, double widthFrequency)
    {
        this->Design(detail::BandSpec(order, centerFrequency, widthFrequency));
    }
};

template <int MaxOrder, int Channels>
class ButterLowShelf : public PoleFilterSpace<ButterworthShelf, LowPass, MaxOrder, Channels>
{
public:
    /** `gainDb` below `cutoffFrequency`, 0 dB at half the sample rate. */
    void SetupLowShelf(int32_t order, double cutoffFrequency, double gainDb)
    {
        DesignSpec spec = detail::PassSpec(order, cutoffFrequency);
        spec.gainDb = gainDb;
        this->Design(spec);
    }
};

template <int MaxOrder, int Channels>
class ButterHighShelf : public PoleFilterSpace<ButterworthShelf, HighPass, MaxOrder, Channels>
{
public:
    /** `gainDb` above `cutoffFrequency`, 0 dB at DC. */
    void SetupHighShelf(int32_t order, double cutoffFrequency, double gainDb)
    {
        DesignSpec spec = detail::PassSpec(order, cutoffFrequency);
        spec.gainDb = gainDb;
        this->Design(spec);
    }
};

template <int MaxOrder, int Channels>
class ChebyILowPass : public PoleFilterSpace<ChebyI, LowPass, MaxOrder, Channels>
{
public:
    void SetupLowPass(int32_t order, double cutoffFrequency, double rippleDb)
    {
        DesignSpec spec = detail::PassSpec(order, cutoffFrequency);
        spec.rippleDb = rippleDb;
        this->Design(spec);
    }
};

template <int MaxOrder, int Channels>
class ChebyIHighPass : public PoleFilterSpace<ChebyI, HighPass, MaxOrder, Channels>
{
public:
    void SetupHighPass(int32_t order, double cutoffFrequency, double rippleDb)
    {
        DesignSpec spec = detail::PassSpec(order, cutoffFrequency);
        spec.rippleDb = rippleDb;
        this->Design(spec);
    }
};

template <int MaxOrder, int Channels>
class ChebyIBandPass : public PoleFilterSpace<ChebyI, BandPass, MaxOrder, Channels>
{
public:
    void SetupBandPass(int32_t order, double centerFrequency, double widthFrequency, double rippleDb)
    {
        DesignSpec spec = detail::BandSpec(order, centerFrequency, widthFrequency);
        spec.rippleDb = rippleDb;
        this->Design(spec);
    }
};

template <int MaxOrder, int Channels>
class ChebyIBandStop : public PoleFilterSpace<ChebyI, BandStop, MaxOrder, Channels>
{
public:
    void SetupBandStop(int32_t order, double centerFrequency, double widthFrequency, double rippleDb)
    {
        DesignSpec spec = detail::BandSpec(order, centerFrequency, widthFrequency);
        spec.rippleDb = rippleDb;
        this->Design(spec);
    }
};

template <int MaxOrder, int Channels>
class ChebyILowShelf : public PoleFilterSpace<ChebyIShelf, LowPass, MaxOrder, Channels>
{
public:
    void SetupLowShelf(int32_t order, double cutoffFrequency, double gainDb, double rippleDb)
    {
        DesignSpec spec = detail::PassSpec(order, cutoffFrequency);
        spec.gainDb = gainDb;
        spec.rippleDb = rippleDb;
        this->Design(spec);
    }
};

template <int MaxOrder, int Channels>
class ChebyIHighShelf : public PoleFilterSpace<ChebyIShelf, HighPass, MaxOrder, Channels>
{
public:
    void SetupHighShelf(int32_t order, double cutoffFrequency, double gainDb, double rippleDb)
    {
        DesignSpec spec = detail::PassSpec(order, cutoffFrequency);
        spec.gainDb = gainDb;
        spec.rippleDb = rippleDb;
        this->Design(spec);
    }
};

template <int MaxOrder, int Channels>
class ChebyIIHighPass : public PoleFilterSpace<ChebyII, HighPass, MaxOrder, Channels>
{
public:
    void SetupHighPass(int32_t order, double cutoffFrequency, double stopBandDb)
    {
        DesignSpec spec = detail::PassSpec(order, cutoffFrequency);
        spec.stopBandDb = stopBandDb;
        this->Design(spec);
    }
};

template <int MaxOrder, int Channels>
class ChebyIIBandPass : public PoleFilterSpace<ChebyII, BandPass, MaxOrder, Channels>
{
public:
    void SetupBandPass(int32_t order, double centerFrequency, double widthFrequency, double stopBandDb)
    {
        DesignSpec spec = detail::BandSpec(order, centerFrequency, widthFrequency);
        spec.stopBandDb = stopBandDb;
        this->Design(spec);
    }
};

template <int MaxOrder, int Channels>
class ChebyIIBandStop : public PoleFilterSpace<ChebyII, BandStop, MaxOrder, Channels>
{
public:
    void SetupBandStop(int32_t order, double centerFrequency, double widthFrequency, double stopBandDb)
    {
        DesignSpec spec = detail::BandSpec(order, centerFrequency, widthFrequency);
        spec.stopBandDb = stopBandDb;
        this->Design(spec);
    }
};

template <int MaxOrder, int Channels>
class ChebyIILowShelf : public PoleFilterSpace<ChebyIIShelf, LowPass, MaxOrder, Channels>
{
public:
    void SetupLowShelf(int32_t order, double cutoffFrequency, double gainDb, double rippleDb)
    {
        DesignSpec spec = detail::PassSpec(order, cutoffFrequency);
        spec.gainDb = gainDb;
        spec.rippleDb = rippleDb;
        this->Design(spec);
    }
};

template <int MaxOrder, int Channels>
class ChebyIIHighShelf : public PoleFilterSpace<ChebyIIShelf, HighPass, MaxOrder, Channels>
{
public:
    void SetupHighShelf(int32_t order, double cutoffFrequency, double gainDb, double rippleDb)
    {
        DesignSpec spec = detail::PassSpec(order, cutoffFrequency);
        spec.gainDb = gainDb;
        spec.rippleDb = rippleDb;
        this->Design(spec);
    }
};

} // namespace Dsp_old
