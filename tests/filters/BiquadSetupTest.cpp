/*
 * Checks the biquad set-up routines against a closed-form model of each second-order filter kind.
 * Bench holds one filter object per kind and routes a SetupCase to its exact or fast set-up.
 * Target reads the first stage's target coefficients, and Response gives the complex gain at an
 * angle. Exact forms are compared with AnalogPrototype mapped through a prewarped bilinear
 * transform. Fast forms are rebuilt from the Core set-ups fed with FastSin and FastSqrt values,
 * and both forms are checked where gains are fixed by construction. Further tests pin FastSin,
 * FastSqrt, the normalisation in SetCoefficients, and that a new set-up leaves sample memory and
 * the current coefficients alone.
 */
#include "filters/Biquad.h"
#include "tests/support/ScopedPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <ostream>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Dsp_old::Biquad;
using Dsp_old::BiquadStage;
using Dsp_old::BiquadState;
using Complex = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

// Filter kinds a SetupCase can request; Bench::Apply and AnalogPrototype both switch over every
// enumerator.
enum class Kind
{
    LowPass,
    HighPass,
    BandPass1,
    BandPass2,
    BandStop,
    AllPass,
    LowShelf,
    HighShelf,
    Peak,
    PeakBandwidth,
};

// Exact set-ups use full-precision trigonometry; Fast set-ups use the FastSin and FastSqrt
// approximations tested at the end of this file.
enum class Form
{
    Exact,
    Fast,
};

// `shape` is Q for the Q kinds and the peak, S for the shelves, octaves for the bandwidth peak.
struct SetupCase
{
    const char* name;
    Kind kind;
    // Centre or corner frequency as a fraction of the sample rate, since the angle is 2*pi*f; 0.5
    // is Nyquist, and values outside [-0.5, 0.5] are used to exercise angle wrapping.
    double f;
    // Linear amplitude is derived as A = 10^(gainDb/40), so a 12 dB entry gives A of about 1.995;
    // kinds without gain ignore this field.
    double gainDb;
    double shape;
};

// Names double as test-instance suffixes through CaseName, so each must be unique and made of
// letters and digits only. Frequencies run from near DC to just below Nyquist so prewarping and
// wrapping are stressed at both ends.
const SetupCase kCases[] = {
    {"LowPassButterworth", Kind::LowPass, 0.1, 0.0, 0.7071067811865476},
    {"LowPassLowFreqResonant", Kind::LowPass, 0.002, 0.0, 4.0},
    {"LowPassHighFreq", Kind::LowPass, 0.43, 0.0, 0.5},
    {"HighPass", Kind::HighPass, 0.05, 0.0, 0.7071067811865476},
    {"HighPassResonant", Kind::HighPass, 0.3, 0.0, 6.0},
    {"BandPass1", Kind::BandPass1, 0.12, 0.0, 3.0},
    {"BandPass1Wide", Kind::BandPass1, 0.37, 0.0, 0.4},
    {"BandPass2", Kind::BandPass2, 0.2, 0.0, 2.0},
    {"BandPass2Narrow", Kind::BandPass2, 0.015, 0.0, 12.0},
    {"BandStop", Kind::BandStop, 0.25, 0.0, 1.0},
    {"BandStopNarrow", Kind::BandStop, 0.08, 0.0, 8.0},
    {"AllPass", Kind::AllPass, 0.03, 0.0, 0.7},
    {"AllPassHigh", Kind::AllPass, 0.41, 0.0, 3.0},
    {"LowShelfBoost", Kind::LowShelf, 0.02, 12.0, 1.0},
    {"LowShelfCutGentle", Kind::LowShelf, 0.15, -9.0, 0.5},
    {"LowShelfSteep", Kind::LowShelf, 0.3, 6.0, 1.4},
    {"HighShelfBoost", Kind::HighShelf, 0.2, 18.0, 1.0},
    {"HighShelfCut", Kind::HighShelf, 0.05, -15.0, 0.6},
    {"HighShelfSteep", Kind::HighShelf, 0.35, 4.0, 1.3},
    {"PeakBoost", Kind::Peak, 0.1, 9.0, 1.5},
    {"PeakCutNarrow", Kind::Peak, 0.004, -20.0, 10.0},
    {"PeakHighWide", Kind::Peak, 0.42, 6.0, 0.3},
    {"PeakBandwidthOneOctave", Kind::PeakBandwidth, 0.06, 8.0, 1.0},
    {"PeakBandwidthHighNarrow", Kind::PeakBandwidth, 0.33, -12.0, 0.25},
    {"PeakBandwidthWide", Kind::PeakBandwidth, 0.01, 3.0, 2.5},
};

/** One object of every set-up kind; `Apply` runs the case's set-up and returns the stage holder. */
struct Bench
{
    Dsp_old::BiquadLp lp;
    Dsp_old::BiquadHp hp;
    Dsp_old::BiquadBp1 bp1;
    Dsp_old::BiquadBp2 bp2;
    Dsp_old::BiquadBs bs;
    Dsp_old::BiquadAp ap;
    Dsp_old::BiquadLs ls;
    Dsp_old::BiquadHs hs;
    Dsp_old::BiquadEq eq;

    // Runs the set-up for c.kind on the matching member and returns that member as a Biquad. Peak
    // and PeakBandwidth share eq, so a second call for either kind overwrites the first. Every
    // call re-sets an object that may already hold values, which is what
    // RepeatedSetupWritesIdenticalValues depends on.
    const Biquad& Apply(const SetupCase& c, Form form)
    {
        const bool fast = form == Form::Fast;
        switch (c.kind)
        {
        case Kind::LowPass:
            fast ? lp.SetupBiquadLowPassFast(c.f, c.shape) : lp.SetupBiquadLowPass(c.f, c.shape);
            return lp;
        case Kind::HighPass:
            fast ? hp.SetupHighPassFast(c.f, c.shape) : hp.SetupHighPass(c.f, c.shape);
            return hp;
        case Kind::BandPass1:
            fast ? bp1.SetupBandPass1Fast(c.f, c.shape) : bp1.SetupBandPass1(c.f, c.shape);
            return bp1;
        case Kind::BandPass2:
            fast ? bp2.SetupBandPass2Fast(c.f, c.shape) : bp2.SetupBandPass2(c.f, c.shape);
            return bp2;
        case Kind::BandStop:
            fast ? bs.SetupBandStopFast(c.f, c.shape) : bs.SetupBandStop(c.f, c.shape);
            return bs;
        case Kind::AllPass:
            fast ? ap.SetupAllPassFast(c.f, c.shape) : ap.SetupAllPass(c.f, c.shape);
            return ap;
        case Kind::LowShelf:
            fast ? ls.SetupLowShelfFast(c.f, c.gainDb, c.shape)
                 : ls.SetupLowShelf(c.f, c.gainDb, c.shape);
            return ls;
        case Kind::HighShelf:
            fast ? hs.SetupHighShelfFast(c.f, c.gainDb, c.shape)
                 : hs.SetupHighShelf(c.f, c.gainDb, c.shape);
            return hs;
        case Kind::Peak:
            fast ? eq.SetupPeakFast(c.f, c.gainDb, c.shape) : eq.SetupPeak(c.f, c.gainDb, c.shape);
            return eq;
        case Kind::PeakBandwidth:
            fast ? eq.SetupPeakBandwidthFast(c.f, c.gainDb, c.shape)
                 : eq.SetupPeakBandwidth(c.f, c.gainDb, c.shape);
            return eq;
        }
        // Reached only if kind holds a value outside the enumerators; it keeps every path
        // returning a reference.
        return eq;
    }
};

// Reads the target coefficient set of stage 0; each test here configures a single stage.
const BiquadStage::Coefficients& Target(const Biquad& b)
{
    return b.GetStages()[0].target;
}

// The fixed order c1, c2, b0, b1, b2 is what the "coefficient i" messages index into, so index 0
// is c1.
std::array<double, 5> AsArray(const BiquadStage::Coefficients& k)
{
    return {k.c1, k.c2, k.b0, k.b1, k.b2};
}

// Largest absolute difference over the five coefficients; it is 0 exactly when every pair compares
// equal.
double MaxCoefficientDifference(const BiquadStage::Coefficients& x,
                                const BiquadStage::Coefficients& y)
{
    const auto a = AsArray(x);
    const auto b = AsArray(y);
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    }
    return worst;
}

// The analog prototypes of the cookbook, normalised to a centre/corner at s = j.
Complex AnalogPrototype(const SetupCase& c, Complex s)
{
    // A is the square root of the linear gain: for -20 dB, A = 10^-0.5, and the peak's centre gain
    // A*A comes out at 0.1.
    const double a = std::pow(10.0, c.gainDb / 40.0);
    const double w0 = 2.0 * kPi * c.f;
    double invQ = 1.0 / c.shape;
    if (c.kind == Kind::LowShelf || c.kind == Kind::HighShelf)
    {
        // Shelf slope S replaces Q. With S = 1 the first term vanishes and invQ = sqrt(2),
        // whatever the gain.
        invQ = std::sqrt((a + 1.0 / a) * (1.0 / c.shape - 1.0) + 2.0);
    }
    else if (c.kind == Kind::PeakBandwidth)
    {
        // Bandwidth in octaves becomes 1/Q through a sinh term scaled by w0/sin(w0), so the same
        // octave count gives a larger invQ near Nyquist.
        invQ = 2.0 * std::sinh(std::log(2.0) / 2.0 * c.shape * w0 / std::sin(w0));
    }
    const Complex s2 = s * s;
    const Complex poles = s2 + s * invQ + 1.0;
    const double ra = std::sqrt(a);
    switch (c.kind)
    {
    case Kind::LowPass:
        return 1.0 / poles;
    case Kind::HighPass:
        return s2 / poles;
    case Kind::BandPass1:
        return s / poles;
    case Kind::BandPass2:
        return s * invQ / poles;
    case Kind::BandStop:
        return (s2 + 1.0) / poles;
    case Kind::AllPass:
        return (s2 - s * invQ + 1.0) / poles;
    case Kind::LowShelf:
        // Low shelf: at s = 0 the ratio is a*a/1 = A^2, and as s grows it tends to a*1/a = 1; the
        // A^2 DC gain is what LowShelfDc expects.
        return a * (s2 + ra * invQ * s + a) / (a * s2 + ra * invQ * s + 1.0);
    case Kind::HighShelf:
        return a * (a * s2 + ra * invQ * s + 1.0) / (s2 + ra * invQ * s + a);
    case Kind::Peak:
    case Kind::PeakBandwidth:
        // At s = j the numerator is j*A*invQ and the denominator j*invQ/A, giving A^2 at the
        // centre: 10^(14/20) = 10^0.7 for the 14 dB gain case.
        return (s2 + s * (a * invQ) + 1.0) / (s2 + s * (invQ / a) + 1.0);
    }
    return 0.0;
}

// Bilinear transform prewarped at w0: z = e^(jw) maps to s = j tan(w/2) / tan(w0/2).
Complex DigitalOracle(const SetupCase& c, double w)
{
    const double w0 = 2.0 * kPi * c.f;
    // At w = w0 the argument is exactly j, which is where each prototype is normalised. At w = pi
    // the tangent is very large rather than infinite, so high-frequency limits are only
    // approached.
    return AnalogPrototype(c, Complex(0.0, std::tan(w / 2.0) / std::tan(w0 / 2.0)));
}

// 96 midpoints of equal slices of (0, pi), starting at pi*0.5/96 (about 0.0164), so neither 0 nor
// pi is sampled. Then w0 and its neighbours 0.1 percent either side are appended to probe the
// steepest part of the response.
std::vector<double> FrequencyGrid(double w0)
{
    std::vector<double> grid;
    constexpr int kPoints = 96;
    for (int k = 0; k < kPoints; ++k)
    {
        grid.push_back(kPi * (k + 0.5) / kPoints);
    }
    grid.push_back(w0);
    grid.push_back(w0 * 0.999);
    grid.push_back(w0 * 1.001);
    return grid;
}

// Lets GoogleTest print a failing parameter by its name and values instead of raw bytes.
void PrintTo(const SetupCase& c, std::ostream* os)
{
    *os << c.name << " f=" << c.f << " gainDb=" << c.gainDb << " shape=" << c.shape;
}

class BiquadSetup : public ::testing::TestWithParam<SetupCase>
{
};

// GoogleTest accepts only alphanumeric instance names, so the kCases names must stay in that form.
std::string CaseName(const ::testing::TestParamInfo<SetupCase>& info)
{
    return info.param.name;
}

TEST_P(BiquadSetup, ExactFormMatchesPrewarpedBilinearPrototype)
{
    const SetupCase& c = GetParam();
    Bench bench;
    // Only the exact form is compared here; fast forms carry errors of up to 0.0011 in sine and
    // cosine that would fail a 1e-9 relative bound.
    const Biquad& filter = bench.Apply(c, Form::Exact);
    for (double w : FrequencyGrid(2.0 * kPi * c.f))
    {
        const Complex expected = DigitalOracle(c, w);
        const Complex actual = filter.Response(w);
        // Relative, with a small absolute floor for the deep stop bands of LP/HP/BP/BS.
        EXPECT_LE(std::abs(actual - expected), 1e-9 * std::abs(expected) + 1e-12)
            << "w=" << w << " expected " << expected << " actual " << actual;
    }
}

TEST_P(BiquadSetup, RepeatedSetupWritesIdenticalValues)
{
    const SetupCase& c = GetParam();
    for (Form form : {Form::Exact, Form::Fast})
    {
        Bench bench;
        // A fresh Bench is used per form so the Exact pass cannot influence the Fast pass.
        const auto first = AsArray(Target(bench.Apply(c, form)));
        // An unrelated set-up in between must not leave anything behind.
        SetupCase other = c;
        other.f = 0.31;
        // Negating and offsetting keeps the interfering gain different from the original even when
        // the original is 0 dB, where it becomes -3 dB.
        other.gainDb = -c.gainDb - 3.0;
        other.shape = 0.9;
        bench.Apply(other, form);
        const auto second = AsArray(Target(bench.Apply(c, form)));
        // A byte comparison rather than EXPECT_DOUBLE_EQ, so even a last-bit or signed-zero
        // difference left by the earlier set-up fails.
        EXPECT_EQ(0, std::memcmp(first.data(), second.data(), sizeof first));
    }
}

// The fast forms are the core forms fed with FastSin/FastSqrt quantities, formed here from the
// documented steps: one wrap of the angle, cosine as a shifted sine.
TEST_P(BiquadSetup, FastFormEqualsCoreFormWithApproximateTrig)
{
    const SetupCase& base = GetParam();
    // 0.25 hits the quarter rate, and the other extra values lie outside [-0.5, 0.5] so the single
    // wrap below is exercised. For 1.3 the angle 8.168 wraps to 1.885, and for -1.45 the angle
    // -9.111 wraps to -2.827.
    for (double f : {base.f, 0.25, 0.75, -0.25, -0.6, 1.3, -1.45})
    {
        SetupCase c = base;
        c.f = f;
        // The literal is 2*pi; the result is kept unwrapped because the bandwidth peak needs it
        // later.
        const double unwrapped = f * 6.283185307179586;
        double w = unwrapped;
        // Exactly one step of 2*pi either way, mirroring the fast set-ups. An angle more than one
        // period out of range would stay out of range.
        if (w < -kPi)
        {
            w += 2.0 * kPi;
        }
        else if (w > kPi)
        {
            w -= 2.0 * kPi;
        }
        // Cosine is taken as the sine of w + pi/2, folded back into range when it passes pi. For w
        // = 1.885 this gives x = 3.456 - 2*pi = -2.827.
        double x = w + kPi / 2.0;
        if (x > kPi)
        {
            x -= 2.0 * kPi;
        }
        const double sn = Dsp_old::FastSin(w);
        const double cs = Dsp_old::FastSin(x);
        const double a = std::pow(10.0, c.gainDb / 40.0);

        Bench fastBench;
        const auto fast = Target(fastBench.Apply(c, Form::Fast));
        Bench core;
        const Biquad* reference = nullptr;
        switch (c.kind)
        {
        case Kind::LowPass:
            core.lp.SetupBiquadLowPassCore(sn, cs, c.shape);
            reference = &core.lp;
            break;
        case Kind::HighPass:
            core.hp.SetupHighPassCore(sn, cs, c.shape);
            reference = &core.hp;
            break;
        case Kind::BandPass1:
            core.bp1.SetupBandPass1Core(sn, cs, c.shape);
            reference = &core.bp1;
            break;
        case Kind::BandPass2:
            core.bp2.SetupBandPass2Core(sn, cs, c.shape);
            reference = &core.bp2;
            break;
        case Kind::BandStop:
            core.bs.SetupBandStopCore(sn, cs, c.shape);
            reference = &core.bs;
            break;
        case Kind::AllPass:
            core.ap.SetupAllPassCore(sn, cs, c.shape);
            reference = &core.ap;
            break;
        case Kind::LowShelf:
        case Kind::HighShelf:
        {
            // Shelf alpha is the slope-derived root times sin/2, taken with FastSqrt. The value
            // passed to the core, t = 2*sqrt(A)*alpha, uses a second FastSqrt, so both root errors
            // are reproduced.
            const double alpha =
                Dsp_old::FastSqrt((1.0 / c.shape - 1.0) * (1.0 / a + a) + 2.0) * (sn * 0.5);
            const double t = 2.0 * Dsp_old::FastSqrt(a) * alpha;
            if (c.kind == Kind::LowShelf)
            {
                core.ls.SetupLowShelfCore(cs, a, t);
                reference = &core.ls;
            }
            else
            {
                core.hs.SetupHighShelfCore(cs, a, t);
                reference = &core.hs;
            }
            break;
        }
        case Kind::Peak:
            // For the Q-based peak, alpha is sin/(2Q), built from the approximate sine.
            core.eq.SetupPeakCore(cs, sn / (2.0 * c.shape), a);
            reference = &core.eq;
            break;
        case Kind::PeakBandwidth:
            // The sinh argument keeps the angle from before the wrap.
            core.eq.SetupPeakCore(
                cs, std::sinh(unwrapped * (c.shape * 0.34657359027997264) / sn) * sn, a);
            reference = &core.eq;
            break;
        }
        const auto expected = AsArray(Target(*reference));
        const auto actual = AsArray(fast);
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            // EXPECT_DOUBLE_EQ allows a few units in the last place, since the fast and core paths
            // may group the same arithmetic differently.
            EXPECT_DOUBLE_EQ(expected[i], actual[i]) << "f=" << f << " coefficient " << i;
        }
    }
}

// Fast forms trade an error of up to 0.0011 in sn and cs (and about 6 percent in the shelves'
// square roots) for speed; the resulting filter must stay close to the exact one.
TEST_P(BiquadSetup, FastFormStaysCloseToExactForm)
{
    const SetupCase& c = GetParam();
    Bench exactBench;
    Bench fastBench;
    const Biquad& exact = exactBench.Apply(c, Form::Exact);
    const Biquad& fast = fastBench.Apply(c, Form::Fast);
    const bool shelf = c.kind == Kind::LowShelf || c.kind == Kind::HighShelf;
    // The coefficient bound is applied only to non-shelf cases with Q at most 3 and f in [0.01,
    // 0.45]. Shelves carry the 6 percent root error, and high Q or extreme frequencies amplify the
    // sine error.
    if (!shelf && c.shape <= 3.0 && c.f >= 0.01 && c.f <= 0.45)
    {
        // With alpha <= 1 each normalised coefficient moves by at most a few times 0.0011.
        EXPECT_LE(MaxCoefficientDifference(Target(exact), Target(fast)), 0.006);
    }
    // Gains fixed by structure hold whatever the error in sn, cs and the roots: both forms must
    // agree at 0 Hz and at Nyquist.
    for (double w : {0.0, kPi})
    {
        EXPECT_NEAR(std::abs(exact.Response(w)), std::abs(fast.Response(w)),
                    1e-9 * std::abs(exact.Response(w)) + 1e-12)
            << "w=" << w;
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, BiquadSetup, ::testing::ValuesIn(kCases), CaseName);

// Gains at the points where the cookbook fixes them.
struct GainCase
{
    const char* name;
    SetupCase setup;
    Form form;
    // w = 0 and w = pi are literal angles; kCentre marks use of 2*pi*f instead.
    double w;  // negative: the case's own centre frequency
    Complex expected;
};

constexpr double kCentre = -1.0;

// Expected values follow from the prototypes at s = 0, s = j and s to infinity. For example, the
// 18 dB high shelf at Nyquist gives A^2 = 10^0.9, about 7.943, and BandPass1 gives Q at its
// centre, 5.
const GainCase kGainCases[] = {
    {"LowPassDc", {"", Kind::LowPass, 0.12, 0, 0.8}, Form::Exact, 0.0, {1.0, 0.0}},
    {"LowPassNyquist", {"", Kind::LowPass, 0.12, 0, 0.8}, Form::Exact, kPi, {0.0, 0.0}},
    {"LowPassFastDc", {"", Kind::LowPass, 0.12, 0, 0.8}, Form::Fast, 0.0, {1.0, 0.0}},
    {"HighPassDc", {"", Kind::HighPass, 0.07, 0, 2.0}, Form::Exact, 0.0, {0.0, 0.0}},
    {"HighPassNyquist", {"", Kind::HighPass, 0.07, 0, 2.0}, Form::Exact, kPi, {1.0, 0.0}},
    {"HighPassFastNyquist", {"", Kind::HighPass, 0.07, 0, 2.0}, Form::Fast, kPi, {1.0, 0.0}},
    {"BandPass1Centre", {"", Kind::BandPass1, 0.18, 0, 5.0}, Form::Exact, kCentre, {5.0, 0.0}},
    {"BandPass1Dc", {"", Kind::BandPass1, 0.18, 0, 5.0}, Form::Exact, 0.0, {0.0, 0.0}},
    {"BandPass2Centre", {"", Kind::BandPass2, 0.27, 0, 0.6}, Form::Exact, kCentre, {1.0, 0.0}},
    {"BandPass2Nyquist", {"", Kind::BandPass2, 0.27, 0, 0.6}, Form::Exact, kPi, {0.0, 0.0}},
    {"BandStopCentre", {"", Kind::BandStop, 0.09, 0, 1.5}, Form::Exact, kCentre, {0.0, 0.0}},
    {"BandStopDc", {"", Kind::BandStop, 0.09, 0, 1.5}, Form::Exact, 0.0, {1.0, 0.0}},
    {"BandStopNyquist", {"", Kind::BandStop, 0.09, 0, 1.5}, Form::Exact, kPi, {1.0, 0.0}},
    {"AllPassCentre", {"", Kind::AllPass, 0.21, 0, 0.9}, Form::Exact, kCentre, {-1.0, 0.0}},
    {"AllPassDc", {"", Kind::AllPass, 0.21, 0, 0.9}, Form::Exact, 0.0, {1.0, 0.0}},
    {"PeakCentreCut", {"", Kind::Peak, 0.05, -20.0, 2.0}, Form::Exact, kCentre, {0.1, 0.0}},
    {"PeakCentreBoost", {"", Kind::Peak, 0.3, 14.0, 0.5}, Form::Exact, kCentre,
     {std::pow(10.0, 0.7), 0.0}},
    {"PeakDc", {"", Kind::Peak, 0.05, -20.0, 2.0}, Form::Exact, 0.0, {1.0, 0.0}},
    {"PeakNyquist", {"", Kind::Peak, 0.05, -20.0, 2.0}, Form::Exact, kPi, {1.0, 0.0}},
    {"PeakFastDc", {"", Kind::Peak, 0.05, -20.0, 2.0}, Form::Fast, 0.0, {1.0, 0.0}},
    {"PeakBandwidthCentre", {"", Kind::PeakBandwidth, 0.11, 10.0, 0.7}, Form::Exact, kCentre,
     {std::sqrt(10.0), 0.0}},
    {"HighShelfDc", {"", Kind::HighShelf, 0.15, 18.0, 1.0}, Form::Exact, 0.0, {1.0, 0.0}},
    {"HighShelfNyquist", {"", Kind::HighShelf, 0.15, 18.0, 1.0}, Form::Exact, kPi,
     {7.943282347242815, 0.0}},
    {"HighShelfFastNyquist", {"", Kind::HighShelf, 0.15, 18.0, 1.0}, Form::Fast, kPi,
     {7.943282347242815, 0.0}},
    {"LowShelfDc", {"", Kind::LowShelf, 0.04, -10.0, 0.8}, Form::Exact, 0.0,
     {std::pow(10.0, -0.5), 0.0}},
    {"LowShelfNyquist", {"", Kind::LowShelf, 0.04, -10.0, 0.8}, Form::Exact, kPi, {1.0, 0.0}},
    {"LowShelfFastDc", {"", Kind::LowShelf, 0.04, -10.0, 0.8}, Form::Fast, 0.0,
     {std::pow(10.0, -0.5), 0.0}},
};

void PrintTo(const GainCase& g, std::ostream* os)
{
    *os << g.name;
}

class BiquadSetupGain : public ::testing::TestWithParam<GainCase>
{
};

TEST_P(BiquadSetupGain, HitsCookbookGain)
{
    const GainCase& g = GetParam();
    Bench bench;
    const Biquad& filter = bench.Apply(g.setup, g.form);
    // Converts the kCentre marker into the case's own centre angle; for BandPass1Centre that is
    // 2*pi*0.18.
    const double w = g.w < 0.0 ? 2.0 * kPi * g.setup.f : g.w;
    const Complex actual = filter.Response(w);
    // Real and imaginary parts are checked separately so a phase error fails too, for example an
    // all-pass giving +1 instead of -1 at its centre.
    EXPECT_NEAR(actual.real(), g.expected.real(), 1e-9 * std::abs(g.expected) + 1e-12);
    EXPECT_NEAR(actual.imag(), g.expected.imag(), 1e-9 * std::abs(g.expected) + 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Points, BiquadSetupGain, ::testing::ValuesIn(kGainCases),
                         [](const ::testing::TestParamInfo<GainCase>& info)
                         { return std::string(info.param.name); });

TEST(BiquadSetupShelf, CentreGainIsHalfTheDecibels)
{
    // At s = j both shelf prototypes have magnitude A, whatever the slope.
    for (Kind kind : {Kind::LowShelf, Kind::HighShelf})
    {
        for (double gainDb : {-15.0, 6.0, 18.0})
        {
            for (double slope : {0.4, 1.0, 1.6})
            {
                const SetupCase c{"", kind, 0.13, gainDb, slope};
                Bench bench;
                // Evaluated at the corner angle 2*pi*f, where the bilinear map gives s = j
                // exactly.
                const double magnitude = std::abs(bench.Apply(c, Form::Exact).Response(2.0 * kPi * c.f));
                // A = 10^(g/40) is half the decibels: for 6 dB the expected magnitude is 10^0.15,
                // about 1.4125.
                EXPECT_NEAR(magnitude, std::pow(10.0, gainDb / 40.0), 1e-9);
            }
        }
    }
}

TEST(BiquadSetupAllPass, UnitMagnitudeAndMirroredCoefficients)
{
    for (Form form : {Form::Exact, Form::Fast})
    {
        for (double f : {0.004, 0.1, 0.25, 0.37, 0.49})
        {
            for (double q : {0.3, 0.7071, 4.0})
            {
                Bench bench;
                const Biquad& filter = bench.Apply({"", Kind::AllPass, f, 0.0, q}, form);
                const auto& k = Target(filter);
                // An all-pass numerator is the denominator reversed, and c1, c2 are the negated
                // normalised denominator terms. So b0 must equal -c2, b1 must equal -c1 and b2
                // must be 1, in the fast form as well.
                EXPECT_NEAR(k.b0, -k.c2, 1e-15);
                EXPECT_NEAR(k.b1, -k.c1, 1e-15);
                EXPECT_NEAR(k.b2, 1.0, 1e-15);
                for (int i = 0; i <= 64; ++i)
                {
                    // 65 angles from 0 to pi inclusive, unlike FrequencyGrid, so both band edges
                    // are covered.
                    EXPECT_NEAR(std::abs(filter.Response(kPi * i / 64.0)), 1.0, 1e-12);
                }
            }
        }
    }
}

TEST(BiquadSetupUnityGain, ZeroDecibelPeakAndShelvesPassUnchanged)
{
    for (Kind kind : {Kind::Peak, Kind::PeakBandwidth, Kind::LowShelf, Kind::HighShelf})
    {
        for (Form form : {Form::Exact, Form::Fast})
        {
            for (double f : {0.01, 0.2, 0.45})
            {
                Bench bench;
                const auto& k = Target(bench.Apply({"", kind, f, 0.0, 0.8}, form));
                // At 0 dB, A = 1, so numerator and denominator coincide. That makes b0 = 1, b1 =
                // -c1 and b2 = -c2 in both forms, whatever the approximation error in sine or
                // roots.
                EXPECT_NEAR(k.b0, 1.0, 1e-15);
                EXPECT_NEAR(k.b1, -k.c1, 1e-15);
                EXPECT_NEAR(k.b2, -k.c2, 1e-15);
            }
        }
    }
}

TEST(BiquadSetupFast, QuarterRateDiffersSlightlyFromExact)
{
    // FastSin(pi/2) is not exactly 1 and the shifted cosine not exactly 0.
    for (const SetupCase& base : kCases)
    {
        SetupCase c = base;
        c.f = 0.25;
        Bench exactBench;
        Bench fastBench;
        const double diff = MaxCoefficientDifference(Target(exactBench.Apply(c, Form::Exact)),
                                                     Target(fastBench.Apply(c, Form::Fast)));
        const bool shelf = c.kind == Kind::LowShelf || c.kind == Kind::HighShelf;
        // A zero difference would mean the fast path is not reaching the approximations at all.
        EXPECT_GT(diff, 0.0) << base.name;
        if (!shelf)
        {
            // Shelves are exempt from the upper bound because FastSqrt adds up to 6 percent error
            // even where the sine is almost exact.
            EXPECT_LT(diff, 1e-6) << base.name;
        }
    }
}

TEST(BiquadSetupFast, AngleIsWrappedOnce)
{
    for (const SetupCase& base : kCases)
    {
        if (base.kind == Kind::PeakBandwidth)
        {
            continue;  // its sinh argument uses the unwrapped angle on purpose
        }
        // Each pair differs by a whole number of cycles, so after one wrap both should give the
        // same angle.
        for (auto [f, equivalent] : {std::pair{0.75, -0.25}, std::pair{-0.75, 0.25},
                                     std::pair{1.3, 0.3}, std::pair{-1.1, -0.1}})
        {
            SetupCase wrapped = base;
            wrapped.f = f;
            SetupCase direct = base;
            direct.f = equivalent;
            Bench a;
            Bench b;
            // 1e-12 rather than equality, because adding or subtracting 2*pi rounds the angle
            // differently from the direct value.
            EXPECT_LE(MaxCoefficientDifference(Target(a.Apply(wrapped, Form::Fast)),
                                               Target(b.Apply(direct, Form::Fast))),
                      1e-12)
                << base.name << " f=" << f;
        }
    }
}

TEST(FastSin, StaysWithinToleranceOfSine)
{
    constexpr int kPoints = 20000;
    for (int i = 0; i <= kPoints; ++i)
    {
        // 20001 evenly spaced angles over [-pi, pi] inclusive, the range a single wrap produces.
        const double x = -kPi + 2.0 * kPi * i / kPoints;
        ASSERT_NEAR(Dsp_old::FastSin(x), std::sin(x), 0.0011) << "x=" << x;
        // Odd symmetry must hold bit for bit, not just within tolerance.
        ASSERT_EQ(Dsp_old::FastSin(-x), -Dsp_old::FastSin(x)) << "x=" << x;
    }
    EXPECT_EQ(Dsp_old::FastSin(0.0), 0.0);
}

TEST(FastSin, MatchesParabolaAtHandComputedPoints)
{
    // The two-step parabola with the decimal constants 1.27323954, 0.405284735 and 0.225,
    // evaluated by hand.
    const std::pair<double, double> points[] = {
        {kPi / 4.0, 0.7078124955670947},
        {-2.0, -0.9097958428064246},
        {kPi / 2.0, 0.9999999895868142},
        {3.0, 0.14008938413795113},
    };
    for (const auto& [x, expected] : points)
    {
        EXPECT_NEAR(Dsp_old::FastSin(x), expected, 1e-15) << "x=" << x;
    }
}

TEST(FastSqrt, HalvesTheBitPattern)
{
    // Powers of four come out exact, while 2 gives 1.5, the worst relative error. A negative input
    // gives negative infinity rather than a NaN.
    EXPECT_EQ(Dsp_old::FastSqrt(0.25), 0.5);
    EXPECT_EQ(Dsp_old::FastSqrt(1.0), 1.0);
    EXPECT_EQ(Dsp_old::FastSqrt(4.0), 2.0);
    EXPECT_EQ(Dsp_old::FastSqrt(2.0), 1.5);
    EXPECT_EQ(Dsp_old::FastSqrt(16.0), 4.0);
    const double minusOne = Dsp_old::FastSqrt(-1.0);
    EXPECT_TRUE(std::isinf(minusOne) && minusOne < 0.0) << minusOne;
}

TEST(FastSqrt, StaysWithinSixPercentOfRoot)
{
    double worst = 0.0;
    // Multiplying by 1.0137 covers the whole range from 1e-300 to 1e300 in roughly 100000 steps,
    // fine enough to sample each binade many times.
    for (double x = 1e-300; x < 1e300; x *= 1.0137)
    {
        const double relative = std::fabs(Dsp_old::FastSqrt(x) / std::sqrt(x) - 1.0);
        ASSERT_LE(relative, 0.061) << "x=" << x;
        worst = std::max(worst, relative);
    }
    // The bound is nearly reached (1.5 / sqrt(2) at x = 2), so the check above is not vacuous.
    EXPECT_GT(worst, 0.05);
}

TEST(BiquadSetCoefficients, NormalisesByLeadingCoefficient)
{
    struct Case
    {
        double a0, a1, a2, b0, b1, b2;
        double c1, c2, nb0, nb1, nb2;
    };
    // Expected values follow c1 = -a1/a0, c2 = -a2/a0 and bi/a0. For example, the second row gives
    // c1 = -4/2 = -2 and c2 = 6/2 = 3, and the third row's negative a0 flips every sign.
    const Case cases[] = {
        {1.0, 0.5, -0.25, 2.0, 3.0, 4.0, -0.5, 0.25, 2.0, 3.0, 4.0},
        {2.0, 4.0, -6.0, 1.0, 3.0, 5.0, -2.0, 3.0, 0.5, 1.5, 2.5},
        {-4.0, 2.0, 1.0, 8.0, -12.0, 0.0, 0.5, 0.25, -2.0, 3.0, 0.0},
        // Divided as a multiplication by 1/a0: with a0 = 7 each of these rounds differently from
        // a true division.
        {7.0, -0.1, 0.9, 0.1, 0.2, 0.3, 0.1 * (1.0 / 7.0), -0.9 * (1.0 / 7.0), 0.1 * (1.0 / 7.0),
         0.2 * (1.0 / 7.0), 0.3 * (1.0 / 7.0)},
    };
    for (const Case& c : cases)
    {
        Biquad biquad;
        biquad.SetCoefficients(c.a0, c.a1, c.a2, c.b0, c.b1, c.b2);
        const auto& k = Target(biquad);
        // Exact equality, so the division order in SetCoefficients must produce these bits, not
        // just nearby values.
        EXPECT_EQ(k.c1, c.c1);
        EXPECT_EQ(k.c2, c.c2);
        EXPECT_EQ(k.b0, c.nb0);
        EXPECT_EQ(k.b1, c.nb1);
        EXPECT_EQ(k.b2, c.nb2);
        EXPECT_EQ(biquad.GetStageCount(), 1);
    }
}

template <class Filter, class Setup>
void ExpectSetupKeepsMemory(Setup setup)
{
    // The same checks run under each platform setting that ScopedPlatform selects, restoring the
    // previous one on scope exit.
    for (Platform platform : {Platform::MacOS, Platform::Windows})
    {
        ScopedPlatform scope(platform);
        Filter filter;
        setup(filter, 0.07);
        double samples[16];
        for (int i = 0; i < 16; ++i)
        {
            samples[i] = std::sin(0.9 * i) + 0.25 * (i % 3);
        }
        // Eight frames of interleaved input, so the filter's sample memory holds real history
        // before the second set-up.
        filter.ProcessInterleaved(8, samples, 0);

        BiquadState before[2];
        std::memcpy(before, filter.GetState(), sizeof before);
        const BiquadStage::Coefficients current = filter.GetStages()[0].current;
        const auto oldTarget = AsArray(filter.GetStages()[0].target);
        // Guards the comparisons below: state that was still all zero would pass them trivially.
        ASSERT_NE(before[0].v[0], 0.0);

        setup(filter, 0.19);

        // A new set-up must overwrite only the target coefficients. The stored samples, the
        // current coefficient set and the stage count must stay byte-identical, while the target
        // must change.
        EXPECT_EQ(0, std::memcmp(before, filter.GetState(), sizeof before));
        EXPECT_EQ(0, std::memcmp(&current, &filter.GetStages()[0].current, sizeof current));
        EXPECT_EQ(filter.GetStageCount(), 1);
        EXPECT_NE(oldTarget, AsArray(filter.GetStages()[0].target));
    }
}

TEST(BiquadSetupFilter, SetupKeepsSampleMemoryCurrentSetAndStageCount)
{
    ExpectSetupKeepsMemory<Dsp_old::BiquadPeak<2>>(
        [](Dsp_old::BiquadPeak<2>& p, double f) { p.SetupPeak(f, 6.0, 1.2); });
    ExpectSetupKeepsMemory<Dsp_old::BiquadPeak<2>>(
        [](Dsp_old::BiquadPeak<2>& p, double f) { p.SetupPeakBandwidthFast(f, -4.0, 1.0); });
    ExpectSetupKeepsMemory<Dsp_old::BiquadAllPass<2>>(
        [](Dsp_old::BiquadAllPass<2>& p, double f) { p.SetupAllPass(f, 0.8); });
    ExpectSetupKeepsMemory<Dsp_old::BiquadHighShelf<2>>(
        [](Dsp_old::BiquadHighShelf<2>& p, double f) { p.SetupHighShelfFast(f, 12.0, 1.0); });
}

} // namespace
