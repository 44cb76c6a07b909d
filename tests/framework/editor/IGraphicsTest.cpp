/*
 * Tests IGraphics, the editor that owns the control list, and the controls attached to it.
 * EditorHookPlug records each OnParameterChange call with its source and the value stored at that
 * moment, and counts idle ticks and editor opens. This lets each test check which actions reach
 * the plug and which only change what is shown. The fixture attaches a fresh IGraphics to the plug
 * in SetUp before any test body runs. Strip describes a bitmap of stacked frames for the
 * bitmap-based controls.
 */
#include "framework/core/IPlugBase.h"
#include "framework/editor/IControl.h"
#include "framework/editor/IGraphics.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{

// These indices match the parameters set up in the EditorHookPlug constructor; kNumTestParams is
// the first index outside the table.
enum TestParam
{
    kLevel = 0,  // continuous -18..18, step 0.1, label "dB"
    kSwitch = 1, // on/off
    kYears = 2,  // continuous 0..30, step 1, label "Y"
    kNumTestParams = 3,
};

// A plug-in that only records the hooks the editor calls.
class EditorHookPlug : public IPlugBase
{
public:
    // valueSeen is read inside the hook, so it shows whether the new value was stored before the
    // hook ran.
    struct Change
    {
        int index;
        ParamChangeSource source;
        double valueSeen;
    };

    EditorHookPlug()
        : IPlugBase(PlugInfo{.paramCount = kNumTestParams, .presetCount = 1, .channelIO = "2-2",
                             .effectName = "EditorHook", .mfrName = "Maker", .version = 0x10000,
                             .uniqueID = FourCharCode("Edhk"), .mfrID = FourCharCode("Mkr1"), .doesChunks = true})
    {
        GetParam(kLevel)->InitDouble("Level", 0.0, -18.0, 18.0, 0.1, "dB");
        GetParam(kSwitch)->InitBool("Switch", false);
        GetParam(kYears)->InitDouble("Years", 0.0, 0.0, 30.0, 1.0, "Y");
    }

    void OnParameterChange(int paramIdx, ParamChangeSource source) override
    {
        const IParam* p = GetParam(paramIdx);
        // Records 0.0 when GetParam returns null for the index.
        changes.push_back(Change{paramIdx, source, p != nullptr ? p->Value() : 0.0});
    }
    void OnIdleTick() override { ++idleTicks; }
    void OnEditorOpen() override { ++editorOpens; }

    std::vector<Change> changes;
    int idleTicks = 0;
    int editorOpens = 0;
};

// N frames stacked vertically, so H = frameHeight × frames. For example, Strip(73, 120, 120) gives
// H = 8760. The id varies with the frame count.
IBitmap Strip(int frames, int width = 10, int frameHeight = 10)
{
    IBitmap bitmap;
    bitmap.id = 900 + frames;
    bitmap.name = "strip.png";
    bitmap.W = width;
    bitmap.H = frameHeight * frames;
    bitmap.N = frames;
    return bitmap;
}

// Clears every control's redraw mark, as a tick of the timer does.
void Settle(IGraphics& g)
{
    g.OnTimerTick();
}

class IGraphicsTest : public ::testing::Test
{
protected:
    EditorHookPlug plug;
    IGraphics* graphics = new IGraphics(&plug, 640, 480, 60);

    void SetUp() override { plug.AttachGraphics(graphics); }
};

TEST_F(IGraphicsTest, AttachControlReturnsIndicesInOrderAfterTheBackground)
{
    // The background takes index 0, so the four controls get indices 1 to 4.
    graphics->AttachBackground(100, "bkg.png");
    std::vector<IControl*> attached;
    for (int i = 0; i < 4; ++i)
    {
        IControl* control = new IControl(&plug, IRECT{i, i, i + 1, i + 1}, kLevel);
        attached.push_back(control);
        EXPECT_EQ(graphics->AttachControl(control), i + 1);
    }
    ASSERT_EQ(graphics->NControls(), 5);
    EXPECT_EQ(graphics->GetControl(0)->ParamIdx(), -1);
    EXPECT_NE(dynamic_cast<IBitmapControl*>(graphics->GetControl(0)), nullptr);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(graphics->GetControl(i + 1), attached[static_cast<std::size_t>(i)]);
    }
    // Indices past the end and negative indices both give null.
    EXPECT_EQ(graphics->GetControl(5), nullptr);
    EXPECT_EQ(graphics->GetControl(-1), nullptr);

    // A background attached later still goes in front of the list.
    graphics->AttachBackground(100, "bkg.png");
    EXPECT_EQ(graphics->NControls(), 6);
    // The second background goes to index 0, which moves the first attached control from index 1
    // to 2.
    EXPECT_EQ(graphics->GetControl(2), attached[0]);
}

TEST_F(IGraphicsTest, SetParameterFromPlugReachesEveryBoundControl)
{
    IControl* levelA = new IControl(&plug, IRECT{}, kLevel);
    IControl* levelB = new IControl(&plug, IRECT{}, kLevel);
    IControl* years = new IControl(&plug, IRECT{}, kYears);
    IControl* unbound = new IControl(&plug, IRECT{});
    for (IControl* control : {levelA, levelB, years, unbound})
    {
        graphics->AttachControl(control);
    }
    // years holds 0.7 so the loop can check that kLevel updates leave it alone.
    years->SetValueFromPlug(0.7);

    struct Case
    {
        double value;
        bool normalized;
        double expectedShown;
    };
    // Plain values go through the parameter's own mapping (-18..18 here).
    const Case cases[] = {{-9.0, false, 0.25}, {18.0, false, 1.0}, {40.0, false, 1.0},
                          {0.6, true, 0.6},    {1.5, true, 1.0},   {-0.5, true, 0.0}};
    for (const Case& c : cases)
    {
        graphics->SetParameterFromPlug(kLevel, c.value, c.normalized);
        EXPECT_DOUBLE_EQ(levelA->GetValue(), c.expectedShown) << c.value;
        EXPECT_DOUBLE_EQ(levelB->GetValue(), c.expectedShown) << c.value;
        EXPECT_EQ(years->GetValue(), 0.7);
        // A control built without a parameter index stays at its initial 0.0.
        EXPECT_EQ(unbound->GetValue(), 0.0);
    }

    // A plain value for an index outside the table has no mapping and shows nothing.
    graphics->SetParameterFromPlug(kNumTestParams, 5.0, false);
    EXPECT_EQ(years->GetValue(), 0.7);
    // SetParameterFromPlug updates controls without calling OnParameterChange.
    EXPECT_TRUE(plug.changes.empty()) << "showing a value is not a change";
}

TEST_F(IGraphicsTest, GrayOutControlGreysAndRestoresEveryBoundControl)
{
    IControl* levelA = new IControl(&plug, IRECT{}, kLevel);
    IControl* levelB = new IControl(&plug, IRECT{}, kLevel);
    IControl* years = new IControl(&plug, IRECT{}, kYears);
    for (IControl* control : {levelA, levelB, years})
    {
        graphics->AttachControl(control);
    }
    // Clears the marks left by attaching, so the dirty checks below see only what GrayOutControl
    // does.
    Settle(*graphics);

    graphics->GrayOutControl(kLevel, true);
    EXPECT_TRUE(levelA->IsGrayed());
    EXPECT_TRUE(levelB->IsGrayed());
    EXPECT_TRUE(levelA->IsDirty());
    EXPECT_FALSE(years->IsGrayed());
    // years is bound to a different parameter, so it is neither greyed nor marked.
    EXPECT_FALSE(years->IsDirty());

    graphics->GrayOutControl(kLevel, false);
    EXPECT_FALSE(levelA->IsGrayed());
    EXPECT_FALSE(levelB->IsGrayed());
}

TEST_F(IGraphicsTest, SetValueFromPlugLimitsAndMarksOnlyChanges)
{
    struct Case
    {
        double start;
        double value;
        double expected;
        bool dirty;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The stored value is clamped to 0..1, and the mark is set only when the stored value changes.
    // For example, 1.0 → 1.7 clamps to 1.0, equal to the start, so it is not marked. NaN leaves
    // 0.4 unmarked.
    const Case cases[] = {
        {0.0, 0.5, 0.5, true}, {0.5, 0.5, 0.5, false}, {0.2, 1.7, 1.0, true},  {1.0, 1.7, 1.0, false},
        {0.2, -3.0, 0.0, true}, {0.0, -3.0, 0.0, false}, {0.4, nan, 0.4, false},
    };
    IControl* control = new IControl(&plug, IRECT{}, kLevel);
    graphics->AttachControl(control);
    for (const Case& c : cases)
    {
        control->SetValueFromPlug(c.start);
        // Clears the mark left by the first call, so only the second call's effect is measured.
        control->SetDirty(false);
        control->SetValueFromPlug(c.value);
        EXPECT_EQ(control->GetValue(), c.expected) << c.start << " -> " << c.value;
        EXPECT_EQ(control->IsDirty(), c.dirty) << c.start << " -> " << c.value;
    }
    // Values pushed from the plug never call the plug's change hook.
    EXPECT_TRUE(plug.changes.empty());
}

TEST_F(IGraphicsTest, TimerTicksClearMarksAndCallIdleOnEveryTwentyFirstQuietTick)
{
    IControl* a = new IControl(&plug, IRECT{}, kLevel);
    IControl* b = new IControl(&plug, IRECT{}, kYears);
    graphics->AttachControl(a);
    graphics->AttachControl(b);

    // Tick 1 draws the new controls; ticks 2..22 are quiet, so the 21st quiet tick (22) is idle.
    // Tick 30 draws again and restarts the count: the next idle tick is 51, then 72.
    const std::vector<int> expectedIdleTicks = {22, 51, 72, 93};
    std::vector<int> idleTicks;
    for (int tick = 1; tick <= 100; ++tick)
    {
        if (tick == 30)
        {
            b->SetDirty(true);
        }
        const int before = plug.idleTicks;
        const bool drew = graphics->OnTimerTick();
        // A tick reports drawing only when some control was marked: tick 1 for the newly attached
        // controls, and tick 30 for b.
        EXPECT_EQ(drew, tick == 1 || tick == 30) << tick;
        // Every tick clears the marks, whether or not the tick drew.
        EXPECT_FALSE(a->IsDirty());
        EXPECT_FALSE(b->IsDirty());
        if (plug.idleTicks != before)
        {
            idleTicks.push_back(tick);
        }
    }
    EXPECT_EQ(idleTicks, expectedIdleTicks);
}

TEST_F(IGraphicsTest, SetAllControlsDirtyKeepsTheIdleHookAway)
{
    graphics->AttachControl(new IControl(&plug, IRECT{}, kLevel));
    for (int tick = 0; tick < 100; ++tick)
    {
        // A control marked before every tick makes every tick a drawing tick, so the quiet count
        // never reaches 21.
        graphics->SetAllControlsDirty();
        EXPECT_TRUE(graphics->OnTimerTick());
    }
    EXPECT_EQ(plug.idleTicks, 0);
}

TEST_F(IGraphicsTest, OpenWindowCallsTheOpenHook)
{
    graphics->OpenWindow();
    EXPECT_EQ(plug.editorOpens, 1);
    // Opening the window runs the open hook once and no idle tick.
    EXPECT_EQ(plug.idleTicks, 0);
}

TEST_F(IGraphicsTest, BitmapFrameFollowsTheValue)
{
    struct Case
    {
        int frames;
        double value;
        int expectedFrame;
    };
    // k = trunc((N - 1) v + 0.5), frame k + 1; worked by hand.
    const Case cases[] = {
        {73, 0.25, 19}, // 18.5 truncates to 18
        {73, 0.0, 1},   {73, 1.0, 73}, {73, 0.99, 72}, // 71.28 + 0.5 -> 71
        {100, 1.0, 100}, {100, 0.0, 1}, {100, 0.5, 51}, // 49.5 + 0.5 = 50 exactly
        {20, 0.5, 11},   {2, 0.49, 1},  {2, 0.5, 2},   {1, 0.7, 1},
    };
    for (const Case& c : cases)
    {
        // Each case attaches a fresh control. With 2 frames, 0.49 gives trunc(0.99) = 0, which is
        // frame 1; 0.5 gives trunc(1.0) = 1, which is frame 2. With 1 frame, every value gives
        // frame 1.
        auto* control = new IBitmapControl(&plug, 0, 0, Strip(c.frames));
        graphics->AttachControl(control);
        control->SetValueFromPlug(c.value);
        EXPECT_EQ(control->FrameNumber(), c.expectedFrame) << c.frames << " frames at " << c.value;
    }
}

TEST_F(IGraphicsTest, KnobShowsMinusNineOnFrameNineteen)
{
    IText text;
    text.size = 12;
    auto* knob = new IKnobMultiControlText(&plug, IRECT{262, 223, 382, 343}, kLevel, Strip(73, 120, 120), text,
                                           true, -20);
    graphics->AttachControl(knob);
    // The parameter is set first because DisplayText is formatted from it. -9 normalizes to 0.25,
    // and trunc(72 × 0.25 + 0.5) = 18, which is frame 19.
    plug.GetParam(kLevel)->Set(-9.0);
    graphics->SetParameterFromPlug(kLevel, -9.0, false);
    EXPECT_EQ(knob->FrameNumber(), 19);
    EXPECT_EQ(knob->DisplayText(), "-9.0 dB");

    // The value text sits below the knob: (L, B - 20 + 4, R, B - 20 + 4 + size + 4).
    const IRECT& textRect = knob->GetTextRECT();
    EXPECT_EQ(textRect.L, 262);
    // 343 − 20 + 4 = 327, and 327 + 12 + 4 = 343.
    EXPECT_EQ(textRect.T, 327);
    EXPECT_EQ(textRect.R, 382);
    EXPECT_EQ(textRect.B, 343);
    EXPECT_EQ(knob->GetRECT().B, 343);
}

TEST_F(IGraphicsTest, KnobDragMovesAQuarterPerKnobHeight)
{
    IText text;
    auto* knob = new IKnobMultiControlText(&plug, IRECT{0, 0, 120, 120}, kLevel, Strip(73, 120, 120), text, true,
                                           -20);
    graphics->AttachControl(knob);
    knob->SetValueFromPlug(0.5);
    // 120 pixels on a 120-pixel knob moves a quarter, so 0.5 becomes 0.75.
    knob->OnMouseDrag(120, false);
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.75);
    // With the second argument true, the same distance moves a tenth as far: 0.75 − 0.025 = 0.725.
    knob->OnMouseDrag(-120, true);
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.725);
    ASSERT_EQ(plug.changes.size(), 2u);
    EXPECT_EQ(plug.changes[1].source, kSourceEditor);
    // The hook sees the plain value: −18 + 0.725 × 36 = 8.1.
    EXPECT_DOUBLE_EQ(plug.changes[1].valueSeen, -18.0 + 0.725 * 36.0);
}

TEST_F(IGraphicsTest, SwitchClickTogglesAndReportsAnEditorChange)
{
    auto* button = new ISwitchControl(&plug, 0, 0, kSwitch, Strip(2));
    graphics->AttachControl(button);
    // The switch starts off, so clicks alternate 1, 0, 1.
    const std::vector<double> expected = {1.0, 0.0, 1.0};
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        button->OnMouseDown();
        EXPECT_EQ(button->GetValue(), expected[i]);
        EXPECT_EQ(plug.GetParam(kSwitch)->Value(), expected[i]);
        ASSERT_EQ(plug.changes.size(), i + 1);
        EXPECT_EQ(plug.changes[i].index, kSwitch);
        EXPECT_EQ(plug.changes[i].source, kSourceEditor);
        EXPECT_EQ(plug.changes[i].valueSeen, expected[i]) << "the value is stored before the hook runs";
        // Every click adds one report to the plug's outbox for the switch index.
        EXPECT_EQ(plug.Reports().Count(kSwitch), i + 1) << "the host hears of every edit";
        EXPECT_EQ(plug.Reports().LastValue(kSwitch), expected[i]);
    }
}

TEST_F(IGraphicsTest, SwitchWithThreeFramesStepsByHalves)
{
    auto* selector = new ISwitchControl(&plug, 0, 0, kSwitch, Strip(3));
    graphics->AttachControl(selector);
    // Three frames step by 1 / (3 − 1) = 0.5, and a click past 1.0 wraps to 0.0.
    for (const double expected : {0.5, 1.0, 0.0, 0.5})
    {
        selector->OnMouseDown();
        EXPECT_DOUBLE_EQ(selector->GetValue(), expected);
    }
}

TEST_F(IGraphicsTest, UnboundControlEditReachesNoParameter)
{
    IControl* unbound = new IControl(&plug, IRECT{});
    graphics->AttachControl(unbound);
    // The value is stored on the control, but with no parameter bound no hook runs.
    unbound->SetValueFromUserInput(0.3);
    EXPECT_EQ(unbound->GetValue(), 0.3);
    EXPECT_TRUE(plug.changes.empty());
}

TEST_F(IGraphicsTest, CaptionShowsValueWithLabelWhenAsked)
{
    IText text;
    auto* withLabel = new ICaptionControl(&plug, IRECT{}, kYears, text, true);
    auto* withoutLabel = new ICaptionControl(&plug, IRECT{}, kYears, text, false);
    auto* onOff = new ICaptionControl(&plug, IRECT{}, kSwitch, text, true);
    graphics->AttachControl(withLabel);
    graphics->AttachControl(withoutLabel);
    graphics->AttachControl(onOff);
    plug.GetParam(kYears)->Set(15.0);
    plug.GetParam(kSwitch)->Set(1.0);
    // The last constructor argument decides whether the label "Y" follows the number.
    EXPECT_EQ(withLabel->DisplayText(), "15 Y");
    EXPECT_EQ(withoutLabel->DisplayText(), "15");
    EXPECT_EQ(onOff->DisplayText(), "on") << "a display text is shown without the label";
}

TEST_F(IGraphicsTest, FaderHandleCentreFollowsThePointer)
{
    IBitmap handle = Strip(1, 20, 24);
    // The fader sits at (100, 50) with length 120 and a 20-pixel-wide handle, so travel is 100. At
    // 0.5 the handle's left edge is 100 + 50 = 150.
    auto* fader = new IFaderControl(&plug, 100, 50, 120, kYears, handle);
    graphics->AttachControl(fader);
    // Travel = length - handle width = 100 pixels.
    fader->SetValueFromPlug(0.5);
    EXPECT_EQ(fader->HandleX(), 150);
    // 135 is the track start plus half the handle (10) plus 25 pixels of travel: 25 / 100 = 0.25.
    fader->OnMouse(100 + 10 + 25);
    EXPECT_DOUBLE_EQ(fader->GetValue(), 0.25);
    // Pointer positions beyond either end of the track clamp to 0.0 and 1.0.
    fader->OnMouse(0);
    EXPECT_EQ(fader->GetValue(), 0.0);
    fader->OnMouse(1000);
    EXPECT_EQ(fader->GetValue(), 1.0);
    ASSERT_FALSE(plug.changes.empty());
    // Fader moves reach the hook marked as editor changes.
    EXPECT_EQ(plug.changes.back().source, kSourceEditor);
}

} // namespace
