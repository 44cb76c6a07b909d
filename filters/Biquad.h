#pragma once

#include "filters/Cascade.h"

namespace Dsp_old
{

/** Parabolic sine for x in [-pi, pi], within 0.0011 of the true sine. */
double FastSin(double x);

/** Square root by halving the bit pattern of a double; exact for 0.25, 1 and 4, within about
    6.1 percent of the true root for other positive x. */
double FastSqrt(double x);

/** A one-stage cascade. Set-ups write its stage's `target` set; they keep the sample memory and
    the `current` set, so a running filter continues from its old memory. */
class Biquad : public CascadeSpace<1>
{
public:
    Biquad() { SetStageCount(1); }

    /** Normalises by a0 (one division, then multiplications) and stores the stage. */
    void SetCoefficients(double a0, double a1, double a2, double b0, double b1, double b2);
};

/** Processing side of a one-stage filter for `Channels` interleaved channels. */
template <int Channels>
class BiquadFilter : public CascadeFilter
{
public:
    BiquadFilter() { AttachState(records, Channels); }

private:
    BiquadState records[Channels];
};

// The cookbook set-ups. Frequencies are in cycles per sample (0.5 is half the sample rate);
// exact forms use the math library's sine and cosine, fast forms FastSin (and FastSqrt in the
// shelves) and need -1.5 <= frequency <= 1.5; core forms take the trigonometric values.
// Q and the shelf slope must be positive; nothing is checked.

struct BiquadLp : Biquad
{
    void SetupBiquadLowPass(double frequency, double q);
    void SetupBiquadLowPassFast(double frequency, double q);
    void SetupBiquadLowPassCore(double sn, double cs, double q);
};

struct BiquadHp : Biquad
{
    void SetupHighPass(double frequency, double q);
    void SetupHighPassFast(double frequency, double q);
    void SetupHighPassCore(double sn, double cs, double q);
};

/** Band-pass whose gain at the centre frequency is Q. */
struct BiquadBp1 : Biquad
{
    void SetupBandPass1(double frequency, double q);
    void SetupBandPass1Fast(double frequency, double q);
    void SetupBandPass1Core(double sn, double cs, double q);
};

/** Band-pass with unity gain at the centre frequency. */
struct BiquadBp2 : Biquad
{
    void SetupBandPass2(double frequency, double q);
    void SetupBandPass2Fast(double frequency, double q);
    void SetupBandPass2Core(double sn, double cs, double q);
};

struct BiquadBs : Biquad
{
    void SetupBandStop(double frequency, double q);
    void SetupBandStopFast(double frequency, double q);
    void SetupBandStopCore(double sn, double cs, double q);
};

struct BiquadAp : Biquad
{
    void SetupAllPass(double frequency, double q);
    void SetupAllPassFast(double frequency, double q);
    void SetupAllPassCore(double sn, double cs, double q);
};

/** Low shelf: the gain applies below the frequency; `slope` is the cookbook's S. */
struct BiquadLs : Biquad
{
    void SetupLowShelf(double frequency, double gainDb, double slope);
    void SetupLowShelfFast(double frequency, double gainDb, double slope);
    void SetupLowShelfCore(double cs, double a, double t);
};

/** High shelf: the gain applies above the frequency; `slope` is the cookbook's S. */
struct BiquadHs : Biquad
{
    void SetupHighShelf(double frequency, double gainDb, double slope);
    void SetupHighShelfFast(double frequency, double gainDb, double slope);
    void SetupHighShelfCore(double cs, double a, double t);
};

/** Peaking EQ, its width given as Q or as a bandwidth in octaves. */
struct BiquadEq : Biquad
{
    void SetupPeak(double frequency, double gainDb, double q);
    void SetupPeakFast(double frequency, double gainDb, double q);
    void SetupPeakBandwidth(double frequency, double gainDb, double bandwidthOctaves);
    void SetupPeakBandwidthFast(double frequency, double gainDb, double bandwidthOctaves);
    void SetupPeakCore(double cs, double alpha, double a);
};

template <int Channels>
class BiquadPeak : public BiquadEq, public BiquadFilter<Channels>
{
};

template <int Channels>
class BiquadAllPass : public BiquadAp, public BiquadFilter<Channels>
{
};

template <int Channels>
class BiquadHighShelf : public BiquadHs, public BiquadFilter<Channels>
{
};

} // namespace Dsp_old
