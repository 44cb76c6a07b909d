/*
 * Checks the elliptic low-pass design at three levels. The first is the analog prototype that
 * DesignEllipticPrototype builds in a PrototypeSpace. The second is its numeric steps
 * (CompleteEllipticIntegral, SnSeries, ExpandProduct, FactorQuadratics), and the third is the
 * digital EllipticLowPass built from that prototype. Reference values come from the local helpers:
 * AgmK and JacobiSn give K and sn from the arithmetic-geometric mean, StopBandLevel solves the
 * degree equation through nomes, and AnalogMagnitude evaluates a pole-zero layout on the imaginary
 * axis. Parameterized suites compare root positions, equiripple bands, six-decimal designs and
 * post-bilinear responses with those values. Byte snapshots show that refused parameters change
 * nothing and that a design does not depend on the one before it.
 */
#include "filters/Elliptic.h"
#include "filters/Layout.h"
#include "filters/PoleFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace
{

using Dsp_old::Complex;
using Dsp_old::DesignSpec;
using Dsp_old::Elliptic;

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copies the whole object representation, padding included, so two snapshots compare equal only
// when every byte matches; the tests use this to prove that a call left an object untouched.
template <class T>
std::vector<unsigned char> Bytes(const T& object)
{
    const auto* first = reinterpret_cast<const unsigned char*>(&object);
    return std::vector<unsigned char>(first, first + sizeof(T));
}

// Sets only order, ripple and transition width; sampleRate and cutoffFrequency keep their values
// from DesignSpec's default construction, and tests that need them assign them afterwards.
DesignSpec Spec(int32_t order, double rippleDb, double transitionWidth)
{
    DesignSpec spec;
    spec.order = order;
    spec.rippleDb = rippleDb;
    spec.transitionWidth = transitionWidth;
    return spec;
}

// K(k) by the arithmetic-geometric mean.
double AgmK(double k)
{
    // K(k) = pi / (2 AGM(1, sqrt(1 - k^2))). For k = 0, a and b both start at 1, the loop never
    // runs and the result is pi / 2. For k = 1, b stays 0 while a halves, so all 40 steps run and
    // the result is 2^39 pi rather than infinity.
    double a = 1.0;
    double b = std::sqrt(1.0 - k * k);
    // The means converge quadratically, so the 40-step cap is reached only in degenerate cases;
    // the relative stop test keeps the tolerance meaningful for any scale of a.
    for (int i = 0; i < 40 && std::fabs(a - b) > 1e-16 * a; ++i)
    {
        const double next = 0.5 * (a + b);
        b = std::sqrt(a * b);
        a = next;
    }
    return kPi / (2.0 * a);
}

// Jacobi sn(u, k) by the descending AGM and the backward amplitude recursion.
double JacobiSn(double u, double k)
{
    // a[] and c[] hold the descending AGM sequence, which the backward pass walks in reverse, so
    // every level must be kept rather than overwritten.
    double a[40];
    double c[40];
    a[0] = 1.0;
    c[0] = k;
    double b = std::sqrt(1.0 - k * k);
    int n = 0;
    // n < 38 keeps the index n + 1 written below at most 38, inside the 40-element arrays. For k =
    // 0, c[0] is already 0, n stays 0 and the result is sin(u), which is sn(u, 0).
    while (std::fabs(c[n]) > 1e-17 && n < 38)
    {
        a[n + 1] = 0.5 * (a[n] + b);
        c[n + 1] = 0.5 * (a[n] - b);
        b = std::sqrt(a[n] * b);
        ++n;
    }
    // phi starts as 2^n a_n u, the amplitude at the last level, and each backward step phi <- (phi
    // + asin(c_i / a_i sin phi)) / 2 recovers the amplitude one level up; sn is the sine of the
    // final amplitude.
    double phi = std::ldexp(1.0, n) * a[n] * u;
    for (int i = n; i > 0; --i)
    {
        phi = 0.5 * (phi + std::asin(c[i] / a[i] * std::sin(phi)));
    }
    return std::sin(phi);
}

// For a 1 dB ripple, 10^0.1 - 1 = 0.2589 and its square root is 0.5088; its reciprocal 1.9652 is
// the order-1 reference pole magnitude.
double Epsilon(double rippleDb)
{
    return std::sqrt(std::pow(10.0, rippleDb / 10.0) - 1.0);
}

// Highest stop-band gain. The degree equation fixes the discrimination k1 through the nomes,
// q(k1) = q(1/xi)^n, and the stop band peaks at 1 / sqrt(1 + eps^2 / k1^2).
double StopBandLevel(int n, double rippleDb, double transitionWidth)
{
    // k is the selectivity 1 / xi, and q is its nome exp(-pi K' / K), with K' taken at the
    // complementary modulus sqrt(1 - k^2).
    const double k = 1.0 / (1.0 + transitionWidth);
    const double q = std::exp(-kPi * AgmK(std::sqrt(1.0 - k * k)) / AgmK(k));
    const double q1 = std::pow(q, n);
    double product = 1.0;
    for (int m = 1; m < 30; ++m)
    {
        // Each of the 29 factors is ((1 + q1^(2m)) / (1 + q1^(2m-1)))^4; q1 is below 1 and shrinks
        // with n, so the later factors are 1 to double precision.
        product *= std::pow((1.0 + std::pow(q1, 2 * m)) / (1.0 + std::pow(q1, 2 * m - 1)), 4);
    }
    const double k1 = 4.0 * std::sqrt(q1) * product;
    const double eps = Epsilon(rippleDb);
    return 1.0 / std::sqrt(1.0 + eps * eps / (k1 * k1));
}

// |H(jw)| of the analog layout, scaled so that |H(0)| is its normal gain. Each factor is taken
// relative to its value at DC, so the far zero of an odd order does not overflow.
double AnalogMagnitude(const Dsp_old::Layout& layout, double w)
{
    // s = jw, so the returned value is the frequency response on the imaginary axis.
    const Complex s(0.0, w);
    Complex h(layout.normalGain, 0.0);
    for (int i = 0; i < layout.zeros->count; ++i)
    {
        const Complex z = layout.zeros->points[i];
        // Each factor equals 1 at s = 0, which makes H(0) exactly normalGain. The formula requires
        // that no zero or pole lies at the origin, where -z or -p would be zero.
        h *= (s - z) / (-z);
    }
    for (int i = 0; i < layout.poles->count; ++i)
    {
        const Complex p = layout.poles->points[i];
        h /= (s - p) / (-p);
    }
    return std::abs(h);
}

// Values at the interior local extrema of f on [lo, hi], each grid extremum refined by a
// golden-section search.
std::vector<double> LocalExtrema(const std::function<double(double)>& f, double lo, double hi, int steps,
                                 bool maxima)
{
    // Negating f for minima lets one maximum search serve both cases.
    const auto g = [&](double x) { return maxima ? f(x) : -f(x); };
    std::vector<double> grid(steps + 1);
    for (int i = 0; i <= steps; ++i)
    {
        grid[i] = g(lo + (hi - lo) * i / steps);
    }
    std::vector<double> values;
    for (int i = 1; i < steps; ++i)
    {
        // The test uses >= on the left and > on the right, so a pair of equal neighbouring grid
        // values yields one extremum instead of two. Indices 0 and steps are never candidates, so
        // extrema at lo or hi are left to the callers.
        if (grid[i] >= grid[i - 1] && grid[i] > grid[i + 1])
        {
            // The bracket spans the two grid cells around the candidate, which holds the true
            // extremum whenever the grid resolves it.
            double a = lo + (hi - lo) * (i - 1) / steps;
            double b = lo + (hi - lo) * (i + 1) / steps;
            const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
            // The 100 golden-section steps shrink the bracket by 0.618^100, far below double
            // resolution; both interior points are re-evaluated on each step.
            for (int k = 0; k < 100; ++k)
            {
                const double x1 = b - ratio * (b - a);
                const double x2 = a + ratio * (b - a);
                if (g(x1) > g(x2))
                {
                    b = x2;
                }
                else
                {
                    a = x1;
                }
            }
            // f, not g, is evaluated at the midpoint, so minima come back with their true sign.
            values.push_back(f(0.5 * (a + b)));
        }
    }
    return values;
}

// name becomes the test-name suffix through the generator passed to INSTANTIATE_TEST_SUITE_P, so
// it may hold only letters, digits and underscores.
struct ResponseCase
{
    const char* name;
    int32_t order;
    double rippleDb;
    double transitionWidth;
};

const ResponseCase kResponseCases[] = {
    {"Order1_1dB", 1, 1.0, 0.5},
    {"Order2_1dB_Half", 2, 1.0, 0.5},
    {"Order3_3dB_One", 3, 3.0, 1.0},
    {"Order4_1dB_Half", 4, 1.0, 0.5},
    {"Order5_HalfdB_Point2", 5, 0.5, 0.2},
    {"Order6_Point1dB_Narrow", 6, 0.1, 0.05},
    {"Order7_2dB", 7, 2.0, 0.3},
    {"Order8_1dB_One", 8, 1.0, 1.0},
    {"Order10_HalfdB", 10, 0.5, 0.1},
    {"Order13_SmallRipple_Wide", 13, 0.01, 2.0},
    {"Order16_6dB", 16, 6.0, 0.5},
    {"Order20_Narrow", 20, 0.1, 0.05},
    {"Order30", 30, 1.0, 0.5},
};

class EllipticDesigns : public ::testing::TestWithParam<ResponseCase>
{
};

} // namespace

TEST_P(EllipticDesigns, LayoutHasTheEllipticShape)
{
    const ResponseCase& c = GetParam();
    const int n = c.order;
    // h is the number of finite conjugate zero pairs and of complex pole pairs; an odd order adds
    // one far zero and one real pole.
    const int h = n / 2;
    Dsp_old::PrototypeSpace<Elliptic, 32> elliptic;
    EXPECT_TRUE(elliptic.DesignEllipticPrototype(Spec(n, c.rippleDb, c.transitionWidth)));
    ASSERT_EQ(elliptic.poles->count, n);
    ASSERT_EQ(elliptic.zeros->count, n);
    EXPECT_EQ(elliptic.normalW, 0.0);
    // An odd order has a real pole and peaks at DC with gain 1; an even order starts at a ripple
    // trough, which for 1 dB is 10^(-1/20) = 0.8913.
    if (n % 2 == 1)
    {
        EXPECT_EQ(elliptic.normalGain, 1.0);
    }
    else
    {
        EXPECT_NEAR(elliptic.normalGain, std::pow(10.0, -c.rippleDb / 20.0), 1e-15);
    }

    // Zeros: conjugate pairs on the imaginary axis at xi / sn(u_i, 1/xi), largest first, with
    // u_i = (2i - 1) K / n for an even order and 2i K / n for an odd one. The sn series stops once
    // its terms fall below 1e-7, which bounds the accuracy of k sn(u, k) to about that.
    const double xi = 1.0 + c.transitionWidth;
    const double k = 1.0 / xi;
    const double bigK = AgmK(k);
    for (int i = 1; i <= h; ++i)
    {
        // For n = 4, u is K/4 and 3K/4; for n = 3, the single pair sits at u = 2K/3.
        const double u = (n % 2 == 0 ? 2.0 * i - 1.0 : 2.0 * i) * bigK / n;
        const double expected = xi / JacobiSn(u, k);
        // Zeros are stored in pairs, upper then lower, with the pair index i - 1 giving slots 2(i
        // - 1) and 2(i - 1) + 1.
        const Complex upper = elliptic.zeros->points[2 * (i - 1)];
        const Complex lower = elliptic.zeros->points[2 * (i - 1) + 1];
        EXPECT_EQ(upper.real(), 0.0) << i;
        EXPECT_EQ(lower.real(), 0.0) << i;
        // The reciprocals are compared because zeros grow large near u = 0; an absolute 1e-7 on 1
        // / imag bounds the relative error of each zero.
        EXPECT_NEAR(1.0 / upper.imag(), 1.0 / expected, 1e-7) << i;
        EXPECT_EQ(lower.imag(), -upper.imag()) << i;
    }
    if (n % 2 == 1)
    {
        EXPECT_EQ(elliptic.zeros->points[n - 1], Complex(0.0, 1e30));
    }

    // Poles: the upper pairs, the same pairs mirrored, then the real pole of an odd order.
    for (int i = 0; i < h; ++i)
    {
        // Pole storage differs from zero storage: the h upper poles come first, and their
        // conjugates follow in the same order at offset h.
        const Complex upper = elliptic.poles->points[i];
        const Complex lower = elliptic.poles->points[i + h];
        // A negative real part keeps each analog pole in the left half-plane.
        EXPECT_LT(upper.real(), 0.0) << i;
        EXPECT_GT(upper.imag(), 0.0) << i;
        EXPECT_EQ(lower, std::conj(upper)) << i;
    }
    if (n % 2 == 1)
    {
        EXPECT_LT(elliptic.poles->points[n - 1].real(), 0.0);
        EXPECT_EQ(elliptic.poles->points[n - 1].imag(), 0.0);
    }
}

TEST_P(EllipticDesigns, MagnitudeIsEquirippleInBothBands)
{
    const ResponseCase& c = GetParam();
    Dsp_old::PrototypeSpace<Elliptic, 32> elliptic;
    elliptic.DesignEllipticPrototype(Spec(c.order, c.rippleDb, c.transitionWidth));
    const auto magnitude = [&](double w) { return AnalogMagnitude(elliptic, w); };
    // floor is the lowest pass-band gain, 10^(-R/20).
    const double floor = std::pow(10.0, -c.rippleDb / 20.0);
    const double xi = 1.0 + c.transitionWidth;
    const double level = StopBandLevel(c.order, c.rippleDb, c.transitionWidth);

    // Pass band: between 1 and 10^(-ripple/20), touching both bounds inside and the lower one at
    // the edge.
    for (int i = 0; i <= 2000; ++i)
    {
        const double w = i / 2000.0;
        const double m = magnitude(w);
        // The 1e-8 margins allow for rounding in the product of up to 30 factors in
        // AnalogMagnitude.
        EXPECT_LE(m, 1.0 + 1e-8) << "w " << w;
        EXPECT_GE(m, floor * (1.0 - 1e-8)) << "w " << w;
    }
    // The pass band is normalized to end at w = 1, where the gain sits on the lower ripple bound.
    EXPECT_NEAR(magnitude(1.0), floor, 1e-9 * floor);
    // LocalExtrema reports only interior extrema, so the checks at DC and at the edge are
    // separate.
    for (double peak : LocalExtrema(magnitude, 0.0, 1.0, 2000, true))
    {
        EXPECT_NEAR(peak, 1.0, 1e-8);
    }
    for (double dip : LocalExtrema(magnitude, 0.0, 1.0, 2000, false))
    {
        EXPECT_NEAR(dip, floor, 1e-8 * floor);
    }

    // Stop band: from xi on never above the level the degree equation gives, reaching it at xi and
    // at every peak between the zeros; an even order returns to it at infinity.
    const double tolerance = 1e-5 * level;
    EXPECT_NEAR(magnitude(xi), level, tolerance);
    // x in [0, 1] maps to w from xi to 1000 xi logarithmically, so the grid spreads evenly over
    // three decades and is densest near xi, where stop-band peaks crowd together.
    const auto logMagnitude = [&](double x) { return magnitude(xi * std::pow(1000.0, x)); };
    for (int i = 0; i <= 6000; ++i)
    {
        EXPECT_LE(logMagnitude(i / 6000.0), level + tolerance) << "w " << xi * std::pow(1000.0, i / 6000.0);
    }
    const std::vector<double> peaks = LocalExtrema(logMagnitude, 0.0, 1.0, 6000, true);
    // For order 4, with zeros near 1.59 and 3.48, one peak lies between them; for order 3 the
    // single peak lies above the zero at 2.27, before the far zero. Either way the count is (n -
    // 1) / 2, and order 1 has none.
    EXPECT_EQ(static_cast<int>(peaks.size()), (c.order - 1) / 2);
    for (double peak : peaks)
    {
        EXPECT_NEAR(peak, level, tolerance);
    }
    if (c.order % 2 == 0)
    {
        // An even order has as many finite zeros as poles, so the gain tends to a constant at
        // infinity, equal to the stop-band level.
        EXPECT_NEAR(magnitude(1e9), level, tolerance);
    }
    else
    {
        // An odd order's response falls off as 1 / w at high frequency, so at 1e9 it is far below
        // the level.
        EXPECT_LT(magnitude(1e9), 1e-6 * level);
    }
}

// The lambda names each instance after its case, for example
// Cases/EllipticDesigns.LayoutHasTheEllipticShape/Order4_1dB_Half.
INSTANTIATE_TEST_SUITE_P(Cases, EllipticDesigns, ::testing::ValuesIn(kResponseCases),
                         [](const ::testing::TestParamInfo<ResponseCase>& info) { return info.param.name; });

namespace
{

// poles and zeros list the expected points in the same slot order as the layout.
struct ReferenceCase
{
    const char* name;
    int32_t order;
    double rippleDb;
    double transitionWidth;
    std::vector<Complex> poles;
    std::vector<Complex> zeros;
};

// Six-decimal reference designs; the order-1 pole is -1/eps for a 1 dB ripple.
const ReferenceCase kReferenceCases[] = {
    {"Order1", 1, 1.0, 0.5, {{-1.965227, 0.0}}, {{0.0, 1e30}}},
    {"Order2", 2, 1.0, 0.5, {{-0.439709, 1.010488}, {-0.439709, -1.010488}}, {{0.0, 1.981679}, {0.0, -1.981679}}},
    {"Order4",
     4,
     1.0,
     0.5,
     {{-0.104409, 0.993937}, {-0.364988, 0.480692}, {-0.104409, -0.993937}, {-0.364988, -0.480692}},
     {{0.0, 3.478406}, {0.0, -3.478406}, {0.0, 1.592342}, {0.0, -1.592342}}},
    {"Order3",
     3,
     3.0,
     1.0,
     {{-0.134279, 0.919137}, {-0.134279, -0.919137}, {-0.322569, 0.0}},
     {{0.0, 2.270068}, {0.0, -2.270068}, {0.0, 1e30}}},
};

class EllipticReference : public ::testing::TestWithParam<ReferenceCase>
{
};

} // namespace

TEST_P(EllipticReference, MatchesSixDecimalDesign)
{
    const ReferenceCase& c = GetParam();
    // A capacity of 4 matches the largest reference order.
    Dsp_old::PrototypeSpace<Elliptic, 4> elliptic;
    elliptic.DesignEllipticPrototype(Spec(c.order, c.rippleDb, c.transitionWidth));
    ASSERT_EQ(elliptic.poles->count, c.order);
    for (int i = 0; i < c.order; ++i)
    {
        // Six-decimal rounding leaves up to 5e-7 of error, so 6e-7 admits it with a small margin.
        EXPECT_NEAR(elliptic.poles->points[i].real(), c.poles[i].real(), 6e-7) << i;
        EXPECT_NEAR(elliptic.poles->points[i].imag(), c.poles[i].imag(), 6e-7) << i;
        // Only imaginary parts of zeros are compared, and the tolerance scales with size, so the
        // far zero at 1e30 is matched to within 6e23.
        EXPECT_NEAR(elliptic.zeros->points[i].imag(), c.zeros[i].imag(), 6e-7 * std::max(1.0, std::fabs(c.zeros[i].imag())))
            << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EllipticReference, ::testing::ValuesIn(kReferenceCases),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) { return info.param.name; });

// With a 1 dB ripple, epsilon is 0.5088, so the single pole is -1.9652 and no ripple trough lowers
// the DC gain.
TEST(Elliptic, OrderOneIsTheRealPoleMinusOneOverEpsilon)
{
    Dsp_old::PrototypeSpace<Elliptic, 1> elliptic;
    elliptic.DesignEllipticPrototype(Spec(1, 1.0, 0.5));
    EXPECT_NEAR(elliptic.poles->points[0].real(), -1.0 / Epsilon(1.0), 1e-12);
    EXPECT_EQ(elliptic.poles->points[0].imag(), 0.0);
    EXPECT_EQ(elliptic.zeros->points[0], Complex(0.0, 1e30));
    EXPECT_EQ(elliptic.normalGain, 1.0);
}

// Designing order 3 first makes the order-0 call overwrite non-empty lists; order 0 is accepted,
// and the gain for 2 dB is 10^(-0.1) = 0.7943.
TEST(Elliptic, OrderZeroGivesEmptyListsAndTheRippleGain)
{
    Dsp_old::PrototypeSpace<Elliptic, 4> elliptic;
    elliptic.DesignEllipticPrototype(Spec(3, 1.0, 0.5));
    EXPECT_TRUE(elliptic.DesignEllipticPrototype(Spec(0, 2.0, 0.5)));
    EXPECT_EQ(elliptic.poles->count, 0);
    EXPECT_EQ(elliptic.zeros->count, 0);
    EXPECT_EQ(elliptic.normalW, 0.0);
    EXPECT_NEAR(elliptic.normalGain, std::pow(10.0, -2.0 / 20.0), 1e-15);
}

// The refused specs cover a negative order, orders 7 and 50 above the capacity of 6, and zero,
// negative, NaN or infinite ripple or width.
TEST(Elliptic, RefusedParametersWriteNothing)
{
    Dsp_old::PrototypeSpace<Elliptic, 6> elliptic;
    elliptic.DesignEllipticPrototype(Spec(6, 1.0, 0.5));
    const std::vector<unsigned char> before = Bytes(elliptic);
    const DesignSpec refused[] = {
        Spec(-1, 1.0, 0.5),  Spec(7, 1.0, 0.5),   Spec(50, 1.0, 0.5),  Spec(4, 0.0, 0.5),
        Spec(4, -1.0, 0.5),  Spec(4, kNaN, 0.5),  Spec(4, kInf, 0.5),  Spec(4, 1.0, 0.0),
        Spec(4, 1.0, -0.5),  Spec(4, 1.0, kNaN),  Spec(4, 1.0, kInf),
    };
    for (const DesignSpec& spec : refused)
    {
        EXPECT_FALSE(elliptic.DesignEllipticPrototype(spec))
            << spec.order << " " << spec.rippleDb << " " << spec.transitionWidth;
        EXPECT_EQ(Bytes(elliptic), before) << spec.order << " " << spec.rippleDb << " " << spec.transitionWidth;
    }
    // Order 50 is refused even with room for 60, so a limit other than capacity applies; order 49
    // is accepted in WholeDomainConvergesToStablePoles.
    Dsp_old::PrototypeSpace<Elliptic, 60> large;
    EXPECT_FALSE(large.DesignEllipticPrototype(Spec(50, 1.0, 0.5)));
}

namespace
{

// Gathers every scratch row so that whole design states can be compared entry by entry up to
// kRowLength.
std::vector<const double*> Rows(const Elliptic& e)
{
    return {e.zeroFrequencies, e.rippleTerm, e.product,   e.polynomial,    e.zeroTerm,  e.factorQ,
            e.mappedZeros,     e.factorConstants, e.factorP, e.pairOmega, e.pairFrequency, e.pairQ,
            e.poleReal,        e.poleImag};
}

} // namespace

TEST(Elliptic, StartsZeroedAndADesignDoesNotDependOnTheOneBefore)
{
    // A new PrototypeSpace must begin with all scratch rows and scalars at zero.
    Dsp_old::PrototypeSpace<Elliptic, 12> fresh;
    for (const double* row : Rows(fresh))
    {
        for (int i = 0; i < Elliptic::kRowLength; ++i)
        {
            EXPECT_EQ(row[i], 0.0);
        }
    }
    EXPECT_EQ(fresh.completeK, 0.0);
    EXPECT_EQ(fresh.completeKPrime, 0.0);
    EXPECT_EQ(fresh.epsilon, 0.0);
    EXPECT_EQ(fresh.degree, 0);

    Dsp_old::PrototypeSpace<Elliptic, 12> reused;
    // Order 11 fills scratch entries beyond those order 4 uses, so equality with a fresh order-4
    // design shows that each design clears or rewrites every entry.
    reused.DesignEllipticPrototype(Spec(11, 2.0, 0.3));
    reused.DesignEllipticPrototype(Spec(4, 1.0, 0.5));
    fresh.DesignEllipticPrototype(Spec(4, 1.0, 0.5));
    const std::vector<const double*> a = Rows(reused);
    const std::vector<const double*> b = Rows(fresh);
    for (std::size_t r = 0; r < a.size(); ++r)
    {
        EXPECT_TRUE(std::equal(a[r], a[r] + Elliptic::kRowLength, b[r])) << "row " << r;
    }
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(reused.poles->points[i], fresh.poles->points[i]) << i;
        EXPECT_EQ(reused.zeros->points[i], fresh.zeros->points[i]) << i;
    }
    EXPECT_EQ(reused.normalGain, fresh.normalGain);
}

// The grid spans orders from 1 to 49, ripples from 0.01 to 6 dB and widths from 0.01 to 10,
// including both ends of the accepted range.
TEST(Elliptic, WholeDomainConvergesToStablePoles)
{
    Dsp_old::PrototypeSpace<Elliptic, 49> elliptic;
    for (int32_t n : {1, 2, 9, 24, 37, 49})
    {
        for (double rippleDb : {0.01, 1.0, 6.0})
        {
            for (double width : {0.01, 1.0, 10.0})
            {
                ASSERT_TRUE(elliptic.DesignEllipticPrototype(Spec(n, rippleDb, width)))
                    << n << " " << rippleDb << " " << width;
                for (int i = 0; i < n; ++i)
                {
                    const Complex p = elliptic.poles->points[i];
                    // isfinite also rejects NaN parts, which a non-converging step would leave
                    // behind.
                    EXPECT_TRUE(p.real() < 0.0 && std::isfinite(p.imag())) << n << " " << rippleDb << " " << width;
                }
                // The stop band keeps its level to a percent even at the highest orders.
                const double xi = 1.0 + width;
                const double level = StopBandLevel(n, rippleDb, width);
                for (double w : {xi, 1.5 * xi, 3.0 * xi, 10.0 * xi})
                {
                    // Sampling the stop band at four multiples of xi, with a 1 % margin, catches
                    // level drift at high orders without a full sweep.
                    EXPECT_LE(AnalogMagnitude(elliptic, w), 1.01 * level) << n << " " << rippleDb << " " << width;
                }
            }
        }
    }
}

TEST(CompleteEllipticIntegral, MatchesTheArithmeticGeometricMean)
{
    // The moduli run from almost zero up to 0.99, where K grows steeply.
    for (double k : {1e-300, 1e-17, 1e-8, 0.01, 0.1, 0.5, 2.0 / 3.0, 0.9, 0.99})
    {
        const double expected = AgmK(k);
        // The tolerance is relative, 1e-11 of the expected value, so it stays meaningful as K
        // grows toward k = 1.
        EXPECT_NEAR(Dsp_old::CompleteEllipticIntegral(k), expected, 1e-11 * expected) << k;
    }
    EXPECT_NEAR(Dsp_old::CompleteEllipticIntegral(2.0 / 3.0), 1.809667, 5e-7);
    EXPECT_NEAR(Dsp_old::CompleteEllipticIntegral(0.5), 1.685750, 5e-7);
    // A zero modulus never grows; the result is still K(0) = pi / 2.
    EXPECT_NEAR(Dsp_old::CompleteEllipticIntegral(0.0), kPi / 2.0, 1e-15);
    // K(1) is infinite; the transformation stops after one step at a finite value.
    const double atOne = Dsp_old::CompleteEllipticIntegral(1.0);
    // These bounds pin down the finite value returned for k = 1, which AgmK itself cannot give.
    EXPECT_GT(atOne, 37.3);
    EXPECT_LT(atOne, 37.4);
}

TEST(Elliptic, SnSeriesIsModulusTimesJacobiSn)
{
    Dsp_old::PrototypeSpace<Elliptic, 4> elliptic;
    for (double width : {0.05, 0.5, 3.0})
    {
        // Designing sets completeK and completeKPrime for the modulus 1 / (1 + width).
        elliptic.DesignEllipticPrototype(Spec(4, 1.0, width));
        const double k = 1.0 / (1.0 + width);
        EXPECT_NEAR(elliptic.completeK, AgmK(k), 1e-11 * AgmK(k));
        EXPECT_NEAR(elliptic.completeKPrime, AgmK(std::sqrt(1.0 - k * k)), 1e-11 * AgmK(std::sqrt(1.0 - k * k)));
        for (double fraction : {0.1, 0.37, 0.5, 0.8, 1.0})
        {
            const double u = fraction * elliptic.completeK;
            const double expected = k * JacobiSn(u, k);
            // The series stops once its terms fall below 1e-7.
            EXPECT_NEAR(elliptic.SnSeries(u) * 2.0 * kPi / elliptic.completeK, expected, 1e-7)
                << width << " " << fraction;
        }
    }
}

TEST(Elliptic, ExpandProductMultipliesTheLinearFactors)
{
    Dsp_old::PrototypeSpace<Elliptic, 4> elliptic;
    // factorConstants holds the constants c of the factors (x + c) from index 1; index 0 is
    // unused.
    elliptic.factorConstants[1] = 2.0;
    elliptic.factorConstants[2] = -1.0;
    elliptic.factorConstants[3] = 0.5;
    // (x + 2)(x - 1)(x + 0.5) = x^3 + 1.5 x^2 - 1.5 x - 1.
    elliptic.ExpandProduct(3);
    // product is stored lowest power first.
    const double expected[] = {-1.0, -1.5, 1.5, 1.0};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(elliptic.product[i], expected[i]) << i;
    }
    // The first factor is taken even for a count below 2.
    elliptic.ExpandProduct(0);
    // Count 0 still yields the single factor x + 2, so the coefficients are 2 and 1.
    EXPECT_EQ(elliptic.product[0], 2.0);
    EXPECT_EQ(elliptic.product[1], 1.0);
}

// Roots of w^2 + p w + q.
std::vector<Complex> QuadraticRoots(double p, double q)
{
    // The complex square root of the discriminant turns a negative one into a conjugate pair: for
    // p = 2 and q = 5 it is sqrt(-4) = 2i, giving -1 +/- 2i.
    const Complex root = std::sqrt(Complex(p * p / 4.0 - q, 0.0));
    return {-p / 2.0 + root, -p / 2.0 - root};
}

// Largest distance from an expected root to the nearest unused found one.
double WorstMatch(std::vector<Complex> found, const std::vector<Complex>& expected)
{
    // Matching is greedy: each found root is used at most once, and found is a copy so erasing
    // does not touch the caller's vector. Fewer found roots than expected gives infinity.
    double worst = 0.0;
    for (const Complex& e : expected)
    {
        if (found.empty())
        {
            return kInf;
        }
        const auto nearest = std::min_element(found.begin(), found.end(), [&](const Complex& a, const Complex& b)
                                              { return std::abs(a - e) < std::abs(b - e); });
        worst = std::max(worst, std::abs(*nearest - e));
        found.erase(nearest);
    }
    return worst;
}

TEST(Elliptic, FactorQuadraticsSplitsOffTheRoots)
{
    // 2 (w^2 + 2w + 5)(w^2 - 3w + 1), then times (w + 4); highest power first. Bairstow may pair
    // any two roots into a factor, so the factors are checked through their roots.
    std::vector<double> poly = {2.0};
    const auto multiply = [&](const std::vector<double>& factor)
    {
        // Convolves two highest-power-first coefficient lists; the product has degree equal to the
        // sum of the two degrees.
        std::vector<double> out(poly.size() + factor.size() - 1, 0.0);
        for (std::size_t i = 0; i < poly.size(); ++i)
        {
            for (std::size_t j = 0; j < factor.size(); ++j)
            {
                out[i + j] += poly[i] * factor[j];
            }
        }
        poly = out;
    };
    multiply({1.0, 2.0, 5.0});
    multiply({1.0, -3.0, 1.0});
    // The roots of w^2 - 3w + 1 are (3 +/- sqrt 5) / 2, and since they sum to 3 the second is 3 -
    // golden.
    const double golden = (3.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Complex> roots = {{-1.0, 2.0}, {-1.0, -2.0}, golden, 3.0 - golden};

    Dsp_old::PrototypeSpace<Elliptic, 4> even;
    // polynomial takes the coefficients highest power first, leading coefficient 2.
    std::copy(poly.begin(), poly.end(), even.polynomial);
    // An even degree splits wholly into quadratics, leaving no real root to return, so the result
    // is 0.
    EXPECT_EQ(even.FactorQuadratics(4), 0.0);
    std::vector<Complex> found;
    for (int r = 1; r <= 2; ++r)
    {
        for (const Complex& x : QuadraticRoots(even.factorP[r], even.factorQ[r]))
        {
            found.push_back(x);
        }
    }
    EXPECT_LE(WorstMatch(found, roots), 1e-9);

    multiply({1.0, 4.0});
    roots.push_back(-4.0);
    Dsp_old::PrototypeSpace<Elliptic, 5> odd;
    std::copy(poly.begin(), poly.end(), odd.polynomial);
    // An odd degree returns its lone real root, here -4, which joins the roots taken from the two
    // quadratics.
    found = {odd.FactorQuadratics(5)};
    for (int r = 1; r <= 2; ++r)
    {
        for (const Complex& x : QuadraticRoots(odd.factorP[r], odd.factorQ[r]))
        {
            found.push_back(x);
        }
    }
    EXPECT_LE(WorstMatch(found, roots), 1e-9);

    // Degree 1 returns the root at once.
    Dsp_old::PrototypeSpace<Elliptic, 1> linear;
    // 2w + 3 has the root -3/2.
    linear.polynomial[0] = 2.0;
    linear.polynomial[1] = 3.0;
    EXPECT_EQ(linear.FactorQuadratics(1), -1.5);
}

namespace
{

struct DigitalCase
{
    const char* name;
    int32_t order;
    double sampleRate;
    double cutoff;
    double rippleDb;
    double transitionWidth;
};

// Cutoffs are fractions of the sample rate below one half; the 48 kHz case checks that the design
// scales by sampleRate.
const DigitalCase kDigitalCases[] = {
    {"Order1", 1, 1.0, 0.1, 1.0, 0.5},
    {"Order2_Quarter", 2, 1.0, 0.25, 1.0, 0.5},
    {"Order4_At48kHz", 4, 48000.0, 4000.0, 0.5, 0.3},
    {"Order5_Point05", 5, 1.0, 0.05, 0.5, 0.2},
    {"Order7_Point3", 7, 1.0, 0.3, 0.1, 0.1},
    {"Order10_Point15", 10, 1.0, 0.15, 1.0, 0.05},
};

class EllipticLowPassDesigns : public ::testing::TestWithParam<DigitalCase>
{
};

} // namespace

TEST_P(EllipticLowPassDesigns, KeepsTheBandsAfterTheBilinearTransform)
{
    const DigitalCase& c = GetParam();
    // The capacity of 10 matches the highest order among the digital cases.
    Dsp_old::EllipticLowPass<10, 2> filter;
    DesignSpec spec = Spec(c.order, c.rippleDb, c.transitionWidth);
    spec.sampleRate = c.sampleRate;
    spec.cutoffFrequency = c.cutoff;
    filter.Design(spec);
    // There is one stage per pole pair plus a first-order stage for an odd order, so order 5 needs
    // 3 stages.
    ASSERT_EQ(filter.GetStageCount(), (c.order + 1) / 2);

    const double floor = std::pow(10.0, -c.rippleDb / 20.0);
    const double dcGain = c.order % 2 == 1 ? 1.0 : floor;
    EXPECT_NEAR(std::abs(filter.Response(0.0)), dcGain, 1e-12);

    // The bilinear map puts analog frequency tan(w/2)/k at angle w; the prototype's pass-band edge
    // lands on the cutoff and its stop-band edge xi on 2 atan(xi k).
    const double k = std::tan(kPi * c.cutoff / c.sampleRate);
    const double passEdge = 2.0 * kPi * c.cutoff / c.sampleRate;
    const double stopEdge = 2.0 * std::atan((1.0 + c.transitionWidth) * k);
    const double level = StopBandLevel(c.order, c.rippleDb, c.transitionWidth);
    EXPECT_NEAR(std::abs(filter.Response(passEdge)), floor, 1e-9);
    for (int i = 0; i <= 1000; ++i)
    {
        const double w = passEdge * i / 1000.0;
        const double m = std::abs(filter.Response(w));
        EXPECT_LE(m, 1.0 + 1e-9) << "w " << w;
        EXPECT_GE(m, floor - 1e-9) << "w " << w;
    }
    for (int i = 0; i <= 1000; ++i)
    {
        const double w = stopEdge + (kPi - stopEdge) * i / 1000.0;
        // The absolute 1e-14 keeps the bound usable when level is near zero.
        EXPECT_LE(std::abs(filter.Response(w)), level * (1.0 + 1e-5) + 1e-14) << "w " << w;
    }
    EXPECT_NEAR(std::abs(filter.Response(stopEdge)), level, 1e-5 * level + 1e-14);
}

INSTANTIATE_TEST_SUITE_P(Cases, EllipticLowPassDesigns, ::testing::ValuesIn(kDigitalCases),
                         [](const ::testing::TestParamInfo<DigitalCase>& info) { return info.param.name; });

TEST(EllipticLowPass, OddOrderPutsTheFarZeroAtHalfTheSampleRate)
{
    Dsp_old::EllipticLowPass<5, 2> filter;
    // SetupLowPass takes cutoff, ripple in dB and transition width, and the order comes from the
    // first template argument, here 5.
    filter.SetupLowPass(0.2, 0.5, 0.2);
    ASSERT_EQ(filter.GetStageCount(), 3);
    const auto& first = filter.GetStages()[0].target;
    // The first stage is first order with b1 = b0, so its numerator b0 (1 + z^-1) vanishes at z =
    // -1, the angle pi.
    EXPECT_EQ(first.c2, 0.0);
    EXPECT_EQ(first.b2, 0.0);
    EXPECT_NEAR(first.b1 / first.b0, 1.0, 1e-12);
    EXPECT_NEAR(std::abs(filter.Response(kPi)), 0.0, 1e-12);
}

TEST(EllipticLowPass, SetupLowPassDesignsTheFullOrderAndRepeatsExactly)
{
    Dsp_old::EllipticLowPass<6, 2> viaSetup;
    // SetupLowPass(0.12, 0.5, 0.25) must equal Design with order 6, the template capacity, and the
    // same cutoff, ripple and width.
    viaSetup.SetupLowPass(0.12, 0.5, 0.25);
    Dsp_old::EllipticLowPass<6, 2> viaDesign;
    DesignSpec spec = Spec(6, 0.5, 0.25);
    spec.cutoffFrequency = 0.12;
    viaDesign.Design(spec);
    ASSERT_EQ(viaSetup.GetStageCount(), 3);
    for (int s = 0; s < 3; ++s)
    {
        const auto& a = viaSetup.GetStages()[s].target;
        const auto& b = viaDesign.GetStages()[s].target;
        EXPECT_EQ(a.c1, b.c1);
        EXPECT_EQ(a.c2, b.c2);
        EXPECT_EQ(a.b0, b.b0);
        EXPECT_EQ(a.b1, b.b1);
        EXPECT_EQ(a.b2, b.b2);
    }
    const std::vector<unsigned char> once = Bytes(viaSetup);
    // Repeating the same setup must reproduce every byte, state included, not just the
    // coefficients.
    viaSetup.SetupLowPass(0.12, 0.5, 0.25);
    EXPECT_EQ(Bytes(viaSetup), once);
}

TEST(EllipticLowPass, RefusedParametersLeaveTheFilterExactlyAsItWas)
{
    Dsp_old::EllipticLowPass<4, 2> filter;
    const std::vector<unsigned char> fresh = Bytes(filter);
    // A refused first setup leaves even a never-designed filter byte-identical to its fresh state.
    filter.SetupLowPass(0.2, -1.0, 0.5);
    EXPECT_EQ(Bytes(filter), fresh);

    filter.SetupLowPass(0.2, 1.0, 0.5);
    const std::vector<unsigned char> designed = Bytes(filter);
    // Order 5 exceeds the capacity of 4, and the remaining specs carry invalid ripple or width;
    // the cutoff is set valid so that only these fields can cause the refusal.
    const DesignSpec refused[] = {Spec(5, 1.0, 0.5), Spec(-1, 1.0, 0.5), Spec(4, 0.0, 0.5),
                                  Spec(4, kNaN, 0.5), Spec(4, 1.0, -0.1), Spec(4, 1.0, kInf)};
    for (DesignSpec spec : refused)
    {
        spec.cutoffFrequency = 0.3;
        filter.Design(spec);
        EXPECT_EQ(Bytes(filter), designed) << spec.order << " " << spec.rippleDb << " " << spec.transitionWidth;
    }
}
