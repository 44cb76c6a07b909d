// Numbers shown and typed in one form whatever locale the host process runs in: each case runs in
// the C locale and in a German one, whose decimal separator is a comma.

#include "framework/core/IParam.h"
#include "framework/core/NumberText.h"
#include "tests/support/ScopedGermanLocale.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// One run of the suite. german selects the German locale for that run.
struct LocaleCase
{
    const char* name;
    bool german;
};

class NumberText : public ::testing::TestWithParam<LocaleCase>
{
protected:
    // For the German run, the locale object is created before the test body. The test is skipped
    // if that locale cannot be set on this machine.
    void SetUp() override
    {
        if (GetParam().german)
        {
            locale = std::make_unique<ScopedGermanLocale>();
            if (!locale->Ok())
            {
                GTEST_SKIP() << ScopedGermanLocale::kMissing;
            }
        }
    }

    // Owned by the fixture, so it is destroyed only with the fixture after each test. It stays
    // null in the C run.
    std::unique_ptr<ScopedGermanLocale> locale;
};

// Results round to nearest and drop the sign of anything that rounds to zero, such as -0.4 at 0
// decimals or -1e-300 at 3. Ties at 0 decimals go to the even digit: 2.5 gives "2" and 3.5 gives
// "4". The last checks show that IParam's display uses the same point-decimal form.
TEST_P(NumberText, ShowsAPointRoundedToNearest)
{
    struct Shown
    {
        double value;
        int decimals;
        const char* text;
    };
    // Written out by hand; 0.05 and 1.005 lie a little above and below their ties in binary.
    const Shown cases[] = {
        {-9.0, 1, "-9.0"},   {18.0, 1, "18.0"},  {0.05, 1, "0.1"},     {1.005, 2, "1.00"},  {1234.5678, 2, "1234.57"},
        {-0.0, 1, "0.0"},    {-0.4, 0, "0"},     {-0.051, 1, "-0.1"},  {-1e-300, 3, "0.000"},
        {-0.04, 1, "0.0"},  {2.5, 0, "2"},      {3.5, 0, "4"},        {1e6, 0, "1000000"}, {0.125, 3, "0.125"},
    };
    for (const Shown& c : cases)
    {
        EXPECT_EQ(FormatNumber(c.value, c.decimals), c.text) << c.value;
    }

    IParam gain;
    gain.InitDouble("Gain", 0.0, -18.0, 18.0, 0.1, "dB");
    EXPECT_EQ(gain.GetDisplayForHost(-9.0), "-9.0");
    EXPECT_EQ(gain.GetDisplayForHost(-6.5), "-6.5");
    IParam years;
    years.InitDouble("Age", 0.0, 0.0, 30.0, 1.0, "Y");
    EXPECT_EQ(years.GetDisplayForHost(15.0), "15");
}

// ParseNumber accepts a point or a comma, surrounding spaces or tabs, a leading plus, an exponent,
// and the given label in any case. It refuses hex, grouping separators, inf, nan, overflow, a sign
// separated from its digits, an empty text, and another unit.
TEST_P(NumberText, ReadsAPointOrACommaAndTheSameFormsEverywhere)
{
    struct Typed
    {
        const char* text;
        bool reads;
        double value;
    };
    const Typed cases[] = {
        {"-6.5", true, -6.5},     {"-6,5", true, -6.5},     {" -6,5 dB ", true, -6.5}, {"-6.5dB", true, -6.5},
        {"12 DB", true, 12.0},    {"+3", true, 3.0},        {",5", true, 0.5},         {"5,", true, 5.0},
        {"1e1", true, 10.0},      {"1,5e1", true, 15.0},    {"2E-1 dB", true, 0.2},    {"0x10", false, 0.0},
        {"1.000,5", false, 0.0},  {"1,2,3", false, 0.0},    {"inf", false, 0.0},       {"nan", false, 0.0},
        {"1e999", false, 0.0},    {"- 3", false, 0.0},      {"", false, 0.0},          {"dB", false, 0.0},
        {"3 Y", false, 0.0},      {"3e", false, 0.0},       {"\t7\t", true, 7.0},      {"-,", false, 0.0},
    };
    for (const Typed& c : cases)
    {
        // -99 is a sentinel. A refused text must leave the output untouched.
        double value = -99.0;
        EXPECT_EQ(ParseNumber(c.text, "dB", value), c.reads) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(value, c.reads ? c.value : -99.0) << '"' << c.text << '"';
    }

    // A parameter's display texts, in any case, or a number with its label.
    IParam model;
    model.InitEnum("Model", 0, 3);
    model.SetDisplayText(0, "Op. Amp.");
    model.SetDisplayText(2, "Tube");
    double plain = -1.0;
    // Display texts match ignoring case and surrounding spaces. Index 1 has no text, so "1" is
    // read as a number.
    EXPECT_TRUE(model.ParsePlainValue(" tube ", plain));
    EXPECT_EQ(plain, 2.0);
    EXPECT_TRUE(model.ParsePlainValue("1", plain));
    EXPECT_EQ(plain, 1.0);
    IParam gain;
    gain.InitDouble("Gain", 0.0, -18.0, 18.0, 0.1, "dB");
    EXPECT_TRUE(gain.ParsePlainValue("-6,5 dB", plain));
    EXPECT_EQ(plain, -6.5);
    EXPECT_FALSE(gain.ParsePlainValue("0x10", plain));
}

// Each test runs once in the C locale and once in the German one.
INSTANTIATE_TEST_SUITE_P(Locales, NumberText,
                         ::testing::Values(LocaleCase{"C", false}, LocaleCase{"German", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
