/*
 * Checks IParam from three sides: what each Init call leaves in range, step, precision, shape and
 * texts; how SetNormalized and GetNormalized map between 0..1 and plain values, with each kind's
 * rounding and clamping; and how values are shown and read back as text. Most tests build a fresh
 * IParam through Define, so the shapes match the plug-in's. They then change it with Set or
 * SetNormalized and read Value, GetNormalized, IsReachable or the display text. Expected numbers
 * are worked out by hand and listed in tables or parameterised suites.
 */
#include "framework/core/IParam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Infinities are used to check that the mapping and Set clamp them to the range ends, and that
// IsReachable refuses them.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A quiet NaN is used to check that Set and SetNormalized ignore it and that IsReachable refuses
// it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The parameter shapes the plug-in defines, built the same way here.
enum class Shape
{
    GainLike,     // continuous -18..18, step 0.1
    AgeLike,      // continuous 0..30, step 1
    LevelLike,    // continuous -3..3, step 1
    GroupLike,    // enumerated, 9 values
    OnOff,        // on/off
    Curved,       // continuous 0..10, step 0.5, shape 2
    PartialTexts, // enumerated, 3 values, texts for 0 and 1 only
};

// Applies one Shape's definition to p. GroupLike gets a text for each of its 9 values.
// PartialTexts leaves value 2 without a text, so its display falls back to the number.
void Define(IParam& p, Shape shape)
{
    switch (shape)
    {
    case Shape::GainLike:
        p.InitDouble("Gain", 0.0, -18.0, 18.0, 0.1, "dB");
        break;
    case Shape::AgeLike:
        p.InitDouble("Age", 0.0, 0.0, 30.0, 1.0, "Y");
        break;
    case Shape::LevelLike:
        p.InitDouble("Level", 0.0, -3.0, 3.0, 1.0, "VU");
        break;
    case Shape::GroupLike:
        p.InitEnum("Group", 0, 9);
        p.SetDisplayText(0, "No group");
        // Texts 1..8 follow the "No group" text at index 0, giving "group 1" to "group 8".
        for (int i = 1; i <= 8; ++i)
        {
            p.SetDisplayText(i, ("group " + std::to_string(i)).c_str());
        }
        break;
    case Shape::OnOff:
        p.InitBool("Switch", false);
        break;
    case Shape::Curved:
        // An empty label and group come before the shape argument of 2.0.
        p.InitDouble("Curved", 0.0, 0.0, 10.0, 0.5, "", "", 2.0);
        break;
    case Shape::PartialTexts:
        p.InitEnum("Partial", 0, 3);
        p.SetDisplayText(0, "zero");
        p.SetDisplayText(1, "one");
        break;
    }
}

// One InitDouble definition, with the max and display precision that InitDouble is expected to
// derive from it.
struct DoubleDefinitionCase
{
    const char* name;
    double minValue;
    double maxValue;
    double step;
    double expectedMax;
    int expectedPrecision;
};

class IParamInitDouble : public ::testing::TestWithParam<DoubleDefinitionCase>
{
};

// The default is passed as min, so the default and the starting value are expected to equal min.
// Max is raised to min + step when the given max lies below that. Precision counts the step's
// decimals.
TEST_P(IParamInitDouble, WidensMaxToOneStepAndCountsStepDecimals)
{
    const DoubleDefinitionCase& c = GetParam();
    IParam p;
    p.InitDouble("Name", c.minValue, c.minValue, c.maxValue, c.step, "lbl", "grp");
    EXPECT_EQ(p.Type(), IParam::kTypeDouble);
    EXPECT_EQ(p.GetMin(), c.minValue);
    EXPECT_EQ(p.GetMax(), c.expectedMax);
    EXPECT_EQ(p.GetStep(), c.step);
    EXPECT_EQ(p.GetDisplayPrecision(), c.expectedPrecision);
    EXPECT_EQ(p.GetDefault(), c.minValue);
    EXPECT_EQ(p.Value(), c.minValue);
    // A shape that is not given is 1.
    EXPECT_EQ(p.GetShape(), 1.0);
    EXPECT_EQ(p.GetNameForHost(), "Name");
    EXPECT_EQ(p.GetLabelForHost(), "lbl");
    EXPECT_EQ(p.GetGroupForHost(), "grp");
    // InitDouble adds no display texts.
    EXPECT_EQ(p.GetNDisplayTexts(), 0);
}

// Worked cases: MaxBelowMinPlusStep has min 2 and step 0.1, so max must reach 2.1, and 2.05 is
// raised to it. HalfStepOverWholeNumbers gives -1 + 2.5 = 1.5 with precision 1 from the one
// decimal of 2.5. A step of 1e-7 would need 7 decimals, but precision stops at 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, IParamInitDouble,
    ::testing::Values(DoubleDefinitionCase{"TenthStep", -18.0, 18.0, 0.1, 18.0, 1},
                      DoubleDefinitionCase{"WholeStep", 0.0, 30.0, 1.0, 30.0, 0},
                      DoubleDefinitionCase{"EmptyRangeGetsOneStep", 0.0, 0.0, 1.0, 1.0, 0},
                      DoubleDefinitionCase{"MaxBelowMinPlusStep", 2.0, 2.05, 0.1, 2.1, 1},
                      DoubleDefinitionCase{"QuarterStep", 0.0, 4.0, 0.25, 4.0, 2},
                      DoubleDefinitionCase{"ThousandthStep", 0.0, 1.0, 0.001, 1.0, 3},
                      DoubleDefinitionCase{"TenMillionthStepCapsAtSix", 0.0, 1.0, 1e-7, 1.0, 6},
                      DoubleDefinitionCase{"LargeWholeStep", 0.0, 100.0, 10.0, 100.0, 0},
                      DoubleDefinitionCase{"HalfStepOverWholeNumbers", -1.0, 1.0, 2.5, 1.5, 1}),
    [](const ::testing::TestParamInfo<DoubleDefinitionCase>& info) { return std::string(info.param.name); });

// Two rules: a shape of 0 keeps the shape already set, and names and labels longer than 31
// characters are cut to 31.
TEST(IParam, InitDoubleKeepsShapeWhenZeroAndTruncatesTexts)
{
    IParam curved;
    curved.InitDouble("Curved", 1.0, 0.0, 10.0, 0.5, "", "", 2.0);
    EXPECT_EQ(curved.GetShape(), 2.0);
    // The same parameter is defined again with shape 0.0, and the earlier 2.0 must survive.
    curved.InitDouble("Curved", 1.0, 0.0, 10.0, 0.5, "", "", 0.0);
    EXPECT_EQ(curved.GetShape(), 2.0);

    const std::string longName(40, 'n');
    IParam p;
    p.InitDouble(longName.c_str(), 0.0, 0.0, 1.0, 0.1, longName.c_str());
    EXPECT_EQ(p.GetNameForHost(), std::string(31, 'n'));
    EXPECT_EQ(p.GetLabelForHost(), std::string(31, 'n'));
}

// InitEnum gives min 0, max count - 1 and step 0.1, whatever the count, with precision 1. A count
// of 1 or 0 would give max 0, so max is raised to one step, 0.1, as InitDouble does.
TEST(IParam, InitEnumSpansCountMinusOneInTenthSteps)
{
    struct Case
    {
        int count;
        int defaultValue;
        double expectedMax;
    };
    // Each entry is {count, default, expected max}. For example, count 9 gives max 8.
    const Case cases[] = {{3, 2, 2.0}, {9, 0, 8.0}, {2, 1, 1.0}, {1, 0, 0.1}, {0, 0, 0.1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        IParam p;
        p.InitEnum("Enum", c.defaultValue, c.count, "lbl");
        EXPECT_EQ(p.Type(), IParam::kTypeEnum);
        EXPECT_EQ(p.GetMin(), 0.0);
        EXPECT_EQ(p.GetMax(), c.expectedMax);
        EXPECT_EQ(p.GetStep(), 0.1);
        EXPECT_EQ(p.GetShape(), 1.0);
        EXPECT_EQ(p.GetDisplayPrecision(), 1);
        EXPECT_EQ(p.GetDefault(), c.defaultValue);
        EXPECT_EQ(p.Value(), c.defaultValue);
        EXPECT_EQ(p.GetLabelForHost(), "lbl");
    }
}

// InitBool gives a 0..1 parameter with step 0.1 and exactly two texts. Asking for index 2 returns
// nullptr rather than a text.
TEST(IParam, InitBoolIsAnOnOffEnumWithOffOnTexts)
{
    for (const bool on : {false, true})
    {
        IParam p;
        p.InitBool("Switch", on);
        EXPECT_EQ(p.Type(), IParam::kTypeBool);
        EXPECT_EQ(p.Value(), on ? 1.0 : 0.0);
        EXPECT_EQ(p.GetDefault(), on ? 1.0 : 0.0);
        EXPECT_EQ(p.GetMin(), 0.0);
        EXPECT_EQ(p.GetMax(), 1.0);
        EXPECT_EQ(p.GetStep(), 0.1);
        EXPECT_EQ(p.GetShape(), 1.0);
        EXPECT_EQ(p.GetDisplayPrecision(), 1);
        // ASSERT stops before the text look-ups if the count is wrong.
        ASSERT_EQ(p.GetNDisplayTexts(), 2);
        EXPECT_STREQ(p.GetDisplayText(0), "off");
        EXPECT_STREQ(p.GetDisplayText(1), "on");
        EXPECT_EQ(p.GetDisplayText(2), nullptr);
    }
}

// A default-constructed IParam has type none, range 0..1, step 1 and precision 0. Later tests rely
// on this state to accept only 0 and 1.
TEST(IParam, UndefinedParameterHasTheNeutralState)
{
    const IParam p;
    EXPECT_EQ(p.Type(), IParam::kTypeNone);
    EXPECT_EQ(p.Value(), 0.0);
    EXPECT_EQ(p.GetMin(), 0.0);
    EXPECT_EQ(p.GetMax(), 1.0);
    EXPECT_EQ(p.GetStep(), 1.0);
    EXPECT_EQ(p.GetShape(), 1.0);
    EXPECT_EQ(p.GetDefault(), 0.0);
    EXPECT_EQ(p.GetDisplayPrecision(), 0);
    EXPECT_EQ(p.GetNameForHost(), "");
    EXPECT_EQ(p.GetNDisplayTexts(), 0);
}

struct NormalizedCase
{
    const char* name;
    Shape shape;
    double normalized;
    double expected;
};

class IParamSetNormalized : public ::testing::TestWithParam<NormalizedCase>
{
};

// Besides the exact value, the result must always lie within min..max. Traces: Age 0.51 × 30 =
// 15.3 becomes 15, and 0.517 × 30 = 15.51 becomes 16. Level -3 + 0.25 × 6 = -1.5 rounds up to -1.
// Group 0.49 × 8 = 3.92 becomes 3.9, and 0.495 × 8 = 3.96 becomes 4.0. Curved 0.3² × 10 = 0.9.
TEST_P(IParamSetNormalized, MapsAndRoundsByKind)
{
    const NormalizedCase& c = GetParam();
    IParam p;
    Define(p, c.shape);
    p.SetNormalized(c.normalized);
    // DOUBLE_EQ allows a few ulps, because min + n (max - min) is computed in floating point.
    EXPECT_DOUBLE_EQ(p.Value(), c.expected);
    EXPECT_GE(p.Value(), p.GetMin());
    EXPECT_LE(p.Value(), p.GetMax());
}

// Expected values are worked out by hand: min + n (max - min), then the kind's rounding.
INSTANTIATE_TEST_SUITE_P(
    Cases, IParamSetNormalized,
    ::testing::Values(
        // Continuous with a fractional step: no rounding at all.
        NormalizedCase{"GainQuarter", Shape::GainLike, 0.25, -9.0},
        NormalizedCase{"GainUnrounded", Shape::GainLike, 0.123, -18.0 + 0.123 * 36.0},
        NormalizedCase{"GainTop", Shape::GainLike, 1.0, 18.0},
        NormalizedCase{"GainBottom", Shape::GainLike, 0.0, -18.0},
        // Continuous with step 1: nearest whole number, halves upwards.
        NormalizedCase{"AgeRoundsDown", Shape::AgeLike, 0.51, 15.0},
        NormalizedCase{"AgeRoundsUp", Shape::AgeLike, 0.517, 16.0},
        NormalizedCase{"LevelHalfUpPositive", Shape::LevelLike, 0.75, 2.0},
        NormalizedCase{"LevelHalfUpNegative", Shape::LevelLike, 0.25, -1.0},
        // Enumerated and on/off: multiples of 0.1.
        NormalizedCase{"GroupHalf", Shape::GroupLike, 0.5, 4.0},
        NormalizedCase{"GroupJustBelowHalf", Shape::GroupLike, 0.49, 3.9},
        NormalizedCase{"GroupRoundsUpToWhole", Shape::GroupLike, 0.495, 4.0},
        NormalizedCase{"OnOffTenth", Shape::OnOff, 0.26, 0.3},
        NormalizedCase{"OnOffHalf", Shape::OnOff, 0.5, 0.5},
        // Shape 2: n squared; continuous with a fractional step, so not rounded.
        NormalizedCase{"CurvedHalf", Shape::Curved, 0.5, 2.5},
        NormalizedCase{"CurvedUnrounded", Shape::Curved, 0.3, 0.9},
        // Outside 0..1 and infinities land on the range ends.
        NormalizedCase{"AboveOne", Shape::GainLike, 1.5, 18.0},
        NormalizedCase{"BelowZero", Shape::GainLike, -0.5, -18.0},
        NormalizedCase{"PlusInfinityContinuous", Shape::GainLike, kInf, 18.0},
        NormalizedCase{"MinusInfinityContinuous", Shape::GainLike, -kInf, -18.0},
        NormalizedCase{"PlusInfinityWholeStep", Shape::AgeLike, kInf, 30.0},
        NormalizedCase{"PlusInfinityEnum", Shape::GroupLike, kInf, 8.0},
        NormalizedCase{"MinusInfinityEnum", Shape::GroupLike, -kInf, 0.0}),
    [](const ::testing::TestParamInfo<NormalizedCase>& info) { return std::string(info.param.name); });

// The value is first set to max, so an ignored NaN is told apart from one that would reset the
// value to min or 0. Both the normalised and the plain setter must leave it unchanged.
TEST(IParam, NaNIsRefusedEverywhere)
{
    for (const Shape shape : {Shape::GainLike, Shape::AgeLike, Shape::GroupLike, Shape::OnOff, Shape::Curved})
    {
        IParam p;
        Define(p, shape);
        p.Set(p.GetMax());
        p.SetNormalized(kNaN);
        EXPECT_EQ(p.Value(), p.GetMax());
        p.Set(kNaN);
        EXPECT_EQ(p.Value(), p.GetMax());
    }
}

// Set clamps to min..max and sends infinities to the ends. -9.25 is kept as given, so Set does not
// round Gain to its 0.1 step.
TEST(IParam, SetLimitsToTheRange)
{
    struct Case
    {
        double value;
        double expected;
    };
    const Case cases[] = {{-9.25, -9.25}, {25.0, 18.0}, {-25.0, -18.0}, {kInf, 18.0}, {-kInf, -18.0}};
    for (const Case& c : cases)
    {
        IParam p;
        Define(p, Shape::GainLike);
        p.Set(c.value);
        EXPECT_EQ(p.Value(), c.expected) << c.value;
    }
}

// GetNormalized(plain) clamps to 0..1 and undoes the shape. Curved 2.5 / 10 = 0.25, whose square
// root is 0.5. Level (2 + 3) / 6 = 5/6. The no-argument form, after Set, must give the same
// clamped number.
TEST(IParam, GetNormalizedInvertsTheMappingAndLimits)
{
    struct Case
    {
        Shape shape;
        double plain;
        double expected;
    };
    const Case cases[] = {
        {Shape::GainLike, -9.0, 0.25}, {Shape::GainLike, 18.0, 1.0},   {Shape::GainLike, 25.0, 1.0},
        {Shape::GainLike, -30.0, 0.0}, {Shape::AgeLike, 15.0, 0.5},    {Shape::GroupLike, 3.9, 3.9 / 8.0},
        {Shape::Curved, 2.5, 0.5},     {Shape::Curved, 10.0, 1.0},     {Shape::LevelLike, 2.0, 5.0 / 6.0},
    };
    for (const Case& c : cases)
    {
        IParam p;
        Define(p, c.shape);
        EXPECT_DOUBLE_EQ(p.GetNormalized(c.plain), c.expected) << c.plain;
        p.Set(c.plain);
        EXPECT_DOUBLE_EQ(p.GetNormalized(), std::min(std::max(c.expected, 0.0), 1.0)) << c.plain;
    }
}

// Group values are set as tenth × 0.1 across 0..8. A 1e-12 tolerance absorbs last-bit differences
// from the division and multiplication. Age whole years must come back exactly.
TEST(IParam, SetNormalizedOfGetNormalizedKeepsStepValues)
{
    // Every value the editor or host can reach survives a round trip through the normalised form.
    IParam group;
    Define(group, Shape::GroupLike);
    for (int tenth = 0; tenth <= 80; ++tenth)
    {
        group.Set(tenth * 0.1);
        const double before = group.Value();
        group.SetNormalized(group.GetNormalized());
        EXPECT_NEAR(group.Value(), before, 1e-12) << tenth;
    }
    IParam age;
    Define(age, Shape::AgeLike);
    for (int years = 0; years <= 30; ++years)
    {
        age.Set(years);
        age.SetNormalized(age.GetNormalized());
        EXPECT_EQ(age.Value(), years);
    }
}

// Whatever a host or the editor sets through the normalised mapping is a value the check lets
// through: a member never refuses what another member's host set.
TEST(IParam, EveryValueTheMappingGivesIsReachable)
{
    // The loop runs one past the end of shapes. That last pass, with s equal to the size, leaves p
    // undefined.
    const Shape shapes[] = {Shape::GainLike, Shape::AgeLike,  Shape::LevelLike,   Shape::GroupLike,
                            Shape::OnOff,    Shape::Curved,   Shape::PartialTexts};
    for (int s = 0; s <= static_cast<int>(std::size(shapes)); ++s)
    {
        IParam p;
        if (s < static_cast<int>(std::size(shapes)))
        {
            Define(p, shapes[s]); // and, last, a parameter left undefined, like the link switch
        }
        SCOPED_TRACE(s);
        const int points = 20000;
        // k from -10 to 20010 gives n from -0.0005 to 1.0005 in steps of 1/20000, so values just
        // outside 0..1 are covered too.
        for (int k = -10; k <= points + 10; ++k)
        {
            const double n = static_cast<double>(k) / points;
            p.SetNormalized(n);
            ASSERT_TRUE(p.IsReachable(p.Value())) << "normalised " << n << " gives " << p.Value();
        }
        // An infinite normalised value must also land on a reachable value.
        p.SetNormalized(kInf);
        EXPECT_TRUE(p.IsReachable(p.Value()));
    }
}

TEST(IParam, ValuesNoHostCouldSetAreNotReachable)
{
    struct Case
    {
        Shape shape;
        double plain;
        bool reachable;
    };
    const Case cases[] = {
        // Continuous with a fractional step: any finite value in the range.
        {Shape::GainLike, -9.25, true},
        {Shape::GainLike, 18.0, true},
        {Shape::GainLike, 18.000001, false},
        {Shape::GainLike, -19.0, false},
        {Shape::GainLike, kNaN, false},
        {Shape::GainLike, kInf, false},
        {Shape::GainLike, -kInf, false},
        // A step of 1: whole numbers only.
        {Shape::AgeLike, 12.0, true},
        {Shape::AgeLike, 30.0, true},
        {Shape::AgeLike, 12.5, false},
        {Shape::AgeLike, 31.0, false},
        {Shape::LevelLike, -3.0, true},
        {Shape::LevelLike, -2.5, false},
        // Enumerated and on/off: the tenths as the mapping computes them, k x 0.1.
        {Shape::GroupLike, 4.0, true},
        {Shape::GroupLike, 39 * 0.1, true},
        {Shape::GroupLike, 3.95, false},
        {Shape::GroupLike, 3.9, false}, // the decimal lies an ulp off 39 x 0.1
        {Shape::GroupLike, 8.1, false},
        {Shape::GroupLike, -0.1, false},
        {Shape::OnOff, 1.0, true},
        {Shape::OnOff, 3 * 0.1, true},
        {Shape::OnOff, 0.55, false},
        {Shape::OnOff, kNaN, false},
    };
    // The message names the shape by its enum number, because cases share no name field.
    for (const Case& c : cases)
    {
        IParam p;
        Define(p, c.shape);
        EXPECT_EQ(p.IsReachable(c.plain), c.reachable) << static_cast<int>(c.shape) << ": " << c.plain;
    }
    // Left undefined, as the link switch is: 0 or 1.
    IParam undefined;
    // An undefined parameter, with range 0..1 and step 1, accepts only the two ends.
    EXPECT_TRUE(undefined.IsReachable(0.0));
    EXPECT_TRUE(undefined.IsReachable(1.0));
    EXPECT_FALSE(undefined.IsReachable(0.5));
    EXPECT_FALSE(undefined.IsReachable(0.1));
}

// A value on a defined shape, with the exact text the host is expected to show.
struct DisplayCase
{
    const char* name;
    Shape shape;
    double value;
    const char* expected;
};

class IParamDisplay : public ::testing::TestWithParam<DisplayCase>
{
};

// The text for a given value and the text for the stored value after Set must agree.
TEST_P(IParamDisplay, ShowsTextOrNumberWithPrecision)
{
    const DisplayCase& c = GetParam();
    IParam p;
    Define(p, c.shape);
    EXPECT_EQ(p.GetDisplayForHost(c.value), c.expected);
    p.Set(c.value);
    EXPECT_EQ(p.GetDisplayForHost(), c.expected);
}

// Precision 1 rounds: -13.57 shows as "-13.6". At precision 0 the shown number truncates toward
// zero: 15.7 shows as "15" and -2.9 as "-2". Enumerated texts are picked by the truncated value,
// so 3.9 picks "group 3". PartialTexts has no text for 2, so it shows "2.0".
INSTANTIATE_TEST_SUITE_P(
    Cases, IParamDisplay,
    ::testing::Values(DisplayCase{"GainOneDecimal", Shape::GainLike, -9.0, "-9.0"},
                      DisplayCase{"GainRoundsToOneDecimal", Shape::GainLike, -13.57, "-13.6"},
                      DisplayCase{"AgeTruncatesAtPrecisionZero", Shape::AgeLike, 15.7, "15"},
                      DisplayCase{"LevelTruncatesTowardZero", Shape::LevelLike, -2.9, "-2"},
                      DisplayCase{"CurvedOneDecimal", Shape::Curved, 1.5, "1.5"},
                      DisplayCase{"GroupTextOfTruncatedValue", Shape::GroupLike, 3.9, "group 3"},
                      DisplayCase{"GroupNoGroup", Shape::GroupLike, 0.0, "No group"},
                      // An on/off parameter names the state the plug-in acts on: on from 0.5.
                      DisplayCase{"OnOffBelowHalfIsOff", Shape::OnOff, 0.4, "off"},
                      DisplayCase{"OnOffHalfIsOn", Shape::OnOff, 0.5, "on"},
                      DisplayCase{"OnOffBelowOneIsOn", Shape::OnOff, 0.9, "on"},
                      DisplayCase{"OnOffOne", Shape::OnOff, 1.0, "on"},
                      // Only on/off parameters name a state: enumerated ones truncate.
                      DisplayCase{"GroupDoesNotRoundUp", Shape::GroupLike, 0.9, "No group"},
                      // No sign on a number that rounds to zero.
                      DisplayCase{"GainJustBelowZero", Shape::GainLike, -0.04, "0.0"},
                      DisplayCase{"GainNegativeZero", Shape::GainLike, -0.0, "0.0"},
                      DisplayCase{"GainRoundsAwayFromZero", Shape::GainLike, -0.06, "-0.1"},
                      DisplayCase{"MissingTextFallsBackToNumber", Shape::PartialTexts, 2.0, "2.0"},
                      DisplayCase{"PresentTextOfPartialList", Shape::PartialTexts, 1.4, "one"}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

// The host's round: a value shown, typed back, and shown again from the normalised value it
// gives. Over Gain's whole range at a host's finest resolution, the text comes back unchanged and
// never carries a sign on zero.
TEST(IParam, GainTextsReadBackToThemselves)
{
    // A normalised k / 200000 is turned into a plain value and shown. The text is parsed back,
    // normalised and shown again. Every text must parse, and the second text must equal the first.
    IParam gain;
    Define(gain, Shape::GainLike);
    constexpr int kSteps = 200000;
    int signedZeros = 0;
    int changed = 0;
    for (int k = 0; k <= kSteps; ++k)
    {
        const std::string shown = gain.GetDisplayForHost(gain.GetPlain(static_cast<double>(k) / kSteps));
        // Counted rather than asserted, so one run reports how many of the 200001 points failed.
        signedZeros += shown == "-0.0";
        double typed = 0.0;
        ASSERT_TRUE(gain.ParsePlainValue(shown, typed)) << shown;
        changed += gain.GetDisplayForHost(gain.GetPlain(gain.GetNormalized(typed))) != shown;
    }
    EXPECT_EQ(signedZeros, 0);
    EXPECT_EQ(changed, 0);
}

TEST(IParam, DisplayPrecisionFollowsTheStepDecimals)
{
    IParam quarter;
    quarter.InitDouble("Quarter", 0.0, 0.0, 4.0, 0.25);
    EXPECT_EQ(quarter.GetDisplayForHost(1.5), "1.50");
    IParam fine;
    fine.InitDouble("Fine", 0.0, 0.0, 1.0, 0.001);
    EXPECT_EQ(fine.GetDisplayForHost(0.5), "0.500");
}

} // namespace
