#include "models/Decibels.h"
#include "models/FirstOrderFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

enum class Kind
{
    HighPass,
    LowPass,
};

// The plug-in's corner rule: a single-precision quotient, then the rounded e raised to it.
double RulePole(double cornerHz, double rateHz)
{
    const float corner = static_cast<float>(cornerHz);
    const float rate = static_cast<float>(rateHz);
    const float quotient = corner / rate;
    return std::pow(2.718281828459045, static_cast<double>(quotient) * -6.283185307179586);
}

FirstOrderFilter Make(Kind kind, double cornerHz, double rateHz)
{
    FirstOrderFilter filter;
    if (kind == Kind::HighPass)
    {
        filter.SetHighPass(cornerHz, rateHz);
    }
    else
    {
        filter.SetLowPass(cornerHz, rateHz);
    }
    return filter;
}

// |H(e^jw)| of y[n] = a0 x[n] + a1 x[n-1] + b1 y[n-1], evaluated from the transfer function.
double ClosedFormMagnitude(double a0, double a1, double b1, double w)
{
    const std::complex<double> zInv = std::polar(1.0, -w);
    return std::abs((a0 + a1 * zInv) / (1.0 - b1 * zInv));
}

TEST(FirstOrderFilter, StartsWithZeroMemoriesAndCoefficients)
{
    const FirstOrderFilter filter;
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(filter.previousInput[c], 0.0);
        EXPECT_EQ(filter.previousOutput[c], 0.0);
    }
    EXPECT_EQ(filter.a0, 0.0);
    EXPECT_EQ(filter.a1, 0.0);
    EXPECT_EQ(filter.b1, 0.0);
}

struct CornerCase
{
    const char* name;
    double cornerHz;
    double rateHz;
};

const CornerCase kCorners[] = {
    {"DcBlocker10HzAt44100", 10.0, 44100.0},
    {"TolerantHighPass9_1HzAt88200", 9.1, 88200.0},
    {"Plate5HzAt192000", 5.0, 192000.0},
    {"GridTable0At44100", 18264.86328125, 44100.0},
    {"GridTable1At48000", 4424.04296875, 48000.0},
    {"LowPass18200HzAt96000", 18200.0, 96000.0},
    {"OddRate1234_5At7777_7", 1234.5, 7777.7},
};

TEST(FirstOrderFilter, CoefficientsFollowTheSinglePrecisionRule)
{
    for (const CornerCase& c : kCorners)
    {
        SCOPED_TRACE(c.name);
        const double e = RulePole(c.cornerHz, c.rateHz);

        FirstOrderFilter highPass = Make(Kind::HighPass, c.cornerHz, c.rateHz);
        EXPECT_EQ(FirstOrderPole(c.cornerHz, c.rateHz), e);
        EXPECT_EQ(highPass.a0, (1.0 + e) * 0.5);
        EXPECT_EQ(highPass.a1, (1.0 + e) * -0.5);
        EXPECT_EQ(highPass.b1, e);

        FirstOrderFilter lowPass = Make(Kind::LowPass, c.cornerHz, c.rateHz);
        EXPECT_EQ(lowPass.a0, 1.0 - e);
        EXPECT_EQ(lowPass.a1, 0.0);
        EXPECT_EQ(lowPass.b1, e);

        // The pole is the textbook exp(-2 pi f / R) up to the single-precision quotient.
        EXPECT_NEAR(e, std::exp(-2.0 * kPi * c.cornerHz / c.rateHz), 1e-6);
    }
}

TEST(FirstOrderFilter, PoleUsesTheSinglePrecisionQuotient)
{
    // 10 / 44100 rounds differently in single precision; a double quotient gives another pole.
    const double doublePole = std::pow(2.718281828459045, (10.0 / 44100.0) * -6.283185307179586);
    EXPECT_NE(FirstOrderPole(10.0, 44100.0), doublePole);
    // A corner that is not a float value is rounded before dividing.
    EXPECT_EQ(FirstOrderPole(9.1, 88200.0), FirstOrderPole(static_cast<float>(9.1), 88200.0));
}

TEST(FirstOrderFilter, SettingCoefficientsKeepsMemories)
{
    FirstOrderFilter filter;
    filter.previousInput[0] = 0.25;
    filter.previousInput[1] = -0.5;
    filter.previousOutput[0] = 0.75;
    filter.previousOutput[1] = -1.0;
    filter.SetHighPass(20.0, 48000.0);
    filter.SetLowPass(5000.0, 48000.0);
    EXPECT_EQ(filter.previousInput[0], 0.25);
    EXPECT_EQ(filter.previousInput[1], -0.5);
    EXPECT_EQ(filter.previousOutput[0], 0.75);
    EXPECT_EQ(filter.previousOutput[1], -1.0);

    filter.ClearMemories();
    EXPECT_EQ(filter.previousInput[0], 0.0);
    EXPECT_EQ(filter.previousOutput[1], 0.0);
    EXPECT_EQ(filter.b1, RulePole(5000.0, 48000.0));
}

struct ResponseCase
{
    const char* name;
    Kind kind;
    double cornerHz;
    double rateHz;
    double probeHz;
    double expectedDb;
    double toleranceDb;
};

// Expected levels from the analog first-order prototype, which the pole follows closely when the
// corner lies far below the rate. Every pole here settles within 12000 samples.
const ResponseCase kResponses[] = {
    {"HighPassBlocksDc", Kind::HighPass, 100.0, 44100.0, 0.0, -std::numeric_limits<double>::infinity(), 0.0},
    {"HighPassUnityAtNyquist", Kind::HighPass, 100.0, 44100.0, 22050.0, 0.0, 1e-9},
    {"HighPassUnityAtNyquistHighCorner", Kind::HighPass, 5000.0, 44100.0, 22050.0, 0.0, 1e-9},
    {"HighPassCornerAt100Hz", Kind::HighPass, 100.0, 44100.0, 100.0, -3.0103, 0.05},
    {"LowPassUnityAtDc", Kind::LowPass, 100.0, 44100.0, 0.0, 0.0, 1e-9},
    {"LowPassCornerAt100Hz", Kind::LowPass, 100.0, 44100.0, 100.0, -3.0103, 0.05},
    {"LowPassCornerAt50HzAt96000", Kind::LowPass, 50.0, 96000.0, 50.0, -3.0103, 0.05},
    {"LowPassDecadeAbove", Kind::LowPass, 100.0, 44100.0, 1000.0, -20.04, 0.1},
};

// Drives a cosine into the left channel and a sine into the right: in steady state the pair is
// the complex response times e^(jwn), so its length at one instant is |H|.
double MeasuredMagnitude(FirstOrderFilter& filter, double w, int32_t frames)
{
    std::vector<double> block(2 * static_cast<std::size_t>(frames));
    for (int32_t n = 0; n < frames; ++n)
    {
        block[2 * n] = std::cos(w * n);
        block[2 * n + 1] = std::sin(w * n);
    }
    filter.ProcessBlock(block.data(), frames);
    return std::hypot(block[2 * (frames - 1)], block[2 * (frames - 1) + 1]);
}

TEST(FirstOrderFilter, MagnitudeMatchesClosedFormResponse)
{
    for (const ResponseCase& c : kResponses)
    {
        SCOPED_TRACE(c.name);
        FirstOrderFilter filter = Make(c.kind, c.cornerHz, c.rateHz);
        const double w = 2.0 * kPi * c.probeHz / c.rateHz;
        const double closedForm = ClosedFormMagnitude(filter.a0, filter.a1, filter.b1, w);
        const double measured = MeasuredMagnitude(filter, w, 12000);
        EXPECT_NEAR(measured, closedForm, 1e-9);
        if (std::isinf(c.expectedDb))
        {
            EXPECT_NEAR(closedForm, 0.0, 1e-15);
            EXPECT_NEAR(measured, 0.0, 1e-9);
        }
        else
        {
            EXPECT_NEAR(20.0 * std::log10(closedForm), c.expectedDb, c.toleranceDb);
        }
    }
}

TEST(FirstOrderFilter, BlockRunStepsLeftThenRightWithFixedGrouping)
{
    FirstOrderFilter filter;
    filter.a0 = 0.3711;
    filter.a1 = -0.2963;
    filter.b1 = 0.9187;
    filter.previousInput[0] = 0.125;
    filter.previousInput[1] = -0.875;
    filter.previousOutput[0] = -0.0625;
    filter.previousOutput[1] = 0.4375;

    constexpr int32_t kFrames = 257;
    std::vector<double> block(2 * kFrames);
    for (int32_t n = 0; n < kFrames; ++n)
    {
        // Different signals per channel, over several decades, so a swapped channel or another
        // summation order shows up in the last bits.
        block[2 * n] = std::sin(0.37 * n) * std::pow(10.0, (n % 7) - 3);
        block[2 * n + 1] = std::cos(1.91 * n + 0.3) * std::pow(10.0, 3 - (n % 5));
    }

    std::vector<double> expected = block;
    double x1[2] = {0.125, -0.875};
    double y1[2] = {-0.0625, 0.4375};
    for (int32_t n = 0; n < kFrames; ++n)
    {
        for (int c = 0; c < 2; ++c)
        {
            const double x = expected[2 * n + c];
            const double feedForward = filter.a0 * x + filter.a1 * x1[c];
            const double y = feedForward + filter.b1 * y1[c];
            x1[c] = x;
            y1[c] = y;
            expected[2 * n + c] = y;
        }
    }

    filter.ProcessBlock(block.data(), kFrames);
    EXPECT_EQ(block, expected);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(filter.previousInput[c], x1[c]);
        EXPECT_EQ(filter.previousOutput[c], y1[c]);
    }
}

TEST(FirstOrderFilter, StepAddsFeedForwardBeforeFeedback)
{
    // (1e16 - 1e16) + 1 = 1, whereas 1e16 + (-1e16 + 1) rounds to 0.
    FirstOrderFilter filter;
    filter.a0 = 1.0;
    filter.a1 = -1.0;
    filter.b1 = 1.0;
    filter.previousInput[1] = 1e16;
    filter.previousOutput[1] = 1.0;
    double frame[2] = {0.0, 1e16};
    filter.ProcessBlock(frame, 1);
    EXPECT_EQ(frame[1], 1.0);
    EXPECT_EQ(frame[0], 0.0);

    filter.previousInput[0] = 1e16;
    filter.previousOutput[0] = 1.0;
    EXPECT_EQ(filter.Step(0, 1e16), 1.0);
}

TEST(FirstOrderFilter, EmptyBlockLeavesEverything)
{
    FirstOrderFilter filter = Make(Kind::HighPass, 10.0, 44100.0);
    filter.previousOutput[0] = 0.5;
    double sentinel[2] = {3.0, 4.0};
    filter.ProcessBlock(sentinel, 0);
    EXPECT_EQ(sentinel[0], 3.0);
    EXPECT_EQ(sentinel[1], 4.0);
    EXPECT_EQ(filter.previousOutput[0], 0.5);
    EXPECT_EQ(filter.previousInput[0], 0.0);
}

// One memory that is not finite clears them all; coefficients stay, and a healthy filter runs on.
TEST(FirstOrderFilter, ClearNonFiniteClearsOnlyAFilterWithAMemoryThatIsNotFinite)
{
    const double healthy[4] = {0.25, -0.5, 0.125, 0.75};
    // A poison in one of the four memories, or none (-1).
    auto clearWith = [&healthy](int poisoned, double poison) {
        FirstOrderFilter filter = Make(Kind::LowPass, 1000.0, 48000.0);
        double* memories[4] = {&filter.previousInput[0], &filter.previousInput[1], &filter.previousOutput[0],
                               &filter.previousOutput[1]};
        for (int m = 0; m < 4; ++m)
        {
            *memories[m] = m == poisoned ? poison : healthy[m];
        }
        filter.ClearNonFinite();
        EXPECT_EQ(filter.b1, Make(Kind::LowPass, 1000.0, 48000.0).b1);
        return std::vector<double>{filter.previousInput[0], filter.previousInput[1], filter.previousOutput[0],
                                   filter.previousOutput[1]};
    };
    for (int poisoned = 0; poisoned < 4; ++poisoned)
    {
        for (const double poison : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL})
        {
            SCOPED_TRACE(::testing::Message() << "memory " << poisoned << " holds " << poison);
            EXPECT_EQ(clearWith(poisoned, poison), std::vector<double>(4, 0.0));
        }
    }
    EXPECT_EQ(clearWith(-1, 0.0), std::vector<double>(healthy, healthy + 4));
}

TEST(Decibels, UseTheHistoricalConstants)
{
    struct Level
    {
        double db;
        double gain;
    };
    // The levels the models are built on, each as exp(dB x 0.1151292546497).
    const Level levels[] = {
        {-90.0, 3.162277660169027e-05},
        {-106.0, 5.011872336273938e-06},
        {15.59, 6.018662628995521},
        {0.0, 1.0},
    };
    for (const Level& level : levels)
    {
        SCOPED_TRACE(level.db);
        EXPECT_EQ(Decibels::DbToGain(level.db), level.gain);
    }
    // The constants differ from ln(10)/20 in the last digits, and that shows in the gain.
    EXPECT_NE(Decibels::DbToGain(-90.0), std::exp(-90.0 * std::log(10.0) / 20.0));

    for (double x : {1e-5, 0.5, 1.0, 2.0, 7.943, 1e4})
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(Decibels::GainToDb(x), std::log(x) * 8.685889638065037);
        EXPECT_EQ(Decibels::GainToDb(-x), Decibels::GainToDb(x));
    }
    EXPECT_EQ(Decibels::GainToDb(0.0), -std::numeric_limits<double>::infinity());
}

TEST(Decibels, RoundTripIsClose)
{
    for (double db : {-120.0, -90.0, -18.0, -0.1, 0.0, 3.0103, 18.0, 60.0})
    {
        SCOPED_TRACE(db);
        EXPECT_NEAR(Decibels::GainToDb(Decibels::DbToGain(db)), db, 1e-9 * (1.0 + std::fabs(db)));
    }
    for (double gain : {1e-6, 0.1, 0.5, 1.0, 2.0, 1000.0})
    {
        SCOPED_TRACE(gain);
        EXPECT_NEAR(Decibels::DbToGain(Decibels::GainToDb(gain)), gain, 1e-9 * gain);
    }
    // 20 dB is a factor of ten in amplitude.
    EXPECT_NEAR(Decibels::DbToGain(20.0), 10.0, 1e-9);
    EXPECT_NEAR(Decibels::GainToDb(0.1), -20.0, 1e-9);
}

} // namespace
