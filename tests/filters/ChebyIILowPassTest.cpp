/*
 * Tests of the Chebyshev type II low-pass design, built on a cascade of up to three second-order
 * stages and two channels of sample memory. Designs are checked against the closed-form squared
 * magnitude, against reference coefficients, and for poles inside and zeros on the unit circle.
 * The parts a design is built from are tested too: the bilinear low-pass transform from analog to
 * digital pole and zero lists, and SetLayout, which turns points into stages and scales stage 0 so
 * the gain at normalW equals normalGain. A refused order or layout must leave every byte
 * unchanged. A redesign must keep sample memory and current coefficient sets.
 */
#include "filters/Cascade.h"
#include "filters/ChebyII.h"
#include "filters/Layout.h"
#include "filters/PoleFilter.h"
#include "tests/support/ScopedPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <type_traits>
#include <vector>

namespace
{

using Dsp_old::BiquadStage;
using Dsp_old::Complex;
using Dsp_old::DesignSpec;
using Filter = Dsp_old::ChebyIILowPass<6, 2>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Designs and layouts point into their own storage; copying one would alias the original's.
template <class T>
constexpr bool kPinned = !std::is_copy_constructible_v<T> && !std::is_move_constructible_v<T>
                         && !std::is_copy_assignable_v<T> && !std::is_move_assignable_v<T>;

// Designs, layouts and point lists must refuse copy and move, checked at compile time.
static_assert(kPinned<Filter>);
static_assert(kPinned<Dsp_old::Layout>);
static_assert(kPinned<Dsp_old::PointList>);
static_assert(kPinned<Dsp_old::LayoutSpace<4>>);

struct Coeffs
{
    double c1, c2, b0, b1, b2;
};

// The cutoff is in the same units as sampleRate; callers divide the two for cutoff per sample,
// e.g. 6000 / 48000 = 0.125.
DesignSpec Spec(int32_t order, double sampleRate, double cutoff, double stopBandDb)
{
    DesignSpec spec;
    spec.order = order;
    spec.sampleRate = sampleRate;
    spec.cutoffFrequency = cutoff;
    spec.stopBandDb = stopBandDb;
    return spec;
}

// Raw object bytes, including any padding, so a refused call can be shown to have changed nothing.
template <class T>
std::vector<unsigned char> Bytes(const T& object)
{
    const auto* first = reinterpret_cast<const unsigned char*>(&object);
    return std::vector<unsigned char>(first, first + sizeof(T));
}

// Chebyshev polynomial; only its square is used, so the sign for negative x does not matter.
double ChebyshevT(int n, double x)
{
    // For |x| < 1, T_n(x) = cos(n acos x); otherwise the cosh form at |x| gives T_n's magnitude.
    if (std::fabs(x) < 1.0)
    {
        return std::cos(n * std::acos(x));
    }
    return std::cosh(n * std::acosh(std::fabs(x)));
}

// Type II response: equiripple stop band from the cutoff on, `stopBandDb` down, unity at DC.
// The bilinear map s = (z - 1) / (k (z + 1)) puts analog frequency tan(w/2)/k at angle w.
double ClosedFormMagnitudeSquared(int n, double cutoffPerSample, double stopBandDb, double w)
{
    // For 9 dB, t = 10^0.9 - 1, about 6.94; wherever T_n^2 = 1 the result is 1 / 7.94 = 10^-0.9.
    const double t = std::pow(10.0, stopBandDb / 10.0) - 1.0;
    const double k = std::tan(kPi * cutoffPerSample);
    // At w = 0 the argument is k / 0 = infinity, so the result is exactly 1. At the cutoff angle 2
    // pi f, tan(w/2) equals k, so the argument is 1 and the closed form gives the stop-band level.
    const double tn = ChebyshevT(n, k / std::tan(w / 2.0));
    return 1.0 / (1.0 + t / (tn * tn));
}

std::complex<double> SectionResponse(const Coeffs& k, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 - k.c1 * z1 - k.c2 * z2);
}

Coeffs StageOf(const Dsp_old::Cascade& cascade, int s)
{
    const BiquadStage::Coefficients& k = cascade.GetStages()[s].target;
    return Coeffs{k.c1, k.c2, k.b0, k.b1, k.b2};
}

void ExpectMatchesClosedForm(const Dsp_old::Cascade& cascade, int n, double cutoffPerSample,
                             double stopBandDb)
{
    // 513 evenly spaced angles from 0 to pi inclusive, plus the cutoff angle itself.
    std::vector<double> angles;
    for (int i = 0; i <= 512; ++i)
    {
        angles.push_back(kPi * i / 512.0);
    }
    angles.push_back(2.0 * kPi * cutoffPerSample);
    for (double w : angles)
    {
        const double expected = ClosedFormMagnitudeSquared(n, cutoffPerSample, stopBandDb, w);
        const double actual = std::norm(cascade.Response(w));
        // Relative in the pass band and stop band; absolute next to the response's zeros.
        EXPECT_NEAR(actual, expected, 1e-9 * expected + 1e-15) << "w " << w;
    }
}

struct DesignCase
{
    const char* name;
    int32_t order;
    double sampleRate;
    double cutoff;
    double stopBandDb;
};

// Orders 1 to 6 with cutoffs from 0.05 to 0.45 per sample, and one case given in hertz at 48 kHz.
const DesignCase kDesigns[] = {
    {"Sixth_Quarter_9dB", 6, 1.0, 0.25, 9.0},
    {"Sixth_Tenth_9dB", 6, 1.0, 0.1, 9.0},
    {"Sixth_Twentieth_40dB", 6, 1.0, 0.05, 40.0},
    {"Sixth_NearNyquist_20dB", 6, 1.0, 0.45, 20.0},
    {"Sixth_At48kHz_60dB", 6, 48000.0, 6000.0, 60.0},
    {"Fifth_Fifth_30dB", 5, 1.0, 0.2, 30.0},
    {"Fourth_Point3_15dB", 4, 1.0, 0.3, 15.0},
    {"Third_Point15_25dB", 3, 1.0, 0.15, 25.0},
    {"Second_Point35_12dB", 2, 1.0, 0.35, 12.0},
    {"First_Fifth_20dB", 1, 1.0, 0.2, 20.0},
};

// Lets googletest print a case by its name in failure messages.
void PrintTo(const DesignCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChebyIILowPassDesigns : public ::testing::TestWithParam<DesignCase>
{
};

} // namespace

TEST_P(ChebyIILowPassDesigns, MatchesClosedFormMagnitude)
{
    const DesignCase& c = GetParam();
    Filter filter;
    filter.Design(Spec(c.order, c.sampleRate, c.cutoff, c.stopBandDb));
    // The stage count is the order halved and rounded up: order 5 gives 3 stages and order 1 gives
    // 1.
    EXPECT_EQ(filter.GetStageCount(), (c.order + 1) / 2);
    ExpectMatchesClosedForm(filter, c.order, c.cutoff / c.sampleRate, c.stopBandDb);
}

TEST_P(ChebyIILowPassDesigns, PolesInsideAndZerosOnTheUnitCircle)
{
    const DesignCase& c = GetParam();
    Filter filter;
    filter.Design(Spec(c.order, c.sampleRate, c.cutoff, c.stopBandDb));
    for (int s = 0; s < filter.GetStageCount(); ++s)
    {
        const Coeffs k = StageOf(filter, s);
        // Poles: roots of z^2 - c1 z - c2.
        const std::complex<double> root = std::sqrt(std::complex<double>(k.c1 * k.c1 + 4.0 * k.c2, 0.0));
        EXPECT_LT(std::abs((k.c1 + root) / 2.0), 1.0) << "stage " << s;
        EXPECT_LT(std::abs((k.c1 - root) / 2.0), 1.0) << "stage " << s;

        // Zeros: roots of b0 z^2 + b1 z + b2; a conjugate pair on the circle has b2 / b0 = 1.
        if (k.b2 == 0.0)
        {
            // A first-order numerator has its single zero at -b1/b0, which is on the circle only
            // when |b1/b0| = 1.
            EXPECT_NEAR(std::fabs(k.b1 / k.b0), 1.0, 1e-12) << "stage " << s;
        }
        else
        {
            EXPECT_NEAR(k.b2 / k.b0, 1.0, 1e-12) << "stage " << s;
            // A non-positive discriminant b1^2 - 4 b0 b2 makes the roots complex conjugates, which
            // with product 1 means modulus one.
            EXPECT_LE(k.b1 * k.b1, 4.0 * k.b0 * k.b2 * (1.0 + 1e-12)) << "stage " << s;
        }
    }
}

// Each case's test name is taken from its name field.
INSTANTIATE_TEST_SUITE_P(Cases, ChebyIILowPassDesigns, ::testing::ValuesIn(kDesigns),
                         [](const ::testing::TestParamInfo<DesignCase>& info) { return info.param.name; });

TEST(ChebyIILowPass, ReferenceStagesAtQuarterCutoff)
{
    Filter filter;
    // SetupLowPass is the sixth-order design at sample rate 1, as the next test shows, so three
    // stages.
    filter.SetupLowPass(0.25, 9.0);
    ASSERT_EQ(filter.GetStageCount(), 3);

    const Coeffs expected[] = {
        {0.0139482, -0.862903, 0.422681, 0.281788, 0.422681},
        {-0.420611, -0.592242, 1.0, 0.0693087, 1.0},
        {-0.999626, -0.349843, 1.0, 1.74887, 1.0},
    };
    for (int s = 0; s < 3; ++s)
    {
        const Coeffs k = StageOf(filter, s);
        const double got[] = {k.c1, k.c2, k.b0, k.b1, k.b2};
        const double want[] = {expected[s].c1, expected[s].c2, expected[s].b0, expected[s].b1,
                               expected[s].b2};
        for (int i = 0; i < 5; ++i)
        {
            // Six significant digits.
            EXPECT_NEAR(got[i], want[i], 5e-6 * std::fabs(want[i])) << "stage " << s << " value " << i;
        }
    }
    // Unity at DC, and for an even order the stop-band level 10^(-9/20), about 0.355, at Nyquist.
    EXPECT_NEAR(std::abs(filter.Response(0.0)), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(filter.Response(kPi)), std::pow(10.0, -9.0 / 20.0), 1e-9);
}

TEST(ChebyIILowPass, SetupLowPassIsTheSixthOrderDesignAndRepeatsExactly)
{
    Filter viaSetup;
    viaSetup.SetupLowPass(0.17, 9.0);
    Filter viaDesign;
    viaDesign.Design(Spec(6, 1.0, 0.17, 9.0));
    ASSERT_EQ(viaSetup.GetStageCount(), 3);
    // Stage arrays compared byte for byte, so both entry points must produce identical arithmetic.
    EXPECT_EQ(std::memcmp(viaSetup.GetStages(), viaDesign.GetStages(), 3 * sizeof(BiquadStage)), 0);

    // Repeating the same setup on a designed filter must reproduce every byte of the object.
    const std::vector<unsigned char> once = Bytes(viaSetup);
    viaSetup.SetupLowPass(0.17, 9.0);
    EXPECT_EQ(Bytes(viaSetup), once);
}

TEST(ChebyIILowPass, FreshFilterHoldsZeroedStorage)
{
    Filter filter;
    EXPECT_EQ(filter.GetStageCount(), 0);
    EXPECT_EQ(filter.GetStageCapacity(), 3);
    EXPECT_EQ(filter.GetChannelCount(), 2);
    for (int s = 0; s < 3; ++s)
    {
        const BiquadStage& stage = filter.GetStages()[s];
        for (double v : {stage.target.c1, stage.target.c2, stage.target.b0, stage.target.b1,
                         stage.target.b2, stage.current.c1, stage.current.c2, stage.current.b0,
                         stage.current.b1, stage.current.b2})
        {
            EXPECT_EQ(v, 0.0) << "stage " << s;
        }
    }
    for (int r = 0; r < 6; ++r)
    {
        for (double v : filter.GetState()[r].v)
        {
            EXPECT_EQ(v, 0.0) << "record " << r;
        }
    }

    // A fresh layout's pole and zero lists must exist with capacity 4, be empty and zeroed, and
    // use separate point storage.
    Dsp_old::LayoutSpace<4> layout;
    for (const Dsp_old::PointList* list : {layout.poles, layout.zeros})
    {
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->capacity, 4);
        EXPECT_EQ(list->count, 0);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(list->points[i], Complex(0.0, 0.0));
        }
    }
    EXPECT_NE(layout.poles->points, layout.zeros->points);
}

TEST(ChebyIILowPass, OrderZeroPassesSamplesUnchanged)
{
    // Repeated under each platform setting that ScopedPlatform selects.
    for (Platform platform : {Platform::MacOS, Platform::Windows})
    {
        ScopedPlatform scoped(platform);
        Filter filter;
        // A sixth-order design is in place first; order 0 must empty both lists, set normalW to 0
        // and normalGain to 1, and leave no stages.
        filter.SetupLowPass(0.2, 9.0);
        filter.Design(Spec(0, 1.0, 0.3, 20.0));
        EXPECT_EQ(filter.GetStageCount(), 0);
        EXPECT_EQ(filter.poles->count, 0);
        EXPECT_EQ(filter.zeros->count, 0);
        EXPECT_EQ(filter.normalW, 0.0);
        EXPECT_EQ(filter.normalGain, 1.0);

        // Two channels and one skipped sample per frame.
        std::vector<double> samples(3 * 16);
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            samples[i] = std::sin(0.37 * static_cast<double>(i)) + 0.1;
        }
        const std::vector<double> input = samples;
        // With no stages, every value, including the skipped ones, must come back bit-identical.
        filter.ProcessInterleaved(16, samples.data(), 1);
        EXPECT_EQ(samples, input);
    }
}

TEST(ChebyIILowPass, OddOrderKeepsTheRealPoleAndTheZeroAtNyquistInStageZero)
{
    Dsp_old::ChebyIILowPass<5, 2> filter;
    filter.SetupLowPass(0.2, 20.0);
    ASSERT_EQ(filter.GetStageCount(), 3);
    // For an odd order, stage 0 is first order: c2 and b2 are zero, b1 = b0 puts its zero at z =
    // -1, and |c1| < 1 keeps the real pole inside the circle.
    const Coeffs k = StageOf(filter, 0);
    EXPECT_EQ(k.c2, 0.0);
    EXPECT_EQ(k.b2, 0.0);
    EXPECT_NEAR(k.b1 / k.b0, 1.0, 1e-12);
    EXPECT_GT(k.c1, -1.0);
    EXPECT_LT(k.c1, 1.0);
    // T_n(0) = 0 for odd n: the gain at half the sample rate vanishes.
    EXPECT_NEAR(std::abs(filter.Response(kPi)), 0.0, 1e-12);
    ExpectMatchesClosedForm(filter, 5, 0.2, 20.0);
}

TEST(ChebyIILowPass, OrderOutsideCapacityLeavesFilterExactlyAsItWas)
{
    // Orders above the template's 6 and negative orders, down to INT32_MIN, are refused.
    const int32_t refused[] = {7, -1, 1000, std::numeric_limits<int32_t>::min()};
    for (int32_t order : refused)
    {
        // Refusal is checked on both a fresh filter and one holding a finished design.
        Filter fresh;
        const std::vector<unsigned char> freshBytes = Bytes(fresh);
        fresh.Design(Spec(order, 1.0, 0.3, 20.0));
        EXPECT_EQ(Bytes(fresh), freshBytes) << "order " << order;

        Filter designed;
        designed.SetupLowPass(0.1, 9.0);
        const std::vector<unsigned char> designedBytes = Bytes(designed);
        designed.Design(Spec(order, 1.0, 0.3, 20.0));
        EXPECT_EQ(Bytes(designed), designedBytes) << "order " << order;
        EXPECT_EQ(designed.GetStageCount(), 3);
    }
}

TEST(ChebyIILowPass, CutoffAtHalfSampleRateGivesUnityGain)
{
    Filter filter;
    // Cutoff 0.5 per sample puts tan(pi/2) at a huge value, so each stage's poles and zeros all go
    // to z = -1. Denominator 1 + 2z^-1 + z^-2 then cancels numerator 1, 2, 1, giving unity gain.
    filter.SetupLowPass(0.5, 9.0);
    ASSERT_EQ(filter.GetStageCount(), 3);
    for (int s = 0; s < 3; ++s)
    {
        const Coeffs k = StageOf(filter, s);
        EXPECT_NEAR(k.c1, -2.0, 1e-12) << "stage " << s;
        EXPECT_NEAR(k.c2, -1.0, 1e-12) << "stage " << s;
        EXPECT_NEAR(k.b0, 1.0, 1e-12) << "stage " << s;
        EXPECT_NEAR(k.b1, 2.0, 1e-12) << "stage " << s;
        EXPECT_NEAR(k.b2, 1.0, 1e-12) << "stage " << s;
    }
    // Pi is left out because there both numerator and denominator vanish.
    for (double w : {0.0, 0.5, 1.5, 2.5})
    {
        EXPECT_NEAR(std::abs(filter.Response(w)), 1.0, 1e-12) << "w " << w;
    }
}

TEST(ChebyIILowPass, BilinearLowPassMapsPointsAndTheInfinitePoint)
{
    Dsp_old::LayoutSpace<4> analog;
    // Infinity with both signs of a zero imaginary part, the origin, and one ordinary point.
    const Complex source[] = {{kInf, 0.0}, {kInf, -0.0}, {0.0, 0.0}, {-0.5, 0.8}};
    for (int i = 0; i < 4; ++i)
    {
        analog.poles->points[i] = source[i];
    }
    analog.poles->count = 4;
    analog.zeros->points[0] = Complex(kInf, 0.0);
    analog.zeros->count = 1;
    analog.normalW = 0.3;
    analog.normalGain = 2.0;

    Dsp_old::LayoutSpace<4> digital;
    Dsp_old::LowPass transform;
    // With k = tan(0.1 pi), infinity maps to -1, the origin to 1, and s to (1 + k s) / (1 - k s);
    // normalW and normalGain are copied unchanged.
    transform.LowPassTransform(Spec(6, 1.0, 0.1, 9.0), digital, analog);

    ASSERT_EQ(digital.poles->count, 4);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(digital.poles->points[i].real(), -1.0);
        EXPECT_EQ(digital.poles->points[i].imag(), 0.0);
    }
    EXPECT_EQ(digital.poles->points[2], Complex(1.0, 0.0));
    const double k = std::tan(kPi * 0.1);
    const Complex expected = (1.0 + k * source[3]) / (1.0 - k * source[3]);
    EXPECT_NEAR(std::abs(digital.poles->points[3] - expected), 0.0, 1e-15);
    ASSERT_EQ(digital.zeros->count, 1);
    EXPECT_EQ(digital.zeros->points[0], Complex(-1.0, 0.0));
    EXPECT_EQ(digital.normalW, 0.3);
    EXPECT_EQ(digital.normalGain, 2.0);

    // A source longer than the destination's room is refused whole.
    Dsp_old::LayoutSpace<2> small;
    small.poles->count = 1;
    small.poles->points[0] = Complex(0.7, 0.1);
    const std::vector<unsigned char> before = Bytes(small);
    analog.poles->count = 3;
    transform.BilinearLowPass(Spec(6, 1.0, 0.1, 9.0), *small.poles, *analog.poles);
    EXPECT_EQ(Bytes(small), before);
}

namespace
{

// One SetLayout case: digital poles and zeros, the normalising angle and gain, and the expected
// stages.
struct LayoutCase
{
    const char* name;
    std::vector<Complex> poles;
    std::vector<Complex> zeros;
    double normalW;
    double normalGain;
    std::vector<Coeffs> unscaled; // the stages before the gain lands on stage 0
};

// Written into every stage beforehand, so stages past the resulting count can be seen to stay
// untouched.
const Coeffs kMarker{9.0, 8.0, 7.0, 6.0, 5.0};

// Imaginary parts of 5e-7 and 9e-7 count as real, while 2e-6 makes a pair with c1 = 2 Re and c2 =
// -|p|^2. A lower-half point alone adds nothing, and an upper-half point brings in its conjugate:
// 0.3+0.4i gives c1 0.6 and c2 -0.25, and 0.6+0.8i gives b1 -1.2 and b2 1.
const LayoutCase kLayouts[] = {
    {"NearlyRealPointsAreReal", {{0.5, 5e-7}}, {{-1.0, -9e-7}}, 0.0, 1.0, {{0.5, 0.0, 1.0, 1.0, 0.0}}},
    {"LowerHalfPointAloneAddsNothing", {{0.3, -0.4}}, {{0.6, -0.8}}, 0.0, 1.0, {{0.0, 0.0, 1.0, 0.0, 0.0}}},
    {"UpperHalfPointAloneYieldsItsPair", {{0.3, 0.4}}, {{0.6, 0.8}}, 1.0, 2.0,
     {{0.6, -0.25, 1.0, -1.2, 1.0}}},
    {"PointJustOffTheAxisIsAPair", {{0.5, 2e-6}}, {}, 0.0, 1.0, {{1.0, -(0.25 + 4e-12), 1.0, 0.0, 0.0}}},
    {"RealPolesPairInStageZeroWhenNoStageIsFree",
     {{0.3, 0.4}, {0.3, -0.4}, {0.5, 0.0}, {-0.2, 0.0}},
     {{-1.0, 0.0}, {-1.0, 0.0}, {0.0, 1.0}, {0.0, -1.0}},
     0.0,
     0.5,
     {{0.3, 0.1, 1.0, 0.0, 1.0}, {0.6, -0.25, 1.0, 2.0, 1.0}}},
    {"RealPolePairMovesToTheFreeStage",
     {{0.5, 0.0}, {0.25, 0.0}},
     {{0.0, 1.0}, {0.0, -1.0}, {-1.0, 0.0}},
     0.0,
     1.0,
     {{0.0, 0.0, 1.0, 1.0, 0.0}, {0.75, -0.125, 1.0, 0.0, 1.0}}},
};

// Sets count to the vector's length and copies its points; the vector must fit the list's
// capacity.
void Fill(Dsp_old::PointList& list, const std::vector<Complex>& points)
{
    list.count = static_cast<int32_t>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        list.points[i] = points[i];
    }
}

} // namespace

TEST(ChebyIILowPass, SetLayoutBuildsStagesFromPointsAndNormalisesGain)
{
    for (const LayoutCase& c : kLayouts)
    {
        SCOPED_TRACE(c.name);
        Dsp_old::LayoutSpace<4> layout;
        Fill(*layout.poles, c.poles);
        Fill(*layout.zeros, c.zeros);
        layout.normalW = c.normalW;
        layout.normalGain = c.normalGain;

        Dsp_old::CascadeSpace<6> cascade;
        for (int s = 0; s < 3; ++s)
        {
            cascade.GetStages()[s].target = {kMarker.c1, kMarker.c2, kMarker.b0, kMarker.b1, kMarker.b2};
        }
        // SetLayout builds the stages, sets the count and scales stage 0's numerator so that
        // |H(normalW)| = normalGain.
        cascade.SetLayout(layout);

        const int stages = static_cast<int>(c.unscaled.size());
        ASSERT_EQ(cascade.GetStageCount(), stages);
        std::complex<double> atNormal(1.0, 0.0);
        for (const Coeffs& k : c.unscaled)
        {
            atNormal *= SectionResponse(k, c.normalW);
        }
        // The expected scale is the target gain over the unscaled product's magnitude at normalW.
        const double scale = c.normalGain / std::abs(atNormal);
        for (int s = 0; s < 3; ++s)
        {
            // Stages past the count must still hold the marker, and only stage 0's numerator takes
            // the scale.
            Coeffs want = s < stages ? c.unscaled[s] : kMarker;
            if (s == 0)
            {
                want.b0 *= scale;
                want.b1 *= scale;
                want.b2 *= scale;
            }
            const Coeffs got = StageOf(cascade, s);
            // The numerator tolerance grows with the scale, because the scaled values grow with
            // it.
            const double tolerance = 1e-14 * std::fmax(1.0, std::fabs(scale));
            EXPECT_NEAR(got.c1, want.c1, 1e-14) << "stage " << s;
            EXPECT_NEAR(got.c2, want.c2, 1e-14) << "stage " << s;
            EXPECT_NEAR(got.b0, want.b0, tolerance) << "stage " << s;
            EXPECT_NEAR(got.b1, want.b1, tolerance) << "stage " << s;
            EXPECT_NEAR(got.b2, want.b2, tolerance) << "stage " << s;
        }
        EXPECT_NEAR(std::abs(cascade.Response(c.normalW)), c.normalGain, 1e-13);
    }
}

TEST(ChebyIILowPass, SetLayoutRefusesLayoutNeedingMoreStagesThanStorage)
{
    for (bool poles : {true, false})
    {
        Dsp_old::LayoutSpace<8> layout;
        // Seven points need four stages, one more than CascadeSpace<6> holds, so every byte,
        // including the count of 2, must stay as it was.
        Fill(poles ? *layout.poles : *layout.zeros, std::vector<Complex>(7, Complex(0.1, 0.0)));
        layout.normalGain = 1.0;

        Dsp_old::CascadeSpace<6> cascade;
        cascade.SetStageCount(2);
        for (int s = 0; s < 3; ++s)
        {
            cascade.GetStages()[s].target = {kMarker.c1, kMarker.c2, kMarker.b0, kMarker.b1, kMarker.b2};
        }
        const std::vector<unsigned char> before = Bytes(cascade);
        cascade.SetLayout(layout);
        EXPECT_EQ(Bytes(cascade), before) << (poles ? "poles" : "zeros");
        EXPECT_EQ(cascade.GetStageCount(), 2);
    }
}

TEST(ChebyIILowPass, RedesignKeepsSampleMemoryAndCurrentSets)
{
    for (Platform platform : {Platform::MacOS, Platform::Windows})
    {
        ScopedPlatform scoped(platform);
        Filter filter;
        filter.SetupLowPass(0.25, 9.0);
        // 64 frames of two channels, the second at a different amplitude and sign, with no skipped
        // samples.
        std::vector<double> samples(2 * 64);
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            samples[i] = std::sin(0.21 * static_cast<double>(i)) * (i % 2 == 0 ? 1.0 : -0.5);
        }
        // Processing must leave nonzero sample memory, or the later equality check would prove
        // nothing.
        filter.ProcessInterleaved(64, samples.data(), 0);

        std::vector<unsigned char> memory(6 * sizeof(Dsp_old::BiquadState));
        std::memcpy(memory.data(), filter.GetState(), memory.size());
        bool anyNonZero = false;
        for (int r = 0; r < 6; ++r)
        {
            anyNonZero = anyNonZero || filter.GetState()[r].v[0] != 0.0;
        }
        EXPECT_TRUE(anyNonZero);
        BiquadStage::Coefficients currents[3];
        for (int s = 0; s < 3; ++s)
        {
            currents[s] = filter.GetStages()[s].current;
        }
        const double oldC1 = filter.GetStages()[0].target.c1;

        // A new cutoff changes the targets only; sample memory and current sets must match byte
        // for byte.
        filter.SetupLowPass(0.1, 9.0);
        EXPECT_EQ(std::memcmp(memory.data(), filter.GetState(), memory.size()), 0);
        for (int s = 0; s < 3; ++s)
        {
            EXPECT_EQ(std::memcmp(&currents[s], &filter.GetStages()[s].current, sizeof currents[s]), 0);
        }
        EXPECT_NE(filter.GetStages()[0].target.c1, oldC1);
        EXPECT_EQ(filter.GetStageCount(), 3);
    }
}
