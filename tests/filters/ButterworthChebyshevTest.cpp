/*
 * Checks the Butterworth and Chebyshev designs against independent arithmetic and against their
 * storage rules. The parameterised test takes each kDesigns row into WithDesignedFilter, which
 * builds and sets up the matching filter template. Its lambda then checks the stage count and pole
 * radii, and compares |H|^2 at 400 angles with ClosedFormSquared evaluated at the angle
 * PrototypeFrequency maps back to the analog prototype. The remaining tests call the prototype
 * designers directly, and cover order 0, orders beyond capacity, fresh storage, two-channel
 * interleaved processing split over two calls, and shelf levels at DC and half the sample rate.
 */
#include "filters/ButterworthChebyshev.h"
#include "filters/Cascade.h"
#include "filters/Layout.h"
#include "filters/PoleFilter.h"
#include "tests/support/ScopedPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using Dsp_old::Complex;
using Dsp_old::DesignSpec;

// Used both as a frequency scale (pi times cycles per sample gives the half-angle fed to tan) and
// as the half-sample-rate angle passed to Response.
constexpr double kPi = 3.14159265358979323846;
// Prototype zeros at infinity are expected to compare equal to Complex(kInf, 0.0) exactly.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fills only order, ripple and gain; every other DesignSpec field keeps its default, which the
// ChebyII shelf test relies on when it sets stopBandDb separately.
DesignSpec Spec(int32_t order, double rippleDb = 0.0, double gainDb = 0.0)
{
    DesignSpec spec;
    spec.order = order;
    spec.rippleDb = rippleDb;
    spec.gainDb = gainDb;
    return spec;
}

// Both parts are checked with the same absolute tolerance, and a failure message carries the label
// and index so a wrong point in a list can be located.
void ExpectPoint(const Complex& actual, double re, double im, double tolerance, const char* what, int i)
{
    EXPECT_NEAR(actual.real(), re, tolerance) << what << " " << i;
    EXPECT_NEAR(actual.imag(), im, tolerance) << what << " " << i;
}

// Chebyshev polynomial by its three-term recurrence; exact in sign for any x.
double ChebyshevT(int n, double x)
{
    // The recurrence is T(k+1) = 2x T(k) - T(k-1). For n = 3 it gives 2x^2 - 1 and then 4x^3 - 3x.
    // For n = 1, or any negative n, the loop does not run and x is returned. Because no absolute
    // value or root is taken, T_n(-x)^2 equals T_n(x)^2, so negative prototype frequencies from
    // the band maps square correctly.
    double previous = 1.0;
    double current = x;
    if (n == 0)
    {
        return previous;
    }
    for (int k = 1; k < n; ++k)
    {
        const double next = 2.0 * x * current - previous;
        previous = current;
        current = next;
    }
    return current;
}

// Amplitude ratio to decibels, so Db(2.0) is about 6.02. A zero gain gives minus infinity.
double Db(double gain)
{
    return 20.0 * std::log10(gain);
}

// Inverse of Db: Gain(6.0) = 10^0.3, about 1.995, and Gain(-gainDb) is the reciprocal of
// Gain(gainDb).
double Gain(double db)
{
    return std::pow(10.0, db / 20.0);
}

// Selects both the filter template WithDesignedFilter builds and the formula ClosedFormSquared
// applies. MapOf sorts the kinds into frequency maps.
enum class Kind
{
    ButterLowPass,
    ButterHighPass,
    ButterBandPass,
    ButterBandStop,
    ButterLowShelf,
    ButterHighShelf,
    ChebyILowPass,
    ChebyIHighPass,
    ChebyIBandPass,
    ChebyIBandStop,
    ChebyILowShelf,
    ChebyIHighShelf,
    ChebyIIHighPass,
    ChebyIIBandPass,
    ChebyIIBandStop,
    ChebyIILowShelf,
    ChebyIIHighShelf,
};

// The frequency transform that takes a digital angle back to the analog prototype; the shelf kinds
// share the low- and high-pass maps.
enum class Map
{
    LowPass,
    HighPass,
    BandPass,
    BandStop,
};

// One parameter row. Which of width, rippleDb and gainDb a Kind reads is fixed by
// WithDesignedFilter and ClosedFormSquared, and the unused fields stay 0.
struct DesignCase
{
    const char* name;
    Kind kind;
    int32_t order;
    double frequency; // cutoff or centre, cycles per sample
    // Full band width in cycles per sample, split evenly either side of frequency, so both
    // frequency ± width/2 must lie strictly inside (0, 0.5) for the tan in PrototypeFrequency to
    // stay finite.
    double width;
    double rippleDb;  // pass-band ripple; the stop band for the type II pass filters
    double gainDb;
};

// Found by argument-dependent lookup because it sits in the same namespace as DesignCase, so
// googletest prints the case name instead of raw bytes in failure messages.
void PrintTo(const DesignCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every design row must have an order no larger than this, since each filter in WithDesignedFilter
// is built with it as its first template argument.
constexpr int kMaxOrder = 8;

// Builds the filter the case names, designs it through its set-up and hands it to `check`.
template <class Check>
void WithDesignedFilter(const DesignCase& c, Check&& check)
{
    // Each case constructs its filter on the stack and passes it to check within the same scope,
    // so check must not keep a reference after it returns.
    const int32_t n = c.order;
    switch (c.kind)
    {
    case Kind::ButterLowPass:
    {
        Dsp_old::ButterLowPass<kMaxOrder, 2> f;
        f.SetupLowPass(n, c.frequency);
        return check(f);
    }
    case Kind::ButterHighPass:
    {
        Dsp_old::ButterHighPass<kMaxOrder, 2> f;
        f.SetupHighPass(n, c.frequency);
        return check(f);
    }
    case Kind::ButterBandPass:
    {
        Dsp_old::ButterBandPass<kMaxOrder, 2> f;
        f.SetupBandPass(n, c.frequency, c.width);
        return check(f);
    }
    case Kind::ButterBandStop:
    {
        Dsp_old::ButterBandStop<kMaxOrder, 2> f;
        f.SetupBandStop(n, c.frequency, c.width);
        return check(f);
    }
    case Kind::ButterLowShelf:
    {
        Dsp_old::ButterLowShelf<kMaxOrder, 2> f;
        f.SetupLowShelf(n, c.frequency, c.gainDb);
        return check(f);
    }
    case Kind::ButterHighShelf:
    {
        Dsp_old::ButterHighShelf<kMaxOrder, 2> f;
        f.SetupHighShelf(n, c.frequency, c.gainDb);
        return check(f);
    }
    case Kind::ChebyILowPass:
    {
        Dsp_old::ChebyILowPass<kMaxOrder, 2> f;
        f.SetupLowPass(n, c.frequency, c.rippleDb);
        return check(f);
    }
    case Kind::ChebyIHighPass:
    {
        Dsp_old::ChebyIHighPass<kMaxOrder, 2> f;
        f.SetupHighPass(n, c.frequency, c.rippleDb);
        return check(f);
    }
    case Kind::ChebyIBandPass:
    {
        Dsp_old::ChebyIBandPass<kMaxOrder, 2> f;
        f.SetupBandPass(n, c.frequency, c.width, c.rippleDb);
        return check(f);
    }
    case Kind::ChebyIBandStop:
    {
        Dsp_old::ChebyIBandStop<kMaxOrder, 2> f;
        f.SetupBandStop(n, c.frequency, c.width, c.rippleDb);
        return check(f);
    }
    case Kind::ChebyILowShelf:
    {
        Dsp_old::ChebyILowShelf<kMaxOrder, 2> f;
        f.SetupLowShelf(n, c.frequency, c.gainDb, c.rippleDb);
        return check(f);
    }
    case Kind::ChebyIHighShelf:
    {
        Dsp_old::ChebyIHighShelf<kMaxOrder, 2> f;
        f.SetupHighShelf(n, c.frequency, c.gainDb, c.rippleDb);
        return check(f);
    }
    case Kind::ChebyIIHighPass:
    {
        Dsp_old::ChebyIIHighPass<kMaxOrder, 2> f;
        f.SetupHighPass(n, c.frequency, c.rippleDb);
        return check(f);
    }
    case Kind::ChebyIIBandPass:
    {
        Dsp_old::ChebyIIBandPass<kMaxOrder, 2> f;
        f.SetupBandPass(n, c.frequency, c.width, c.rippleDb);
        return check(f);
    }
    case Kind::ChebyIIBandStop:
    {
        Dsp_old::ChebyIIBandStop<kMaxOrder, 2> f;
        f.SetupBandStop(n, c.frequency, c.width, c.rippleDb);
        return check(f);
    }
    case Kind::ChebyIILowShelf:
    {
        Dsp_old::ChebyIILowShelf<kMaxOrder, 2> f;
        f.SetupLowShelf(n, c.frequency, c.gainDb, c.rippleDb);
        return check(f);
    }
    case Kind::ChebyIIHighShelf:
    {
        Dsp_old::ChebyIIHighShelf<kMaxOrder, 2> f;
        f.SetupHighShelf(n, c.frequency, c.gainDb, c.rippleDb);
        return check(f);
    }
    }
}

// Shelves go with the pass map of their side; the low-pass kinds and both low-shelf kinds fall to
// the default LowPass.
Map MapOf(Kind kind)
{
    switch (kind)
    {
    case Kind::ButterHighPass:
    case Kind::ButterHighShelf:
    case Kind::ChebyIHighPass:
    case Kind::ChebyIHighShelf:
    case Kind::ChebyIIHighPass:
    case Kind::ChebyIIHighShelf:
        return Map::HighPass;
    case Kind::ButterBandPass:
    case Kind::ChebyIBandPass:
    case Kind::ChebyIIBandPass:
        return Map::BandPass;
    case Kind::ButterBandStop:
    case Kind::ChebyIBandStop:
    case Kind::ChebyIIBandStop:
        return Map::BandStop;
    default:
        return Map::LowPass;
    }
}

// The analog prototype frequency the digital angle w stands for. x = tan(w/2) is the bilinear
// frequency; low-pass scales it by the cutoff's, high-pass inverts that, and the band maps are
// the classic (x^2 - xu xl) / (x (xu - xl)) and its reciprocal, xu and xl being the band edges'.
double PrototypeFrequency(Map map, double w, double frequency, double width)
{
    // The callers pass w strictly inside (0, pi), so x is finite and nonzero; w = 0 would divide
    // by zero in the high-pass and band maps.
    const double x = std::tan(w / 2.0);
    switch (map)
    {
    case Map::LowPass:
        // With the cutoff at 0.25 cycles, tan(pi/4) = 1, so the prototype frequency is just
        // tan(w/2), and the cutoff angle w = pi/2 maps to 1.
        return x / std::tan(kPi * frequency);
    case Map::HighPass:
        return std::tan(kPi * frequency) / x;
    case Map::BandPass:
    case Map::BandStop:
    {
        // Band edges are warped separately. For frequency 0.3 and width 0.1 the edges are 0.25 and
        // 0.35 cycles.
        const double xl = std::tan(kPi * (frequency - width / 2.0));
        const double xu = std::tan(kPi * (frequency + width / 2.0));
        const double bandPass = (x * x - xu * xl) / (x * (xu - xl));
        return map == Map::BandPass ? bandPass : 1.0 / bandPass;
    }
    }
    // Reached only for a Map value outside the four listed.
    return 0.0;
}

// |H|^2 of the analog prototype at frequency omega, from the textbook forms of each response.
double ClosedFormSquared(const DesignCase& c, double omega)
{
    // Every form takes the prototype order, not the digital one, so a band case of order 4 still
    // uses T_4 even though its filter has 8 poles.
    const int n = c.order;
    switch (c.kind)
    {
    case Kind::ButterLowPass:
    case Kind::ButterHighPass:
    case Kind::ButterBandPass:
    case Kind::ButterBandStop:
        // At omega = 1 this is 1/2 for any order, the -3 dB point at the cutoff. It falls toward 0
        // as omega^(2n) grows.
        return 1.0 / (1.0 + std::pow(omega * omega, n));
    case Kind::ChebyILowPass:
    case Kind::ChebyIHighPass:
    case Kind::ChebyIBandPass:
    case Kind::ChebyIBandStop:
    {
        // eps2 = 10^(R/10) - 1 puts the ripple floor at omega = 1, where T_n = 1: |H|^2 = 1/(1 +
        // eps2) = 10^(-R/10). For R = 1 eps2 is about 0.259.
        const double eps2 = std::pow(10.0, c.rippleDb / 10.0) - 1.0;
        const double t = ChebyshevT(n, omega);
        return 1.0 / (1.0 + eps2 * t * t);
    }
    case Kind::ChebyIIHighPass:
    case Kind::ChebyIIBandPass:
    case Kind::ChebyIIBandStop:
    {
        // Here rippleDb carries the stop-band attenuation. At omega = 1, T_n(1) = 1 gives |H|^2 =
        // 10^(-R/10), -40 dB for the sixth-order high-pass row. Towards prototype DC, 1/omega
        // grows, T grows, and |H|^2 tends to 1.
        const double t2 = std::pow(10.0, c.rippleDb / 10.0) - 1.0;
        const double t = ChebyshevT(n, 1.0 / omega);
        return 1.0 / (1.0 + t2 / (t * t));
    }
    case Kind::ButterLowShelf:
    case Kind::ButterHighShelf:
    {
        // Zeros on a circle of radius g, poles on 1/g, g^(2n) the shelf gain: the classic
        // (g^2n + w^2n) / (g^-2n + w^2n).
        const double g2n = Gain(c.gainDb);
        const double w2n = std::pow(omega * omega, n);
        // At omega = 0 the ratio is g2n^2, so |H| is the full shelf gain. At infinity it tends to
        // 1. At omega = 1 it is g2n, so |H| sits at half the shelf in dB, 3 dB for a 6 dB shelf.
        return (g2n + w2n) / (1.0 / g2n + w2n);
    }
    case Kind::ChebyILowShelf:
    case Kind::ChebyIHighShelf:
    {
        // 1 at infinity, 1/A^2 where T_n = 0 (the shelf gain), 1/B^2 where T_n^2 = 1 (the shelf
        // gain less the ripple, towards 0 dB): (1 + e^2 T^2) / (A^2 + e^2 T^2), with e^2 fixed
        // by the second level.
        const double a = Gain(-c.gainDb);
        // For a boost of 6 dB with 1 dB ripple, a = Gain(-6) and b = Gain(-5). Setting (1 +
        // eps2)/(a^2 + eps2) = 1/b^2 and solving gives the eps2 line below.
        const double b = Gain(-(c.gainDb > 0.0 ? c.gainDb - c.rippleDb : c.gainDb + c.rippleDb));
        const double eps2 = (a * a - b * b) / (b * b - 1.0);
        const double t = ChebyshevT(n, omega);
        // T_n(0) is 0 for odd n, giving the full gain at prototype DC, and ±1 for even n, giving
        // the gain less the ripple. These are the DC levels ChebyILowShelf tests on the digital
        // filter.
        return (1.0 + eps2 * t * t) / (a * a + eps2 * t * t);
    }
    case Kind::ChebyIILowShelf:
    case Kind::ChebyIIHighShelf:
    {
        // The type I shape in 1/omega: C (e^2 + T^2) / (e^2 / A^2 + T^2) with the shelf's depth
        // A = 10^((-G - R)/20) and the ripple level B; C from the normalisation at infinity,
        // where T_n(0)^2 is 0 for odd n and 1 for even n.
        const double depthDb = -c.gainDb - c.rippleDb;
        const double a = Gain(depthDb);
        // For a 6 dB boost with 1 dB ripple the depth is -7 dB, a = Gain(-7) and b = Gain(-1). A
        // cut flips the sign of the ripple level.
        const double b = Gain(depthDb < 0.0 ? -c.rippleDb : c.rippleDb);
        const double eps2 = (a * a - b * b) / (b * b - 1.0);
        const double t0 = n % 2 != 0 ? 0.0 : 1.0;
        // The bracket evaluated at omega = infinity, where 1/omega = 0 and T_n^2 is t0. Dividing
        // by it makes the returned value there exactly normalGain^2.
        const double atInfinity = (eps2 + t0) / (eps2 / (a * a) + t0);
        // For odd orders the prototype is normalised to -rippleDb at infinity and for even orders
        // to 0 dB, matching the parity of normalGain tested in ChebyIIShelf.
        const double normalGain = n % 2 != 0 ? Gain(-c.rippleDb) : 1.0;
        const double t = ChebyshevT(n, 1.0 / omega);
        return normalGain * normalGain / atInfinity * (eps2 + t * t) / (eps2 / (a * a) + t * t);
    }
    }
    // Reached only for a Kind value outside the listed ones.
    return 0.0;
}

// Columns follow DesignCase: name, kind, order, frequency, width, rippleDb, gainDb. Orders run
// from 1 to kMaxOrder, and every band row keeps both edges inside (0, 0.5). Each name becomes the
// googletest test name, so names must stay unique and use only letters, digits and underscores.
const DesignCase kDesigns[] = {
    {"ButterLowPass_First", Kind::ButterLowPass, 1, 0.2, 0.0, 0.0, 0.0},
    {"ButterLowPass_Fourth", Kind::ButterLowPass, 4, 0.1, 0.0, 0.0, 0.0},
    {"ButterLowPass_Seventh", Kind::ButterLowPass, 7, 0.3, 0.0, 0.0, 0.0},
    {"ButterHighPass_Second", Kind::ButterHighPass, 2, 0.05, 0.0, 0.0, 0.0},
    {"ButterHighPass_Fifth", Kind::ButterHighPass, 5, 0.3, 0.0, 0.0, 0.0},
    {"ButterBandPass_Second", Kind::ButterBandPass, 2, 0.1, 0.04, 0.0, 0.0},
    {"ButterBandPass_Fifth", Kind::ButterBandPass, 5, 0.3, 0.1, 0.0, 0.0},
    {"ButterBandStop_Third", Kind::ButterBandStop, 3, 0.2, 0.05, 0.0, 0.0},
    {"ButterBandStop_Eighth", Kind::ButterBandStop, 8, 0.15, 0.1, 0.0, 0.0},
    {"ButterLowShelf_SecondBoost", Kind::ButterLowShelf, 2, 0.1, 0.0, 0.0, 6.0},
    {"ButterLowShelf_FifthCut", Kind::ButterLowShelf, 5, 0.2, 0.0, 0.0, -12.0},
    {"ButterHighShelf_ThirdBoost", Kind::ButterHighShelf, 3, 0.15, 0.0, 0.0, 9.0},
    {"ButterHighShelf_FourthCut", Kind::ButterHighShelf, 4, 0.3, 0.0, 0.0, -6.0},
    {"ChebyILowPass_Third", Kind::ChebyILowPass, 3, 0.2, 0.0, 1.0, 0.0},
    {"ChebyILowPass_Fourth", Kind::ChebyILowPass, 4, 0.1, 0.0, 1.0, 0.0},
    {"ChebyILowPass_Eighth", Kind::ChebyILowPass, 8, 0.25, 0.0, 0.5, 0.0},
    {"ChebyIHighPass_Fifth", Kind::ChebyIHighPass, 5, 0.1, 0.0, 2.0, 0.0},
    {"ChebyIBandPass_Fourth", Kind::ChebyIBandPass, 4, 0.2, 0.05, 1.0, 0.0},
    {"ChebyIBandPass_Third", Kind::ChebyIBandPass, 3, 0.3, 0.15, 0.5, 0.0},
    {"ChebyIBandStop_Fourth", Kind::ChebyIBandStop, 4, 0.2, 0.05, 1.0, 0.0},
    {"ChebyIBandStop_Fifth", Kind::ChebyIBandStop, 5, 0.35, 0.1, 3.0, 0.0},
    {"ChebyILowShelf_ThirdBoost", Kind::ChebyILowShelf, 3, 0.1, 0.0, 1.0, 6.0},
    {"ChebyILowShelf_FourthCut", Kind::ChebyILowShelf, 4, 0.2, 0.0, 0.5, -10.0},
    {"ChebyIHighShelf_FifthBoost", Kind::ChebyIHighShelf, 5, 0.15, 0.0, 2.0, 12.0},
    {"ChebyIHighShelf_SecondCut", Kind::ChebyIHighShelf, 2, 0.3, 0.0, 1.0, -6.0},
    {"ChebyIIHighPass_Sixth", Kind::ChebyIIHighPass, 6, 0.2, 0.0, 40.0, 0.0},
    {"ChebyIIBandPass_Fourth", Kind::ChebyIIBandPass, 4, 0.2, 0.1, 30.0, 0.0},
    {"ChebyIIBandStop_Third", Kind::ChebyIIBandStop, 3, 0.3, 0.05, 20.0, 0.0},
    {"ChebyIILowShelf_ThirdBoost", Kind::ChebyIILowShelf, 3, 0.1, 0.0, 1.0, 6.0},
    {"ChebyIILowShelf_FourthBoost", Kind::ChebyIILowShelf, 4, 0.2, 0.0, 1.0, 6.0},
    {"ChebyIILowShelf_FifthCut", Kind::ChebyIILowShelf, 5, 0.2, 0.0, 1.0, -8.0},
    {"ChebyIIHighShelf_FourthBoost", Kind::ChebyIIHighShelf, 4, 0.15, 0.0, 0.5, 9.0},
    {"ChebyIIHighShelf_ThirdCut", Kind::ChebyIIHighShelf, 3, 0.3, 0.0, 1.0, -6.0},
};

// Empty fixture whose only role is to carry DesignCase as the parameter type for the TEST_P below.
class PoleFilterDesigns : public ::testing::TestWithParam<DesignCase>
{
};

// Poles of each stage's denominator z^2 - c1 z - c2.
double LargestPoleRadius(const Dsp_old::Cascade& cascade)
{
    double largest = 0.0;
    for (int s = 0; s < cascade.GetStageCount(); ++s)
    {
        // Reads the target coefficient set of each active stage; stages past GetStageCount are
        // skipped even when capacity is larger.
        const auto& k = cascade.GetStages()[s].target;
        // Complex sqrt of a negative discriminant yields a purely imaginary root, so conjugate
        // pole pairs come out with the right magnitude. For c1 = 0 and c2 = -0.25 the roots are
        // ±0.5i, radius 0.5.
        const Complex root = std::sqrt(Complex(k.c1 * k.c1 + 4.0 * k.c2, 0.0));
        largest = std::max({largest, std::abs((k.c1 + root) / 2.0), std::abs((k.c1 - root) / 2.0)});
    }
    return largest;
}

} // namespace

TEST_P(PoleFilterDesigns, MatchesClosedFormMagnitude)
{
    // The case fixes the map once, outside the lambda, since each filter type is handled by one
    // generic lambda body.
    const DesignCase& c = GetParam();
    const Map map = MapOf(c.kind);
    WithDesignedFilter(c, [&](const auto& filter)
    {
        const bool band = map == Map::BandPass || map == Map::BandStop;
        // Band designs turn each prototype pole into two digital poles and so need one stage per
        // prototype order. Low-pass, high-pass and shelf designs pair poles, so order 5 needs 3
        // stages and order 4 needs 2.
        EXPECT_EQ(filter.GetStageCount(), band ? c.order : (c.order + 1) / 2);
        // Every pole strictly inside the unit circle, so the designed filter is stable.
        EXPECT_LT(LargestPoleRadius(filter), 1.0);
        for (int i = 0; i < 400; ++i)
        {
            // Midpoints of 400 equal bins: the first is about 0.0039 and the last about pi -
            // 0.0039, so neither w = 0 nor w = pi reaches the tan-based maps.
            const double w = kPi * (i + 0.5) / 400.0;
            const double expected = ClosedFormSquared(c, PrototypeFrequency(map, w, c.frequency, c.width));
            // Relative, with an absolute floor next to the zeros where both vanish.
            EXPECT_NEAR(std::norm(filter.Response(w)), expected, 1e-9 * expected + 1e-15) << "w " << w;
        }
    });
}

// The name generator returns each row's name, giving test names such as
// Cases/PoleFilterDesigns.MatchesClosedFormMagnitude/ButterLowPass_First.
INSTANTIATE_TEST_SUITE_P(Cases, PoleFilterDesigns, ::testing::ValuesIn(kDesigns),
                         [](const ::testing::TestParamInfo<DesignCase>& info) { return std::string(info.param.name); });

TEST(Butterworth, PrototypePolesLieJustInsideTheUnitCircle)
{
    // A prototype object with room for 4 points, designed at order 3 and then redesigned at order
    // 1 in the same storage.
    Dsp_old::PrototypeSpace<Dsp_old::Butterworth, 4> prototype;
    prototype.DesignButterworthPrototype(Spec(3));
    ASSERT_EQ(prototype.poles->count, 3);
    ASSERT_EQ(prototype.zeros->count, 3);
    ExpectPoint(prototype.poles->points[0], -0.5, 0.8660254038, 1e-10, "pole", 0);
    // Exact equality pins the real part of the middle pole as computed in floating point, not the
    // rounded -1, so any change in the angle arithmetic shows up here.
    EXPECT_EQ(prototype.poles->points[1].real(), -0.9999999999999999);
    EXPECT_NEAR(prototype.poles->points[1].imag(), 1.2246e-16, 1e-20);
    ExpectPoint(prototype.poles->points[2], -0.5, -0.8660254038, 1e-10, "pole", 2);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(prototype.zeros->points[i], Complex(kInf, 0.0)) << i;
        EXPECT_LT(std::abs(prototype.poles->points[i]), 1.0) << i;
    }
    EXPECT_EQ(prototype.normalW, 0.0);
    EXPECT_EQ(prototype.normalGain, 1.0);

    // Redesigning at a lower order rewrites the count and the first point; the old points beyond
    // the new count are not checked.
    prototype.DesignButterworthPrototype(Spec(1));
    ASSERT_EQ(prototype.poles->count, 1);
    EXPECT_EQ(prototype.poles->points[0].real(), -0.9999999999999999);
    EXPECT_NEAR(prototype.poles->points[0].imag(), 1.2246e-16, 1e-20);
}

TEST(ButterworthShelf, PrototypePointsForASixDecibelShelf)
{
    Dsp_old::PrototypeSpace<Dsp_old::ButterworthShelf, 4> prototype;
    prototype.DesignButterworthShelfPrototype(Spec(2, 0.0, 6.0));
    ASSERT_EQ(prototype.poles->count, 2);
    ASSERT_EQ(prototype.zeros->count, 2);
    // The pairs come out with the negative imaginary part first. The test fixes that ordering as
    // well as the values.
    ExpectPoint(prototype.poles->points[0], -0.594956, -0.594956, 5e-7, "pole", 0);
    ExpectPoint(prototype.poles->points[1], -0.594956, 0.594956, 5e-7, "pole", 1);
    ExpectPoint(prototype.zeros->points[0], -0.840398, -0.840398, 5e-7, "zero", 0);
    ExpectPoint(prototype.zeros->points[1], -0.840398, 0.840398, 5e-7, "zero", 1);
    // Low-shelf prototypes are normalised at w = pi, the double value of kPi, while the plain
    // Butterworth prototype above uses 0.
    EXPECT_EQ(prototype.normalW, 3.141592653589793);
    EXPECT_EQ(prototype.normalGain, 1.0);

    // No gain: poles and zeros coincide and the response is flat.
    prototype.DesignButterworthShelfPrototype(Spec(3, 0.0, 0.0));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(std::abs(prototype.poles->points[i] - prototype.zeros->points[i]), 0.0, 1e-15) << i;
    }
}

TEST(ChebyI, PrototypePolesAndNormalGainFollowTheOrderParity)
{
    Dsp_old::PrototypeSpace<Dsp_old::ChebyI, 4> prototype;
    prototype.DesignChebyIPrototype(Spec(4, 1.0));
    ASSERT_EQ(prototype.poles->count, 4);
    ASSERT_EQ(prototype.zeros->count, 4);
    // Conjugate pairs listed from the most negative imaginary part to the most positive, mirrored
    // about the real axis.
    const double expected[4][2] = {
        {-0.139536, -0.983379}, {-0.336870, -0.407329}, {-0.336870, 0.407329}, {-0.139536, 0.983379}};
    for (int i = 0; i < 4; ++i)
    {
        ExpectPoint(prototype.poles->points[i], expected[i][0], expected[i][1], 5e-7, "pole", i);
        EXPECT_EQ(prototype.zeros->points[i], Complex(kInf, 0.0)) << i;
    }
    EXPECT_EQ(prototype.normalW, 0.0);
    // For order 4 the normalisation gain is below 1; the order 3 design below expects exactly 1,
    // so the value depends on parity.
    EXPECT_DOUBLE_EQ(prototype.normalGain, 0.8912509381337456);

    prototype.DesignChebyIPrototype(Spec(3, 1.0));
    EXPECT_EQ(prototype.normalGain, 1.0);
}

TEST(ChebyIShelf, ShelfWithinTheRippleTakesEpsilonAsGainMinusOne)
{
    // With |gainDb| <= rippleDb the ripple level coincides with 0 dB and epsilon = A - 1,
    // A = 10^(-gainDb/20). The zeros are type I points of parameter vz with
    // sinh(n vz) = 1/epsilon, read back here from their real parts.
    const double gains[] = {0.5, -0.5, 1.0};
    // Gains of 0.5 and -0.5 dB are strictly inside the 1 dB ripple, and 1.0 dB sits exactly on it;
    // the test expects finite poles in all three.
    for (double gainDb : gains)
    {
        const int n = 3;
        Dsp_old::PrototypeSpace<Dsp_old::ChebyIShelf, 4> prototype;
        prototype.DesignChebyIShelfPrototype(Spec(n, 1.0, gainDb));
        // For +0.5 dB, Gain(-0.5) is below 1 and epsilon is negative; for -0.5 dB it is positive.
        // The sign survives into 1/epsilon, so both signs are checked.
        const double epsilon = Gain(-gainDb) - 1.0;
        for (int i = 0; i < n; ++i)
        {
            // For n = 3 the angles are 30, 90 and 150 degrees. The real part of zero i is taken as
            // -sinh(vz) sin(theta), and that is inverted to recover sinh(vz).
            const double theta = (2 * i + 1) * kPi / (2 * n);
            const double sinhVz = -prototype.zeros->points[i].real() / std::sin(theta);
            // The tolerance is scaled by 1/|epsilon|, making it relative to the expected value,
            // which grows as epsilon shrinks towards 0.
            EXPECT_NEAR(std::sinh(n * std::asinh(sinhVz)), 1.0 / epsilon, 1e-9 / std::fabs(epsilon))
                << gainDb << " zero " << i;
            EXPECT_TRUE(std::isfinite(prototype.poles->points[i].real())) << gainDb;
        }
        EXPECT_EQ(prototype.normalW, 3.141592653589793);
        EXPECT_EQ(prototype.normalGain, 1.0);
    }
}

TEST(ChebyIIShelf, NormalGainFollowsTheOrderParityAndPolesStayInside)
{
    Dsp_old::PrototypeSpace<Dsp_old::ChebyIIShelf, 4> prototype;
    // Odd order 3 gets a normalisation below 1 and even order 4 gets exactly 1, the same parity
    // rule ClosedFormSquared uses for normalGain.
    prototype.DesignChebyIIShelfPrototype(Spec(3, 1.0, 6.0));
    EXPECT_DOUBLE_EQ(prototype.normalGain, 0.8912509381337456);
    EXPECT_EQ(prototype.normalW, 3.141592653589793);
    for (int i = 0; i < 3; ++i)
    {
        // Strictly negative real parts for the poles and zeros of the order 3 design.
        EXPECT_LT(prototype.poles->points[i].real(), 0.0) << i;
        EXPECT_LT(prototype.zeros->points[i].real(), 0.0) << i;
    }
    prototype.DesignChebyIIShelfPrototype(Spec(4, 1.0, 6.0));
    EXPECT_EQ(prototype.normalGain, 1.0);

    // The ripple comes from rippleDb; the stop band field is not read.
    DesignSpec withStopBand = Spec(4, 1.0, 6.0);
    // Only stopBandDb differs from the earlier order 4 spec, so exactly equal poles show that the
    // shelf design ignores that field.
    withStopBand.stopBandDb = 60.0;
    Dsp_old::PrototypeSpace<Dsp_old::ChebyIIShelf, 4> other;
    other.DesignChebyIIShelfPrototype(withStopBand);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(other.poles->points[i], prototype.poles->points[i]) << i;
    }

    // Cutoffs down to 0.001 and up to 0.499 cycles push tan(pi f) to very small and very large
    // values, and the filter's poles must still stay inside the unit circle.
    for (int order : {3, 4})
    {
        for (double cutoff : {0.001, 0.1, 0.3, 0.45, 0.499})
        {
            Dsp_old::ChebyIILowShelf<4, 2> filter;
            filter.SetupLowShelf(order, cutoff, 6.0, 1.0);
            EXPECT_LT(LargestPoleRadius(filter), 1.0) << order << " " << cutoff;
        }
    }
}

TEST(ButterworthChebyshevPrototypes, OrderZeroWritesOnlyTheNormalisation)
{
    const Complex sentinel(7.0, -7.0);
    // Fills counts, first points and both normalisation fields with values no design produces, so
    // any field the design leaves alone is detectable afterwards.
    auto fresh = [&](auto& prototype)
    {
        prototype.poles->count = 5;
        prototype.zeros->count = 5;
        prototype.poles->points[0] = sentinel;
        prototype.zeros->points[0] = sentinel;
        prototype.normalW = -1.0;
        prototype.normalGain = -1.0;
    };
    auto expectEmpty = [&](const auto& prototype, double normalW, double normalGain, const char* what)
    {
        EXPECT_EQ(prototype.poles->count, 0) << what;
        EXPECT_EQ(prototype.zeros->count, 0) << what;
        // An unchanged first point proves order 0 sets the counts to 0 without touching the point
        // storage.
        EXPECT_EQ(prototype.poles->points[0], sentinel) << what;
        EXPECT_EQ(prototype.zeros->points[0], sentinel) << what;
        EXPECT_EQ(prototype.normalW, normalW) << what;
        EXPECT_DOUBLE_EQ(prototype.normalGain, normalGain) << what;
    };
    // Nonzero ripple and gain, so the normalisation written at order 0 can be seen to depend on
    // them; only ChebyI picks up the ripple.
    const DesignSpec spec = Spec(0, 2.0, 6.0);

    Dsp_old::PrototypeSpace<Dsp_old::Butterworth, 6> butterworth;
    fresh(butterworth);
    butterworth.DesignButterworthPrototype(spec);
    expectEmpty(butterworth, 0.0, 1.0, "Butterworth");

    Dsp_old::PrototypeSpace<Dsp_old::ButterworthShelf, 6> butterworthShelf;
    fresh(butterworthShelf);
    butterworthShelf.DesignButterworthShelfPrototype(spec);
    expectEmpty(butterworthShelf, 3.141592653589793, 1.0, "ButterworthShelf");

    // Order 0 is even: the pass band starts in a trough.
    Dsp_old::PrototypeSpace<Dsp_old::ChebyI, 6> chebyI;
    fresh(chebyI);
    chebyI.DesignChebyIPrototype(spec);
    expectEmpty(chebyI, 0.0, Gain(-2.0), "ChebyI");

    Dsp_old::PrototypeSpace<Dsp_old::ChebyIShelf, 6> chebyIShelf;
    fresh(chebyIShelf);
    chebyIShelf.DesignChebyIShelfPrototype(spec);
    expectEmpty(chebyIShelf, 3.141592653589793, 1.0, "ChebyIShelf");

    Dsp_old::PrototypeSpace<Dsp_old::ChebyIIShelf, 6> chebyIIShelf;
    fresh(chebyIIShelf);
    chebyIIShelf.DesignChebyIIShelfPrototype(spec);
    expectEmpty(chebyIIShelf, 3.141592653589793, 1.0, "ChebyIIShelf");

    // A filter designed at order 0 passes everything at its normal gain.
    Dsp_old::ButterBandStop<4, 2> filter;
    // Order 0 fits any capacity. The stage count becomes 0, and Response at an arbitrary angle is
    // exactly 1 with no imaginary part.
    filter.SetupBandStop(0, 0.2, 0.05);
    EXPECT_EQ(filter.GetStageCount(), 0);
    EXPECT_EQ(filter.Response(1.0), Complex(1.0, 0.0));
}

TEST(ButterworthChebyshevPrototypes, OrderBeyondTheListsWritesNothing)
{
    const Complex sentinel(7.0, -7.0);
    auto check = [&](auto& prototype, auto design, const char* what)
    {
        // One order just past the capacity of 4 and two negative orders, including the most
        // negative int32, which would overflow if the code negated or doubled it.
        for (int32_t order : {5, -1, std::numeric_limits<int32_t>::min()})
        {
            prototype.poles->count = 2;
            prototype.zeros->count = 2;
            prototype.poles->points[0] = sentinel;
            prototype.normalW = -1.0;
            prototype.normalGain = -1.0;
            // The design is passed as a generic lambda so one check body can drive the five
            // prototype types, whose designer methods have different names.
            design(prototype, Spec(order, 1.0, 6.0));
            // An out-of-range order must leave every probed field exactly as set; the zero points
            // are not probed.
            EXPECT_EQ(prototype.poles->count, 2) << what << " " << order;
            EXPECT_EQ(prototype.zeros->count, 2) << what << " " << order;
            EXPECT_EQ(prototype.poles->points[0], sentinel) << what << " " << order;
            EXPECT_EQ(prototype.normalW, -1.0) << what << " " << order;
            EXPECT_EQ(prototype.normalGain, -1.0) << what << " " << order;
        }
    };
    Dsp_old::PrototypeSpace<Dsp_old::Butterworth, 4> butterworth;
    check(butterworth, [](auto& p, const DesignSpec& s) { p.DesignButterworthPrototype(s); }, "Butterworth");
    Dsp_old::PrototypeSpace<Dsp_old::ButterworthShelf, 4> butterworthShelf;
    check(butterworthShelf, [](auto& p, const DesignSpec& s) { p.DesignButterworthShelfPrototype(s); },
          "ButterworthShelf");
    Dsp_old::PrototypeSpace<Dsp_old::ChebyI, 4> chebyI;
    check(chebyI, [](auto& p, const DesignSpec& s) { p.DesignChebyIPrototype(s); }, "ChebyI");
    Dsp_old::PrototypeSpace<Dsp_old::ChebyIShelf, 4> chebyIShelf;
    check(chebyIShelf, [](auto& p, const DesignSpec& s) { p.DesignChebyIShelfPrototype(s); }, "ChebyIShelf");
    Dsp_old::PrototypeSpace<Dsp_old::ChebyIIShelf, 4> chebyIIShelf;
    check(chebyIIShelf, [](auto& p, const DesignSpec& s) { p.DesignChebyIIShelfPrototype(s); }, "ChebyIIShelf");
}

namespace
{

template <class T>
std::vector<unsigned char> Bytes(const T& object)
{
    // Copies the whole object representation, so comparing two snapshots of the same object
    // catches a write to any member, including coefficient and state arrays.
    const auto* first = reinterpret_cast<const unsigned char*>(&object);
    return std::vector<unsigned char>(first, first + sizeof(T));
}

} // namespace

TEST(ButterBandPass, OrderOutsideCapacityLeavesTheFilterAsItWas)
{
    // Capacity here is 3, so 4 and 1000 are too large and the two negatives are invalid; each one
    // is tried on a fresh filter and on a designed one.
    for (int32_t order : {4, -1, 1000, std::numeric_limits<int32_t>::min()})
    {
        Dsp_old::ButterBandPass<3, 2> fresh;
        const std::vector<unsigned char> freshBytes = Bytes(fresh);
        fresh.SetupBandPass(order, 0.2, 0.05);
        EXPECT_EQ(Bytes(fresh), freshBytes) << order;

        Dsp_old::ButterBandPass<3, 2> designed;
        // A valid design first, so the second call has real coefficients and a stage count of 3
        // that it must leave untouched.
        designed.SetupBandPass(3, 0.1, 0.02);
        const std::vector<unsigned char> designedBytes = Bytes(designed);
        designed.SetupBandPass(order, 0.2, 0.05);
        EXPECT_EQ(Bytes(designed), designedBytes) << order;
        EXPECT_EQ(designed.GetStageCount(), 3);
    }
}

TEST(ButterBandStop, FreshFilterHoldsZeroedStorageSizedForTheBand)
{
    // A band design needs twice the prototype order in points and the prototype order in stages.
    Dsp_old::ButterBandStop<5, 2> band;
    EXPECT_EQ(band.GetStageCount(), 0);
    EXPECT_EQ(band.GetStageCapacity(), 5);
    EXPECT_EQ(band.GetChannelCount(), 2);
    // Band storage is sized at twice the order capacity in points, 10 for capacity 5, while stage
    // capacity stays 5.
    EXPECT_EQ(band.poles->capacity, 10);
    EXPECT_EQ(band.zeros->capacity, 10);
    for (int s = 0; s < 5; ++s)
    {
        const auto& stage = band.GetStages()[s];
        // Both the target and current coefficient sets must start at zero in every stage up to
        // capacity, not just in the active stages.
        for (double v : {stage.target.c1, stage.target.c2, stage.target.b0, stage.target.b1, stage.target.b2,
                         stage.current.c1, stage.current.c2, stage.current.b0, stage.current.b1, stage.current.b2})
        {
            EXPECT_EQ(v, 0.0) << "stage " << s;
        }
    }
    for (int r = 0; r < 10; ++r)
    {
        // The test expects ten zeroed state records for this five-stage, two-channel filter.
        for (double v : band.GetState()[r].v)
        {
            EXPECT_EQ(v, 0.0) << "record " << r;
        }
    }
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(band.poles->points[i], Complex(0.0, 0.0));
        EXPECT_EQ(band.zeros->points[i], Complex(0.0, 0.0));
    }

    Dsp_old::ButterHighPass<5, 2> pass;
    // A non-band filter with order capacity 5 gets (5 + 1)/2 = 3 stages and 5 points.
    EXPECT_EQ(pass.GetStageCapacity(), 3);
    EXPECT_EQ(pass.poles->capacity, 5);
}

TEST(ButterBandPass, ProcessesEachChannelThroughEveryStage)
{
    // Two tones, one per channel, through a full-capacity design: after the transient each
    // channel carries its tone scaled and shifted by the response at its own frequency.
    for (Platform platform : {Platform::MacOS, Platform::Windows})
    {
        // Runs the same processing under each platform setting for the lifetime of this scope, so
        // any per-platform path in ProcessInterleaved gets the same check.
        ScopedPlatform scoped(platform);
        Dsp_old::ButterBandPass<4, 2> filter;
        filter.SetupBandPass(4, 0.2, 0.1);
        ASSERT_EQ(filter.GetStageCount(), 4);

        // Tones at 0.17 and 0.235 cycles, both inside the 0.15 to 0.25 pass band, one per channel.
        const double w[2] = {2.0 * kPi * 0.17, 2.0 * kPi * 0.235};
        constexpr std::size_t kFrames = 3000;
        std::vector<double> samples(2 * kFrames);
        for (std::size_t i = 0; i < kFrames; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                // Interleaved layout: frame i holds channel 0 at index 2i and channel 1 at 2i + 1.
                samples[2 * i + ch] = std::sin(w[ch] * static_cast<double>(i));
            }
        }
        // The buffer is processed as two halves of 1500 frames. The second pointer is offset by
        // kFrames doubles, which is frame 1500 at two doubles per frame. The steady-state check
        // only passes if filter state carries across the two calls.
        filter.ProcessInterleaved(kFrames / 2, samples.data(), 0);
        filter.ProcessInterleaved(kFrames / 2, samples.data() + kFrames, 0);

        for (int ch = 0; ch < 2; ++ch)
        {
            const Complex h = filter.Response(w[ch]);
            // The last 200 frames, long after the start-up transient, are compared against the
            // sine scaled by |H| and shifted by arg H at that channel's own frequency.
            for (std::size_t i = kFrames - 200; i < kFrames; ++i)
            {
                const double expected = std::abs(h) * std::sin(w[ch] * static_cast<double>(i) + std::arg(h));
                EXPECT_NEAR(samples[2 * i + ch], expected, 1e-9) << "channel " << ch << " frame " << i;
            }
        }
    }
}

TEST(ButterHighShelf, HighPassTransformTurnsTheLowShelfIntoAHighShelf)
{
    Dsp_old::ButterHighShelf<4, 2> high;
    high.SetupHighShelf(3, 0.1, 9.0);
    // The high shelf is normalised at DC, so it is 0 dB there and carries the 9 dB at pi; the low
    // shelf below swaps the two ends and sets normalW to pi.
    EXPECT_EQ(high.normalW, 0.0);
    EXPECT_NEAR(std::abs(high.Response(0.0)), 1.0, 1e-12);
    EXPECT_NEAR(Db(std::abs(high.Response(kPi))), 9.0, 1e-9);

    Dsp_old::ButterLowShelf<4, 2> low;
    low.SetupLowShelf(3, 0.1, 9.0);
    EXPECT_EQ(low.normalW, 3.141592653589793);
    EXPECT_NEAR(std::abs(low.Response(kPi)), 1.0, 1e-12);
    EXPECT_NEAR(Db(std::abs(low.Response(0.0))), 9.0, 1e-9);
}

TEST(ChebyILowShelf, ShelfLevelsAtDcFollowTheOrderParity)
{
    // At DC: the full gain for odd orders; for even ones the gain less the ripple (boost) or
    // plus it (cut). Half the sample rate stays at 0 dB.
    const struct
    {
        int order;
        double gainDb;
        double rippleDb;
        double dcDb;
    } cases[] = {{3, 6.0, 1.0, 6.0}, {4, 6.0, 1.0, 5.0}, {4, -10.0, 0.5, -9.5}, {5, -12.0, 2.0, -12.0}};
    for (const auto& c : cases)
    {
        Dsp_old::ChebyILowShelf<6, 2> filter;
        filter.SetupLowShelf(c.order, 0.15, c.gainDb, c.rippleDb);
        EXPECT_NEAR(Db(std::abs(filter.Response(0.0))), c.dcDb, 1e-9) << c.order << " " << c.gainDb;
        // Half the sample rate is the normalisation point, so |H(pi)| is 1 for every row and every
        // parity.
        EXPECT_NEAR(std::abs(filter.Response(kPi)), 1.0, 1e-12) << c.order << " " << c.gainDb;
    }
}

TEST(ChebyIILowShelf, BoostReachesItsGainAtDcAndRipplesAboveTheShelf)
{
    for (int order : {3, 4, 5})
    {
        Dsp_old::ChebyIILowShelf<6, 2> filter;
        filter.SetupLowShelf(order, 0.1, 6.0, 1.0);
        EXPECT_NEAR(Db(std::abs(filter.Response(0.0))), 6.0, 1e-9) << order;
        // Above the corner the response stays within -1 and 0 dB.
        for (int i = 0; i <= 100; ++i)
        {
            // 101 angles from the 0.1-cycle corner up to exactly pi, both ends included.
            const double w = 2.0 * kPi * (0.1 + 0.4 * i / 100.0);
            const double db = Db(std::abs(filter.Response(w)));
            // The 1e-9 margins on both bounds allow for rounding at the ripple extremes, where the
            // response touches 0 dB or -1 dB.
            EXPECT_LE(db, 1e-9) << order << " w " << w;
            EXPECT_GE(db, -1.0 - 1e-9) << order << " w " << w;
        }
    }
}
