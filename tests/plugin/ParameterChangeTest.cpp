/*
 * Checks how the plug-in reacts to parameter changes and to set-ups at new sample rates by
 * comparing its observable state before and after. Take copies a Snapshot of parameter values,
 * smoother targets, model settings, auto gain state, the shared parameter list and the first
 * kControls editor controls; Differences turns any mismatch into readable text. The change cases
 * start from a Rig that has run auto gain so its state is far from reset, then call the change
 * hook once per source and expect the copied snapshot plus only the edits the case lists. The
 * reset tests recompute each time constant independently and compare it with what the signal path
 * holds, including for rates that are zero, negative, infinite or NaN.
 */
#include "framework/core/PluginHost.h"
#include "framework/editor/IControl.h"
#include "framework/editor/IGraphics.h"
#include "plugin/EditorLayout.h"
#include "groups/GroupSync.h"
#include "plugin/VorlexColmeridian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Take reads controls 0 to 17 by index, so these many controls must exist in the layout.
constexpr int kControls = 18;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Expected shared parameter lists with the auto gain link on and off; the linked one has two more
// entries, placed before the last entry.
const std::vector<int32_t> kLinkedList = {1, 2, 3, 2, 9, 6, 4, 5, 8};
const std::vector<int32_t> kUnlinkedList = {1, 2, 3, 2, 9, 6, 8};

// Editor control indices of the layout.
enum Control
{
    // These indices must match the order in which the editor layout adds its controls; Take and
    // the expectations address controls only by these numbers.
    kGainKnob = 1,
    kAutoGainButton = 2,
    kLevelCaption = 3,
    kSaturationButton = 4,
    kHissButton = 5,
    kLinkSwitch = 6,
    kStageCaption = 7,
    kGroupCaption = 8,
    kAgeFader = 9,
    kAgeCaption = 10,
    kHeadroomFader = 11,
    kHeadroomCaption = 12,
};

double DbToGain(double db)
{
    // The factor is ln(10)/20, so this is 10^(db/20); for example -9 dB gives about 0.3548 and +18
    // dB about 7.943.
    return std::exp(db * 0.1151292546497);
}

// Everything the change hook may write, and the things it must leave alone.
struct Snapshot
{
    // Targets and currents are filled only for Gain, Age and Headroom; the other entries keep the
    // zero from value-initialisation in Take, so they compare equal.
    double values[kNumParams];
    double targets[kNumParams];
    double currents[kNumParams];
    int32_t modelType;
    bool hissOn;
    AutoGainState autoGain;
    bool autoGainActive;
    std::vector<int32_t> shared;
    double controlValues[kControls];
    bool grayed[kControls];
    double appliedGain;
    int32_t hostRate;
};

Snapshot Take(VorlexColmeridian& plug)
{
    // The braces zero every field, which keeps the unsmoothed entries of targets and currents
    // comparable.
    Snapshot s{};
    for (int i = 0; i < kNumParams; ++i)
    {
        s.values[i] = plug.GetParam(i)->Value();
    }
    // Only Gain, Age and Headroom are smoothed.
    const SignalPathState path = plug.GetSignalPath().State();
    // Pointers into the local copy `path`, which stays alive for the loop below.
    const std::pair<int, const ParamSmoother*> smoothed[] = {
        {kGain, &path.gainSmoother}, {kAge, &path.ageSmoother}, {kHeadroom, &path.headroomSmoother}};
    for (const auto& [index, smoother] : smoothed)
    {
        s.targets[index] = smoother->target;
        s.currents[index] = smoother->current;
    }
    s.modelType = path.models.modelType;
    s.hissOn = path.models.hissOn;
    s.autoGain = path.autoGain;
    s.autoGainActive = path.settings.autoGainOn;
    const SharedParameterList& list = plug.Group().GetSharedParameterList();
    // Copies `count` entries starting at `entries` into a vector so the list can be compared by
    // value.
    s.shared.assign(list.entries, list.entries + list.count);
    for (int i = 0; i < kControls; ++i)
    {
        s.controlValues[i] = GetGraphics(plug)->GetControl(i)->GetValue();
        s.grayed[i] = GetGraphics(plug)->GetControl(i)->IsGrayed();
    }
    s.appliedGain = path.appliedGain;
    s.hostRate = path.models.hostRate;
    return s;
}

// Field-by-field differences, empty when equal (NaN never matches).
std::string Differences(const Snapshot& actual, const Snapshot& expected)
{
    std::ostringstream out;
    // Seventeen significant digits print a double so that two values differing in the last bit
    // show different text.
    out.precision(17);
    auto check = [&](const std::string& what, auto a, auto e) {
        // Written as !(a == e) so a NaN on either side is always reported, even against another
        // NaN.
        if (!(a == e))
        {
            out << what << ": " << a << ", expected " << e << "\n";
        }
    };
    for (int i = 0; i < kNumParams; ++i)
    {
        const std::string n = std::to_string(i);
        check("value " + n, actual.values[i], expected.values[i]);
        check("target " + n, actual.targets[i], expected.targets[i]);
        check("current " + n, actual.currents[i], expected.currents[i]);
    }
    check("modelType", actual.modelType, expected.modelType);
    check("hissOn", actual.hissOn, expected.hissOn);
    const AutoGainState& a = actual.autoGain;
    const AutoGainState& e = expected.autoGain;
    check("autoGain.level", a.level, e.level);
    check("autoGain.gainTarget", a.gainTarget, e.gainTarget);
    check("autoGain.highestLevel", a.highestLevel, e.highestLevel);
    check("autoGain.threshold", a.threshold, e.threshold);
    check("autoGain.rateMemo", a.rateMemo, e.rateMemo);
    check("autoGain.channelCount", a.channelCount, e.channelCount);
    const EnvelopeFollower* af[] = {&a.gainFollower, &a.levelFollower1, &a.levelFollower2};
    const EnvelopeFollower* ef[] = {&e.gainFollower, &e.levelFollower1, &e.levelFollower2};
    for (int i = 0; i < 3; ++i)
    {
        const std::string n = "autoGain follower " + std::to_string(i);
        check(n + " value", af[i]->value, ef[i]->value);
        check(n + " attack", af[i]->attack, ef[i]->attack);
        check(n + " release", af[i]->release, ef[i]->release);
    }
    check("autoGainActive", actual.autoGainActive, expected.autoGainActive);
    check("shared list size", actual.shared.size(), expected.shared.size());
    // Entries are compared only when the sizes match, so a size mismatch yields a single line
    // rather than two.
    if (actual.shared.size() == expected.shared.size() && actual.shared != expected.shared)
    {
        out << "shared list entries differ\n";
    }
    for (int i = 0; i < kControls; ++i)
    {
        const std::string n = std::to_string(i);
        check("control value " + n, actual.controlValues[i], expected.controlValues[i]);
        check("control grayed " + n, actual.grayed[i], expected.grayed[i]);
    }
    check("appliedGain", actual.appliedGain, expected.appliedGain);
    check("hostRate", actual.hostRate, expected.hostRate);
    return out.str();
}

// Sets only what a restart of auto gain clears; level, threshold, rateMemo, channelCount and every
// follower's attack and release stay as in the earlier snapshot, so each case also checks that
// they survive.
void ExpectAutoGainReset(Snapshot& s)
{
    s.autoGain.gainTarget = 1.0;
    s.autoGain.highestLevel = -100.0;
    s.autoGain.gainFollower.value = 0.0;
    s.autoGain.levelFollower1.value = 0.0;
    s.autoGain.levelFollower2.value = 0.0;
}

// A plug-in set up as a host would, with auto gain switched on and run on a few blocks so that
// its state is far from a reset one.
struct Rig
{
    // Declared before `host`, which is built from `*plug`; members initialise in declaration
    // order, so swapping the two would hand the host an empty pointer.
    std::unique_ptr<VorlexColmeridian> plug = std::make_unique<VorlexColmeridian>();
    PluginHost host{*plug};

    Rig()
    {
        host.SetupProcessing(44100, 256);
        host.Initialize();
    }

    void Run(int nFrames, const PluginHost::ParamChange* changes = nullptr, int nChanges = 0)
    {
        std::vector<double> left(static_cast<std::size_t>(nFrames)), right(static_cast<std::size_t>(nFrames));
        for (int i = 0; i < nFrames; ++i)
        {
            // A 0.5 sine advancing 0.05 radians per sample on the left and a -0.4 sine at 0.03
            // radians per sample on the right, restarted from phase 0 on every call.
            left[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.05 * i);
            right[static_cast<std::size_t>(i)] = -0.4 * std::sin(0.03 * i);
        }
        std::vector<double> out0(left.size()), out1(left.size());
        const double* inputs[2] = {left.data(), right.data()};
        double* outputs[2] = {out0.data(), out1.data()};
        host.Process(inputs, outputs, nFrames, changes, nChanges);
    }

    // Host changes with an empty block: the framework applies them and the block does nothing.
    void HostChange(int index, double normalized)
    {
        const PluginHost::ParamChange change{index, normalized};
        // One-element buffers so the pointers given to Process are valid even though the frame
        // count is zero.
        double silence[1] = {0.0};
        double scratch0[1] = {0.0};
        double scratch1[1] = {0.0};
        const double* inputs[2] = {silence, silence};
        double* outputs[2] = {scratch0, scratch1};
        host.Process(inputs, outputs, 0, &change, 1);
    }

    void RunAutoGain()
    {
        // The first block turns auto gain on through a host change and the second runs without
        // changes; the asserts then require gainTarget, highestLevel and the followers to have
        // left the values ExpectAutoGainReset writes, so a restart is observable.
        const PluginHost::ParamChange on{kAutoGain, 1.0};
        Run(256, &on, 1);
        Run(256);
        const SignalPathState path = plug->GetSignalPath().State();
        const AutoGainState& ag = path.autoGain;
        ASSERT_TRUE(path.settings.autoGainOn);
        ASSERT_NE(ag.gainTarget, 1.0);
        ASSERT_GT(ag.highestLevel, -100.0);
        ASSERT_GT(ag.gainFollower.value, 0.0);
        ASSERT_GT(ag.levelFollower2.value, 0.0);
    }
};

using Expectation = std::function<void(Snapshot& expected, const Snapshot& before)>;

struct ChangeCase
{
    const char* name;
    int index;
    // Stored with IParam::Set before the hook; the hook alone must round or threshold it, as in
    // 1.9 becoming stage type 1.
    double value;                               // plain value stored before the hook runs
    std::vector<std::pair<int, double>> before; // values applied first (kSourceHost)
    Expectation expect;
};

const std::vector<ChangeCase>& ChangeCases()
{
    // Built once as a function-local static, so the reference ValuesIn takes stays valid for the
    // whole run.
    static const std::vector<ChangeCase> cases = {
        {"GainDown", kGain, -6.3, {}, [](Snapshot& e, const Snapshot&) { e.targets[kGain] = DbToGain(-6.3); }},
        {"GainTop", kGain, 18.0, {}, [](Snapshot& e, const Snapshot&) { e.targets[kGain] = DbToGain(18.0); }},
        {"StageTypeTruncates", kStageType, 1.9, {}, [](Snapshot& e, const Snapshot&) { e.modelType = 1; }},
        {"StageTypeTube", kStageType, 2.0, {}, [](Snapshot& e, const Snapshot&) { e.modelType = 2; }},
        {"StageTypeBackToOpAmp", kStageType, 0.9, {{kStageType, 2.0}},
         [](Snapshot& e, const Snapshot&) { e.modelType = 0; }},
        {"HissOffBelowHalf", kHiss, 0.4, {},
         [](Snapshot& e, const Snapshot&) {
             // Hiss switches at one half: 0.4 is off here and 0.5 is on in the next case.
             e.hissOn = false;
             e.controlValues[kHissButton] = 0.0;
         }},
        {"HissOnAtHalf", kHiss, 0.5, {{kHiss, 0.0}},
         [](Snapshot& e, const Snapshot&) {
             e.hissOn = true;
             e.controlValues[kHissButton] = 1.0;
         }},
        {"Age", kAge, 12.0, {},
         [](Snapshot& e, const Snapshot&) {
             // Age runs from 0 to 30, so 12 becomes 0.4 for the smoother target and both Age
             // controls.
             e.targets[kAge] = 12.0 / 30.0;
             e.controlValues[kAgeFader] = e.controlValues[kAgeCaption] = 12.0 / 30.0;
         }},
        {"AutoGainOnRestarts", kAutoGain, 1.0, {},
         [](Snapshot& e, const Snapshot&) {
             // Switching auto gain on restarts its state even though it was already on, and grays
             // the Gain knob.
             ExpectAutoGainReset(e);
             e.autoGainActive = true;
             e.controlValues[kAutoGainButton] = 1.0;
             e.grayed[kGainKnob] = true;
         }},
        {"AutoGainOff", kAutoGain, 0.3, {},
         [](Snapshot& e, const Snapshot& b) {
             // Switching off also restarts auto gain; the knob maps Gain from -18 to +18 dB onto 0
             // to 1, so -9 dB shows as (−9 + 18) / 36 = 0.25.
             ExpectAutoGainReset(e);
             e.autoGainActive = false;
             e.controlValues[kAutoGainButton] = 0.0;
             e.grayed[kGainKnob] = false;
             // The knob shows the Gain that auto gain left behind.
             e.controlValues[kGainKnob] = (b.values[kGain] + 18.0) / 36.0;
         }},
        {"AutoGainLevel", kAutoGainLevel, -2.0, {},
         [](Snapshot& e, const Snapshot&) {
             ExpectAutoGainReset(e);
             // Auto gain level runs from -3 to +3, so -2 shows on its caption as (−2 + 3) / 6 =
             // 1/6; changing the level also restarts auto gain.
             e.autoGain.level = -2.0;
             e.controlValues[kLevelCaption] = (-2.0 + 3.0) / 6.0;
         }},
        {"SaturationOff", kSaturation, 0.2, {},
         [](Snapshot& e, const Snapshot&) {
             e.controlValues[kSaturationButton] = 0.0;
             // With Saturation off, the Headroom fader and caption are grayed; only the on/off
             // state changes, no smoother or model field.
             e.grayed[kHeadroomFader] = e.grayed[kHeadroomCaption] = true;
         }},
        {"SaturationOn", kSaturation, 0.7, {{kSaturation, 0.0}},
         [](Snapshot& e, const Snapshot&) {
             e.controlValues[kSaturationButton] = 1.0;
             e.grayed[kHeadroomFader] = e.grayed[kHeadroomCaption] = false;
         }},
        // Group membership lives in the synchroniser, which takes part in no group yet.
        {"GroupThree", kGroup, 3.0, {}, [](Snapshot&, const Snapshot&) {}},
        {"GroupNone", kGroup, 0.0, {{kGroup, 3.0}}, [](Snapshot&, const Snapshot&) {}},
        {"LinkOn", kAutoGainLink, 1.0, {},
         [](Snapshot& e, const Snapshot&) {
             // A link value of 0.5 already counts as on, as the next case shows, and 0.4 as off.
             e.shared = kLinkedList;
             e.controlValues[kLinkSwitch] = 1.0;
         }},
        {"LinkOnAtHalf", kAutoGainLink, 0.5, {},
         [](Snapshot& e, const Snapshot&) {
             e.shared = kLinkedList;
             e.controlValues[kLinkSwitch] = 1.0;
         }},
        {"LinkOff", kAutoGainLink, 0.4, {{kAutoGainLink, 1.0}},
         [](Snapshot& e, const Snapshot&) {
             e.shared = kUnlinkedList;
             e.controlValues[kLinkSwitch] = 0.0;
         }},
        {"Headroom", kHeadroom, 9.0, {},
         [](Snapshot& e, const Snapshot&) {
             // Headroom runs from 0 to 18, so 9 is the middle: 0.5 for the target and for both
             // Headroom controls.
             e.targets[kHeadroom] = 0.5;
             e.controlValues[kHeadroomFader] = e.controlValues[kHeadroomCaption] = 0.5;
         }},
        {"IndexBelowTable", -1, 0.0, {}, [](Snapshot&, const Snapshot&) {}},
        {"IndexTen", 10, 0.0, {}, [](Snapshot&, const Snapshot&) {}},
        {"IndexFarOutside", 1000, 0.0, {}, [](Snapshot&, const Snapshot&) {}},
    };
    return cases;
}

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class VorlexColmeridianChange
    : public ::testing::TestWithParam<std::tuple<ChangeCase, ParamChangeSource>>
{
};

TEST_P(VorlexColmeridianChange, AppliesTheSameWayForEverySource)
{
    // Each case runs once per change source; all four sources must yield the same expected
    // snapshot.
    const auto& [c, source] = GetParam();
    Rig rig;
    rig.RunAutoGain();
    VorlexColmeridian& plug = *rig.plug;
    for (const auto& [index, value] : c.before)
    {
        // Preliminary values go through the host source, so only the final call below varies the
        // source.
        plug.GetParam(index)->Set(value);
        plug.OnParameterChange(index, kSourceHost);
    }
    // When GetParam yields null, as it may for the out-of-range indices, nothing is stored, yet
    // the hook is still called and must then change nothing.
    if (IParam* p = plug.GetParam(c.index))
    {
        p->Set(c.value);
        // Confirms the plain value is stored as given, so any rounding seen afterwards comes from
        // the hook.
        ASSERT_EQ(p->Value(), c.value);
    }
    const Snapshot before = Take(plug);
    plug.OnParameterChange(c.index, source);
    const Snapshot after = Take(plug);

    // Starting from `before` means every field a case does not edit must come through the hook
    // unchanged.
    Snapshot expected = before;
    c.expect(expected, before);
    const std::string diff = Differences(after, expected);
    EXPECT_TRUE(diff.empty()) << diff;
}

INSTANTIATE_TEST_SUITE_P(
    EveryParameter, VorlexColmeridianChange,
    ::testing::Combine(::testing::ValuesIn(ChangeCases()),
                       ::testing::Values(kSourceHost, kSourceRestore, kSourceEditor, kSourceGroup)),
    [](const ::testing::TestParamInfo<std::tuple<ChangeCase, ParamChangeSource>>& info) {
        // Test names join the case name with the integer value of the source enumerator.
        return std::string(std::get<0>(info.param).name) + "_Source" +
               std::to_string(static_cast<int>(std::get<1>(info.param)));
    });

struct HostCase
{
    const char* name;
    int index;
    double normalized;
    double expectedPlain;
    // Every control listed here must show expectedShown after the change.
    std::vector<int> controls; // every control bound to the parameter
    double expectedShown;
    int textControl; // a control whose text is checked, or -1
    const char* expectedText;
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class VorlexColmeridianHost : public ::testing::TestWithParam<HostCase>
{
};

TEST_P(VorlexColmeridianHost, ChangeIsMappedAndShown)
{
    const HostCase& c = GetParam();
    Rig rig;
    rig.HostChange(c.index, c.normalized);
    VorlexColmeridian& plug = *rig.plug;
    // EXPECT_DOUBLE_EQ allows a few units in the last place, enough for min + n (max − min)
    // computed another way.
    EXPECT_DOUBLE_EQ(plug.GetParam(c.index)->Value(), c.expectedPlain);
    for (const int control : c.controls)
    {
        EXPECT_DOUBLE_EQ(GetGraphics(plug)->GetControl(control)->GetValue(), c.expectedShown) << control;
    }
    if (c.textControl >= 0)
    {
        IControl* control = GetGraphics(plug)->GetControl(c.textControl);
        std::string text;
        // Text is read from either of two control kinds; any other kind leaves it empty, which
        // would fail unless expectedText is empty.
        if (auto* caption = dynamic_cast<ICaptionControl*>(control))
        {
            text = caption->DisplayText();
        }
        else if (auto* knob = dynamic_cast<IKnobMultiControlText*>(control))
        {
            text = knob->DisplayText();
        }
        EXPECT_EQ(text, c.expectedText);
    }
}

// Plain values by hand: min + n (max - min), rounded by the parameter's kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, VorlexColmeridianHost,
    ::testing::Values(
        HostCase{"GainQuarter", kGain, 0.25, -9.0, {kGainKnob}, 0.25, kGainKnob, "-9.0 dB"},
        HostCase{"StageTypeHalf", kStageType, 0.5, 1.0, {kStageCaption}, 0.5, kStageCaption, "Transistor"},
        HostCase{"GroupHalf", kGroup, 0.5, 4.0, {kGroupCaption}, 0.5, kGroupCaption, "group 4"},
        HostCase{"GroupJustBelowHalf", kGroup, 0.49, 3.9, {kGroupCaption}, 3.9 / 8.0, kGroupCaption, "group 3"},
        HostCase{"AgeRounds", kAge, 0.51, 15.0, {kAgeFader, kAgeCaption}, 0.5, kAgeCaption, "15 Y"},
        HostCase{"HeadroomTop", kHeadroom, 1.0, 18.0, {kHeadroomFader, kHeadroomCaption}, 1.0, kHeadroomCaption,
                 "18 dB"},
        HostCase{"HeadroomHalf", kHeadroom, 0.5, 9.0, {kHeadroomFader, kHeadroomCaption}, 0.5, kHeadroomCaption,
                 "9 dB"},
        HostCase{"LevelRoundsHalfUp", kAutoGainLevel, 0.75, 2.0, {kLevelCaption}, 5.0 / 6.0, kLevelCaption, "2 VU"},
        // On/off parameters keep the tenth the host sent, but the button shows on or off.
        HostCase{"SaturationLow", kSaturation, 0.3, 0.3, {kSaturationButton}, 0.0, -1, ""},
        HostCase{"HissHigh", kHiss, 0.6, 0.6, {kHissButton}, 1.0, -1, ""},
        HostCase{"AutoGainOn", kAutoGain, 1.0, 1.0, {kAutoGainButton}, 1.0, -1, ""}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// One rig receives the changes in sequence, so each later step starts from the state the previous
// ones left.
TEST(VorlexColmeridianHostChange, DerivedValuesFollowTheMappedValue)
{
    Rig rig;
    VorlexColmeridian& plug = *rig.plug;
    rig.HostChange(kGain, 0.25);
    // Exact equality holds only if the plug-in turns -9 dB into a gain with the same expression as
    // DbToGain.
    EXPECT_EQ(plug.GetSignalPath().State().gainSmoother.target, DbToGain(-9.0));
    // 0.51 maps to 15.3 plain, which rounds to 15 years, that is 15/30 = 0.5 on the Age target.
    rig.HostChange(kAge, 0.51);
    EXPECT_EQ(plug.GetSignalPath().State().ageSmoother.target, 0.5);
    // A normalized 1.0 selects stage type 2, the last of the three.
    rig.HostChange(kStageType, 1.0);
    EXPECT_EQ(plug.GetSignalPath().State().models.modelType, 2);
    rig.HostChange(kSaturation, 0.3);
    EXPECT_TRUE(GetGraphics(plug)->GetControl(kHeadroomFader)->IsGrayed());
    rig.HostChange(kAutoGain, 1.0);
    EXPECT_TRUE(plug.GetSignalPath().State().settings.autoGainOn);
    EXPECT_TRUE(GetGraphics(plug)->GetControl(kGainKnob)->IsGrayed());
    rig.HostChange(kAutoGain, 0.0);
    EXPECT_FALSE(plug.GetSignalPath().State().settings.autoGainOn);
    EXPECT_FALSE(GetGraphics(plug)->GetControl(kGainKnob)->IsGrayed());
}

TEST(VorlexColmeridianHostChange, NaNFromTheHostIsRefused)
{
    const int indices[] = {kGain, kStageType, kAge, kGroup, kHeadroom, kAutoGainLevel, kSaturation};
    for (const int index : indices)
    {
        SCOPED_TRACE(index);
        Rig rig;
        // A real value is applied first so the NaN has a non-default state to leave alone; the
        // snapshot afterwards must differ in no field.
        rig.HostChange(index, 0.75);
        const Snapshot before = Take(*rig.plug);
        rig.HostChange(index, kNaN);
        const std::string diff = Differences(Take(*rig.plug), before);
        EXPECT_TRUE(diff.empty()) << diff;
    }
}

// Independent forms of the shell's time constants.
double OnePercentAfter(double seconds, int32_t rate)
{
    // seconds × 1000 × rate × 0.001 is the length in samples; 0.3 s at 44100 Hz gives 13230 and a
    // coefficient of about 0.999652.
    return std::pow(0.01, 1.0 / ((seconds * 1000.0 * rate) * 0.001));
}

double DcPole(double rate)
{
    // The quotient is rounded to float before widening; the exact comparisons in
    // ExpectShellCoefficientsFor hold only if the plug-in rounds the same way.
    const float quotient = 5.0f / static_cast<float>(rate);
    return std::pow(2.718281828459045, static_cast<double>(quotient) * -6.283185307179586);
}

void ExpectShellCoefficientsFor(const VorlexColmeridian& plug, double rate)
{
    const SignalPathState path = plug.GetSignalPath().State();
    // Meters and clip lights use the truncated rate, so 96000.7 is checked as 96000, while the DC
    // filter below takes the rate as given.
    const auto r = static_cast<int32_t>(rate);
    for (const EnvelopeFollower& meter : path.meterFollowers)
    {
        EXPECT_DOUBLE_EQ(meter.attack, OnePercentAfter(0.3, r));
        EXPECT_DOUBLE_EQ(meter.release, OnePercentAfter(0.3, r));
        // 300 ms at r samples per second leave 1 % of a step.
        EXPECT_NEAR(std::pow(meter.attack, 0.3 * r), 0.01, 1e-9);
    }
    for (const EnvelopeFollower& clip : path.clipFollowers)
    {
        // The clip lights have an attack of exactly zero and a 600 ms release to one percent.
        EXPECT_EQ(clip.attack, 0.0);
        EXPECT_DOUBLE_EQ(clip.release, OnePercentAfter(0.6, r));
        EXPECT_NEAR(std::pow(clip.release, 0.6 * r), 0.01, 1e-9);
    }
    const double e = DcPole(rate);
    const FirstOrderFilter& dc = path.outputDcFilter;
    // a0 = −a1 = (1 + e)/2 with feedback e is a first-order high-pass with its zero at DC; e is
    // about 0.999288 at 44100 Hz.
    EXPECT_EQ(dc.a0, (1.0 + e) * 0.5);
    EXPECT_EQ(dc.a1, (1.0 + e) * -0.5);
    EXPECT_EQ(dc.b1, e);
}

// pow raised to the rate's power multiplies a last-bit difference of exp by the rate: glibc's
// results meet 1e-12, the Windows runtime's (MinGW-w64's exp and pow) stay within 1e-11.
#if defined(_WIN32)
constexpr double kOnePoleTolerance = 1e-11;
#else
constexpr double kOnePoleTolerance = 1e-12;
#endif

void ExpectAutoGainCoefficientsFor(const VorlexColmeridian& plug, int32_t r)
{
    const AutoGainState ag = plug.GetSignalPath().State().autoGain;
    // rateMemo holds the whole rate the coefficients were computed for.
    EXPECT_EQ(ag.rateMemo, r);
    // One-pole time constants: 1 s rising, 10 ms falling.
    EXPECT_NEAR(std::pow(ag.gainFollower.attack, r), std::exp(-1.0), kOnePoleTolerance);
    // 0.01 r is the number of samples in 10 ms, 441 at 44100 Hz.
    EXPECT_NEAR(std::pow(ag.gainFollower.release, 0.01 * r), std::exp(-1.0), kOnePoleTolerance);
    for (const EnvelopeFollower* f : {&ag.levelFollower1, &ag.levelFollower2})
    {
        // The level followers use the same 300 ms law as the meters, with attack equal to release.
        EXPECT_DOUBLE_EQ(f->attack, OnePercentAfter(0.3, r));
        EXPECT_EQ(f->attack, f->release);
    }
}

TEST(VorlexColmeridianReset, CoefficientsFollowTheRate)
{
    // Rates are applied one after another to the same rig, so each set-up must recompute from
    // whatever the previous rate left.
    const double rates[] = {44100.0, 48000.0, 96000.7, 22050.0, 8000.0};
    Rig rig;
    for (const double rate : rates)
    {
        SCOPED_TRACE(rate);
        rig.host.SetupProcessing(rate, 512);
        ExpectShellCoefficientsFor(*rig.plug, rate);
        ExpectAutoGainCoefficientsFor(*rig.plug, static_cast<int32_t>(rate));
        EXPECT_EQ(rig.plug->GetSignalPath().State().models.hostRate, static_cast<int32_t>(rate));
        // Oversampling is expected to stay at 1 for every rate in the list, down to 8000 Hz.
        EXPECT_EQ(rig.plug->GetSignalPath().State().models.oversampling, 1);
    }
}

// Auto gain's coefficients follow the whole rate they were computed for (AutoGainStateTest shows
// that a set-up at that rate leaves them alone); the meters' and clip lights' are those of the
// whole rate, and the DC filter's those of the rate as it is.
TEST(VorlexColmeridianReset, SameTruncatedRateKeepsOnlyTheAutoGainCoefficients)
{
    Rig rig;
    VorlexColmeridian& plug = *rig.plug;
    // 5/6 maps to −3 + 6 × 5/6 = +2 on the auto gain level.
    rig.HostChange(kAutoGainLevel, 5.0 / 6.0); // level +2
    rig.RunAutoGain();
    const SignalPathState before = plug.GetSignalPath().State();

    // 44100.9 truncates to the same whole rate; the DC filter takes the rate as it is.
    rig.host.SetupProcessing(44100.9, 128);
    // 44100.9 truncates to 44100, so rateMemo matches and the auto gain coefficients must be kept
    // as they were.
    const SignalPathState after = plug.GetSignalPath().State();
    const AutoGainState& ag = after.autoGain;
    const EnvelopeFollower* earlier[] = {&before.autoGain.gainFollower, &before.autoGain.levelFollower1,
                                         &before.autoGain.levelFollower2};
    const EnvelopeFollower* later[] = {&ag.gainFollower, &ag.levelFollower1, &ag.levelFollower2};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(later[i]->attack, earlier[i]->attack) << "follower " << i;
        EXPECT_EQ(later[i]->release, earlier[i]->release) << "follower " << i;
    }
    EXPECT_EQ(ag.rateMemo, 44100);
    ExpectShellCoefficientsFor(plug, 44100.9);
    // Without this difference, the DC check just above could not tell the exact rate from the
    // truncated one.
    EXPECT_NE(DcPole(44100.9), DcPole(44100.0)) << "the case must tell the two rates apart";

    // The state is reset in full, the level kept; follower values and filter memories stay.
    EXPECT_EQ(ag.level, 2.0);
    // Everything but the level is back at its reset value, even though the coefficients were kept.
    EXPECT_EQ(ag.gainTarget, 1.0);
    EXPECT_EQ(ag.highestLevel, -100.0);
    EXPECT_EQ(ag.threshold, -60.0);
    EXPECT_EQ(ag.channelCount, 2);
    EXPECT_EQ(ag.gainFollower.value, 0.0);
    EXPECT_EQ(ag.levelFollower1.value, 0.0);
    EXPECT_EQ(ag.levelFollower2.value, 0.0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(after.meterFollowers[i].value, before.meterFollowers[i].value);
    }
    EXPECT_EQ(after.clipFollowers[0].value, before.clipFollowers[0].value);
    EXPECT_EQ(after.clipFollowers[1].value, before.clipFollowers[1].value);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(after.outputDcFilter.previousInput[c], before.outputDcFilter.previousInput[c]);
        EXPECT_EQ(after.outputDcFilter.previousOutput[c], before.outputDcFilter.previousOutput[c]);
    }
    // Guards against the memory comparison passing merely because both sides are still zero.
    EXPECT_NE(after.outputDcFilter.previousOutput[0], 0.0) << "the memories must have been used";

    // A new whole rate recomputes them.
    rig.host.SetupProcessing(48000.0, 128);
    // 48000 is a new whole rate, so rateMemo and the auto gain coefficients change.
    ExpectAutoGainCoefficientsFor(plug, 48000);
}

TEST(VorlexColmeridianReset, RateWithoutMeaningNeverReachesTheModels)
{
    const double rates[] = {0.0, kNaN, -1.0, -44100.0, -HUGE_VAL, HUGE_VAL};
    for (const double rate : rates)
    {
        SCOPED_TRACE(rate);
        Rig rig;
        VorlexColmeridian& plug = *rig.plug;
        // A valid rate first, so the models hold 48000 Hz settings that the bad rate below must
        // not disturb.
        rig.host.SetupProcessing(48000.0, 256);
        rig.RunAutoGain();
        const SignalPathState before = plug.GetSignalPath().State();

        rig.host.SetupProcessing(rate, 256);
        const SignalPathState after = plug.GetSignalPath().State();
        // The model rate stays 48000 and the filter coefficients stay bit for bit as they were.
        EXPECT_EQ(after.models.hostRate, 48000);
        EXPECT_EQ(after.models.oversampling, 1);
        EXPECT_EQ(after.models.inputHighPass.a0, before.models.inputHighPass.a0);
        EXPECT_EQ(after.models.inputHighPass.b1, before.models.inputHighPass.b1);
        EXPECT_EQ(after.models.headroomGain, before.models.headroomGain);
        EXPECT_EQ(after.outputDcFilter.a0, before.outputDcFilter.a0);
        EXPECT_EQ(after.outputDcFilter.b1, before.outputDcFilter.b1);

        const AutoGainState& ag = after.autoGain;
        for (const EnvelopeFollower* f : {&ag.gainFollower, &ag.levelFollower1, &ag.levelFollower2,
                                          &after.meterFollowers[0], &after.meterFollowers[3], &after.clipFollowers[0],
                                          &after.clipFollowers[1]})
        {
            // Coefficients must be finite whether or not they were recomputed.
            EXPECT_TRUE(std::isfinite(f->attack));
            EXPECT_TRUE(std::isfinite(f->release));
        }

        // Blocks still come out finite.
        const int n = 256;
        std::vector<double> in(n, 0.25), out0(n), out1(n);
        const double* inputs[2] = {in.data(), in.data()};
        double* outputs[2] = {out0.data(), out1.data()};
        for (int block = 0; block < 3; ++block)
        {
            rig.host.Process(inputs, outputs, n);
        }
        // Only the last of the three blocks is checked, since each block overwrites the same
        // output buffers.
        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE(std::isfinite(out0[static_cast<std::size_t>(i)]) &&
                        std::isfinite(out1[static_cast<std::size_t>(i)]))
                << i;
        }
        EXPECT_TRUE(std::isfinite(plug.GetSignalPath().State().appliedGain));
    }
}

// A set-up at a rate that is no positive finite number, and blocks at it, leave the Gain smoother
// as a valid rate would find it: the next valid rate computes its coefficient afresh.
TEST(VorlexColmeridianReset, RateWithoutMeaningReachesNoGainCoefficient)
{
    for (const double rate : {-1.0, -44100.0, -HUGE_VAL, HUGE_VAL, kNaN, 0.0})
    {
        for (const int frames : {1, 256})
        {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, blocks of " << frames);
            Rig rig;
            VorlexColmeridian& plug = *rig.plug;
            // A first block moves the Gain smoother before the bad set-up.
            rig.Run(64);
            rig.host.SetupProcessing(rate, 256);
            // Both a single-frame block and a full block are run at the bad rate.
            rig.Run(frames);
            EXPECT_TRUE(std::isfinite(plug.GetSignalPath().State().gainSmoother.current));

            rig.host.SetupProcessing(44100.0, 256);
            // 12800 blocks of 1 frame or 50 blocks of 256 frames, about 0.29 s at 44100 Hz in
            // either case.
            for (int b = 0; b < 12800 / frames; ++b)
            {
                rig.Run(frames);
            }
            // The smoother runs once per block, so its rate is blocks per second: 44100 for single
            // frames, 44100/256 = 172 after truncation for full blocks.
            const int32_t blockRate = 44100 / frames;
            // A 10 ms time constant in blocks: exp(−1/1.72), about 0.559, for 256 frames and
            // exp(−1/441), about 0.99773, for one frame.
            EXPECT_EQ(plug.GetSignalPath().State().gainSmoother.coefficient, std::exp(-1.0 / (blockRate * 0.01)));
            // After 0.29 s the applied gain must have settled to within 0.001 of unity.
            EXPECT_NEAR(plug.GetSignalPath().State().appliedGain, 1.0, 1e-3);
        }
    }
}

// Stereo blocks of a loud two-tone signal through the instance; false as soon as an output
// sample is not finite.
bool RunsFinite(PluginHost& host, double rate, int blocks, int frames = 256)
{
    std::vector<double> left(static_cast<std::size_t>(frames)), right(left.size()), out0(left.size()), out1(left.size());
    const double* inputs[2] = {left.data(), right.data()};
    double* outputs[2] = {out0.data(), out1.data()};
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < frames; ++i)
        {
            // Time runs on across blocks, so each tone keeps its phase from one block to the next.
            const double t = static_cast<double>(b * frames + i) / rate;
            // The tones sit at 0.11 and 0.37 of the rate, for example 4851 Hz and 16317 Hz at
            // 44100 Hz, so every rate sees them in the same place relative to Nyquist.
            left[static_cast<std::size_t>(i)] = 0.9 * std::sin(2.0 * std::numbers::pi * 0.11 * rate * t);
            right[static_cast<std::size_t>(i)] = 0.7 * std::sin(2.0 * std::numbers::pi * 0.37 * rate * t);
        }
        host.Process(inputs, outputs, frames);
        for (int i = 0; i < frames; ++i)
        {
            // Stops at the first sample that is NaN or infinite on either channel.
            if (!std::isfinite(out0[static_cast<std::size_t>(i)]) || !std::isfinite(out1[static_cast<std::size_t>(i)]))
            {
                return false;
            }
        }
    }
    return true;
}

TEST(VorlexColmeridianReset, LowRatesRunFiniteAndSoDoesTheNextRate)
{
    for (double rate : {8000.0, 4000.0, 1000.0})
    {
        // Normalized 0, 0.5 and 1.0 select stage types 0, 1 and 2.
        for (double model : {0.0, 0.5, 1.0})
        {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, model " << model);
            Rig rig;
            rig.host.SetupProcessing(rate, 256);
            rig.HostChange(kStageType, model);
            // rate/256 truncated plus one block is just over one second: 32 blocks at 8000 Hz, 16
            // at 4000 Hz and 4 at 1000 Hz.
            EXPECT_TRUE(RunsFinite(rig.host, rate, static_cast<int>(rate / 256) + 1));
            rig.host.SetupProcessing(44100.0, 256);
            // Twenty blocks at 44100 Hz, about 116 ms, show that the low rate left no state that
            // breaks the next set-up.
            EXPECT_TRUE(RunsFinite(rig.host, 44100.0, 20));
        }
    }
}

} // namespace
