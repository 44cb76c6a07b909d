/*
 * Checks that a freshly built VorlexColmeridian has the expected parameters, identity, default
 * state bytes, editor controls and audio-path state, first after construction alone and then after
 * PluginHost::Initialize. ParameterTable drives a parameterised test with one instance per row,
 * named by the row's id. kControls lists the editor's eighteen controls in attachment order. It is
 * used twice: once to check the controls after construction, and again after initialisation to
 * show that Initialize leaves them as construction set them. Each test makes its own plugin
 * instance.
 */
#include "framework/core/PluginHost.h"
#include "framework/editor/IControl.h"
#include "framework/editor/IGraphics.h"
#include "groups/GroupSync.h"
#include "platform/Platform.h"
#include "plugin/EditorLayout.h"
#include "plugin/VorlexColmeridian.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Texts = std::vector<std::pair<int, std::string>>;

// One expected parameter. index is the slot passed to GetParam. texts pairs each value with the
// display text it must have, and is empty for parameters that have none.
struct ParamRow
{
    const char* id;
    int index;
    const char* name;
    IParam::EParamType kind;
    double minValue;
    double maxValue;
    double defaultValue;
    double step;
    int precision;
    const char* label;
    Texts texts;
};

// A function-local static, so ValuesIn reads the rows when the suite is registered and
// TableCoversEveryIndexOnce reads the same vector. The rows are in index order, which that test
// checks.
const std::vector<ParamRow>& ParameterTable()
{
    static const std::vector<ParamRow> rows = {
        {"Gain", 0, "Gain", IParam::kTypeDouble, -18, 18, 0, 0.1, 1, "dB", {}},
        {"StageType", 1, "Colmeridian type", IParam::kTypeEnum, 0, 2, 0, 0.1, 1, "",
         {{0, "Op. Amp."}, {1, "Transistor"}, {2, "Tube"}}},
        {"Hiss", 2, "Analog Hiss", IParam::kTypeBool, 0, 1, 1, 0.1, 1, "", {{0, "off"}, {1, "on"}}},
        {"Age", 3, "Age", IParam::kTypeDouble, 0, 30, 0, 1, 0, "Y", {}},
        {"AutoGain", 4, "Auto gain", IParam::kTypeBool, 0, 1, 0, 0.1, 1, "", {{0, "off"}, {1, "on"}}},
        {"AutoGainLevel", 5, "Auto Gain Level", IParam::kTypeDouble, -3, 3, 0, 1, 0, "VU", {}},
        {"Saturation", 6, "Saturation", IParam::kTypeBool, 0, 1, 1, 0.1, 1, "", {{0, "off"}, {1, "on"}}},
        {"Group", 7, "Group", IParam::kTypeEnum, 0, 8, 0, 0.1, 1, "",
         {{0, "No group"},
          {1, "group 1"},
          {2, "group 2"},
          {3, "group 3"},
          {4, "group 4"},
          {5, "group 5"},
          {6, "group 6"},
          {7, "group 7"},
          {8, "group 8"}}},
        {"AutoGainLink", 8, "", IParam::kTypeNone, 0, 1, 0, 1, 0, "", {}},
        {"Headroom", 9, "Headroom", IParam::kTypeDouble, 0, 18, 18, 1, 0, "dB", {}},
    };
    return rows;
}

class VorlexColmeridianParameters : public ::testing::TestWithParam<ParamRow>
{
};

TEST_P(VorlexColmeridianParameters, MatchTheTable)
{
    // Each test instance builds its own plugin, so no row's checks depend on another's.
    const ParamRow& row = GetParam();
    auto plug = std::make_unique<VorlexColmeridian>();
    const IParam* p = plug->GetParam(row.index);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetNameForHost(), row.name);
    EXPECT_EQ(p->Type(), row.kind);
    // Every comparison on doubles is exact, so the table must hold the values the plugin stores,
    // not approximations.
    EXPECT_EQ(p->GetMin(), row.minValue);
    EXPECT_EQ(p->GetMax(), row.maxValue);
    EXPECT_EQ(p->GetDefault(), row.defaultValue);
    // Value() equal to the default shows that construction leaves each parameter at its default,
    // not merely that the default is recorded.
    EXPECT_EQ(p->Value(), row.defaultValue);
    EXPECT_EQ(p->GetStep(), row.step);
    EXPECT_EQ(p->GetShape(), 1.0);
    EXPECT_EQ(p->GetDisplayPrecision(), row.precision);
    EXPECT_EQ(p->GetLabelForHost(), row.label);
    EXPECT_EQ(p->GetGroupForHost(), "");
    // ASSERT rather than EXPECT, so a count mismatch ends the row before the loop asks for texts
    // that may not exist.
    ASSERT_EQ(p->GetNDisplayTexts(), static_cast<int>(row.texts.size()));
    for (const auto& [value, text] : row.texts)
    {
        // Checked against nullptr first, because comparing a null char pointer with a std::string
        // in the next line would dereference it.
        ASSERT_NE(p->GetDisplayText(value), nullptr) << value;
        EXPECT_EQ(p->GetDisplayText(value), text);
    }
}

// The name generator uses each row's id as the test name, so ids must be unique and made only of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(InIndexOrder, VorlexColmeridianParameters, ::testing::ValuesIn(ParameterTable()),
                         [](const ::testing::TestParamInfo<ParamRow>& info) { return std::string(info.param.id); });

// Together with the parameterised suite, this pins the table to exactly one row for each index 0
// to 9. It also shows the plugin answers nullptr on either side of that range, for both 10 and -1.
TEST(VorlexColmeridianConstruction, TableCoversEveryIndexOnce)
{
    auto plug = std::make_unique<VorlexColmeridian>();
    ASSERT_EQ(plug->NParams(), 10);
    EXPECT_EQ(plug->GetParam(10), nullptr);
    EXPECT_EQ(plug->GetParam(-1), nullptr);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(ParameterTable()[static_cast<std::size_t>(i)].index, i);
    }
}

// First character in the most significant byte.
int32_t FourChars(const char* code)
{
    // Accumulates in unsigned arithmetic so that a leading byte of 0x80 or more cannot overflow a
    // signed value. The final cast reinterprets the bits as the int32_t the plugin reports. The
    // caller must pass at least four characters.
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
    {
        // Multiplying by 256 moves the bytes already read up by one place. For "Kwmb" the value
        // goes 0x4B, 0x4B77, 0x4B776D, 0x4B776D62.
        value = value * 256u + static_cast<unsigned char>(code[i]);
    }
    return static_cast<int32_t>(value);
}

// The IDs are checked both through FourChars and as hex literals, so a fault in the helper cannot
// hide a wrong ID.
TEST(VorlexColmeridianConstruction, IdentityMatchesTheProduct)
{
    auto plug = std::make_unique<VorlexColmeridian>();
    EXPECT_EQ(plug->GetEffectName(), "VorlexColmeridian");
    EXPECT_EQ(plug->GetProductName(), "");
    EXPECT_EQ(plug->GetMfrName(), "Vorlex");
    EXPECT_EQ(plug->GetEffectVersion(), 65797);
    EXPECT_EQ(plug->GetEffectVersionString(), "v1.1.5");
    EXPECT_EQ(plug->GetUniqueID(), FourChars("Kwmb"));
    EXPECT_EQ(plug->GetUniqueID(), 0x4B776D62); // 'K' 0x4B, 'w' 0x77, 'm' 0x6D, 'b' 0x62
    EXPECT_EQ(plug->GetMfrID(), FourChars("Qzvo"));
    EXPECT_EQ(plug->GetMfrID(), 0x517A766F); // 'Q' 0x51, 'z' 0x7A, 'v' 0x76, 'o' 0x6F
    EXPECT_EQ(plug->GetChannelIOString(), "1-1 2-2");
    EXPECT_EQ(plug->GetLatency(), 0);
    EXPECT_TRUE(plug->DoesStateChunks());
    EXPECT_TRUE(plug->DoesMIDI());
    EXPECT_EQ(plug->NPresets(), 1);
}

// Appends the low `size` bytes of `bits`, least significant first. Bytes above `size` are dropped,
// so size 4 with bits 0 appends four zero bytes.
void AppendLittleEndian(std::vector<uint8_t>& bytes, uint64_t bits, int size)
{
    for (int i = 0; i < size; ++i)
    {
        bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
}

// The expected chunk is a four-byte zero word followed by ten little-endian doubles, one per
// parameter in index order, each at its default: 4 + 10 × 8 = 84 bytes. Hiss and Saturation
// contribute 1.0, and Headroom contributes 18.0.
TEST(VorlexColmeridianConstruction, DefaultPresetIsTheEightyFourByteDefaultState)
{
    auto plug = std::make_unique<VorlexColmeridian>();
    std::vector<uint8_t> expected;
    AppendLittleEndian(expected, 0, 4);
    for (const double value : {0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 18.0})
    {
        // bit_cast keeps the double's IEEE bit pattern. For example, 1.0 is 0x3FF0000000000000 and
        // is appended as 00 00 00 00 00 00 F0 3F.
        AppendLittleEndian(expected, std::bit_cast<uint64_t>(value), 8);
    }
    ASSERT_EQ(expected.size(), 84u);

    const ByteChunk* preset = plug->GetPresetChunk(0);
    ASSERT_NE(preset, nullptr);
    ASSERT_EQ(preset->Size(), 84);
    // Copied into a vector so that a mismatch prints both byte sequences in full.
    const std::vector<uint8_t> actual(preset->GetBytes(), preset->GetBytes() + preset->Size());
    EXPECT_EQ(actual, expected);

    // A fresh instance saves the same bytes.
    ByteChunk saved;
    // SaveState on an instance that has never processed must produce the same bytes as preset 0.
    EXPECT_TRUE(plug->SaveState(&saved));
    EXPECT_EQ(std::vector<uint8_t>(saved.GetBytes(), saved.GetBytes() + saved.Size()), expected);
}

// The control class each kControls row must have, checked by dynamic_cast. Bitmap, Switch and Knob
// rows must all also be IBitmapControl.
enum class Kind
{
    Bitmap,
    Knob,
    Switch,
    Caption,
    Fader,
    Text,
};

// One expected editor control. param is -1 for controls bound to no parameter. shownAt is the
// default mapped onto 0 to 1 over the parameter's range. For example, Gain's 0 over -18 to 18
// gives 0.5, AutoGainLevel's 0 over -3 to 3 gives 0.5, and Headroom's 18 over 0 to 18 gives 1.0.
struct ControlRow
{
    int index;
    Kind kind;
    int param;
    int imageId;    // bitmap kinds and the fader's handle; 0 otherwise
    int frames;     // bitmap kinds
    double shownAt; // value at construction: the bound parameter's normalised default
    const char* text; // caption and knob text at the defaults, the version label's text
};

// The editor as attached, in order; values and texts worked out from the parameter defaults.
const ControlRow kControls[] = {
    {0, Kind::Bitmap, -1, 100, 1, 0.0, nullptr},
    {1, Kind::Knob, kGain, 101, 73, 0.5, "0.0 dB"},
    {2, Kind::Switch, kAutoGain, 103, 2, 0.0, nullptr},
    {3, Kind::Caption, kAutoGainLevel, 0, 0, 0.5, "0 VU"},
    {4, Kind::Switch, kSaturation, 103, 2, 1.0, nullptr},
    {5, Kind::Switch, kHiss, 103, 2, 1.0, nullptr},
    {6, Kind::Switch, kAutoGainLink, 106, 2, 0.0, nullptr},
    {7, Kind::Caption, kStageType, 0, 0, 0.0, "Op. Amp."},
    {8, Kind::Caption, kGroup, 0, 0, 0.0, "No group"},
    {9, Kind::Fader, kAge, 104, 1, 0.0, nullptr},
    {10, Kind::Caption, kAge, 0, 0, 0.0, "0 Y"},
    {11, Kind::Fader, kHeadroom, 104, 1, 1.0, nullptr},
    {12, Kind::Caption, kHeadroom, 0, 0, 1.0, "18 dB"},
    {13, Kind::Bitmap, -1, 105, 100, 0.0, nullptr},
    {14, Kind::Bitmap, -1, 105, 100, 0.0, nullptr},
    {15, Kind::Bitmap, -1, 102, 20, 0.0, nullptr},
    {16, Kind::Bitmap, -1, 102, 20, 0.0, nullptr},
    {17, Kind::Text, -1, 0, 0, 0.0, "v1.1.5"},
};

// The plugin is only constructed here, with no host attached, so these are the values the controls
// get at construction.
TEST(VorlexColmeridianConstruction, EditorHasTheLayoutsControlsInOrder)
{
    auto plug = std::make_unique<VorlexColmeridian>();
    IGraphics* gui = GetGraphics(*plug);
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->Width(), 640);
    EXPECT_EQ(gui->Height(), 480);
    EXPECT_EQ(gui->FPS(), 60);
    ASSERT_EQ(gui->NControls(), 18);
    // The meters and clip indicators show the feed the audio path writes.
    EXPECT_EQ(gui->GetControl(13)->FeedSlot(), kMeterFeed[0]);
    // Each meter and clip light must read its own slot: index 0 for the left control and 1 for the
    // right.
    EXPECT_EQ(gui->GetControl(14)->FeedSlot(), kMeterFeed[1]);
    EXPECT_EQ(gui->GetControl(15)->FeedSlot(), kClipFeed[0]);
    EXPECT_EQ(gui->GetControl(16)->FeedSlot(), kClipFeed[1]);

    for (const ControlRow& row : kControls)
    {
        // Labels any failure inside the loop with the row's control index.
        SCOPED_TRACE(row.index);
        IControl* control = gui->GetControl(row.index);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->ParamIdx(), row.param);
        // DOUBLE_EQ rather than EQ, since normalising a default may leave a last-bit rounding
        // difference from the table's literal.
        EXPECT_DOUBLE_EQ(control->GetValue(), row.shownAt);
        EXPECT_FALSE(control->IsGrayed());
        switch (row.kind)
        {
        case Kind::Bitmap:
        case Kind::Switch:
        case Kind::Knob:
        {
            auto* bitmap = dynamic_cast<IBitmapControl*>(control);
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(bitmap->GetBitmap().id, row.imageId);
            EXPECT_EQ(bitmap->GetBitmap().N, row.frames);
            // Comparing two booleans enforces both directions: every Switch row must be an
            // ISwitchControl, and no Bitmap or Knob row may be one.
            EXPECT_EQ(dynamic_cast<ISwitchControl*>(control) != nullptr, row.kind == Kind::Switch);
            auto* knob = dynamic_cast<IKnobMultiControlText*>(control);
            EXPECT_EQ(knob != nullptr, row.kind == Kind::Knob);
            if (knob != nullptr)
            {
                EXPECT_EQ(knob->DisplayText(), row.text);
            }
            break;
        }
        case Kind::Caption:
        {
            auto* caption = dynamic_cast<ICaptionControl*>(control);
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->DisplayText(), row.text);
            break;
        }
        case Kind::Fader:
            EXPECT_NE(dynamic_cast<IFaderControl*>(control), nullptr);
            break;
        case Kind::Text:
        {
            auto* text = dynamic_cast<ITextControl*>(control);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->GetText(), row.text);
            break;
        }
        }
    }
}

TEST(VorlexColmeridianConstruction, EditorControlsSitWhereTheLayoutPutsThem)
{
    struct RectRow
    {
        int index;
        IRECT rect;
    };
    // Rectangles of the layout; bitmap controls take their size from one frame of their image. The
    // knob's mouse area reaches down to its value text, whose size follows the profile.
    const int knobBottom = ActivePlatform() == Platform::Windows ? 345 : 343;
    // Bitmap controls are one frame of their image in size. For example, the switch image is 48 ×
    // 96 with 2 frames, giving 440..488 by 215..263. The meter image is 300 × 15000 with 100
    // frames, giving 300 × 150 at (16, 22). The knob's bottom is the only coordinate that depends
    // on ActivePlatform.
    const RectRow rows[] = {
        {0, {0, 0, 640, 480}},       {1, {262, 223, 382, knobBottom}},  {2, {440, 215, 488, 263}},
        {3, {547, 274, 597, 298}},   {4, {440, 332, 488, 380}},  {5, {440, 392, 488, 440}},
        {6, {574, 312, 590, 328}},   {7, {28, 244, 201, 268}},   {8, {28, 318, 201, 342}},
        {9, {25, 388, 144, 412}},    {10, {157, 390, 202, 414}}, {11, {235, 388, 354, 412}},
        {12, {367, 390, 412, 414}},  {13, {16, 22, 316, 172}},   {14, {323, 22, 623, 172}},
        {15, {44, 134, 60, 150}},    {16, {351, 134, 367, 150}}, {17, {53, 452, 147, 464}},
    };
    auto plug = std::make_unique<VorlexColmeridian>();
    for (const RectRow& row : rows)
    {
        // Compared field by field, since the message must show both rectangles when any coordinate
        // differs.
        const IRECT& r = GetGraphics(*plug)->GetControl(row.index)->GetRECT();
        EXPECT_TRUE(r.L == row.rect.L && r.T == row.rect.T && r.R == row.rect.R && r.B == row.rect.B)
            << "control " << row.index << ": (" << r.L << ", " << r.T << ", " << r.R << ", " << r.B
            << "), expected (" << row.rect.L << ", " << row.rect.T << ", " << row.rect.R << ", " << row.rect.B
            << ")";
    }
}

// Nothing is prepared or set before the first pass: every smoother, follower, coefficient and
// memory of the audio path is zero, and auto gain's loudest level starts at -60 dB.
TEST(VorlexColmeridianConstruction, MembersStartAtZeroBeforeTheFirstPass)
{
    auto plug = std::make_unique<VorlexColmeridian>();
    // path is a copy taken once, so every check below reads the same snapshot.
    const SignalPathState path = plug->GetSignalPath().State();
    const AutoGainState& ag = path.autoGain;
    const FirstOrderFilter& dc = path.outputDcFilter;
    // Gathered into one vector so that a single comparison reports every nonzero member at once.
    std::vector<double> zeros = {path.appliedGain, ag.level, ag.gainTarget, ag.threshold, dc.a0, dc.a1, dc.b1,
                                 dc.previousInput[0], dc.previousInput[1], dc.previousOutput[0], dc.previousOutput[1]};
    for (const ParamSmoother& smoother : {path.gainSmoother, path.ageSmoother, path.headroomSmoother})
    {
        zeros.insert(zeros.end(), {smoother.current, smoother.coefficient, smoother.target});
    }
    for (const EnvelopeFollower& f : {ag.gainFollower, ag.levelFollower1, ag.levelFollower2})
    {
        zeros.insert(zeros.end(), {f.value, f.attack, f.release});
    }
    for (const EnvelopeFollower& f : path.meterFollowers)
    {
        zeros.push_back(f.value);
    }
    zeros.insert(zeros.end(), {path.clipFollowers[0].value, path.clipFollowers[1].value});
    EXPECT_EQ(zeros, std::vector<double>(zeros.size(), 0.0));
    // highestLevel is the one member that starts away from zero; Initialize later moves it to
    // -100.
    EXPECT_EQ(ag.highestLevel, -60.0);
    EXPECT_EQ(ag.rateMemo, 0);
    EXPECT_EQ(ag.channelCount, 0);
    EXPECT_FALSE(path.settings.autoGainOn);

    ByteChunk state;
    ASSERT_TRUE(plug->SaveState(&state));
    // The -1 sentinel shows that Get actually wrote the word. Get must report 4 for the int32 read
    // at offset 0.
    int32_t reservedWord = -1;
    ASSERT_EQ(state.Get(&reservedWord, 0), 4);
    EXPECT_EQ(reservedWord, 0);

    // The group synchroniser starts with the nine-entry shared list.
    const SharedParameterList& shared = plug->Group().GetSharedParameterList();
    // Nine entries at construction; after Initialize the list has seven, as the next test checks.
    EXPECT_EQ(std::vector<int32_t>(shared.entries, shared.entries + shared.count),
              (std::vector<int32_t>{1, 2, 3, 2, 9, 6, 4, 5, 8}));
}

TEST(VorlexColmeridianConstruction, InitializeSetsEveryDerivedValue)
{
    // If Initialize did not reapply every parameter to the audio path, the planted model 2 and
    // hiss off would still be there afterwards.
    auto plug = std::make_unique<VorlexColmeridian>();
    // Values the first pass must overwrite, planted in the audio path alone: through the change
    // hook, then the parameters set back to their defaults behind its back.
    for (const auto& [index, planted] : {std::pair{kStageType, 2.0}, std::pair{kHiss, 0.0}})
    {
        const double defaultValue = plug->GetParam(index)->Value();
        plug->GetParam(index)->Set(planted);
        // The change hook pushes the planted value into the audio path. The Set that follows
        // restores the parameter without the hook, leaving the path out of step with the
        // parameters.
        plug->OnParameterChange(index, kSourceHost);
        plug->GetParam(index)->Set(defaultValue);
    }
    // Proves the planting took effect; without it, the checks after Initialize would show nothing.
    ASSERT_EQ(plug->GetSignalPath().State().models.modelType, 2);
    ASSERT_FALSE(plug->GetSignalPath().State().models.hissOn);

    PluginHost host(*plug);
    // 44100 Hz with 512-frame blocks, and rateMemo below must then read 44100.
    host.SetupProcessing(44100, 512);
    host.Initialize();

    const SignalPathState path = plug->GetSignalPath().State();
    EXPECT_EQ(path.models.modelType, 0);
    EXPECT_TRUE(path.models.hissOn);
    // The smoothers are given their targets, but their current values stay zero until a block is
    // processed.
    EXPECT_EQ(path.gainSmoother.target, 1.0);
    EXPECT_EQ(path.ageSmoother.target, 0.0);
    EXPECT_EQ(path.headroomSmoother.target, 1.0);
    for (const ParamSmoother& smoother : {path.gainSmoother, path.ageSmoother, path.headroomSmoother})
    {
        EXPECT_EQ(smoother.current, 0.0) << "no smoothing before the first block";
    }
    EXPECT_FALSE(path.settings.autoGainOn);

    const AutoGainState& ag = path.autoGain;
    EXPECT_EQ(ag.level, 0.0);
    EXPECT_EQ(ag.gainTarget, 1.0);
    // Initialize lowers highestLevel from the constructor's -60 to -100 and sets the threshold to
    // -60.
    EXPECT_EQ(ag.highestLevel, -100.0);
    EXPECT_EQ(ag.threshold, -60.0);
    EXPECT_EQ(ag.channelCount, 2);
    EXPECT_EQ(ag.rateMemo, 44100);

    const SharedParameterList& shared = plug->Group().GetSharedParameterList();
    EXPECT_EQ(std::vector<int32_t>(shared.entries, shared.entries + shared.count),
              (std::vector<int32_t>{1, 2, 3, 2, 9, 6, 8}));

    IGraphics* gui = GetGraphics(*plug);
    // With auto gain still off, Initialize greys no control and leaves each one showing its
    // construction value.
    for (const ControlRow& row : kControls)
    {
        EXPECT_FALSE(gui->GetControl(row.index)->IsGrayed()) << row.index;
        EXPECT_DOUBLE_EQ(gui->GetControl(row.index)->GetValue(), row.shownAt) << row.index;
    }
}

} // namespace
