// The smoothing types alone: each clears its own state that is not finite.

#include "audiopath/Smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct SmootherCase
{
    const char* name;
    double current;
    double coefficient;
    bool restarts;
};

class ParamSmootherClear : public ::testing::TestWithParam<SmootherCase>
{
};

// A value that is not finite, or a coefficient outside 0 to 1 (which would make the value run off
// or never settle), takes the smoother back to its state at construction; the target stays.
TEST_P(ParamSmootherClear, RestartsOnlyWhatCannotSettle)
{
    const SmootherCase& c = GetParam();
    ParamSmoother smoother{c.current, c.coefficient, 0.75};
    EXPECT_EQ(smoother.ClearNonFinite(), c.restarts);
    EXPECT_EQ(smoother.current, c.restarts ? 0.0 : c.current);
    EXPECT_EQ(smoother.coefficient, c.restarts ? 0.0 : c.coefficient);
    EXPECT_EQ(smoother.target, 0.75);
}

INSTANTIATE_TEST_SUITE_P(ParamSmoother, ParamSmootherClear,
                         ::testing::Values(SmootherCase{"Healthy", 0.5, 0.3, false},
                                           SmootherCase{"CoefficientZero", -2.0, 0.0, false},
                                           SmootherCase{"CurrentNaN", kNaN, 0.3, true},
                                           SmootherCase{"CurrentInfinite", HUGE_VAL, 0.3, true},
                                           SmootherCase{"CurrentMinusInfinite", -HUGE_VAL, 0.3, true},
                                           SmootherCase{"CoefficientAboveOne", 0.5, std::exp(100.0), true},
                                           SmootherCase{"CoefficientOne", 0.5, 1.0, true},
                                           SmootherCase{"CoefficientNegative", 0.5, -0.25, true},
                                           SmootherCase{"CoefficientNaN", 0.5, kNaN, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnvelopeFollower, ClearNonFiniteRestartsOnlyAValueThatIsNotFinite)
{
    for (const double value : {kNaN, HUGE_VAL, -HUGE_VAL, 0.375})
    {
        SCOPED_TRACE(value);
        EnvelopeFollower follower{value, 0.25, 0.5};
        follower.ClearNonFinite();
        EXPECT_EQ(follower.value, std::isfinite(value) ? value : 0.0);
        EXPECT_EQ(follower.attack, 0.25);
        EXPECT_EQ(follower.release, 0.5);
    }
}

} // namespace
