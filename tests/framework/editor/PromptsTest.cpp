// The editor's prompts (text entry, pop-up menu), the parsing of typed values, and how the editor
// hands gestures to the format layer and frames to its window back-end, with recording doubles
// for both.

#include "framework/core/IPlugBase.h"
#include "framework/editor/EditorWindow.h"
#include "framework/editor/IControl.h"
#include "framework/editor/IGraphics.h"
#include "framework/editor/Prompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{

enum TestParam
{
    kLevel = 0,  // continuous -18..18, step 0.1, label "dB"
    kSwitch = 1, // on/off
    kYears = 2,  // continuous 0..30, step 1, label "Y"
    kChoice = 3, // enumerated: "red", "green", "blue"
    kHidden = 4, // never defined: kind none
    kNumTestParams = 5,
};

// The format layer's side, recorded as text: "begin 0", "forward", "end 0".
class RecordingEditHost : public IEditHost
{
public:
    void BeginEdit(int paramIdx) override { Record("begin " + std::to_string(paramIdx)); }
    void ForwardReports() override { Record("forward"); }
    void EndEdit(int paramIdx) override { Record("end " + std::to_string(paramIdx)); }

    // What the host does inside a call after recording it: close the editor's window, run a
    // nested event loop.
    std::function<void(const std::string&)> inside;

    // The calls without the forwards, which the timer also makes.
    std::vector<std::string> Gestures() const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
        {
            if (c != "forward")
            {
                out.push_back(c);
            }
        }
        return out;
    }

    std::vector<std::string> calls;

private:
    void Record(const std::string& call)
    {
        calls.push_back(call);
        if (inside)
        {
            inside(call);
        }
    }
};

class PromptPlug : public IPlugBase
{
public:
    PromptPlug()
        : IPlugBase(PlugInfo{.paramCount = kNumTestParams, .presetCount = 1, .channelIO = "2-2",
                             .effectName = "Prompts", .mfrName = "Maker", .version = 0x10000,
                             .uniqueID = FourCharCode("Prmt"), .mfrID = FourCharCode("Mkr1"), .doesChunks = true})
    {
        GetParam(kLevel)->InitDouble("Level", 0.0, -18.0, 18.0, 0.1, "dB");
        GetParam(kSwitch)->InitBool("Switch", false);
        GetParam(kYears)->InitDouble("Years", 0.0, 0.0, 30.0, 1.0, "Y");
        GetParam(kChoice)->InitEnum("Choice", 0, 3);
        GetParam(kChoice)->SetDisplayText(0, "red");
        GetParam(kChoice)->SetDisplayText(1, "green");
        GetParam(kChoice)->SetDisplayText(2, "blue");
        SetEditHost(&host);
    }

    ~PromptPlug() override { SetEditHost(nullptr); }

    RecordingEditHost host;
};

// A window back-end that records what the editor hands it.
class RecordingWindow : public EditorWindow
{
public:
    bool Open(void*) override { return true; }
    void Close() override {}
    void Present(const FrameBuffer& frame, const IRECT* regions, int count) override
    {
        presentedFrameWidth = frame.Width();
        for (int i = 0; i < count; ++i)
        {
            presented.push_back(regions[i]);
        }
    }
    void SetKeyboardFocus(bool focused) override { focus.push_back(focused); }
    bool IsShowing() const override { return showing; }

    std::vector<IRECT> presented;
    std::vector<bool> focus;
    int presentedFrameWidth = 0;
    bool showing = true;
};

IBitmap Strip(int frames, int width = 10, int frameHeight = 10)
{
    IBitmap bitmap;
    bitmap.id = 950 + frames;
    bitmap.name = "strip.png";
    bitmap.W = width;
    bitmap.H = frameHeight * frames;
    bitmap.N = frames;
    return bitmap;
}

IText Style()
{
    IText text;
    text.size = 12;
    text.color = IColor{255, 255, 177, 32};
    return text;
}

bool SameRect(const IRECT& a, const IRECT& b)
{
    return a.L == b.L && a.T == b.T && a.R == b.R && a.B == b.B;
}

TEST(ParsePlainValue, ReadsNumbersWithTheLabelOrADisplayText)
{
    PromptPlug plug;
    struct Case
    {
        int param;
        const char* typed;
        bool parses;
        double plain;
    };
    const Case cases[] = {
        {kLevel, "-6.5", true, -6.5},   {kLevel, "+3", true, 3.0},        {kLevel, "12 dB", true, 12.0},
        {kLevel, "  12db ", true, 12.0}, {kLevel, "1e1", true, 10.0},      {kLevel, "40", true, 40.0},
        {kLevel, "6 Y", false, 0.0},    {kLevel, "loud", false, 0.0},     {kLevel, "", false, 0.0},
        {kLevel, "   ", false, 0.0},    {kLevel, "inf", false, 0.0},      {kLevel, "nan", false, 0.0},
        {kLevel, "1e999", false, 0.0},  {kLevel, "3,5", true, 3.5},      {kLevel, "- 3", false, 0.0},
        {kYears, "7 Y", true, 7.0},     {kSwitch, "on", true, 1.0},       {kSwitch, "OFF", true, 0.0},
        {kChoice, "Blue", true, 2.0},   {kChoice, "purple", false, 0.0},
    };
    for (const Case& c : cases)
    {
        double plain = -99.0;
        EXPECT_EQ(plug.GetParam(c.param)->ParsePlainValue(c.typed, plain), c.parses) << '"' << c.typed << '"';
        if (c.parses)
        {
            EXPECT_DOUBLE_EQ(plain, c.plain) << c.typed;
        }
    }
}

TEST(ITextEntry, TypingReplacesTheSelectionThenAppends)
{
    ITextEntry entry(IRECT{10, 10, 60, 30}, "0.0", 12);
    EXPECT_TRUE(entry.IsSelected());
    EXPECT_EQ(entry.OnKeyDown(EditorKey::Character('-')), PromptAnswer::kKeep);
    EXPECT_EQ(entry.OnKeyDown(EditorKey::Character('7')), PromptAnswer::kKeep);
    EXPECT_EQ(entry.Text(), "-7");
    EXPECT_EQ(entry.OnKeyDown(EditorKey::Of(EditorKey::kBackspace)), PromptAnswer::kKeep);
    EXPECT_EQ(entry.Text(), "-");
    // Control characters are not text.
    entry.OnKeyDown(EditorKey::Character('\t'));
    EXPECT_EQ(entry.Text(), "-");
    for (int i = 0; i < 40; ++i)
    {
        entry.OnKeyDown(EditorKey::Character('1'));
    }
    EXPECT_EQ(entry.Text().size(), ITextEntry::kMaxLength);
    EXPECT_EQ(entry.OnKeyDown(EditorKey::Of(EditorKey::kReturn)), PromptAnswer::kApply);

    ITextEntry cleared(IRECT{10, 10, 60, 30}, "12", 12);
    cleared.OnKeyDown(EditorKey::Of(EditorKey::kBackspace));
    EXPECT_EQ(cleared.Text(), "") << "Backspace on the selection clears it";
    EXPECT_EQ(cleared.OnKeyDown(EditorKey::Of(EditorKey::kEscape)), PromptAnswer::kCancel);

    ITextEntry clicked(IRECT{10, 10, 60, 30}, "12", 12);
    EXPECT_EQ(clicked.OnMouseDown(20, 20), PromptAnswer::kKeep);
    EXPECT_FALSE(clicked.IsSelected());
    clicked.OnKeyDown(EditorKey::Character('5'));
    EXPECT_EQ(clicked.Text(), "125") << "after a click inside, typing appends";
    EXPECT_EQ(clicked.OnMouseDown(5, 5), PromptAnswer::kCancel);
}

TEST(IPopupMenu, OpensBelowItsControlOrAboveWhereTheWindowEnds)
{
    const std::vector<std::string> items = {"a", "b", "c"};
    struct Case
    {
        const char* name;
        IRECT anchor;
        IRECT expected;
    };
    // Entries are 12 + 8 pixels high inside a one-pixel border: 62 pixels for three.
    const Case cases[] = {
        {"below", IRECT{28, 244, 201, 268}, IRECT{28, 268, 201, 330}},
        {"above", IRECT{28, 440, 201, 464}, IRECT{28, 378, 201, 440}},
        {"kept inside on the right", IRECT{600, 10, 700, 30}, IRECT{540, 30, 640, 92}},
    };
    for (const Case& c : cases)
    {
        IPopupMenu menu(c.anchor, items, 0, 12, 640, 480);
        EXPECT_TRUE(SameRect(menu.GetRECT(), c.expected))
            << c.name << ": " << menu.GetRECT().L << "," << menu.GetRECT().T << "," << menu.GetRECT().R << ","
            << menu.GetRECT().B;
    }
    // Too tall for either side: it starts where it ends at the window's bottom.
    IPopupMenu tall(IRECT{0, 200, 100, 220}, std::vector<std::string>(15, "x"), 0, 12, 640, 480);
    EXPECT_EQ(tall.GetRECT().B, 480);
    EXPECT_EQ(tall.GetRECT().T, 480 - 302);
}

TEST(IPopupMenu, ChoosesByClickOrKeys)
{
    IPopupMenu menu(IRECT{28, 244, 201, 268}, {"a", "b", "c"}, 1, 12, 640, 480);
    EXPECT_EQ(menu.Highlighted(), 1) << "opens on the current choice";
    EXPECT_EQ(menu.OnKeyDown(EditorKey::Of(EditorKey::kDown)), PromptAnswer::kKeep);
    menu.OnKeyDown(EditorKey::Of(EditorKey::kDown));
    EXPECT_EQ(menu.Highlighted(), 2) << "stops at the last entry";
    menu.OnKeyDown(EditorKey::Of(EditorKey::kHome));
    EXPECT_EQ(menu.Highlighted(), 0);
    menu.OnKeyDown(EditorKey::Of(EditorKey::kUp));
    EXPECT_EQ(menu.Highlighted(), 0);
    EXPECT_EQ(menu.OnKeyDown(EditorKey::Of(EditorKey::kReturn)), PromptAnswer::kApply);
    EXPECT_EQ(menu.Chosen(), 0);

    const IRECT c = menu.ItemRECT(2);
    EXPECT_TRUE(menu.OnMouseOver(c.L + 2, c.T + 2));
    EXPECT_FALSE(menu.OnMouseOver(c.L + 3, c.T + 3)) << "no redraw while the highlight stays";
    EXPECT_EQ(menu.Highlighted(), 2);
    const IRECT b = menu.ItemRECT(1);
    EXPECT_EQ(menu.OnMouseDown(b.L + 5, b.T + 5), PromptAnswer::kApply);
    EXPECT_EQ(menu.Chosen(), 1);
    // On the border: inside the menu, no entry.
    EXPECT_EQ(menu.OnMouseDown(menu.GetRECT().L, menu.GetRECT().T), PromptAnswer::kKeep);
    EXPECT_EQ(menu.OnMouseDown(0, 0), PromptAnswer::kCancel);
    EXPECT_EQ(menu.OnKeyDown(EditorKey::Of(EditorKey::kEscape)), PromptAnswer::kCancel);
}

class EditorGestures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        graphics = new IGraphics(&plug, 200, 120, 60);
        knob = graphics->AttachControl(new IKnobMultiControlText(&plug, IRECT{0, 0, 40, 40}, kLevel, Strip(5, 40, 40),
                                                                 Style(), true, -10));
        button = graphics->AttachControl(new ISwitchControl(&plug, 50, 0, kSwitch, Strip(2)));
        years = graphics->AttachControl(new ICaptionControl(&plug, IRECT{100, 0, 150, 20}, kYears, Style(), true));
        choice = graphics->AttachControl(new ICaptionControl(&plug, IRECT{100, 30, 150, 50}, kChoice, Style(), false));
        hidden = graphics->AttachControl(new ISwitchControl(&plug, 50, 30, kHidden, Strip(2)));
        plug.AttachGraphics(graphics);
        graphics->OpenWindow(&window);
        graphics->OnTimerTick();
        plug.host.calls.clear();
        window.presented.clear();
    }

    std::vector<std::string> Gestures() const { return plug.host.Gestures(); }

    PromptPlug plug;
    IGraphics* graphics = nullptr; // owned by plug
    RecordingWindow window;
    int knob = 0;
    int button = 0;
    int years = 0;
    int choice = 0;
    int hidden = 0;
};

TEST_F(EditorGestures, EachEditIsOneGestureForTheHost)
{
    // A drag: begin at the press, the values as they come, end at the release.
    graphics->OnMouseDown(20, 20);
    graphics->OnMouseDrag(20, 10, 0, -10);
    graphics->OnMouseDrag(20, 0, 0, -10);
    graphics->OnMouseUp();
    EXPECT_EQ(plug.host.calls, (std::vector<std::string>{"begin 0", "forward", "forward", "end 0"}));
    // 20 pixels upwards with gearing 4 over the knob strip's 120-pixel drag height.
    EXPECT_NEAR(plug.GetParam(kLevel)->GetNormalized(), 0.5 + 20.0 / 120.0 / 4.0, 1e-12);

    // A click on a switch.
    plug.host.calls.clear();
    graphics->OnMouseDown(55, 5);
    graphics->OnMouseUp();
    EXPECT_EQ(Gestures(), (std::vector<std::string>{"begin 1", "end 1"}));
    EXPECT_EQ(plug.GetParam(kSwitch)->Value(), 1.0);

    // The wheel: a gesture per call, a hundredth of the range per notch, or one step with the
    // modifier; a whole year per notch, however fine.
    plug.host.calls.clear();
    const double before = plug.GetParam(kLevel)->GetNormalized();
    graphics->OnMouseWheel(20, 20, 2);
    EXPECT_EQ(Gestures(), (std::vector<std::string>{"begin 0", "end 0"}));
    EXPECT_NEAR(plug.GetParam(kLevel)->GetNormalized(), before + 0.02, 1e-12);
    graphics->OnMouseWheel(20, 20, -1, true);
    EXPECT_NEAR(plug.GetParam(kLevel)->GetNormalized(), before + 0.02 - 0.1 / 36.0, 1e-12);
    for (int notch = 0; notch < 3; ++notch)
    {
        graphics->OnMouseWheel(120, 10, 1, true);
    }
    EXPECT_EQ(plug.GetParam(kYears)->Value(), 3.0);
    graphics->OnMouseWheel(120, 40, 1);
    EXPECT_EQ(plug.GetParam(kChoice)->Value(), 1.0) << "one entry per notch";
    plug.host.calls.clear();
    graphics->OnMouseWheel(55, 5, 1);
    EXPECT_TRUE(plug.host.calls.empty()) << "switches take no wheel";

    // A parameter of kind none is edited all the same; the host layer decides what it hears.
    graphics->OnMouseDown(55, 35);
    graphics->OnMouseUp();
    EXPECT_EQ(plug.GetParam(kHidden)->Value(), 1.0);
}

TEST_F(EditorGestures, CaptionsOpenAMenuOrATextEntry)
{
    // An enumerated parameter: a menu of its display texts, the current one ticked.
    graphics->OnMouseDown(120, 40);
    const auto* menu = dynamic_cast<const IPopupMenu*>(graphics->GetPrompt());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->ItemCount(), 3);
    EXPECT_EQ(window.focus, (std::vector<bool>{true}));
    EXPECT_TRUE(Gestures().empty()) << "opening a prompt is no gesture";
    EXPECT_TRUE(graphics->OnKeyDown(EditorKey::Of(EditorKey::kDown)));
    EXPECT_TRUE(graphics->OnKeyDown(EditorKey::Of(EditorKey::kDown)));
    EXPECT_TRUE(graphics->OnKeyDown(EditorKey::Of(EditorKey::kReturn)));
    EXPECT_EQ(graphics->GetPrompt(), nullptr);
    EXPECT_EQ(window.focus, (std::vector<bool>{true, false}));
    EXPECT_EQ(plug.GetParam(kChoice)->Value(), 2.0);
    EXPECT_EQ(Gestures(), (std::vector<std::string>{"begin 3", "end 3"}));

    // A continuous one: a text entry that starts with the value shown, without its label.
    plug.host.calls.clear();
    graphics->OnMouseDown(120, 10);
    const auto* entry = dynamic_cast<const ITextEntry*>(graphics->GetPrompt());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Text(), "0");
    // While it is open, no press reaches a control.
    graphics->OnMouseDblClick(120, 10);
    EXPECT_NE(graphics->GetPrompt(), nullptr) << "a double click keeps the prompt it opened";
    for (const char c : std::string("12 y"))
    {
        graphics->OnKeyDown(EditorKey::Character(c));
    }
    graphics->OnKeyDown(EditorKey::Of(EditorKey::kReturn));
    EXPECT_EQ(plug.GetParam(kYears)->Value(), 12.0);
    EXPECT_EQ(Gestures(), (std::vector<std::string>{"begin 2", "end 2"}));

    // The knob's value text opens an entry; text that does not parse changes nothing.
    plug.host.calls.clear();
    const IRECT text = dynamic_cast<IKnobMultiControlText*>(graphics->GetControl(knob))->GetTextRECT();
    graphics->OnMouseDown(text.L + 5, text.T + 2);
    ASSERT_NE(dynamic_cast<const ITextEntry*>(graphics->GetPrompt()), nullptr);
    graphics->OnKeyDown(EditorKey::Character('x'));
    graphics->OnKeyDown(EditorKey::Of(EditorKey::kReturn));
    EXPECT_EQ(plug.GetParam(kLevel)->Value(), 0.0);
    EXPECT_TRUE(Gestures().empty());
    // With no prompt open, keys are not the editor's.
    EXPECT_FALSE(graphics->OnKeyDown(EditorKey::Character('1')));

    // A press outside an open prompt closes it and reaches no control.
    graphics->OnMouseDown(120, 40);
    graphics->OnMouseDown(55, 5);
    EXPECT_EQ(graphics->GetPrompt(), nullptr);
    EXPECT_EQ(plug.GetParam(kSwitch)->Value(), 0.0);
    // A greyed-out control opens no prompt.
    graphics->GrayOutControl(kYears, true);
    graphics->OnMouseDown(120, 10);
    EXPECT_EQ(graphics->GetPrompt(), nullptr);
    EXPECT_FALSE(graphics->OpenPrompt(years));
    EXPECT_FALSE(graphics->OpenPrompt(99)) << "no such control";
}

TEST_F(EditorGestures, TheWindowGetsWhatWasDrawnAndClosingEndsEverything)
{
    // A prompt is drawn over the controls and handed to the window at the next tick.
    graphics->OnMouseDown(120, 40);
    const IRECT menu = graphics->GetPrompt()->GetRECT();
    graphics->OnTimerTick();
    bool shown = false;
    for (const IRECT& r : window.presented)
    {
        shown = shown || SameRect(r, IRECT{menu.L, menu.T, std::min(menu.R, 200), std::min(menu.B, 120)});
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(window.presentedFrameWidth, 200);

    // An exposed area is shown from the frame drawn.
    window.presented.clear();
    graphics->OnExpose(IRECT{-5, 10, 30, 300});
    ASSERT_EQ(window.presented.size(), 1u);
    EXPECT_TRUE(SameRect(window.presented[0], IRECT{0, 10, 30, 120}));

    // Closing the window with a prompt open and a drag held: the prompt goes without a change,
    // the gesture ends, and nothing more is presented.
    graphics->OnKeyDown(EditorKey::Of(EditorKey::kEscape));
    graphics->OnMouseDown(20, 20);
    plug.host.calls.clear();
    graphics->CloseWindow(&window);
    EXPECT_EQ(Gestures(), (std::vector<std::string>{"end 0"}));
    EXPECT_EQ(graphics->GetEditorWindow(), nullptr);
    window.presented.clear();
    graphics->SetAllControlsDirty();
    EXPECT_TRUE(graphics->OnTimerTick());
    EXPECT_TRUE(window.presented.empty());
}

bool Inside(const IRECT& inner, const IRECT& outer)
{
    return inner.L >= outer.L && inner.T >= outer.T && inner.R <= outer.R && inner.B <= outer.B;
}

TEST_F(EditorGestures, ADragHeldAtAnEndOfTheRangeSendsNoFurtherEdits)
{
    // 0.5 + 200 / 120 / 4 = 0.917, then the top: two edits, however far the drag goes on.
    graphics->OnMouseDown(20, 20);
    for (int step = 0; step < 5; ++step)
    {
        graphics->OnMouseDrag(20, 0, 0, -200);
    }
    graphics->OnMouseDrag(30, 0, 10, 0); // sideways only
    graphics->OnMouseUp();
    EXPECT_EQ(plug.host.calls, (std::vector<std::string>{"begin 0", "forward", "forward", "end 0"}));
    EXPECT_EQ(plug.GetParam(kLevel)->Value(), 18.0);

    // A fader held beyond the end of its track: the press sets the end, the drags nothing more.
    const int fader = graphics->AttachControl(new IFaderControl(&plug, 0, 60, 100, kYears, Strip(1, 20, 10)));
    plug.host.calls.clear();
    graphics->OnMouseDown(95, 65);
    graphics->OnMouseDrag(150, 65, 55, 0);
    graphics->OnMouseDrag(190, 65, 40, 0);
    graphics->OnMouseUp();
    EXPECT_EQ(plug.host.calls, (std::vector<std::string>{"begin 2", "forward", "end 2"}));
    EXPECT_EQ(graphics->GetControl(fader)->GetValue(), 1.0);
}

// Every input that leaves a parameter where its steps have it sends no edit: a host writing Touch
// automation would record each one. A press and drag still make a gesture, which begins and ends.
TEST_F(EditorGestures, AnInputThatLeavesTheValueAsItsStepsHaveItEditsNothing)
{
    // A fader over whole years, 80 pixels of travel: within 4/3 pixel of either end of the
    // travel the pointer is within half a year of it.
    const int fader = graphics->AttachControl(new IFaderControl(&plug, 0, 60, 100, kYears, Strip(1, 20, 10)));
    IControl& faderControl = *graphics->GetControl(fader);
    struct FaderCase
    {
        const char* name;
        double years;
        int pressX;
        std::vector<int> dragXs;
    };
    const FaderCase faderCases[] = {
        {"at 0", 0.0, 11, {5, 10, 11, -40}},
        {"at 30", 30.0, 89, {95, 150, 90, 89}},
    };
    for (const FaderCase& c : faderCases)
    {
        SCOPED_TRACE(c.name);
        plug.GetParam(kYears)->Set(c.years);
        graphics->SetParameterFromPlug(kYears, c.years, false);
        plug.host.calls.clear();
        graphics->OnMouseDown(c.pressX, 65);
        for (const int x : c.dragXs)
        {
            graphics->OnMouseDrag(x, 65, 0, 0);
        }
        graphics->OnMouseUp();
        EXPECT_EQ(plug.host.calls, (std::vector<std::string>{"begin 2", "end 2"}));
        EXPECT_EQ(plug.GetParam(kYears)->Value(), c.years);
        // The handle shows the value the parameter kept, not where the pointer was.
        EXPECT_EQ(faderControl.GetValue(), c.years / 30.0);
    }

    // The knob at the top of its range: neither a drag nor the wheel moves it further.
    plug.GetParam(kLevel)->Set(18.0);
    graphics->SetParameterFromPlug(kLevel, 18.0, false);
    plug.host.calls.clear();
    graphics->OnMouseDown(20, 20);
    graphics->OnMouseDrag(20, 10, 0, -10);
    graphics->OnMouseUp();
    graphics->OnMouseWheel(20, 20, 3);
    EXPECT_EQ(plug.host.calls, (std::vector<std::string>{"begin 0", "end 0"}));

    // Nor is typing or picking the value the parameter has.
    plug.GetParam(kYears)->Set(12.0);
    graphics->SetParameterFromPlug(kYears, 12.0, false);
    plug.host.calls.clear();
    graphics->OnMouseDown(120, 10);
    for (const char ch : std::string("12"))
    {
        graphics->OnKeyDown(EditorKey::Character(ch));
    }
    graphics->OnKeyDown(EditorKey::Of(EditorKey::kReturn));
    graphics->OnMouseDown(120, 40);
    graphics->OnKeyDown(EditorKey::Of(EditorKey::kReturn)); // the ticked entry: the value it has
    EXPECT_EQ(graphics->GetPrompt(), nullptr);
    EXPECT_TRUE(plug.host.calls.empty());
    EXPECT_EQ(plug.GetParam(kYears)->Value(), 12.0);
}

// A host may close the editor's window from inside any call the editor makes to it: the gesture
// under way ends once, and nothing of it reaches the host afterwards.
TEST_F(EditorGestures, AHostThatClosesTheWindowInsideAnEditCallGetsOneWholeGesture)
{
    struct CloseCase
    {
        const char* name;
        std::string closesIn; // the call inside which the host closes the window
        bool fromTimer;       // the forward is the timer tick's
        std::vector<std::string> expected;
    };
    const CloseCase cases[] = {
        {"beginEdit", "begin 0", false, {"begin 0", "end 0"}},
        {"performEdit", "forward", false, {"begin 0", "forward", "end 0"}},
        {"endEdit", "end 0", false, {"begin 0", "forward", "forward", "end 0"}},
        {"timer", "forward", true, {"begin 0", "forward", "end 0"}},
    };
    for (const CloseCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        graphics->OpenWindow(&window);
        graphics->OnTimerTick();
        plug.host.calls.clear();
        bool closed = false;
        plug.host.inside = [&](const std::string& call) {
            if (call == c.closesIn && !closed)
            {
                closed = true;
                graphics->CloseWindow(&window);
            }
        };
        graphics->OnMouseDown(20, 20, false, &window);
        if (c.fromTimer)
        {
            graphics->OnWindowTimer(&window);
        }
        graphics->OnMouseDrag(20, 10, 0, -10, false, &window);
        graphics->OnMouseDrag(20, 0, 0, -10, false, &window);
        graphics->OnMouseUp(&window);
        plug.host.inside = nullptr;
        EXPECT_TRUE(closed);
        EXPECT_EQ(plug.host.calls, c.expected);
        EXPECT_EQ(graphics->NWindows(), 0);
        window.presented.clear();
        graphics->SetAllControlsDirty();
        graphics->OnTimerTick();
        EXPECT_TRUE(window.presented.empty()) << "a closed window gets nothing";
    }
}

// A host that runs an event loop inside an edit call: the editor's timer ticks and input reach it
// there. A tick does nothing; input waits until the call returns, and then comes in order.
TEST_F(EditorGestures, TicksAndInputInsideAHostCallWaitUntilItReturns)
{
    bool tickInside = true;
    int nested = 0;
    plug.host.inside = [&](const std::string& call) {
        if (call == "begin 0" && nested++ == 0)
        {
            window.presented.clear();
            graphics->SetAllControlsDirty();
            tickInside = graphics->OnTimerTick();
            EXPECT_TRUE(window.presented.empty());
            graphics->OnMouseDrag(20, 0, 0, -20, false, &window);
            graphics->OnMouseUp(&window);
            EXPECT_TRUE(graphics->OnKeyDown(EditorKey::Character('1'), &window) == false);
        }
    };
    graphics->OnMouseDown(20, 20, false, &window);
    plug.host.inside = nullptr;
    EXPECT_FALSE(tickInside);
    EXPECT_EQ(plug.host.calls, (std::vector<std::string>{"begin 0", "forward", "end 0"}));
    EXPECT_NEAR(plug.GetParam(kLevel)->GetNormalized(), 0.5 + 20.0 / 120.0 / 4.0, 1e-12);
    // The tick that was skipped is made up by the next.
    EXPECT_TRUE(graphics->OnTimerTick());
    EXPECT_FALSE(window.presented.empty());
}

TEST_F(EditorGestures, EveryOpenWindowShowsTheFrameAndClosingOneLeavesTheOthers)
{
    RecordingWindow second;
    graphics->OpenWindow(&second);
    EXPECT_EQ(graphics->NWindows(), 2);
    // The new window gets the whole frame; the first has it already.
    graphics->OnWindowTimer(&window);
    ASSERT_EQ(second.presented.size(), 1u);
    EXPECT_TRUE(SameRect(second.presented[0], IRECT{0, 0, 200, 120}));
    EXPECT_TRUE(window.presented.empty());

    // One editor, one timer: the second window's timer does not tick it as well.
    second.presented.clear();
    const auto showYears = [&](double years) {
        plug.GetParam(kYears)->Set(years);
        graphics->SetParameterFromPlug(kYears, years, false);
    };
    showYears(5.0);
    graphics->OnWindowTimer(&second);
    EXPECT_TRUE(second.presented.empty());
    graphics->OnWindowTimer(&window);
    ASSERT_EQ(second.presented.size(), 1u);
    ASSERT_EQ(window.presented.size(), 1u);
    EXPECT_TRUE(SameRect(window.presented[0], IRECT{100, 0, 150, 20})) << "the caption's rectangle only";
    EXPECT_TRUE(SameRect(second.presented[0], window.presented[0]));

    // A prompt opened from the second window takes its keyboard, not the first's.
    graphics->OnMouseDown(120, 40, false, &second);
    EXPECT_EQ(second.focus, (std::vector<bool>{true}));
    EXPECT_TRUE(window.focus.empty());
    graphics->OnKeyDown(EditorKey::Of(EditorKey::kEscape), &second);

    // A drag in the first window; the second closes meanwhile and leaves it going.
    plug.host.calls.clear();
    graphics->OnMouseDown(20, 20, false, &window);
    graphics->CloseWindow(&second);
    graphics->OnMouseDrag(20, 10, 0, -10, false, &window);
    graphics->OnMouseUp(&window);
    EXPECT_EQ(plug.host.calls, (std::vector<std::string>{"begin 0", "forward", "end 0"}));
    // The first window ticks and gets the change.
    window.presented.clear();
    graphics->OnWindowTimer(&window);
    ASSERT_FALSE(window.presented.empty());
    EXPECT_TRUE(Inside(window.presented[0], IRECT{0, 0, 40, 50})) << "the knob's rectangle with its text";

    // Closing the first while the second is open hands the timer to the second.
    graphics->OpenWindow(&second);
    graphics->CloseWindow(&window);
    second.presented.clear();
    showYears(7.0);
    graphics->OnWindowTimer(&second);
    EXPECT_FALSE(second.presented.empty());
}

TEST_F(EditorGestures, AHiddenWindowGetsNothingThenTheWholeFrame)
{
    window.showing = false;
    graphics->SetParameterFromPlug(kSwitch, 1.0, true);
    EXPECT_TRUE(graphics->OnTimerTick()) << "a marked control makes a tick that is not quiet, shown or not";
    EXPECT_TRUE(window.presented.empty());
    graphics->SetParameterFromPlug(kLevel, 0.9, true);
    graphics->OnTimerTick();
    EXPECT_TRUE(window.presented.empty());

    window.showing = true;
    graphics->OnTimerTick();
    ASSERT_EQ(window.presented.size(), 1u);
    EXPECT_TRUE(SameRect(window.presented[0], IRECT{0, 0, 200, 120}));
    FrameBuffer expected(200, 120);
    graphics->Draw(expected);
    EXPECT_EQ(graphics->GetWindow().Pixels(), expected.Pixels());
}

} // namespace
