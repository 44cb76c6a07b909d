#include "framework/core/PluginHost.h"
#include "framework/editor/IGraphics.h"
#include "plugin/EditorLayout.h"
#include "plugin/VorlexColmeridian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr int kFrames = 512;

using Samples = std::vector<double>;

// The needle law from its published coefficients: d is the followed level in dB plus 21.9.
double Needle(double m)
{
    const double d = 20.0 * std::log10(m) + 3.9 + 18.0;
    const double y =
        0.00219863507548932 * d * d * d + 0.11896408168669 * d * d + 1.22897127191594 * d - 4.91690666307524 + d;
    return std::clamp((y + 20.0) / 23.0, 0.0, 1.0);
}

// A follower that leaves 1 % of a step after `ms` milliseconds.
double OnePercentIn(double ms, double rate)
{
    return std::pow(0.01, 1.0 / (ms * 0.001 * rate));
}

// An instance with Saturation off and Gain at 0 dB, warmed up until its block gain is exactly 1,
// so the meters see the input as it is.
struct Instance
{
    std::unique_ptr<VorlexColmeridian> plug;
    std::unique_ptr<PluginHost> host;

    explicit Instance(double rate = kRate)
    {
        plug = std::make_unique<VorlexColmeridian>();
        host = std::make_unique<PluginHost>(*plug);
        host->SetupProcessing(rate, 32768);
        host->Initialize();
        const PluginHost::ParamChange off = {kSaturation, 0.0};
        for (int b = 0; b < 8; ++b)
        {
            Run(Samples(kFrames), Samples(kFrames), b == 0 ? &off : nullptr);
        }
    }

    void Run(const Samples& left, const Samples& right, const PluginHost::ParamChange* change = nullptr)
    {
        Samples outLeft(left.size()), outRight(left.size());
        const double* inputs[2] = {left.data(), right.data()};
        double* outputs[2] = {outLeft.data(), outRight.data()};
        host->Process(inputs, outputs, static_cast<int>(left.size()), change, change != nullptr ? 1 : 0);
        // What the editor's next timer tick does with the values the block handed over.
        GetGraphics(*plug)->UpdateFromFeed();
    }

    void Run(const Samples& both) { Run(both, both); }

    SignalPathState Path() const { return plug->GetSignalPath().State(); }

    IBitmapControl* Meter(int channel) const { return ControlShowing(kMeterFeed[channel]); }
    IBitmapControl* Clip(int channel) const { return ControlShowing(kClipFeed[channel]); }

    // The control bound to a slot of the editor feed.
    IBitmapControl* ControlShowing(int feedSlot) const
    {
        IGraphics* gui = GetGraphics(*plug);
        for (int i = 0; i < gui->NControls(); ++i)
        {
            if (gui->GetControl(i)->FeedSlot() == feedSlot)
            {
                return dynamic_cast<IBitmapControl*>(gui->GetControl(i));
            }
        }
        return nullptr;
    }
};

// Silence, then `value` at frame `at`.
Samples Impulse(int frames, int at, double value)
{
    Samples s(static_cast<std::size_t>(frames), 0.0);
    s[static_cast<std::size_t>(at)] = value;
    return s;
}

TEST(VorlexColmeridianMeters, NeedleLawMatchesTheFormula)
{
    for (double db = -80.0; db <= 12.0; db += 0.25)
    {
        const double m = std::pow(10.0, db / 20.0);
        ASSERT_NEAR(SignalPath::NeedlePosition(m), Needle(m), 1e-12) << db << " dB";
    }
    // The landmarks of the scale: zero of the dial at 20/23, full scale from about 0.114 on.
    EXPECT_NEAR(SignalPath::NeedlePosition(0.101), 20.0 / 23.0, 5e-4);
    EXPECT_EQ(SignalPath::NeedlePosition(0.115), 1.0);
    EXPECT_EQ(SignalPath::NeedlePosition(2.0), 1.0);
    EXPECT_EQ(SignalPath::NeedlePosition(0.005), 0.0);
}

TEST(VorlexColmeridianMeters, SilenceShowsTheRestPosition)
{
    EXPECT_EQ(SignalPath::NeedlePosition(0.0), 0.0);

    // A fresh instance has followed nothing: the meters must be set to 0, not left as they were.
    Instance fresh;
    for (int c = 0; c < 2; ++c)
    {
        fresh.Meter(c)->SetValueFromPlug(0.5);
    }
    fresh.Run(Samples(kFrames));
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(fresh.Meter(c)->GetValue(), 0.0);
        EXPECT_EQ(fresh.Clip(c)->GetValue(), 0.0);
    }

    // After a loud passage with clipping, one second of silence brings both back to rest.
    Instance instance;
    for (int b = 0; b < 40; ++b)
    {
        Samples loud(kFrames, 0.5);
        loud[500] = b == 39 ? 1.0 : 0.5;
        instance.Run(loud);
    }
    ASSERT_GT(instance.Meter(0)->GetValue(), 0.5);
    ASSERT_GT(instance.Clip(0)->GetValue(), 0.5);
    for (int b = 0; b < 87; ++b)
    {
        instance.Run(Samples(kFrames));
    }
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(instance.Meter(c)->GetValue(), 0.0);
        EXPECT_EQ(instance.Meter(c)->FrameNumber(), 1);
        EXPECT_EQ(instance.Clip(c)->FrameNumber(), 1);
    }
}

TEST(VorlexColmeridianMeters, ClipIndicatorTakesFullScaleSamplesAtOnce)
{
    struct Case
    {
        const char* name;
        double sample;
        double follower; // the clip follower right after the sample
        double shown;    // the control's value
    };
    const Case cases[] = {
        {"exactly full scale", 1.0, 1.0, 1.0},
        {"negative full scale", -1.0, 1.0, 1.0},
        {"just below", 0.999, 0.0, 0.0},
        {"twice full scale", 2.0, 2.0, 1.0},
        {"negative twice", -2.0, 2.0, 1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance instance;
        ASSERT_EQ(instance.Path().appliedGain, 1.0);
        instance.Run(Impulse(kFrames, kFrames - 1, c.sample), Samples(kFrames));
        EXPECT_EQ(instance.Path().clipFollowers[0].value, c.follower);
        EXPECT_EQ(instance.Clip(0)->GetValue(), c.shown);
        EXPECT_EQ(instance.Path().clipFollowers[1].value, 0.0);
        EXPECT_EQ(instance.Clip(1)->GetValue(), 0.0);
    }
}

TEST(VorlexColmeridianMeters, ClipIndicatorFallsToOnePercentIn600ms)
{
    Instance instance;
    instance.Run(Samples(kFrames), Impulse(kFrames, kFrames - 1, 1.0));
    ASSERT_EQ(instance.Clip(1)->GetValue(), 1.0);
    // 600 ms at 44100 Hz is 26460 frames; look at the value on the way too.
    const int pieces[] = {4410, 8820, 13230};
    int elapsed = 0;
    for (const int n : pieces)
    {
        instance.Run(Samples(static_cast<std::size_t>(n)));
        elapsed += n;
        const double expected = std::pow(0.01, elapsed / 26460.0);
        EXPECT_NEAR(instance.Path().clipFollowers[1].value, expected, 1e-9 * expected) << elapsed;
        EXPECT_NEAR(instance.Clip(1)->GetValue(), expected, 1e-9 * expected) << elapsed;
    }
    EXPECT_NEAR(instance.Clip(1)->GetValue(), 0.01, 1e-11);
}

TEST(VorlexColmeridianMeters, OverRangeSampleMovesTheMeterAsFullScale)
{
    Instance over;
    Instance full;
    for (int b = 0; b < 3; ++b)
    {
        Samples twice(kFrames, 0.2);
        Samples once(kFrames, 0.2);
        for (int i = 50; i < 60; ++i)
        {
            twice[i] = i % 2 == 0 ? 2.0 : -2.0;
            once[i] = i % 2 == 0 ? 1.0 : -1.0;
        }
        over.Run(twice);
        full.Run(once);
        for (int k = 0; k < 4; ++k)
        {
            ASSERT_EQ(over.Path().meterFollowers[k].value, full.Path().meterFollowers[k].value);
        }
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ(over.Meter(c)->GetValue(), full.Meter(c)->GetValue());
            // The indicator's follower holds the over-range value; the control shows full scale.
            EXPECT_NEAR(over.Path().clipFollowers[c].value, 2.0 * full.Path().clipFollowers[c].value, 1e-15);
            EXPECT_EQ(over.Clip(c)->GetValue(), 1.0);
        }
    }
}

struct SteadyCase
{
    const char* name;
    double left;  // steady magnitude on each channel
    double right;
    double needleLeft; // where the left needle comes to rest
};

class SteadyLevel : public ::testing::TestWithParam<SteadyCase>
{
};

TEST_P(SteadyLevel, PutsTheNeedleWhereTheLawSays)
{
    const SteadyCase& c = GetParam();
    Instance instance;
    // Two stages of 300 ms followers, written out; a constant input is a constant magnitude.
    const double k = OnePercentIn(300.0, kRate);
    double stage1[2] = {0.0, 0.0};
    double stage2[2] = {0.0, 0.0};
    double m[2] = {0.0, 0.0};
    for (int b = 0; b < 200; ++b) // 2.3 s: the followers have settled
    {
        const Samples left(kFrames, b % 2 == 0 ? c.left : -c.left);
        const Samples right(kFrames, c.right);
        instance.Run(left, right);
        for (int ch = 0; ch < 2; ++ch)
        {
            const double x = ch == 0 ? c.left : c.right;
            m[ch] = 0.0;
            for (int i = 0; i < kFrames; ++i)
            {
                stage1[ch] = stage1[ch] * k + (1.0 - k) * x;
                stage2[ch] = stage2[ch] * k + (1.0 - k) * stage1[ch];
                m[ch] = std::max(m[ch], stage2[ch]);
            }
        }
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR(instance.Path().meterFollowers[2 * ch].value, stage1[ch], 1e-12);
        EXPECT_NEAR(instance.Path().meterFollowers[2 * ch + 1].value, stage2[ch], 1e-12);
        EXPECT_NEAR(instance.Meter(ch)->GetValue(), Needle(m[ch]), 1e-9);
    }
    EXPECT_NEAR(instance.Meter(0)->GetValue(), c.needleLeft, 5e-4);
}

INSTANTIATE_TEST_SUITE_P(VorlexColmeridianMeters, SteadyLevel,
                         ::testing::Values(SteadyCase{"ZeroOfTheDial", 0.101, 0.05, 20.0 / 23.0},
                                           SteadyCase{"PinnedAtFullScale", 0.12, 0.101, 1.0},
                                           SteadyCase{"BelowTheScale", 0.005, 0.3, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VorlexColmeridianMeters, ResetChangesCoefficientsButNotValues)
{
    Instance instance;
    Samples signal(kFrames, 0.3);
    signal[kFrames - 1] = 1.5;
    instance.Run(signal, Samples(kFrames, -0.2));
    // Follower values: the four meter stages, then the two clip lights.
    auto values = [](const SignalPathState& path) {
        std::vector<double> v;
        for (const EnvelopeFollower& f : path.meterFollowers)
        {
            v.push_back(f.value);
        }
        v.insert(v.end(), {path.clipFollowers[0].value, path.clipFollowers[1].value});
        return v;
    };
    const std::vector<double> before = values(instance.Path());

    instance.host->SetupProcessing(48000.75, kFrames); // the meters use the whole hertz
    const SignalPathState path = instance.Path();
    const std::vector<double> after = values(path);
    for (const EnvelopeFollower& f : path.meterFollowers)
    {
        EXPECT_NEAR(f.attack, OnePercentIn(300.0, 48000.0), 1e-15);
        EXPECT_NEAR(f.release, OnePercentIn(300.0, 48000.0), 1e-15);
    }
    for (const EnvelopeFollower& f : path.clipFollowers)
    {
        EXPECT_EQ(f.attack, 0.0);
        EXPECT_NEAR(f.release, OnePercentIn(600.0, 48000.0), 1e-15);
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(before[4], 1.5);
}

} // namespace
