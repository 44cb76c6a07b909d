/*
 * Unit tests for a cascade of second-order sections. They cover its zeroed storage and its
 * frequency response, which is the product of each stage's transfer function. They also cover the
 * helpers that reset, store and scale coefficients and that place pole and zero factors into
 * stages. Each stage holds a target and a current coefficient set, and the tests write only
 * targets and check that current sets are left alone. The placement tests trace a caller-held
 * counter of how many stages have been filled, counting down from the last stage in use.
 */
#include "filters/Biquad.h"
#include "filters/Cascade.h"
#include "filters/Layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{

using Dsp_old::BiquadStage;
using Dsp_old::BiquadState;

constexpr double kPi = 3.14159265358979323846;

// The objects point into their own storage, so a copy or a move would alias the original's.
template <class T>
constexpr bool kPinned = !std::is_copy_constructible_v<T> && !std::is_move_constructible_v<T>
                         && !std::is_copy_assignable_v<T> && !std::is_move_assignable_v<T>;

// Each of these embeds its own stage storage, and the compile-time check makes the build fail if
// any becomes copyable or movable.
static_assert(kPinned<Dsp_old::Cascade>);
static_assert(kPinned<Dsp_old::CascadeFilter>);
static_assert(kPinned<Dsp_old::Biquad>);
static_assert(kPinned<Dsp_old::BiquadPeak<2>>);

// Three stages of room and two channels of sample memory, laid out for the generic paths.
class ThreeStageFilter : public Dsp_old::CascadeSpace<6>, public Dsp_old::CascadeFilter
{
public:
    // Gives the cascade the six records as two channels, so ClearState has real sample memory to
    // zero.
    ThreeStageFilter() { AttachState(records, 2); }

private:
    // Two channels times three stages of room; each record's v holds four doubles, as the
    // ClearState test fills them.
    BiquadState records[2 * 3];
};

// Same field order as BiquadStage::Coefficients; SectionResponse shows c1 and c2 enter the
// denominator as 1 - c1 z^-1 - c2 z^-2 and b0..b2 form the numerator.
struct Coeffs
{
    double c1, c2, b0, b1, b2;
};

// Writes only the target set, leaving current as it was, which the reset and scale tests rely on.
void Put(BiquadStage& stage, const Coeffs& k)
{
    stage.target = BiquadStage::Coefficients{k.c1, k.c2, k.b0, k.b1, k.b2};
}

// Independent evaluation of one section on the unit circle.
std::complex<double> SectionResponse(const Coeffs& k, double w)
{
    // z^-1 at angle w, which is exactly 1 at w = 0, so a section's DC gain is (b0 + b1 + b2) / (1
    // - c1 - c2).
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 - k.c1 * z1 - k.c2 * z2);
}

void ExpectStage(const BiquadStage::Coefficients& actual, const Coeffs& expected)
{
    EXPECT_DOUBLE_EQ(actual.c1, expected.c1);
    EXPECT_DOUBLE_EQ(actual.c2, expected.c2);
    EXPECT_DOUBLE_EQ(actual.b0, expected.b0);
    EXPECT_DOUBLE_EQ(actual.b1, expected.b1);
    EXPECT_DOUBLE_EQ(actual.b2, expected.b2);
}

// Bitwise comparison, stricter than EXPECT_DOUBLE_EQ: it also tells signed zeros apart.
void ExpectSameBits(const BiquadStage::Coefficients& a, const BiquadStage::Coefficients& b)
{
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

void ExpectAllZero(const BiquadStage::Coefficients& k)
{
    ExpectStage(k, Coeffs{0.0, 0.0, 0.0, 0.0, 0.0});
}

// A general section, a double zero at z = -1 (numerator 1, 2, 1), a first-order section, a pure
// gain of 2, and a section with complex poles of radius sqrt(0.95) and zeros on the unit circle.
const Coeffs kSections[] = {
    {-0.5, 0.2, 0.3, -0.1, 0.05},
    {1.2, -0.6, 1.0, 2.0, 1.0},
    {0.9, 0.0, 0.1, 0.0, 0.0},
    {0.0, 0.0, 2.0, 0.0, 0.0},
    {-1.8, -0.95, 0.7, -1.3, 0.7},
};

// Besides DC and Nyquist, this includes a negative angle and 7.5, past 2 pi, so Response is also
// checked outside 0..pi.
const double kAngles[] = {0.0, 0.05, 0.3, 1.0, 1.5707963, 2.5, 3.1, kPi, -0.7, 7.5};

} // namespace

TEST(Cascade, FreshObjectsHoldZeroedStorage)
{
    Dsp_old::BiquadPeak<2> peak;
    // BiquadPeak<2> has one stage in use, one of capacity, and two channels of sample memory.
    EXPECT_EQ(peak.GetStageCount(), 1);
    EXPECT_EQ(peak.GetStageCapacity(), 1);
    EXPECT_EQ(peak.GetChannelCount(), 2);
    ExpectAllZero(peak.GetStages()[0].current);
    for (int record = 0; record < 2; ++record)
    {
        for (double v : peak.GetState()[record].v)
        {
            EXPECT_EQ(v, 0.0);
        }
    }

    // Never-written targets read as zeros, so scaling them cannot produce garbage.
    Dsp_old::Biquad biquad;
    // Scaling never-written zeros must leave both target and current at zero.
    biquad.ApplyScale(3.0);
    ExpectAllZero(biquad.GetStages()[0].target);
    ExpectAllZero(biquad.GetStages()[0].current);

    Dsp_old::CascadeSpace<6> space;
    EXPECT_EQ(space.GetStageCount(), 0);
    // CascadeSpace<6> has room for three stages, none in use when fresh, and ApplyScale must leave
    // all three zero.
    EXPECT_EQ(space.GetStageCapacity(), 3);
    space.ApplyScale(-7.0);
    for (int s = 0; s < 3; ++s)
    {
        ExpectAllZero(space.GetStages()[s].target);
        ExpectAllZero(space.GetStages()[s].current);
    }
}

TEST(Cascade, SetupSideAndProcessingSideShareOneStage)
{
    Dsp_old::BiquadPeak<2> peak;
    peak.SetupPeak(0.1, 6.0, 0.7);
    // Two base paths reach one Cascade subobject; equal addresses mean what setup writes is what
    // processing reads.
    const Dsp_old::Cascade& fromSetup = static_cast<const Dsp_old::BiquadEq&>(peak);
    const Dsp_old::Cascade& fromProcessing = static_cast<const Dsp_old::CascadeFilter&>(peak);
    EXPECT_EQ(&fromSetup, &fromProcessing);
    EXPECT_EQ(fromProcessing.GetStages(), fromSetup.GetStages());
}

TEST(Cascade, EmptyCascadeRespondsWithExactlyOne)
{
    Dsp_old::CascadeSpace<6> space;
    // Stage 0 is nonzero, but with a stage count of zero Response ignores it and returns exactly 1
    // + 0i, even at w = 1e6.
    Put(space.GetStages()[0], kSections[0]);
    for (double w : kAngles)
    {
        const std::complex<double> h = space.Response(w);
        EXPECT_EQ(h.real(), 1.0) << "w " << w;
        EXPECT_EQ(h.imag(), 0.0) << "w " << w;
    }
    EXPECT_EQ(space.Response(1e6), std::complex<double>(1.0, 0.0));
}

TEST(Cascade, ResetStagesGivesExactPassThroughAndTouchesOnlyStagesInUse)
{
    Dsp_old::CascadeSpace<6> space;
    for (int s = 0; s < 3; ++s)
    {
        Put(space.GetStages()[s], kSections[s]);
        space.GetStages()[s].current = BiquadStage::Coefficients{1, 2, 3, 4, 5};
    }
    // With two stages in use, ResetStages sets only stages 0 and 1 to the identity b0 = 1; stage
    // 2's target and every current set stay as written.
    space.SetStageCount(2);
    space.ResetStages();

    for (int s = 0; s < 2; ++s)
    {
        ExpectStage(space.GetStages()[s].target, Coeffs{0.0, 0.0, 1.0, 0.0, 0.0});
    }
    ExpectStage(space.GetStages()[2].target, kSections[2]);
    for (int s = 0; s < 3; ++s)
    {
        ExpectStage(space.GetStages()[s].current, Coeffs{1, 2, 3, 4, 5});
    }
    // Identity stages have numerator and denominator both exactly 1 for any w, so the product must
    // be exactly 1, not merely close.
    for (double w : kAngles)
    {
        EXPECT_EQ(space.Response(w), std::complex<double>(1.0, 0.0)) << "w " << w;
    }
    EXPECT_EQ(space.Response(12345.678), std::complex<double>(1.0, 0.0));
}

TEST(Cascade, SingleStageResponseIsItsTransferFunction)
{
    for (const Coeffs& k : kSections)
    {
        Dsp_old::Biquad biquad;
        // Storing the same five values twice must give identical bits, keep current at zero and
        // keep the count at one.
        biquad.StoreCoefficients(k.c1, k.c2, k.b0, k.b1, k.b2);
        const BiquadStage::Coefficients first = biquad.GetStages()[0].target;
        biquad.StoreCoefficients(k.c1, k.c2, k.b0, k.b1, k.b2);
        ExpectSameBits(biquad.GetStages()[0].target, first);
        ExpectStage(first, k);
        ExpectAllZero(biquad.GetStages()[0].current);
        EXPECT_EQ(biquad.GetStageCount(), 1);

        for (double w : kAngles)
        {
            const std::complex<double> expected = SectionResponse(k, w);
            const std::complex<double> actual = biquad.Response(w);
            // Relative tolerance 1e-12 against the independent evaluation, applied to every
            // section in kSections.
            EXPECT_LE(std::abs(actual - expected), 1e-12 * std::abs(expected)) << "w " << w;
        }
    }
}

TEST(Cascade, StoreCoefficientsWritesOnlyStageZero)
{
    Dsp_old::CascadeSpace<6> space;
    space.SetStageCount(3);
    space.ResetStages();
    // Only stage 0 changes; stages 1 and 2 keep ResetStages' identity and the count stays 3.
    space.StoreCoefficients(0.1, -0.2, 0.3, 0.4, 0.5);
    ExpectStage(space.GetStages()[0].target, Coeffs{0.1, -0.2, 0.3, 0.4, 0.5});
    for (int s = 1; s < 3; ++s)
    {
        ExpectStage(space.GetStages()[s].target, Coeffs{0.0, 0.0, 1.0, 0.0, 0.0});
    }
    EXPECT_EQ(space.GetStageCount(), 3);
}

TEST(Cascade, ResponseIsTheProductOfTheStages)
{
    Dsp_old::CascadeSpace<6> space;
    space.SetStageCount(3);
    const Coeffs used[] = {kSections[0], kSections[1], kSections[4]};
    for (int s = 0; s < 3; ++s)
    {
        Put(space.GetStages()[s], used[s]);
    }

    // Product of per-section DC gains; for kSections[1] it is (1 + 2 + 1) / (1 - 1.2 + 0.6) = 4 /
    // 0.4 = 10.
    double dc = 1.0;
    for (const Coeffs& k : used)
    {
        dc *= (k.b0 + k.b1 + k.b2) / (1.0 - k.c1 - k.c2);
    }
    const std::complex<double> atDc = space.Response(0.0);
    EXPECT_NEAR(atDc.real(), dc, 1e-13 * std::fabs(dc));
    // At DC every z term is real, so the response must have an exactly zero imaginary part.
    EXPECT_EQ(atDc.imag(), 0.0);

    for (double w : kAngles)
    {
        std::complex<double> expected(1.0, 0.0);
        for (const Coeffs& k : used)
        {
            expected *= SectionResponse(k, w);
        }
        EXPECT_LE(std::abs(space.Response(w) - expected), 1e-12 * std::abs(expected)) << "w " << w;
    }
}

TEST(Cascade, ApplyScaleMultipliesOnlyStageZeroNumerator)
{
    // Identity, zero, negative and small factors; each scaled value must equal the plain product
    // exactly.
    const double factors[] = {1.0, 0.0, -2.5, 1e-3};
    for (double factor : factors)
    {
        Dsp_old::CascadeSpace<6> space;
        space.SetStageCount(2);
        Put(space.GetStages()[0], kSections[0]);
        Put(space.GetStages()[1], kSections[1]);
        space.ApplyScale(factor);

        const Coeffs& k = kSections[0];
        const BiquadStage::Coefficients& s0 = space.GetStages()[0].target;
        // Stage 0's feedback terms and all of stage 1 must be left untouched.
        EXPECT_EQ(s0.c1, k.c1) << factor;
        EXPECT_EQ(s0.c2, k.c2) << factor;
        EXPECT_EQ(s0.b0, k.b0 * factor) << factor;
        EXPECT_EQ(s0.b1, k.b1 * factor) << factor;
        EXPECT_EQ(s0.b2, k.b2 * factor) << factor;
        ExpectStage(space.GetStages()[1].target, kSections[1]);
    }

    Dsp_old::Biquad unchanged;
    Put(unchanged.GetStages()[0], kSections[4]);
    const BiquadStage::Coefficients before = unchanged.GetStages()[0].target;
    // Scaling by 1 must not change a single bit.
    unchanged.ApplyScale(1.0);
    ExpectSameBits(unchanged.GetStages()[0].target, before);

    Dsp_old::Biquad muted;
    Put(muted.GetStages()[0], kSections[4]);
    // A zero factor wipes stage 0's whole numerator, so the magnitude is exactly zero.
    muted.ApplyScale(0.0);
    EXPECT_EQ(std::abs(muted.Response(0.4)), 0.0);
}

TEST(Cascade, NegatedMagnitudeIsMinusTheResponseMagnitude)
{
    Dsp_old::Biquad biquad;
    Put(biquad.GetStages()[0], kSections[4]);
    // Holds a pointer to the cascade and returns -|H(w)|; kSections[4] has its zeros on the unit
    // circle near w = 0.38, which no angle in kAngles hits, so every value must be strictly
    // negative.
    const Dsp_old::NegatedMagnitude negated{&biquad};
    for (double w : kAngles)
    {
        const double magnitude = std::abs(SectionResponse(kSections[4], w));
        EXPECT_NEAR(negated(w), -magnitude, 1e-12 * magnitude) << "w " << w;
        EXPECT_LT(negated(w), 0.0);
    }
}

TEST(Cascade, NonFiniteCoefficientGivesNonFiniteResponse)
{
    Dsp_old::Biquad biquad;
    // A NaN in b0 must come through Response as NaN rather than be masked.
    biquad.StoreCoefficients(0.1, 0.2, std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0);
    const std::complex<double> h = biquad.Response(0.5);
    EXPECT_TRUE(std::isnan(h.real()) || std::isnan(h.imag()));
}

TEST(Cascade, ClearStateZeroesOnlyTheRecordsInUse)
{
    // Stage counts 0 to 3; two stages, for example, must clear records 0 to 3 and leave 4 and 5
    // holding their fill values.
    for (int32_t stageCount = 0; stageCount <= 3; ++stageCount)
    {
        ThreeStageFilter filter;
        filter.SetStageCount(stageCount);
        BiquadState* records = filter.GetState();
        for (int r = 0; r < 6; ++r)
        {
            for (int i = 0; i < 4; ++i)
            {
                // 1 + 4r + i is distinct and nonzero in every slot, so any stray clear shows up.
                records[r].v[i] = 1.0 + r * 4 + i;
            }
        }
        filter.ClearState();

        // Generic layout: two channels of stageCount records each, packed from the start.
        const int cleared = 2 * stageCount;
        for (int r = 0; r < 6; ++r)
        {
            for (int i = 0; i < 4; ++i)
            {
                const double expected = r < cleared ? 0.0 : 1.0 + r * 4 + i;
                EXPECT_EQ(records[r].v[i], expected) << "stages " << stageCount << " record " << r;
            }
        }
    }
}

TEST(Cascade, FirstOrderPoleFactorsPairUpAndMoveToTheLastFreeStage)
{
    Dsp_old::CascadeSpace<6> space;
    // Three identity stages in use and the counter at 0: no stage from the top has been taken yet.
    space.SetStageCount(3);
    space.ResetStages();
    int32_t counter = 0;

    // A lone real pole waits in stage 0 as c1 = 0.5 with c2 written as -0.0, and the counter stays
    // put.
    Dsp_old::AddPoleFactor(space, counter, 0.5, 0.0);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(space.GetStages()[0].target.c1, 0.5);
    EXPECT_EQ(space.GetStages()[0].target.c2, 0.0);
    EXPECT_TRUE(std::signbit(space.GetStages()[0].target.c2));

    // The second real pole completes (1 - 0.5 z^-1)(1 - 0.25 z^-1) = 1 - 0.75 z^-1 + 0.125 z^-2,
    // so c1 = 0.75 and c2 = -0.125. The pair moves to stage 2, the counter becomes 1 and stage 0
    // is reset to the identity.
    Dsp_old::AddPoleFactor(space, counter, 0.25, 0.0);
    EXPECT_EQ(counter, 1);
    ExpectStage(space.GetStages()[2].target, Coeffs{0.75, -0.125, 1.0, 0.0, 0.0});
    ExpectStage(space.GetStages()[0].target, Coeffs{0.0, 0.0, 1.0, 0.0, 0.0});
    ExpectStage(space.GetStages()[1].target, Coeffs{0.0, 0.0, 1.0, 0.0, 0.0});

    // A second-order factor takes the next stage down; stage 0 is left to the real poles.
    Dsp_old::AddPoleFactor(space, counter, -0.4, -0.3);
    // Counter 2 marks stages 2 and 1 as taken.
    EXPECT_EQ(counter, 2);
    ExpectStage(space.GetStages()[1].target, Coeffs{-0.4, -0.3, 1.0, 0.0, 0.0});
    ExpectStage(space.GetStages()[0].target, Coeffs{0.0, 0.0, 1.0, 0.0, 0.0});
}

TEST(Cascade, OneStageCascadeKeepsBothFirstOrderFactorsInStageZero)
{
    // With one stage there is no upper stage to move to, so completed pairs stay in stage 0 and
    // the counters stay 0.
    Dsp_old::Biquad biquad;
    biquad.ResetStages();
    int32_t poles = 0;
    Dsp_old::AddPoleFactor(biquad, poles, 0.5, 0.0);
    Dsp_old::AddPoleFactor(biquad, poles, 0.25, 0.0);
    EXPECT_EQ(poles, 0);

    int32_t zeros = 0;
    // A zero factor gives numerator terms b0, b1, b2; b2 = 0 marks it as first order.
    Dsp_old::AddZeroFactor(biquad, zeros, 0.5, 1.0, 0.0);
    Dsp_old::AddZeroFactor(biquad, zeros, -2.0, 1.0, 0.0);
    EXPECT_EQ(zeros, 0);

    // (1 - 0.5 z^-1)(1 - 0.25 z^-1) over (0.5 + z^-1)(-2 + z^-1), multiplied out by hand.
    ExpectStage(biquad.GetStages()[0].target, Coeffs{0.75, -0.125, -1.0, -1.5, 1.0});
}

TEST(Cascade, SecondOrderZeroFactorTakesTheNextFreeStageRegardlessOfStageZero)
{
    Dsp_old::CascadeSpace<6> space;
    space.SetStageCount(3);
    space.ResetStages();
    int32_t counter = 0;

    // A first-order zero factor waits in stage 0 as 0.3 + z^-1, and the counter does not move.
    Dsp_old::AddZeroFactor(space, counter, 0.3, 1.0, 0.0);
    EXPECT_EQ(counter, 0);
    ExpectStage(space.GetStages()[0].target, Coeffs{0.0, 0.0, 0.3, 1.0, 0.0});

    // A full second-order zero factor goes straight to the highest free stage, 2, and the pending
    // factor in stage 0 stays there.
    Dsp_old::AddZeroFactor(space, counter, 2.0, -1.0, 1.0);
    EXPECT_EQ(counter, 1);
    ExpectStage(space.GetStages()[2].target, Coeffs{0.0, 0.0, 2.0, -1.0, 1.0});
    ExpectStage(space.GetStages()[0].target, Coeffs{0.0, 0.0, 0.3, 1.0, 0.0});

    // The pending factor completes to (0.3 + z^-1)(0.5 + z^-1) and moves to stage 1.
    Dsp_old::AddZeroFactor(space, counter, 0.5, 1.0, 0.0);
    EXPECT_EQ(counter, 2);
    ExpectStage(space.GetStages()[1].target, Coeffs{0.0, 0.0, 0.15, 0.8, 1.0});
    ExpectStage(space.GetStages()[0].target, Coeffs{0.0, 0.0, 1.0, 0.0, 0.0});
}

TEST(Cascade, PlacementNeverWritesOutsideTheStages)
{
    // One stage and both counters at 0: the first pole pair and zero pair both land in stage 0.
    Dsp_old::Biquad biquad;
    biquad.ResetStages();
    int32_t poles = 0;
    int32_t zeros = 0;
    Dsp_old::AddPoleFactor(biquad, poles, 0.1, -0.2);
    Dsp_old::AddZeroFactor(biquad, zeros, 1.0, 0.4, 1.0);
    const BiquadStage::Coefficients placed = biquad.GetStages()[0].target;
    ExpectStage(placed, Coeffs{0.1, -0.2, 1.0, 0.4, 1.0});

    // No stage is left for these; the one stage and the cascade's own fields must survive.
    Dsp_old::AddPoleFactor(biquad, poles, 0.3, -0.4);
    Dsp_old::AddZeroFactor(biquad, zeros, 2.0, 0.5, 1.0);
    // The extra factors are dropped: stage 0 keeps its bits, current stays zero, and count and
    // capacity stay 1.
    ExpectSameBits(biquad.GetStages()[0].target, placed);
    ExpectAllZero(biquad.GetStages()[0].current);
    EXPECT_EQ(biquad.GetStageCount(), 1);
    EXPECT_EQ(biquad.GetStageCapacity(), 1);
}
