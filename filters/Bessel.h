#pragma once

#include "filters/ChebyII.h"
#include "filters/Layout.h"
#include "filters/PoleFilter.h"

#include <cstdint>

namespace Dsp_old
{

/** Complex polynomial root finder: Laguerre's method with deflation. The coefficient and work
    arrays live in a RootFinderSpace; the finder allocates nothing, and its objects point into
    themselves and so cannot be copied or moved. */
class RootFinder
{
public:
    RootFinder() = default;
    RootFinder(const RootFinder&) = delete;
    RootFinder& operator=(const RootFinder&) = delete;

    /** Largest degree the arrays hold. */
    int32_t GetCapacity() const { return capacity; }

    /** Element i is the coefficient of x^i; capacity + 1 elements. Solve only reads them. */
    Complex* GetCoefficients() { return coefficients; }
    const Complex* GetCoefficients() const { return coefficients; }

    /** The deflated copy of the polynomial that Solve overwrites. */
    const Complex* GetWork() const { return work; }

    /** Writes the `degree` roots of the polynomial held in coefficients 0..degree to the points
        0..degree-1 of `roots` and sets its count; the first root found lands in the last slot.
        `polish` refines each root against the undeflated polynomial; `sort` orders them by
        ascending real part, keeping the found order among equal real parts. A degree below 0,
        above the capacity or above the room of `roots` writes nothing and returns false.
        Otherwise returns whether every root search converged; the roots are written either way. */
    bool Solve(int32_t degree, PointList& roots, bool polish, bool sort);

    /** Refines x in place towards a root of the degree-m polynomial a[0..m] (a[i] the
        coefficient of x^i). Returns false when 80 iterations end without convergence, x then
        holding the last iterate, and for a degree below 1, x then unchanged. */
    static bool Laguerre(int32_t m, const Complex* a, Complex& x);

    /** Value at x of the polynomial held in coefficients 0..n. Coefficient 0 at x = 0 for any n;
        otherwise 0 for n below 0 or above the capacity. */
    Complex Eval(int32_t n, Complex x) const;

protected:
    void AttachStorage(Complex* coefficientStorage, Complex* workStorage, int32_t maxDegree)
    {
        coefficients = coefficientStorage;
        work = workStorage;
        capacity = maxDegree;
    }

private:
    int32_t capacity = 0;
    Complex* coefficients = nullptr;
    Complex* work = nullptr;
};

/** Inline room for polynomials up to degree MaxDegree; both arrays start zeroed. */
template <int MaxDegree>
class RootFinderSpace : public virtual RootFinder
{
public:
    RootFinderSpace() { AttachStorage(coefficientStorage, workStorage, MaxDegree); }

private:
    Complex coefficientStorage[MaxDegree + 1] = {};
    Complex workStorage[MaxDegree + 1] = {};
};

/** x! for a whole number x of at least 0; exact up to 22, +inf from 171 on. Arguments below 1
    give 1 and a fractional x gives floor(x)!; a NaN gives NaN. */
double Factorial(double x);

/** Bessel (Thomson) low-pass prototype: maximally flat group delay, poles scaled so that the
    response is close to -3 dB at 1 rad/s; unity gain at DC, every zero at infinity. */
class Bessel : public Prototype
{
public:
    /** Highest order designed. The polynomial's coefficients, rounded to doubles, already move its
        roots by about 1e-4 relative at order 24, by 3 % at order 30, and past order 80 into the
        right half-plane; from order 86 on (2n)! overflows. */
    static constexpr int32_t kMaxOrder = 24;

    /** True when `spec.order` lies in 0..kMaxOrder. */
    static bool CanDesign(const DesignSpec& spec);

    /** Writes `order` poles and zeros, normalW 0 and normalGain 1. An order the design does not
        accept, or one above the lists' room, writes nothing and returns false. Otherwise returns
        whether every root search converged. Uses about 3 kB of stack for its root finder. */
    bool DesignBesselPrototype(const DesignSpec& spec);
};

inline void DesignAnalog(Bessel& prototype, const DesignSpec& spec)
{
    prototype.DesignBesselPrototype(spec);
}

/** Bessel low-pass of order MaxOrder for `Channels` channels, through the bilinear transform. */
template <int MaxOrder, int Channels>
class BesselLowPass : public PoleFilterSpace<Bessel, LowPass, MaxOrder, Channels>
{
public:
    /** An order the prototype does not accept leaves the filter as it was. */
    void Design(const DesignSpec& spec) override
    {
        if (!Bessel::CanDesign(spec))
        {
            return;
        }
        PoleFilterSpace<Bessel, LowPass, MaxOrder, Channels>::Design(spec);
    }

    /** `cutoffFrequency` in cycles per sample. */
    void SetupLowPass(double cutoffFrequency)
    {
        DesignSpec spec;
        spec.order = MaxOrder;
        spec.sampleRate = 1.0;
        spec.cutoffFrequency = cutoffFrequency;
        this->Design(spec);
    }
};

} // namespace Dsp_old
