/*
 * Tests the high-pass, band-pass and band-stop transforms that turn an analog low-pass layout into
 * a digital layout. A Butterworth prototype is filled in by hand and passed through a transform.
 * The result is loaded into a cascade with SetLayout, and its response is compared with the
 * closed-form magnitude from the classic bilinear frequency maps. Other tests call the list-level
 * bilinear methods directly to check the point at infinity, edge limiting, pairing of the two
 * images, the normalisation angle, and empty or too-small lists. A band object keeps the edges of
 * its last list call in upperEdge and lowerEdge, and BandStopZeros reads them back from there.
 */
#include "filters/BandTransforms.h"
#include "filters/Cascade.h"
#include "filters/Layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

using Dsp_old::Complex;
using Dsp_old::DesignSpec;

constexpr double kPi = 3.14159265358979323846;
// Marks a zero at infinity. Only a positive real infinity is treated as that point by the bilinear
// methods.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Used as a width to check that the edges stay NaN rather than being clamped to a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHalfPowerDb = -3.010299956639812; // 10 log10(1/2)

// Twelve points and six stages: room for a band design from a sixth-order prototype.
using Digital = Dsp_old::LayoutSpace<12>;
using Stages = Dsp_old::CascadeSpace<12>;
using Analog = Dsp_old::LayoutSpace<6>;

// Textbook Butterworth low-pass of order n, -3 dB at 1 rad/s: poles on the unit circle's left
// half, every zero at infinity.
void FillButterworth(Analog& analog, int n)
{
    // Both counts are set to n before filling, because every pole has a matching zero at infinity.
    analog.poles->count = n;
    analog.zeros->count = n;
    for (int k = 0; k < n; ++k)
    {
        // The angle pi/2 + pi(2k+1)/(2n) keeps every pole in the left half-plane. For n = 2 it
        // gives 3pi/4 and 5pi/4.
        analog.poles->points[k] = std::polar(1.0, kPi / 2.0 + kPi * (2 * k + 1) / (2.0 * n));
        // The imaginary part is +0. Together with the positive infinite real part, this is the
        // form the transforms map exactly to +1 or to the ±1 pair.
        analog.zeros->points[k] = Complex(kInf, 0.0);
    }
    // normalW 0 means the prototype is normalised at DC, where its gain is 1. The transforms read
    // both values to set the digital normalisation.
    analog.normalW = 0.0;
    analog.normalGain = 1.0;
}

// Sets only the two fields the high-pass transform reads; every other field keeps DesignSpec's
// default.
DesignSpec CutoffSpec(double sampleRate, double cutoff)
{
    DesignSpec spec;
    spec.sampleRate = sampleRate;
    spec.cutoffFrequency = cutoff;
    return spec;
}

// Centre and width are in the sample rate's unit. The band transforms divide them by sampleRate.
DesignSpec BandSpec(double sampleRate, double centre, double width)
{
    DesignSpec spec;
    spec.sampleRate = sampleRate;
    spec.centerFrequency = centre;
    spec.widthFrequency = width;
    return spec;
}

// Picks both the transform to run and the frequency map used to predict its response.
enum class Kind
{
    HighPass,
    BandPass,
    BandStop,
};

// The analog low-pass frequency whose response the digital filter has at angle w. With
// x = tan(w/2) the bilinear frequency, the classic maps are: high-pass x -> xc / x; band-pass
// x -> (x^2 - xu xl) / (x (xu - xl)); band-stop its reciprocal; xu, xl being the edges' tan(e/2).
double PrototypeFrequency(Kind kind, double w, double frequency, double width)
{
    // The bilinear map puts analog frequency tan(w/2) at digital angle w, so every edge below is
    // first warped the same way.
    const double x = std::tan(w / 2.0);
    if (kind == Kind::HighPass)
    {
        // The cutoff is a fraction of the sample rate, so its angle is 2pi f and its warped value
        // is tan(pi f). For f = 0.25 the value is tan(pi/4) = 1. At w = pi/2 the ratio is 1, which
        // is the prototype's -3 dB point.
        return std::tan(kPi * frequency) / x;
    }
    // The band edges lie at centre ± width/2. For centre 0.2 and width 0.05 they are 0.175 and
    // 0.225.
    const double xl = std::tan(kPi * (frequency - width / 2.0));
    const double xu = std::tan(kPi * (frequency + width / 2.0));
    // This is 0 where x^2 = xu xl, the band's geometric centre, and the prototype's DC maps there.
    // At x = xu it is (xu^2 - xu xl) / (xu (xu - xl)) = 1, the prototype's -3 dB point.
    const double bandPass = (x * x - xu * xl) / (x * (xu - xl));
    // For band-stop the centre maps to an infinite prototype frequency, so the predicted response
    // there is zero.
    return kind == Kind::BandPass ? bandPass : 1.0 / bandPass;
}

double ButterworthSquared(int n, double omega)
{
    // |H|^2 of an order-n Butterworth. It is 1/2 at omega = 1 and tends to 0 as omega grows; an
    // infinite omega gives exactly 0.
    return 1.0 / (1.0 + std::pow(omega * omega, n));
}

double MagnitudeDb(const Dsp_old::Cascade& cascade, double w)
{
    // A magnitude of exactly zero gives -infinity, so the callers use this only away from the
    // zeros.
    return 20.0 * std::log10(std::abs(cascade.Response(w)));
}

// Each transform object lives only in its branch, so the band edges it stores are discarded. Tests
// that need the edges call the transforms themselves.
void Transform(Kind kind, const DesignSpec& spec, Digital& digital, const Analog& analog)
{
    switch (kind)
    {
    case Kind::HighPass:
    {
        Dsp_old::HighPass transform;
        transform.HighPassTransform(spec, digital, analog);
        break;
    }
    case Kind::BandPass:
    {
        Dsp_old::BandPass transform;
        transform.BandPassTransform(spec, digital, analog);
        break;
    }
    case Kind::BandStop:
    {
        Dsp_old::BandStop transform;
        transform.BandStopTransform(spec, digital, analog);
        break;
    }
    }
}

// One parameterised case. For high-pass, frequency is the cutoff and width is unused.
struct TransformCase
{
    const char* name;
    Kind kind;
    int order;
    double sampleRate;
    double frequency; // cutoff or centre, in the sample rate's unit
    double width;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const TransformCase& c, std::ostream* os)
{
    *os << c.name;
}

// Orders go up to 6, the analog space's room. A sixth-order band design fills all 12 digital
// points. The 48 kHz cases check that frequencies are divided by the sample rate.
const TransformCase kTransformCases[] = {
    {"HighPass_First_Tenth", Kind::HighPass, 1, 1.0, 0.1, 0.0},
    {"HighPass_Second_Quarter", Kind::HighPass, 2, 1.0, 0.25, 0.0},
    {"HighPass_Fifth_NearNyquist", Kind::HighPass, 5, 1.0, 0.42, 0.0},
    {"HighPass_Sixth_At48kHz", Kind::HighPass, 6, 48000.0, 1000.0, 0.0},
    {"BandPass_First_Fifth", Kind::BandPass, 1, 1.0, 0.2, 0.05},
    {"BandPass_Third_Fifth", Kind::BandPass, 3, 1.0, 0.2, 0.05},
    {"BandPass_Fourth_Wide", Kind::BandPass, 4, 1.0, 0.25, 0.3},
    {"BandPass_Sixth_High", Kind::BandPass, 6, 1.0, 0.35, 0.08},
    {"BandPass_Fifth_At48kHz", Kind::BandPass, 5, 48000.0, 6000.0, 2400.0},
    {"BandStop_First_Fifth", Kind::BandStop, 1, 1.0, 0.2, 0.05},
    {"BandStop_Third_Fifth", Kind::BandStop, 3, 1.0, 0.2, 0.05},
    {"BandStop_Fourth_Wide", Kind::BandStop, 4, 1.0, 0.3, 0.25},
    {"BandStop_Sixth_Low", Kind::BandStop, 6, 1.0, 0.1, 0.04},
    {"BandStop_Second_At48kHz", Kind::BandStop, 2, 48000.0, 12000.0, 4800.0},
};

// No fixture state; the class exists only to carry the TransformCase parameter.
class ButterworthThroughTransforms : public ::testing::TestWithParam<TransformCase>
{
};

// Poles of the stage's denominator z^2 - c1 z - c2.
void ExpectStagePolesInsideUnitCircle(const Dsp_old::Cascade& cascade)
{
    // Checks stability stage by stage instead of trusting the layout's poles.
    for (int s = 0; s < cascade.GetStageCount(); ++s)
    {
        const auto& k = cascade.GetStages()[s].target;
        // The roots are (c1 ± sqrt(c1^2 + 4 c2)) / 2. Taking the root of a complex number turns a
        // negative discriminant into an imaginary part instead of a NaN. A first-order stage has
        // c2 = 0, which gives roots c1 and 0.
        const Complex root = std::sqrt(Complex(k.c1 * k.c1 + 4.0 * k.c2, 0.0));
        EXPECT_LT(std::abs((k.c1 + root) / 2.0), 1.0) << "stage " << s;
        EXPECT_LT(std::abs((k.c1 - root) / 2.0), 1.0) << "stage " << s;
    }
}

} // namespace

TEST_P(ButterworthThroughTransforms, MatchesClosedFormMagnitude)
{
    const TransformCase& c = GetParam();
    Analog analog;
    FillButterworth(analog, c.order);
    // High-pass reads a cutoff, while the band transforms read a centre and width.
    const DesignSpec spec = c.kind == Kind::HighPass ? CutoffSpec(c.sampleRate, c.frequency)
                                                     : BandSpec(c.sampleRate, c.frequency, c.width);
    Digital digital;
    Transform(c.kind, spec, digital, analog);
    Stages cascade;
    // Builds the cascade's stages from the digital poles and zeros, so the response tested below
    // is that of the stages.
    cascade.SetLayout(digital);

    // A band transform maps each prototype point to a pair of digital points, and high-pass maps
    // each to one.
    const int pointsPerPole = c.kind == Kind::HighPass ? 1 : 2;
    EXPECT_EQ(digital.poles->count, pointsPerPole * c.order);
    EXPECT_EQ(digital.zeros->count, pointsPerPole * c.order);
    // Each stage holds up to two poles, so an odd count rounds up. A fifth-order high-pass gives 3
    // stages.
    EXPECT_EQ(cascade.GetStageCount(), (pointsPerPole * c.order + 1) / 2);
    ExpectStagePolesInsideUnitCircle(cascade);

    // Converted to fractions of the sample rate, the unit PrototypeFrequency expects. For example,
    // 1000 Hz at 48 kHz is about 0.0208.
    const double frequency = c.frequency / c.sampleRate;
    const double width = c.width / c.sampleRate;
    for (int i = 0; i < 400; ++i)
    {
        // Midpoints of 400 equal steps stay strictly inside (0, pi). This keeps tan(w/2) away from
        // 0 and infinity, where the maps divide by zero.
        const double w = kPi * (i + 0.5) / 400.0;
        const double expected = ButterworthSquared(c.order, PrototypeFrequency(c.kind, w, frequency, width));
        // Relative, with an absolute floor next to the zeros where both vanish.
        EXPECT_NEAR(std::norm(cascade.Response(w)), expected, 1e-9 * expected + 1e-15) << "w " << w;
    }
}

// Names each instance after its case, so a failure reports for example BandPass_Sixth_High.
INSTANTIATE_TEST_SUITE_P(Cases, ButterworthThroughTransforms, ::testing::ValuesIn(kTransformCases),
                         [](const ::testing::TestParamInfo<TransformCase>& info) { return std::string(info.param.name); });

TEST(HighPass, ThirdOrderButterworthHasItsZerosAtDcAndHalfPowerAtTheCutoff)
{
    Analog analog;
    FillButterworth(analog, 3);
    Digital digital;
    Dsp_old::HighPass transform;
    // The transform writes both the poles and the zeros of digital from the analog layout.
    transform.HighPassTransform(CutoffSpec(1.0, 0.1), digital, analog);

    ASSERT_EQ(digital.poles->count, 3);
    ASSERT_EQ(digital.zeros->count, 3);
    for (int i = 0; i < 3; ++i)
    {
        // Every zero at infinity lands exactly on +1, which is DC, so the match here is exact
        // rather than near.
        EXPECT_EQ(digital.zeros->points[i], Complex(1.0, 0.0)) << i;
        EXPECT_LT(std::abs(digital.poles->points[i]), 1.0) << i;
    }
    // A prototype normalised at DC comes out normalised at the Nyquist angle pi.
    EXPECT_EQ(digital.normalW, 3.141592653589793);
    EXPECT_EQ(digital.normalGain, 1.0);

    Stages cascade;
    cascade.SetLayout(digital);
    // Unity gain at Nyquist, the high-pass passband edge.
    EXPECT_NEAR(std::abs(cascade.Response(kPi)), 1.0, 1e-12);
    // Measured against Nyquist, the response at the cutoff angle 2pi × 0.1 is 3.01 dB down, as the
    // prototype is at 1 rad/s.
    EXPECT_NEAR(MagnitudeDb(cascade, 2.0 * kPi * 0.1) - MagnitudeDb(cascade, kPi), kHalfPowerDb, 1e-9);
    // The three zeros at +1 make the DC response vanish to rounding.
    EXPECT_NEAR(std::abs(cascade.Response(0.0)), 0.0, 1e-15);
}

// The digital normalisation angle is pi minus the analog one. The cases 0 → pi, pi → 0 and 1 → pi
// - 1 show this, and the gain is copied unchanged.
TEST(HighPass, NormalAngleIsMirroredAboutAQuarterOfTheSampleRate)
{
    // A shelf normalised at pi comes out normalised at DC; a prototype normalised at DC at pi.
    const struct
    {
        double analogW;
        double digitalW;
    } cases[] = {{0.0, 3.141592653589793}, {3.141592653589793, 0.0}, {1.0, 3.141592653589793 - 1.0}};
    for (const auto& c : cases)
    {
        Analog analog;
        FillButterworth(analog, 2);
        analog.normalW = c.analogW;
        // A gain other than 1 shows the value is carried over rather than recomputed.
        analog.normalGain = 0.7;
        Digital digital;
        Dsp_old::HighPass transform;
        transform.HighPassTransform(CutoffSpec(1.0, 0.2), digital, analog);
        EXPECT_EQ(digital.normalW, c.digitalW) << c.analogW;
        EXPECT_EQ(digital.normalGain, 0.7) << c.analogW;
    }
}

// Checks which infinite points the single-list high-pass map sends exactly to +1.
TEST(HighPass, BilinearMapSendsOnlyThePositiveInfinitePointToOne)
{
    Analog analog;
    // The warped cutoff for 0.15 of the sample rate, as used in the s → k / s substitution.
    const double k = std::tan(kPi * 0.15);
    const Complex source[] = {Complex(kInf, 0.0), Complex(kInf, -0.0), Complex(-0.3, 0.8), Complex(-kInf, 0.0),
                              Complex(kInf, 1.0)};
    // Only the pole list is filled and passed, because BilinearHighPass maps one list at a time.
    analog.poles->count = 5;
    for (int i = 0; i < 5; ++i)
    {
        analog.poles->points[i] = source[i];
    }
    Digital digital;
    Dsp_old::HighPass transform;
    transform.BilinearHighPass(CutoffSpec(1.0, 0.15), *digital.poles, *analog.poles);

    ASSERT_EQ(digital.poles->count, 5);
    // Positive infinity with +0 as the imaginary part maps exactly to +1.
    EXPECT_EQ(digital.poles->points[0], Complex(1.0, 0.0));
    // So does positive infinity with -0 as the imaginary part.
    EXPECT_EQ(digital.poles->points[1], Complex(1.0, 0.0));
    // s -> k / s, then the bilinear map z = (1 + s') / (1 - s'), written the other way round.
    const Complex sPrime = k / source[2];
    const Complex expected = (1.0 + sPrime) / (1.0 - sPrime);
    // A finite point follows the arithmetic to rounding.
    EXPECT_NEAR(std::abs(digital.poles->points[2] - expected), 0.0, 1e-14);
    // Not recognised as the zero at infinity: the arithmetic runs and does not give +1.
    EXPECT_NE(digital.poles->points[3], Complex(1.0, 0.0));
    // Positive infinity with a nonzero imaginary part is not recognised either.
    EXPECT_NE(digital.poles->points[4], Complex(1.0, 0.0));
}

// An empty source sets the destination count to 0 but writes no point. A source larger than the
// destination's room changes nothing at all.
TEST(HighPass, EmptyOrOversizedSourceLeavesThePointsAlone)
{
    Analog analog;
    analog.poles->count = 0;
    Digital digital;
    // A marker point and a stale count show which of them the call touches.
    digital.poles->points[0] = Complex(7.0, 7.0);
    digital.poles->count = 3;
    Dsp_old::HighPass transform;
    transform.BilinearHighPass(CutoffSpec(1.0, 0.2), *digital.poles, *analog.poles);
    EXPECT_EQ(digital.poles->count, 0);
    EXPECT_EQ(digital.poles->points[0], Complex(7.0, 7.0));

    // A two-point space cannot take a three-point source.
    Dsp_old::LayoutSpace<2> small;
    small.poles->count = 1;
    analog.poles->count = 3;
    transform.BilinearHighPass(CutoffSpec(1.0, 0.2), *small.poles, *analog.poles);
    EXPECT_EQ(small.poles->count, 1);
    // The point still holds the zero it started with.
    EXPECT_EQ(small.poles->points[0], Complex(0.0, 0.0));
}

TEST(BandPass, ThirdOrderButterworthHasHalfPowerAtTheEdgesAndUnityAtTheCentre)
{
    Analog analog;
    FillButterworth(analog, 3);
    // A second copy of the same prototype, used to prove that the transform reads its source
    // without changing it.
    Analog untouched;
    FillButterworth(untouched, 3);
    Digital digital;
    Dsp_old::BandPass transform;
    transform.BandPassTransform(BandSpec(1.0, 0.2, 0.05), digital, analog);

    ASSERT_EQ(digital.poles->count, 6);
    ASSERT_EQ(digital.zeros->count, 6);
    for (int i = 0; i < 6; ++i)
    {
        // Each infinite zero becomes the pair -1 (Nyquist) then +1 (DC), so even slots hold -1.
        EXPECT_EQ(digital.zeros->points[i], Complex(i % 2 == 0 ? -1.0 : 1.0, 0.0)) << i;
        EXPECT_LT(std::abs(digital.poles->points[i]), 1.0) << i;
    }
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(analog.poles->points[i], untouched.poles->points[i]) << "source changed " << i;
    }
    // The geometric mean of the warped edges tan(0.35pi/2) and tan(0.45pi/2), mapped back to an
    // angle. This is where the band-pass map gives prototype frequency 0.
    const double centre = 2.0 * std::atan(std::sqrt(std::tan(0.35 * kPi / 2.0) * std::tan(0.45 * kPi / 2.0)));
    EXPECT_NEAR(digital.normalW, centre, 1e-14);
    // The same centre as a plain number, about 0.2 of the sample rate, or 1.2526 rad.
    EXPECT_NEAR(digital.normalW, 1.2526, 5e-5);
    EXPECT_EQ(digital.normalGain, 1.0);

    Stages cascade;
    cascade.SetLayout(digital);
    // Six poles fill three second-order stages.
    EXPECT_EQ(cascade.GetStageCount(), 3);
    // Unity gain at the band centre, where the prototype was normalised.
    EXPECT_NEAR(std::abs(cascade.Response(centre)), 1.0, 1e-12);
    // The lower edge, 0.2 - 0.05/2 = 0.175, is at half power.
    EXPECT_NEAR(MagnitudeDb(cascade, 2.0 * kPi * 0.175), kHalfPowerDb, 1e-8);
    EXPECT_NEAR(MagnitudeDb(cascade, 2.0 * kPi * 0.225), kHalfPowerDb, 1e-8);
    // A zero at DC and another at Nyquist make both ends vanish.
    EXPECT_NEAR(std::abs(cascade.Response(0.0)), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(cascade.Response(kPi)), 0.0, 1e-15);
}

// A prototype not normalised at DC gets the digital angle pi when the centre is below a quarter of
// the sample rate, and 0 otherwise. The 0.25 case goes to 0. A tiny nonzero angle such as 1e-300
// still counts as away from DC.
TEST(BandPass, PrototypeNormalisedAwayFromDcIsNormalisedAtTheFarEnd)
{
    // Only a prototype normalised exactly at DC takes the band centre.
    const struct
    {
        double analogW;
        double centre;
        double digitalW;
    } cases[] = {
        {3.141592653589793, 0.2, 3.141592653589793},
        {3.141592653589793, 0.3, 0.0},
        {3.141592653589793, 0.25, 0.0},
        {1e-300, 0.1, 3.141592653589793},
    };
    for (const auto& c : cases)
    {
        Analog analog;
        FillButterworth(analog, 2);
        analog.normalW = c.analogW;
        analog.normalGain = 2.5;
        Digital digital;
        Dsp_old::BandPass transform;
        transform.BandPassTransform(BandSpec(1.0, c.centre, 0.05), digital, analog);
        EXPECT_EQ(digital.normalW, c.digitalW) << c.analogW << " " << c.centre;
        // The gain is copied through unchanged in every case.
        EXPECT_EQ(digital.normalGain, 2.5);
    }

    // The centre is compared as a fraction of the sample rate.
    Analog analog;
    // 11000 Hz at 48 kHz is about 0.229, below the quarter. The result pi shows the comparison
    // uses the fraction, not the raw 11000.
    FillButterworth(analog, 2);
    analog.normalW = 3.141592653589793;
    Digital digital;
    Dsp_old::BandPass transform;
    transform.BandPassTransform(BandSpec(48000.0, 11000.0, 2000.0), digital, analog);
    EXPECT_EQ(digital.normalW, 3.141592653589793);
}

TEST(BandStop, ThirdOrderButterworthNotchesTheCentreWithHalfPowerAtTheEdges)
{
    Analog analog;
    FillButterworth(analog, 3);
    Digital digital;
    Dsp_old::BandStop transform;
    transform.BandStopTransform(BandSpec(1.0, 0.2, 0.05), digital, analog);

    // a = cos((u + l)/2) / cos((u - l)/2) with u and l the edge angles. Here (u + l)/2 = 2pi × 0.2
    // = 0.4pi and (u - l)/2 = 2pi × 0.025 = 0.05pi.
    const double a = std::cos(0.4 * kPi) / std::cos(0.05 * kPi);
    // The band-stop zeros lie on the unit circle at ± acos(a).
    const double notch = std::acos(a);
    ASSERT_EQ(digital.poles->count, 6);
    ASSERT_EQ(digital.zeros->count, 6);
    for (int i = 0; i < 6; ++i)
    {
        const Complex zero = digital.zeros->points[i];
        EXPECT_NEAR(std::abs(zero), 1.0, 1e-15) << i;
        // The upper zero of each pair first.
        EXPECT_NEAR(std::arg(zero), i % 2 == 0 ? notch : -notch, 1e-14) << i;
        EXPECT_LT(std::abs(digital.poles->points[i]), 1.0) << i;
    }
    // The centre 0.2 is below a quarter of the sample rate, so the result is pi.
    EXPECT_EQ(digital.normalW, 3.141592653589793);
    EXPECT_EQ(digital.normalGain, 1.0);

    Stages cascade;
    cascade.SetLayout(digital);
    EXPECT_EQ(cascade.GetStageCount(), 3);
    // Unity gain at both ends of the band-stop response.
    EXPECT_NEAR(std::abs(cascade.Response(kPi)), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(cascade.Response(0.0)), 1.0, 1e-12);
    // The zeros on the unit circle make the notch angle vanish to rounding.
    EXPECT_LT(std::abs(cascade.Response(notch)), 1e-12);
    EXPECT_NEAR(MagnitudeDb(cascade, 2.0 * kPi * 0.175), kHalfPowerDb, 1e-8);
    EXPECT_NEAR(MagnitudeDb(cascade, 2.0 * kPi * 0.225), kHalfPowerDb, 1e-8);

    // A fresh object and a centre of 0.3, above the quarter of the sample rate.
    Digital upper;
    Dsp_old::BandStop again;
    analog.normalW = 3.141592653589793; // ignored by the band-stop transform
    again.BandStopTransform(BandSpec(1.0, 0.3, 0.05), upper, analog);
    // Above the quarter, the angle is 0 whatever the analog normalW was.
    EXPECT_EQ(upper.normalW, 0.0);
}

// BandStopZeros takes no frequencies from its spec. It reads the edges stored by the last
// BilinearBandStop call, so a later list call replaces the zeros' position.
TEST(BandStop, NotchZerosComeFromTheEdgesOfTheLastListCall)
{
    Analog analog;
    FillButterworth(analog, 2);
    Digital digital;
    Dsp_old::BandStop transform;
    transform.BilinearBandStop(BandSpec(1.0, 0.2, 0.05), *digital.poles, *analog.poles);
    // This second call overwrites the edges stored by the first call.
    transform.BilinearBandStop(BandSpec(1.0, 0.1, 0.02), *digital.poles, *analog.poles);

    // A spec with only the order set. Any edges would have to come from the object.
    DesignSpec spec;
    spec.order = 3;
    // Order 3 asks for three conjugate pairs, which makes 6 zeros.
    transform.BandStopZeros(spec, digital);
    ASSERT_EQ(digital.zeros->count, 6);
    // The edges from the second call give (u + l)/2 = 2pi × 0.1 = 0.2pi and (u - l)/2 = 2pi × 0.01
    // = 0.02pi.
    const double a = std::cos(0.2 * kPi) / std::cos(0.02 * kPi);
    // The imaginary part that puts a zero with real part a on the unit circle.
    const double s = std::sqrt(1.0 - a * a);
    for (int j = 0; j < 6; ++j)
    {
        const Complex expected(a, j % 2 == 0 ? s : -s);
        EXPECT_NEAR(std::abs(digital.zeros->points[j] - expected), 0.0, 1e-15) << j;
    }

    // An order beyond the list's room writes nothing; order 0 empties the list.
    spec.order = 7;
    // Order 7 needs 14 zeros, more than the 12 the list has room for.
    transform.BandStopZeros(spec, digital);
    EXPECT_EQ(digital.zeros->count, 6);
    spec.order = 0;
    transform.BandStopZeros(spec, digital);
    EXPECT_EQ(digital.zeros->count, 0);
    spec.order = std::numeric_limits<int32_t>::min();
    // The most negative int32 order leaves a negative count.
    transform.BandStopZeros(spec, digital);
    EXPECT_LT(digital.zeros->count, 0);
}

namespace
{

// Chooses the list-level method at compile time, so one template can run the edge checks for both
// band transforms.
template <class Band>
void ListCall(Band& band, const DesignSpec& spec, Dsp_old::PointList& destination,
              const Dsp_old::PointList& source)
{
    if constexpr (std::is_same_v<Band, Dsp_old::BandPass>)
    {
        band.BilinearBandPass(spec, destination, source);
    }
    else
    {
        band.BilinearBandStop(spec, destination, source);
    }
}

// The edges are 2pi(centre ± width/2) in radians. The lower edge is held at 1e-8 or above, and the
// upper edge at pi - 1e-8 or below. The two edges are limited independently, and the NaN,
// sample-rate, empty and too-small cases are run for both band types.
template <class Band>
void ExpectEdgeLimits()
{
    Band fresh;
    // Before any list call, both edges are zero.
    EXPECT_EQ(fresh.upperEdge, 0.0);
    EXPECT_EQ(fresh.lowerEdge, 0.0);

    Analog analog;
    FillButterworth(analog, 2);
    Digital digital;
    const struct
    {
        double centre;
        double width;
        double lower;
        double upper;
    } cases[] = {
        {0.2, 0.05, 2.0 * kPi * 0.175, 2.0 * kPi * 0.225},
        // Below DC: the lower edge is limited, the upper edge keeps the unlimited width.
        {0.01, 0.04, 1e-8, 2.0 * kPi * 0.03},
        {0.0, 0.1, 1e-8, 2.0 * kPi * 0.05},
        // Past half the sample rate.
        {0.49, 0.05, 2.0 * kPi * 0.465, 3.141592643589793},
        {0.25, 2.0, 1e-8, 3.141592643589793},
    };
    for (const auto& c : cases)
    {
        Band band;
        // A two-pole source reused for every case; a band call gives four poles.
        ListCall(band, BandSpec(1.0, c.centre, c.width), *digital.poles, *analog.poles);
        EXPECT_NEAR(band.lowerEdge, c.lower, 1e-14) << c.centre << " " << c.width;
        EXPECT_NEAR(band.upperEdge, c.upper, 1e-14) << c.centre << " " << c.width;
        EXPECT_EQ(digital.poles->count, 4);
    }

    Band band;
    // A NaN width passes through both limits as NaN.
    ListCall(band, BandSpec(1.0, 0.2, kNaN), *digital.poles, *analog.poles);
    EXPECT_TRUE(std::isnan(band.lowerEdge));
    EXPECT_TRUE(std::isnan(band.upperEdge));

    // Both edges scale with the sample rate.
    Band hertz;
    // 9600 and 2400 Hz at 48 kHz are 0.2 and 0.05, which gives the same edges as the first case.
    ListCall(hertz, BandSpec(48000.0, 9600.0, 2400.0), *digital.poles, *analog.poles);
    EXPECT_NEAR(hertz.lowerEdge, 2.0 * kPi * 0.175, 1e-15);
    EXPECT_NEAR(hertz.upperEdge, 2.0 * kPi * 0.225, 1e-15);

    // Empty source: no points, but the edges are still set.
    Analog empty;
    // A source with no points still triggers the edge calculation.
    empty.poles->count = 0;
    Band emptyBand;
    ListCall(emptyBand, BandSpec(1.0, 0.2, 0.05), *digital.poles, *empty.poles);
    EXPECT_EQ(digital.poles->count, 0);
    EXPECT_NEAR(emptyBand.lowerEdge, 2.0 * kPi * 0.175, 1e-15);

    // A destination without room for twice the source is left alone.
    Dsp_old::LayoutSpace<3> small;
    small.poles->count = 1;
    Band tooSmall;
    ListCall(tooSmall, BandSpec(1.0, 0.2, 0.05), *small.poles, *analog.poles);
    EXPECT_EQ(small.poles->count, 1);
    for (int i = 0; i < 3; ++i)
    {
        // The space's zeroed points are untouched as well as its count.
        EXPECT_EQ(small.poles->points[i], Complex(0.0, 0.0));
    }
}

} // namespace

TEST(BandPass, EdgesAreLimitedToTheOpenIntervalFromDcToNyquist)
{
    ExpectEdgeLimits<Dsp_old::BandPass>();
}

TEST(BandStop, EdgesAreLimitedToTheOpenIntervalFromDcToNyquist)
{
    ExpectEdgeLimits<Dsp_old::BandStop>();
}

// Checks which infinite points the band-pass list map sends to the -1/+1 pair.
TEST(BandPass, InfinitePointBecomesTheZerosAtDcAndNyquist)
{
    Analog analog;
    analog.zeros->count = 2;
    analog.zeros->points[0] = Complex(kInf, -0.0);
    analog.zeros->points[1] = Complex(-kInf, 0.0);
    Digital digital;
    Dsp_old::BandPass transform;
    // Zeros go through BilinearBandPass the same way poles do, one list at a time.
    transform.BilinearBandPass(BandSpec(1.0, 0.2, 0.05), *digital.zeros, *analog.zeros);
    ASSERT_EQ(digital.zeros->count, 4);
    // Positive infinity with -0 as the imaginary part is recognised, and its pair starts with -1
    // (Nyquist).
    EXPECT_EQ(digital.zeros->points[0], Complex(-1.0, 0.0));
    EXPECT_EQ(digital.zeros->points[1], Complex(1.0, 0.0));
    // Minus infinity is not the zero at infinity and goes through the arithmetic.
    EXPECT_NE(digital.zeros->points[2], Complex(-1.0, 0.0));
}

TEST(BandPass, PointPairAreTheTwoRootsOfTheBandMap)
{
    // Each image z of a low-pass point c satisfies the band-pass substitution
    // c = -(z^2 - 2ak/(k+1) z + (k-1)/(k+1)) / ((k-1)/(k+1) z^2 - 2ak/(k+1) z + 1), written in z^-1.
    Dsp_old::BandPass transform;
    Analog analog;
    FillButterworth(analog, 1);
    Digital digital;
    // The call stores the edges 2pi × 0.1 and 2pi × 0.2 that BandPassPoint uses afterwards.
    transform.BilinearBandPass(BandSpec(1.0, 0.15, 0.1), *digital.poles, *analog.poles);
    const double u = transform.upperEdge;
    const double l = transform.lowerEdge;
    // a and k are the classic band-pass constants for these edges, recomputed from the stored
    // values.
    const double a = std::cos((u + l) / 2.0) / std::cos((u - l) / 2.0);
    const double k = 1.0 / std::tan((u - l) / 2.0);
    // A wide band keeps 1 + q positive, so for c = 0 both images are real:
    // (ak -/+ sqrt(1 + q)) / (k + 1), the first of the pair taking the negated root.
    {
        Dsp_old::BandPass wide;
        // Edges at 0.05 and 0.35 of the sample rate give (u + l)/2 = 0.4pi and (u - l)/2 = 0.3pi,
        // the angles used in the constants below.
        wide.BilinearBandPass(BandSpec(1.0, 0.2, 0.3), *digital.poles, *analog.poles);
        const double wa = std::cos(0.4 * kPi) / std::cos(0.3 * kPi);
        const double wk = 1.0 / std::tan(0.3 * kPi);
        // The square root of 1 + (a^2 - 1)k^2, the discriminant the comment above calls 1 + q.
        const double root = std::sqrt(1.0 + (wa * wa - 1.0) * wk * wk);
        // Index 0 takes the negated root.
        EXPECT_NEAR(std::abs(wide.BandPassPoint(0, Complex(0.0, 0.0)) - (wa * wk - root) / (wk + 1.0)), 0.0, 1e-14);
        EXPECT_NEAR(std::abs(wide.BandPassPoint(1, Complex(0.0, 0.0)) - (wa * wk + root) / (wk + 1.0)), 0.0, 1e-14);
    }

    for (const Complex c : {Complex(0.3, 0.4), Complex(-0.5, 0.1), Complex(0.2, -0.6), Complex(0.9, 0.0)})
    {
        const Complex first = transform.BandPassPoint(0, c);
        const Complex second = transform.BandPassPoint(1, c);
        // The two images of each point must differ, or one root would be returned twice.
        EXPECT_GT(std::abs(first - second), 1e-6);
        // Index 4 gives the same point as 0 and index 7 the same as 1, so only even versus odd is
        // seen to matter here.
        EXPECT_EQ(transform.BandPassPoint(4, c), first);
        EXPECT_EQ(transform.BandPassPoint(7, c), second);
        for (const Complex z : {first, second})
        {
            // The substitution is written in z^-1, so each image is inverted before it is mapped.
            const Complex zi = 1.0 / z;
            const double alpha = 2.0 * a * k / (k + 1.0);
            const double beta = (k - 1.0) / (k + 1.0);
            const Complex mapped = -(zi * zi - alpha * zi + beta) / (beta * zi * zi - alpha * zi + 1.0);
            // The code checks the mapped value against 1/c rather than c.
            EXPECT_NEAR(std::abs(mapped - 1.0 / c), 0.0, 1e-12) << c;
        }
    }
}

TEST(BandStop, PointPairAreTheTwoRootsOfTheBandMap)
{
    // Band-stop substitution in z^-1: c^-1 = (zi^2 - 2a/(1+t) zi + (1-t)/(1+t)) /
    // ((1-t)/(1+t) zi^2 - 2a/(1+t) zi + 1).
    Dsp_old::BandStop transform;
    Analog analog;
    FillButterworth(analog, 1);
    Digital digital;
    // Stores the edges 2pi × 0.24 and 2pi × 0.36 for the point calls below.
    transform.BilinearBandStop(BandSpec(1.0, 0.3, 0.12), *digital.poles, *analog.poles);
    const double u = transform.upperEdge;
    const double l = transform.lowerEdge;
    const double a = std::cos((u + l) / 2.0) / std::cos((u - l) / 2.0);
    // t is the tangent of half the edge spacing; it plays the part that 1/k plays in the band-pass
    // map.
    const double t = std::tan((u - l) / 2.0);
    for (const Complex c : {Complex(0.3, 0.4), Complex(-0.5, 0.1), Complex(0.2, -0.6), Complex(-0.9, 0.0)})
    {
        const Complex first = transform.BandStopPoint(0, c);
        const Complex second = transform.BandStopPoint(1, c);
        EXPECT_GT(std::abs(first - second), 1e-6);
        // Index 2 repeats index 0 and index -1 repeats index 1.
        EXPECT_EQ(transform.BandStopPoint(2, c), first);
        EXPECT_EQ(transform.BandStopPoint(-1, c), second);
        for (const Complex z : {first, second})
        {
            const Complex zi = 1.0 / z;
            const double alpha = 2.0 * a / (1.0 + t);
            const double beta = (1.0 - t) / (1.0 + t);
            // This is the band-stop map without the band-pass sign. It too is compared with 1/c.
            const Complex mapped = (zi * zi - alpha * zi + beta) / (beta * zi * zi - alpha * zi + 1.0);
            EXPECT_NEAR(std::abs(mapped - 1.0 / c), 0.0, 1e-12) << c;
        }
    }
}
