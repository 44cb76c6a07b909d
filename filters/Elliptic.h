#pragma once

#include "filters/ChebyII.h"
#include "filters/Layout.h"
#include "filters/PoleFilter.h"

#include <cstdint>

namespace Dsp_old
{

/** K(k), the complete elliptic integral of the first kind, by the ascending Landen
    transformation; 0 <= k <= 1. K(1) comes out finite, about 37.33, instead of infinite. */
double CompleteEllipticIntegral(double k);

/** Elliptic (Cauer) low-pass prototype, pass-band edge 1 rad/s: the gain, scaled to the normal
    gain at DC, stays between 1 and 10^(-rippleDb/20) up to 1 rad/s and reaches that lower bound at
    1 rad/s; the equiripple stop band starts at 1 + transitionWidth rad/s, its depth following from
    order, ripple and transition width. Poles lie in the left half-plane, zeros on the imaginary
    axis; an odd order ends its zero list with (0, 1e30) for the zero at infinity.

    The design works through the characteristic polynomial in w = 10 (1 + 1/s^2), factored into
    quadratics by Bairstow's method. Its working rows are public members that stay readable after
    a design and are overwritten by the next one, so designs on one object must not overlap. The
    object is about 12 kB; nothing allocates. */
class Elliptic : public Prototype
{
public:
    /** Highest order whose working rows fit the 100-entry arrays. */
    static constexpr int32_t kMaxOrder = 49;
    static constexpr int32_t kRowLength = 100;

    /** True when `order` lies in 0..kMaxOrder and `rippleDb` and `transitionWidth` are finite and
        positive; outside that the design's iterations can fail to end. */
    static bool CanDesign(const DesignSpec& spec);

    /** Reads `order`, `rippleDb` and `transitionWidth`; writes every member and `order` poles and
        zeros, normalW 0, and normalGain 1 for an odd order, 10^(-rippleDb/20) for an even one.
        Parameters it does not accept, or an order above the lists' room, write nothing and
        return false. Otherwise returns whether every quadratic factor search converged. */
    bool DesignEllipticPrototype(const DesignSpec& spec);

    /** Sine series of sn in the nome: times 2 pi / K it is k sn(u, k) for k = 1/(1 + transition
        width). Reads `completeK` and `completeKPrime`. */
    double SnSeries(double u) const;

    /** Ripple term of the characteristic polynomial from `epsilon` and `mappedZeros`. */
    void BuildRippleTerm();

    /** Zero term of the characteristic polynomial from `mappedZeros`. */
    void BuildZeroTerm();

    /** Splits the degree-t polynomial in `polynomial` (highest power first) into quadratics
        w^2 + p w + q, stored from index 1 in `factorP` and `factorQ`. Returns the root of the
        remaining linear factor for an odd degree, else 0; a degree beyond the rows returns 0 and
        writes nothing. */
    double FactorQuadratics(int32_t t);

    /** Coefficients of (x + c_1) ... (x + c_count), c_j = factorConstants[j], ascending powers,
        into `product`; the first factor is always taken. A count beyond the rows writes nothing. */
    void ExpandProduct(int32_t count);

    /** rippleTerm[i] for an even i, from the even entries of `polynomial`. An index outside the
        rows writes nothing. */
    void RippleTermCoefficient(int32_t i);

    double completeK = 0.0;
    double completeKPrime = 0.0;
    double zeroFrequencies[kRowLength] = {};
    double rippleTerm[kRowLength] = {};
    double product[kRowLength] = {};
    double polynomial[kRowLength] = {};
    double zeroTerm[kRowLength] = {};
    double factorQ[kRowLength] = {};
    double mappedZeros[kRowLength] = {};
    double factorConstants[kRowLength] = {};
    double factorP[kRowLength] = {};
    double pairOmega[kRowLength] = {};
    double pairFrequency[kRowLength] = {};
    double pairQ[kRowLength] = {};
    double poleReal[kRowLength] = {};
    double poleImag[kRowLength] = {};
    double epsilon = 0.0;
    int32_t oddCount = 0;
    int32_t degree = 0;
    int32_t pairCount = 0;
    int32_t evenDegree = 0;

private:
    void ClearWorkingValues();

    bool factorsConverged = true;
};

inline void DesignAnalog(Elliptic& prototype, const DesignSpec& spec)
{
    prototype.DesignEllipticPrototype(spec);
}

/** Elliptic low-pass of order MaxOrder for `Channels` channels, through the bilinear transform. */
template <int MaxOrder, int Channels>
class EllipticLowPass : public PoleFilterSpace<Elliptic, LowPass, MaxOrder, Channels>
{
public:
    /** Parameters the prototype does not accept leave the filter as it was. */
    void Design(const DesignSpec& spec) override
    {
        if (!Elliptic::CanDesign(spec))
        {
            return;
        }
        PoleFilterSpace<Elliptic, LowPass, MaxOrder, Channels>::Design(spec);
    }

    /** `cutoffFrequency` in cycles per sample (the pass band's edge), `rippleDb` the pass-band
        ripple, `transitionWidth` the stop band's edge relative to the cutoff, minus 1, measured
        on the prewarped frequency axis. */
    void SetupLowPass(double cutoffFrequency, double rippleDb, double transitionWidth)
    {
        DesignSpec spec;
        spec.order = MaxOrder;
        spec.sampleRate = 1.0;
        spec.cutoffFrequency = cutoffFrequency;
        spec.rippleDb = rippleDb;
        spec.transitionWidth = transitionWidth;
        this->Design(spec);
    }
};

} // namespace Dsp_old
