/*
 * Tests the polynomial root finder, the factorial helper, the Bessel analog prototype and the
 * Bessel digital low-pass. Coefficients are written into the finder through GetCoefficients,
 * lowest power first. Solve then fills a point list, optionally polishing and sorting the roots,
 * and the results are matched against known roots. The prototype's poles are checked against the
 * reverse Bessel polynomial rebuilt here by its recurrence, both by re-expanding them and through
 * the closed-form group delay. The digital designs are compared with the bilinear-warped analog
 * response. Refused calls are checked by comparing whole objects byte for byte before and after.
 */
#include "filters/Bessel.h"
#include "filters/Layout.h"
#include "filters/PoleFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

using Dsp_old::Complex;
using Dsp_old::DesignSpec;
using Dsp_old::RootFinder;

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// True only when a type can be neither copied nor moved, by construction or by assignment.
template <class T>
constexpr bool kPinned = !std::is_copy_constructible_v<T> && !std::is_move_constructible_v<T>
                         && !std::is_copy_assignable_v<T> && !std::is_move_assignable_v<T>;

// The finder and the low-pass filter must be neither copied nor moved; the compiler checks this.
static_assert(kPinned<Dsp_old::RootFinderSpace<100>>);
static_assert(kPinned<Dsp_old::BesselLowPass<4, 2>>);

// A raw copy of every byte of the object, padding included, so two snapshots compare equal only if
// nothing in the object changed.
template <class T>
std::vector<unsigned char> Bytes(const T& object)
{
    const auto* first = reinterpret_cast<const unsigned char*>(&object);
    return std::vector<unsigned char>(first, first + sizeof(T));
}

// Coefficients of prod (x - r), lowest power first.
std::vector<Complex> ExpandRoots(const std::vector<Complex>& roots)
{
    // Starts from the constant polynomial 1 and multiplies in one factor (x - r) per root.
    std::vector<Complex> c(roots.size() + 1, Complex(0.0, 0.0));
    c[0] = 1.0;
    for (std::size_t k = 0; k < roots.size(); ++k)
    {
        // Runs downward so that c[i - 1] still holds the previous step's value. For the single
        // root 2, [1, 0] becomes [-2, 1], which is x - 2.
        for (std::size_t i = k + 1; i > 0; --i)
        {
            c[i] = c[i - 1] - roots[k] * c[i];
        }
        c[0] = -roots[k] * c[0];
    }
    return c;
}

// Copies without a bounds check, so the vector must fit in the finder's coefficient array.
void Load(RootFinder& finder, const std::vector<Complex>& coefficients)
{
    std::copy(coefficients.begin(), coefficients.end(), finder.GetCoefficients());
}

std::vector<Complex> Points(const Dsp_old::PointList& list)
{
    return std::vector<Complex>(list.points, list.points + list.count);
}

// Largest distance, relative to max(1, |root|), from an expected root to the nearest found one;
// each found root is used once, so a repeated root must be found as often as it occurs.
double WorstMatch(const std::vector<Complex>& found, const std::vector<Complex>& expected)
{
    // Marks found roots already matched, so that one found root cannot satisfy two expected ones.
    std::vector<bool> used(found.size(), false);
    double worst = 0.0;
    for (const Complex& e : expected)
    {
        double best = kInf;
        std::size_t bestIndex = 0;
        for (std::size_t i = 0; i < found.size(); ++i)
        {
            // Dividing by max(1, |e|) keeps the error absolute near zero and relative for large
            // roots such as 1e6.
            const double d = std::abs(found[i] - e) / std::max(1.0, std::abs(e));
            if (!used[i] && d < best)
            {
                best = d;
                bestIndex = i;
            }
        }
        // Every found root is used, or none exist. More expected roots than found ones count as a
        // total failure.
        if (best == kInf)
        {
            return kInf;
        }
        used[bestIndex] = true;
        worst = std::max(worst, best);
    }
    return worst;
}

std::vector<Complex> RootsOfUnity(int n)
{
    std::vector<Complex> roots;
    for (int k = 0; k < n; ++k)
    {
        // The n-th roots of unity, spaced 2pi/n apart on the unit circle.
        roots.push_back(std::polar(1.0, 2.0 * kPi * k / n));
    }
    return roots;
}

// x^n - 1 written directly: expanding its roots one by one would pass through huge
// intermediate coefficients and lose the polynomial to rounding.
std::vector<Complex> UnityMinusOne(int n)
{
    std::vector<Complex> c(n + 1, Complex(0.0, 0.0));
    // Only the constant and leading terms are nonzero, which gives x^n - 1 exactly.
    c[0] = -1.0;
    c[n] = 1.0;
    return c;
}

struct RootCase
{
    const char* name;
    std::vector<Complex> roots;
    double tolerance;
    // Set only where every root is real and the coefficients are real. Unpolished roots of such a
    // case must have an imaginary part of exactly 0.
    bool realCoefficientsWithRealRoots;
    std::vector<Complex> coefficients; // empty: expanded from the roots

    // Returns the explicit coefficients when given, which avoids expanding high degrees.
    std::vector<Complex> Coefficients() const { return coefficients.empty() ? ExpandRoots(roots) : coefficients; }
};

// Repeated roots are ill-conditioned: a k-fold root moves by about eps^(1/k).
const RootCase kRootCases[] = {
    {"Linear", {7.5}, 1e-15, true, {}},
    {"RealDistinct", {1.0, -2.0, 3.5, -0.25}, 1e-14, true, {}},
    {"ConjugatePairs", {{-1.0, 2.0}, {-1.0, -2.0}, {0.5, 0.5}, {0.5, -0.5}, 3.0}, 1e-14, false, {}},
    {"ComplexCoefficients", {{1.0, 1.0}, {-2.0, 0.5}, {0.3, -3.0}}, 1e-14, false, {}},
    {"PureImaginary", {{0.0, 1.0}, {0.0, -1.0}, {0.0, 2.0}, {0.0, -2.0}}, 1e-14, false, {}},
    {"RootAtZero", {0.0, 0.0, 2.0}, 1e-14, true, {}},
    {"DoubleRoot", {2.0, 2.0, -1.0}, 1e-7, false, {}},
    {"TripleRoot", {-1.0, -1.0, -1.0, 3.0}, 1e-4, false, {}},
    {"WideSpread", {1e-6, 1e-3, 1.0, 1e3, 1e6}, 1e-14, true, {}},
    {"Degree20", RootsOfUnity(20), 1e-13, false, UnityMinusOne(20)},
    {"Degree100AtCapacity", RootsOfUnity(100), 1e-12, false, UnityMinusOne(100)},
};

// No fixture state; the class only carries the RootCase parameter.
class RootFinderCases : public ::testing::TestWithParam<RootCase>
{
};

} // namespace

TEST_P(RootFinderCases, FindsEveryKnownRoot)
{
    const RootCase& c = GetParam();
    // The degree equals the number of known roots.
    const int32_t n = static_cast<int32_t>(c.roots.size());
    // Capacity 100 is enough for the degree-100 case.
    Dsp_old::RootFinderSpace<100> finder;
    const std::vector<Complex> coefficients = c.Coefficients();
    Load(finder, coefficients);
    Dsp_old::LayoutSpace<100> roots;
    for (bool polish : {false, true})
    {
        // A count Solve could never produce, so the assert below proves that Solve wrote the
        // count.
        roots.poles->count = -5;
        // The two flags are polish and sort, in that order; sorting stays off so slots keep the
        // order the roots were found in.
        EXPECT_TRUE(finder.Solve(n, *roots.poles, polish, false)) << "polish " << polish;
        ASSERT_EQ(roots.poles->count, n);
        EXPECT_LE(WorstMatch(Points(*roots.poles), c.roots), c.tolerance) << "polish " << polish;
        // The exact-real check is made only without polishing, because polishing is not required
        // to keep the imaginary part at exactly zero.
        if (c.realCoefficientsWithRealRoots && !polish)
        {
            for (const Complex& r : Points(*roots.poles))
            {
                EXPECT_EQ(r.imag(), 0.0) << r;
            }
        }
    }
    // The coefficients are read, never changed.
    for (int32_t i = 0; i <= n; ++i)
    {
        EXPECT_EQ(finder.GetCoefficients()[i], coefficients[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Polynomials, RootFinderCases, ::testing::ValuesIn(kRootCases),
                         [](const ::testing::TestParamInfo<RootCase>& info) { return info.param.name; });

TEST(RootFinder, PolishRefinesEachSlotAgainstTheOriginalPolynomial)
{
    // Roots on a spiral: deflation passes rounding from the early roots to the late ones.
    std::vector<Complex> spiral;
    // Thirty roots on a spiral: the radius grows from 1 to 3.9 and the angle by 0.7 rad per step,
    // so no two roots coincide.
    for (int i = 0; i < 30; ++i)
    {
        spiral.push_back(std::polar(1.0 + 0.1 * i, 0.7 * i));
    }
    Dsp_old::RootFinderSpace<100> finder;
    Load(finder, ExpandRoots(spiral));
    Dsp_old::LayoutSpace<30> raw;
    Dsp_old::LayoutSpace<30> polished;
    // Unpolished roots carry the rounding that deflation builds up.
    finder.Solve(30, *raw.poles, false, false);
    EXPECT_TRUE(finder.Solve(30, *polished.poles, true, false));

    const double rawError = WorstMatch(Points(*raw.poles), spiral);
    const double polishedError = WorstMatch(Points(*polished.poles), spiral);
    EXPECT_LE(polishedError, 1e-14);
    // Polishing must improve on the raw roots as well as meet the absolute bound.
    EXPECT_LT(polishedError, rawError);
    // Polishing refines each root where it lies; it does not reorder them.
    for (int i = 0; i < 30; ++i)
    {
        // Each polished root stays within 1e-9 of its raw root in the same slot.
        EXPECT_LT(std::abs(polished.poles->points[i] - raw.poles->points[i]), 1e-9) << i;
    }
}

// Sorting must equal a stable sort of the unsorted result by real part. Roots with equal real
// parts keep the order they were found in.
TEST(RootFinder, SortOrdersByRealPartAndKeepsFoundOrderOnTies)
{
    // Conjugate pairs and pure imaginary roots share real parts, which gives ties. The last case
    // has distinct real roots only.
    const std::vector<std::vector<Complex>> cases = {
        {{0.0, 1.0}, {0.0, -1.0}, {2.0, 3.0}, {2.0, -3.0}, -1.0, {-1.0, 1.0}, {-1.0, -1.0}},
        {{0.0, 3.0}, {0.0, -3.0}, {0.0, 1.0}, {0.0, -1.0}},
        {4.0, -3.0, 2.0, -1.0, 0.5},
    };
    bool sawTie = false;
    for (std::size_t k = 0; k < cases.size(); ++k)
    {
        const int32_t n = static_cast<int32_t>(cases[k].size());
        Dsp_old::RootFinderSpace<100> finder;
        Load(finder, ExpandRoots(cases[k]));
        for (bool polish : {false, true})
        {
            Dsp_old::LayoutSpace<10> found;
            Dsp_old::LayoutSpace<10> sorted;
            finder.Solve(n, *found.poles, polish, false);
            // The same polynomial solved again with sorting on, so it can be compared slot by slot
            // with the unsorted result.
            finder.Solve(n, *sorted.poles, polish, true);

            std::vector<Complex> expected = Points(*found.poles);
            // stable_sort, unlike sort, keeps equal real parts in their found order, which is the
            // order expected of Solve.
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Complex& a, const Complex& b) { return a.real() < b.real(); });
            const std::vector<Complex> actual = Points(*sorted.poles);
            ASSERT_EQ(actual.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
            {
                EXPECT_EQ(actual[i], expected[i]) << "case " << k << " slot " << i;
                // A tie is recorded only when two real parts are exactly equal.
                if (i > 0 && expected[i].real() == expected[i - 1].real())
                {
                    sawTie = true;
                }
            }
        }
    }
    // The cases only test tie handling if the finder returns some equal real parts exactly.
    EXPECT_TRUE(sawTie);
}

TEST(RootFinder, FirstRootFoundLandsInTheLastSlot)
{
    // From the start value 0 Laguerre reaches the smallest root, 0.5, first.
    Dsp_old::RootFinderSpace<100> finder;
    // Roots 10, -40 and 0.5; 0.5 is the smallest in magnitude.
    Load(finder, ExpandRoots({10.0, -40.0, 0.5}));
    Dsp_old::LayoutSpace<3> roots;
    finder.Solve(3, *roots.poles, false, false);
    // The first root found is written to the last slot, index 2.
    EXPECT_NEAR(roots.poles->points[2].real(), 0.5, 1e-15);
    EXPECT_EQ(roots.poles->points[2].imag(), 0.0);
}

TEST(RootFinder, DegreeZeroAndRefusedDegrees)
{
    Dsp_old::RootFinderSpace<100> finder;
    Load(finder, ExpandRoots({1.0, 2.0, 3.0}));

    // Room for four points; 5 is beyond the list's room, and 101 is beyond the finder's capacity
    // of 100.
    Dsp_old::LayoutSpace<4> roots;
    roots.poles->count = 3;
    // Degree 0 succeeds with no roots and empties the list.
    EXPECT_TRUE(finder.Solve(0, *roots.poles, true, true));
    EXPECT_EQ(roots.poles->count, 0);

    // A degree below 0, above the finder's capacity or above the list's room writes nothing.
    for (int32_t degree : {-1, 5, 101, std::numeric_limits<int32_t>::max()})
    {
        roots.poles->count = 2;
        // A marker point and count, so the byte snapshot can show any write.
        roots.poles->points[0] = Complex(9.0, 9.0);
        const std::vector<unsigned char> rootsBefore = Bytes(roots);
        const std::vector<unsigned char> finderBefore = Bytes(finder);
        EXPECT_FALSE(finder.Solve(degree, *roots.poles, true, true)) << degree;
        EXPECT_EQ(Bytes(roots), rootsBefore) << degree;
        // A refused call leaves the finder's own coefficients and work array untouched as well.
        EXPECT_EQ(Bytes(finder), finderBefore) << degree;
    }
}

TEST(RootFinder, ReportsASearchThatDoesNotConverge)
{
    Dsp_old::RootFinderSpace<100> finder;
    Load(finder, {Complex(kNaN, 0.0), 1.0, 1.0});
    Dsp_old::LayoutSpace<2> roots;
    // The search fails, yet the count is still set to the degree.
    EXPECT_FALSE(finder.Solve(2, *roots.poles, false, false));
    EXPECT_EQ(roots.poles->count, 2);

    // Directly: a NaN polynomial never meets either stopping test; degree 0 has no root.
    const Complex nanPolynomial[] = {Complex(kNaN, 0.0), 1.0};
    Complex x(0.0, 0.0);
    // Laguerre is static: it takes the degree and the coefficients, and refines x in place.
    EXPECT_FALSE(RootFinder::Laguerre(1, nanPolynomial, x));
    const Complex constant[] = {2.0};
    Complex untouched(0.25, -0.5);
    // Degree 0 fails at once and leaves x as it was.
    EXPECT_FALSE(RootFinder::Laguerre(0, constant, untouched));
    EXPECT_EQ(untouched, Complex(0.25, -0.5));

    // x^2 - 2 from 0: converges onto a square root of 2.
    const Complex quadratic[] = {-2.0, 0.0, 1.0};
    Complex y(0.0, 0.0);
    EXPECT_TRUE(RootFinder::Laguerre(2, quadratic, y));
    // From 0 it may reach either sign of the root, so only the magnitude is checked.
    EXPECT_NEAR(std::fabs(y.real()), std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(y.imag(), 0.0, 1e-15);
}

// Eval must match Horner's rule over the first n + 1 coefficients and ignore the rest. Degree -1
// and degree 101, above capacity, both give zero away from the origin.
TEST(RootFinder, EvalMatchesHornerAndHandlesZeroAndNegativeDegree)
{
    Dsp_old::RootFinderSpace<100> finder;
    const std::vector<Complex> c = {{0.5, -1.0}, {2.0, 0.25}, {-1.5, 0.0}, {0.0, 3.0}, {1.0, 1.0},
                                    {-0.75, 0.5}, {0.125, -2.0}, {1.0, 0.0}};
    Load(finder, c);
    for (const Complex& x : {Complex(0.3, 0.4), Complex(-1.7, 0.2), Complex(0.0, -2.5), Complex(1.1, 0.0)})
    {
        for (int32_t n : {0, 3, 7})
        {
            Complex horner(0.0, 0.0);
            for (int32_t i = n; i >= 0; --i)
            {
                // Horner's rule from the highest coefficient used down to c[0].
                horner = horner * x + c[i];
            }
            const Complex value = finder.Eval(n, x);
            // The error is relative to the value, with 1 added so that values near zero are not
            // held to a pure relative bound.
            EXPECT_LE(std::abs(value - horner), 1e-13 * (1.0 + std::abs(horner))) << "x " << x << " n " << n;
        }
        EXPECT_EQ(finder.Eval(-1, x), Complex(0.0, 0.0));
        EXPECT_EQ(finder.Eval(101, x), Complex(0.0, 0.0));
    }
    for (int32_t n : {-3, 0, 7, 500})
    {
        // At x = 0 every degree tried, even -3 and 500, returns c[0].
        EXPECT_EQ(finder.Eval(n, Complex(0.0, 0.0)), c[0]) << n;
    }
}

TEST(RootFinderSpace, StartsZeroedWithInlineArrays)
{
    Dsp_old::RootFinderSpace<100> finder;
    // The capacity is the template argument.
    EXPECT_EQ(finder.GetCapacity(), 100);
    const auto* begin = reinterpret_cast<const unsigned char*>(&finder);
    const auto* end = begin + sizeof(finder);
    for (const Complex* array : {static_cast<const Complex*>(finder.GetCoefficients()), finder.GetWork()})
    {
        ASSERT_NE(array, nullptr);
        const auto* first = reinterpret_cast<const unsigned char*>(array);
        // Both arrays hold capacity + 1 = 101 entries and lie inside the object's own bytes, so no
        // separate allocation is involved.
        EXPECT_TRUE(first >= begin && first + 101 * sizeof(Complex) <= end);
        for (int i = 0; i <= 100; ++i)
        {
            EXPECT_EQ(array[i], Complex(0.0, 0.0)) << i;
        }
    }
    // The coefficients and the work array are distinct storage.
    EXPECT_NE(static_cast<const Complex*>(finder.GetCoefficients()), finder.GetWork());
}

TEST(Factorial, ExactForSmallWholeNumbersAndOverflowsAfter170)
{
    // x! kept exactly as an odd part times a power of two: up to 22! the odd part stays below
    // 2^53, so the double it makes is exact (and no wider integer type is needed).
    uint64_t odd = 1;
    int twos = 0;
    for (int x = 0; x <= 22; ++x)
    {
        // Strips factors of two from each new factor and multiplies in its odd part. For 12 this
        // counts two twos and multiplies odd by 3.
        for (int factor = x; factor > 0; factor /= 2)
        {
            if (factor % 2 != 0)
            {
                odd *= static_cast<uint64_t>(factor);
                break;
            }
            ++twos;
        }
        // Below 2^53 the odd part converts to a double exactly, so the ldexp below is exact.
        ASSERT_LT(odd, uint64_t{1} << 53);
        EXPECT_EQ(Dsp_old::Factorial(x), std::ldexp(static_cast<double>(odd), twos)) << x;
    }
    EXPECT_EQ(Dsp_old::Factorial(22), 1124000727777607680000.0);
    for (int x = 23; x <= 170; ++x)
    {
        // From 23! on the values are no longer exact, so tgamma(x + 1) serves as a relative
        // reference.
        const double reference = std::tgamma(x + 1.0);
        EXPECT_NEAR(Dsp_old::Factorial(x), reference, 1e-13 * reference) << x;
    }
    EXPECT_EQ(Dsp_old::Factorial(5.0), 120.0);
    // 171! is larger than the largest double, so the result overflows to infinity.
    EXPECT_EQ(Dsp_old::Factorial(171.0), kInf);
    EXPECT_EQ(Dsp_old::Factorial(1e9), kInf);
    // Outside the whole numbers it ends instead of recursing forever.
    EXPECT_EQ(Dsp_old::Factorial(-2.0), 1.0);
    // 3.5 gives 6, the same as 3!.
    EXPECT_EQ(Dsp_old::Factorial(3.5), 6.0);
    // NaN propagates to the result.
    EXPECT_TRUE(std::isnan(Dsp_old::Factorial(kNaN)));
}

namespace
{

// Reverse Bessel polynomial, lowest power first, by theta_n = (2n - 1) theta_{n-1} + s^2 theta_{n-2}.
std::vector<double> ReverseBessel(int n)
{
    // theta_0 = 1 and theta_1 = 1 + s. For n = 2 the recurrence gives 3(1 + s) + s^2, stored as
    // {3, 3, 1}.
    std::vector<double> previous = {1.0};
    std::vector<double> current = {1.0, 1.0};
    if (n == 0)
    {
        return previous;
    }
    for (int k = 2; k <= n; ++k)
    {
        std::vector<double> next(k + 1, 0.0);
        for (std::size_t i = 0; i < current.size(); ++i)
        {
            // The (2k - 1) theta_{k-1} term, at the same powers.
            next[i] += (2.0 * k - 1.0) * current[i];
        }
        for (std::size_t i = 0; i < previous.size(); ++i)
        {
            // The s^2 theta_{k-2} term, shifted up two powers.
            next[i + 2] += previous[i];
        }
        // Slides the two-term window up one order.
        previous = current;
        current = next;
    }
    return current;
}

Complex EvalReal(const std::vector<double>& c, Complex x)
{
    Complex value(0.0, 0.0);
    for (std::size_t i = c.size(); i > 0; --i)
    {
        // Horner's rule with real coefficients, lowest power stored first.
        value = value * x + c[i - 1];
    }
    return value;
}

// The factor that puts the unit-delay polynomial's -3 dB point near 1 rad/s.
double PoleScale(int n)
{
    // For n = 1 this is 1/sqrt(ln 2), and for n = 2 about 0.6934, which turns -1.5 into the
    // -1.0402 checked below.
    return 1.0 / std::sqrt((2.0 * n - 1.0) * std::log(2.0));
}

// A spec with only the order set; every other field keeps its default.
DesignSpec Order(int32_t order)
{
    DesignSpec spec;
    spec.order = order;
    return spec;
}

// Parameterised by the filter order alone.
class BesselOrders : public ::testing::TestWithParam<int>
{
};

} // namespace

TEST_P(BesselOrders, PolesAreScaledRootsOfTheReverseBesselPolynomial)
{
    const int n = GetParam();
    Dsp_old::PrototypeSpace<Dsp_old::Bessel, 16> bessel;
    // The prototype design fills both lists and sets the normalisation.
    EXPECT_TRUE(bessel.DesignBesselPrototype(Order(n)));
    ASSERT_EQ(bessel.poles->count, n);
    ASSERT_EQ(bessel.zeros->count, n);
    // Normalised at DC with unity gain.
    EXPECT_EQ(bessel.normalW, 0.0);
    EXPECT_EQ(bessel.normalGain, 1.0);

    std::vector<Complex> unscaled;
    int realPoles = 0;
    for (int i = 0; i < n; ++i)
    {
        const Complex p = bessel.poles->points[i];
        // Every pole must lie in the left half-plane for the prototype to be stable.
        EXPECT_LT(p.real(), 0.0) << i;
        // Deflation can leave a real root a rounding error off the axis.
        realPoles += std::fabs(p.imag()) <= 1e-9 * std::fabs(p.real()) ? 1 : 0;
        // Dividing by the scale recovers roots of the unit-delay polynomial, which can be compared
        // with the recurrence.
        unscaled.push_back(p / PoleScale(n));
        // Every zero is at infinity, as befits an all-pole prototype.
        EXPECT_TRUE(Dsp_old::IsInfinitePoint(bessel.zeros->points[i])) << i;
    }
    // Real coefficients: exactly one real pole for an odd order, none for an even one.
    EXPECT_EQ(realPoles, n % 2);

    const std::vector<double> expected = ReverseBessel(n);
    const std::vector<Complex> actual = ExpandRoots(unscaled);
    for (int i = 0; i <= n; ++i)
    {
        // Both polynomials are monic, so the coefficients compare directly without normalising.
        // The tolerance is relative to each coefficient.
        EXPECT_NEAR(actual[i].real(), expected[i], 1e-11 * expected[i]) << "coefficient " << i;
        EXPECT_NEAR(actual[i].imag(), 0.0, 1e-11 * expected[i]) << "coefficient " << i;
    }
}

TEST_P(BesselOrders, GroupDelayIsMaximallyFlat)
{
    // For the unit-delay polynomial the delay is exactly 1 - v^(2n) / |theta_n(jv)|^2: its first
    // 2n - 1 derivatives at DC vanish. Scaling the poles by c gives delay tau(w / c) / c.
    const int n = GetParam();
    Dsp_old::PrototypeSpace<Dsp_old::Bessel, 16> bessel;
    bessel.DesignBesselPrototype(Order(n));
    const std::vector<double> theta = ReverseBessel(n);
    const double c = PoleScale(n);
    for (int k = 0; k <= 80; ++k)
    {
        const double w = 0.05 * k;
        double delay = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const Complex p = bessel.poles->points[i];
            // The group delay of one left half-plane pole at frequency w, -Re p / (Re p^2 + (w -
            // Im p)^2); the filter's delay is the sum over all poles.
            delay += -p.real() / (p.real() * p.real() + (w - p.imag()) * (w - p.imag()));
        }
        const double v = w / c;
        // The closed form at the unscaled frequency v, divided by c for the scaling.
        const double expected = (1.0 - std::pow(v, 2 * n) / std::norm(EvalReal(theta, Complex(0.0, v)))) / c;
        EXPECT_NEAR(delay, expected, 1e-12 / c) << "w " << w;
        if (w <= 0.1)
        {
            // Close to DC, delay × c may differ from 1 only by a term of order (w/c)^(2n), which
            // shows the flatness.
            EXPECT_NEAR(delay * c, 1.0, 2.0 * std::pow(0.1 / c, 2 * n)) << "w " << w;
        }
    }
}

// Orders 1 to 12; the Range end is excluded.
INSTANTIATE_TEST_SUITE_P(LowOrders, BesselOrders, ::testing::Range(1, 13),
                         [](const ::testing::TestParamInfo<int>& info) { return "Order" + std::to_string(info.param); });

TEST(Bessel, LowOrderPolesMatchHandDerivedValues)
{
    // Room for three points, enough for orders 1 to 3, reused for all three designs.
    Dsp_old::PrototypeSpace<Dsp_old::Bessel, 3> bessel;

    bessel.DesignBesselPrototype(Order(1));
    // The single pole is -1/sqrt(ln 2), the unit-delay root -1 scaled.
    EXPECT_NEAR(bessel.poles->points[0].real(), -1.0 / std::sqrt(std::log(2.0)), 1e-15);
    EXPECT_NEAR(bessel.poles->points[0].real(), -1.2011224087864498, 1e-15);
    EXPECT_EQ(bessel.poles->points[0].imag(), 0.0);

    // s^2 + 3s + 3: s = -3/2 +- j sqrt(3)/2; the root with positive imaginary part is found first
    // and lands in the last slot.
    bessel.DesignBesselPrototype(Order(2));
    const double c2 = PoleScale(2);
    EXPECT_NEAR(bessel.poles->points[0].real(), -1.5 * c2, 1e-14);
    // Slot 0 holds the root with negative imaginary part, because the root found first goes to the
    // last slot.
    EXPECT_NEAR(bessel.poles->points[0].imag(), -std::sqrt(3.0) / 2.0 * c2, 1e-14);
    EXPECT_NEAR(bessel.poles->points[1].real(), -1.5 * c2, 1e-14);
    EXPECT_NEAR(bessel.poles->points[1].imag(), std::sqrt(3.0) / 2.0 * c2, 1e-14);
    EXPECT_NEAR(bessel.poles->points[1].real(), -1.0402025, 1e-7);
    EXPECT_NEAR(bessel.poles->points[1].imag(), 0.6005612, 1e-7);

    // s^3 + 6s^2 + 15s + 15 with s = t - 2 is t^3 + 3t + 1 (Cardano); the other two roots solve
    // s^2 + (6 + r) s - 15 / r.
    bessel.DesignBesselPrototype(Order(3));
    const double root = std::sqrt(1.25);
    // Cardano's formula for t^3 + 3t + 1 = 0; the term under the root is 1/4 + 1 = 1.25. Shifting
    // by -2 gives the real root r of the cubic.
    const double r = std::cbrt(-0.5 + root) + std::cbrt(-0.5 - root) - 2.0;
    const double b = 6.0 + r;
    const double pairReal = -b / 2.0;
    // The pair's product is -15/r, so its imaginary part is the square root of that product minus
    // (b/2)^2.
    const double pairImag = std::sqrt(-15.0 / r - b * b / 4.0);
    const double c3 = PoleScale(3);
    std::vector<Complex> expected = {r * c3, Complex(pairReal, pairImag) * c3, Complex(pairReal, -pairImag) * c3};
    std::vector<Complex> found(bessel.poles->points, bessel.poles->points + 3);
    EXPECT_LE(WorstMatch(found, expected), 1e-14);
    // The real pole is found by an imaginary part of exactly zero.
    const auto real = std::find_if(found.begin(), found.end(), [](const Complex& p) { return p.imag() == 0.0; });
    ASSERT_NE(real, found.end());
    EXPECT_NEAR(real->real(), -1.2473811, 1e-7);
    EXPECT_NEAR(std::fabs(pairImag * c3), 0.9423802, 1e-7);
}

TEST(Bessel, OrderZeroAndRefusedOrders)
{
    Dsp_old::PrototypeSpace<Dsp_old::Bessel, 4> bessel;
    bessel.poles->count = 3;
    bessel.zeros->count = 3;
    bessel.normalW = 0.5;
    // Order 0 succeeds, empties both lists, and resets the normalisation even though normalW was
    // 0.5 before.
    EXPECT_TRUE(bessel.DesignBesselPrototype(Order(0)));
    EXPECT_EQ(bessel.poles->count, 0);
    EXPECT_EQ(bessel.zeros->count, 0);
    EXPECT_EQ(bessel.normalW, 0.0);
    EXPECT_EQ(bessel.normalGain, 1.0);

    // Negative, above the lists' room, and beyond the orders designed accurately.
    bessel.DesignBesselPrototype(Order(4));
    // The snapshot is taken after a valid design, so a refusal must keep those poles, not just an
    // empty state.
    const std::vector<unsigned char> before = Bytes(bessel);
    for (int32_t order : {-1, 5, 86, std::numeric_limits<int32_t>::min()})
    {
        EXPECT_FALSE(bessel.DesignBesselPrototype(Order(order))) << order;
        EXPECT_EQ(Bytes(bessel), before) << order;
    }
    Dsp_old::PrototypeSpace<Dsp_old::Bessel, 100> large;
    const std::vector<unsigned char> largeBefore = Bytes(large);
    // With room for 100 points, orders from kMaxOrder + 1 up are still refused. Since 30 is
    // refused, kMaxOrder is below 30.
    for (int32_t order : {Dsp_old::Bessel::kMaxOrder + 1, 30, 85, 100})
    {
        EXPECT_FALSE(large.DesignBesselPrototype(Order(order))) << order;
        EXPECT_EQ(Bytes(large), largeBefore) << order;
    }
}

TEST(Bessel, HighestOrdersKeepTheirGroupDelay)
{
    // Near the highest order the rounded coefficients cost accuracy; the delay still follows the
    // closed form to a fraction of a percent.
    Dsp_old::PrototypeSpace<Dsp_old::Bessel, 100> bessel;
    // Order 20 and the largest accepted order are both checked.
    for (int32_t n : {20, Dsp_old::Bessel::kMaxOrder})
    {
        EXPECT_TRUE(bessel.DesignBesselPrototype(Order(n))) << n;
        ASSERT_EQ(bessel.poles->count, n);
        const std::vector<double> theta = ReverseBessel(n);
        const double c = PoleScale(n);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_LT(bessel.poles->points[i].real(), 0.0) << n << " " << i;
        }
        for (int k = 0; k <= 40; ++k)
        {
            const double w = 0.1 * k;
            double delay = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const Complex p = bessel.poles->points[i];
                delay += -p.real() / (p.real() * p.real() + (w - p.imag()) * (w - p.imag()));
            }
            const double v = w / c;
            const double expected = (1.0 - std::pow(v, 2 * n) / std::norm(EvalReal(theta, Complex(0.0, v)))) / c;
            // A relative tolerance of 1e-3, far looser than the 1e-12 used for low orders.
            EXPECT_NEAR(delay, expected, 1e-3 * expected) << n << " w " << w;
        }
    }
}

namespace
{

struct DigitalCase
{
    const char* name;
    int32_t order;
    double sampleRate;
    double cutoff;
};

// Orders up to 10, the first template argument of the filter used below; the 48 kHz case checks
// that the cutoff is divided by the sample rate.
const DigitalCase kDigitalCases[] = {
    {"First_Tenth", 1, 1.0, 0.1},
    {"Second_Quarter", 2, 1.0, 0.25},
    {"Third_Point05", 3, 1.0, 0.05},
    {"Fifth_Point2", 5, 1.0, 0.2},
    {"Eighth_At48kHz", 8, 48000.0, 3000.0},
    {"Tenth_Point4", 10, 1.0, 0.4},
};

// Parameterised by one digital design case.
class BesselLowPassDesigns : public ::testing::TestWithParam<DigitalCase>
{
};

} // namespace

TEST_P(BesselLowPassDesigns, MatchesTheWarpedAnalogResponseWithUnityGainAtDc)
{
    const DigitalCase& c = GetParam();
    Dsp_old::BesselLowPass<10, 2> filter;
    DesignSpec spec = Order(c.order);
    spec.sampleRate = c.sampleRate;
    spec.cutoffFrequency = c.cutoff;
    filter.Design(spec);
    // One stage per pole pair, and one more for the real pole of an odd order.
    ASSERT_EQ(filter.GetStageCount(), (c.order + 1) / 2);
    // The prototype is normalised at DC, so the digital filter has unity gain at w = 0.
    EXPECT_NEAR(std::abs(filter.Response(0.0)), 1.0, 1e-12);

    // The bilinear map puts analog frequency tan(w/2)/k at angle w; the prototype is
    // theta_n(0) / theta_n(s / c).
    const std::vector<double> theta = ReverseBessel(c.order);
    // The warped cutoff: angle w corresponds to analog frequency tan(w/2)/k.
    const double k = std::tan(kPi * c.cutoff / c.sampleRate);
    const double scale = PoleScale(c.order);
    // Starts at infinity, so the first monotonic check always passes.
    double previous = kInf;
    for (int i = 0; i < 200; ++i)
    {
        // 200 steps from 0 to just below pi; pi itself is excluded because tan(w/2) would be
        // infinite there.
        const double w = kPi * i / 200.0;
        const double analog = std::tan(w / 2.0) / k;
        // theta_n(0) divided by |theta_n(j × analog/scale)|, which is 1 at DC and falls from
        // there.
        const double expected = theta[0] / std::abs(EvalReal(theta, Complex(0.0, analog / scale)));
        const double actual = std::abs(filter.Response(w));
        EXPECT_NEAR(actual, expected, 1e-10 * expected + 1e-15) << "w " << w;
        // An all-pole Bessel response falls monotonically.
        EXPECT_LE(actual, previous * (1.0 + 1e-12)) << "w " << w;
        // Remembers this magnitude for the monotonic check at the next angle.
        previous = actual;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BesselLowPassDesigns, ::testing::ValuesIn(kDigitalCases),
                         [](const ::testing::TestParamInfo<DigitalCase>& info) { return info.param.name; });

TEST(BesselLowPass, SetupLowPassDesignsTheFullOrderAndRepeatsExactly)
{
    Dsp_old::BesselLowPass<7, 2> viaSetup;
    // SetupLowPass takes only the cutoff; the order comes from the filter's first template
    // argument, 7.
    viaSetup.SetupLowPass(0.15);
    Dsp_old::BesselLowPass<7, 2> viaDesign;
    DesignSpec spec = Order(7);
    spec.cutoffFrequency = 0.15;
    viaDesign.Design(spec);
    ASSERT_EQ(viaSetup.GetStageCount(), 4);
    for (int s = 0; s < 4; ++s)
    {
        // Compares the target coefficients of each stage, which must match exactly.
        const auto& a = viaSetup.GetStages()[s].target;
        const auto& b = viaDesign.GetStages()[s].target;
        EXPECT_EQ(a.c1, b.c1);
        EXPECT_EQ(a.c2, b.c2);
        EXPECT_EQ(a.b0, b.b0);
        EXPECT_EQ(a.b1, b.b1);
        EXPECT_EQ(a.b2, b.b2);
    }
    // Odd order: stage 0 holds the real pole and one zero at -1.
    const auto& first = viaSetup.GetStages()[0].target;
    // A first-order section: no second-order feedback and no second zero.
    EXPECT_EQ(first.c2, 0.0);
    EXPECT_EQ(first.b2, 0.0);
    // Equal b0 and b1 put the single zero at z = -1.
    EXPECT_EQ(first.b0, first.b1);
    // The zeros at -1 silence Nyquist.
    EXPECT_NEAR(std::abs(viaSetup.Response(kPi)), 0.0, 1e-12);

    const std::vector<unsigned char> once = Bytes(viaSetup);
    viaSetup.SetupLowPass(0.15);
    // Designing again with the same cutoff must reproduce every byte.
    EXPECT_EQ(Bytes(viaSetup), once);
}

TEST(BesselLowPass, RefusedOrderLeavesTheFilterExactlyAsItWas)
{
    Dsp_old::BesselLowPass<4, 2> filter;
    const std::vector<unsigned char> fresh = Bytes(filter);
    // Order 5 exceeds the room of 4, so the fresh filter stays byte for byte fresh.
    filter.Design(Order(5));
    EXPECT_EQ(Bytes(filter), fresh);

    filter.SetupLowPass(0.2);
    const std::vector<unsigned char> designed = Bytes(filter);
    for (int32_t order : {-1, 5, 1000})
    {
        DesignSpec spec = Order(order);
        spec.cutoffFrequency = 0.3;
        filter.Design(spec);
        // Refused orders leave the previous design in place, cutoff 0.3 notwithstanding.
        EXPECT_EQ(Bytes(filter), designed) << order;
    }

    // Room for the order, but beyond the orders designed accurately.
    Dsp_old::BesselLowPass<30, 2> large;
    // An order of 30 fits this filter's room but exceeds kMaxOrder.
    const std::vector<unsigned char> largeFresh = Bytes(large);
    large.SetupLowPass(0.2);
    // SetupLowPass asks for all 30, so it changes nothing.
    EXPECT_EQ(Bytes(large), largeFresh);
}
