/*
 * Checks how the plug-in saves and restores its state: a little-endian 32-bit reserved word
 * followed by each parameter's plain value as a little-endian float64, 84 bytes for ten
 * parameters. Helpers build such chunks byte by byte, so tests can compare saved bytes exactly and
 * can feed truncated, offset, padded or out-of-range input to LoadState. A recording subclass logs
 * every OnParameterChange with its source before passing it on. Tests use that log to check that a
 * load reports each parameter as a restore in index order, and then switches Auto gain off as an
 * editor change.
 */
#include "framework/core/ByteChunk.h"
#include "framework/core/PluginHost.h"
#include "framework/editor/IGraphics.h"
#include "groups/GroupSync.h"
#include "plugin/VorlexColmeridian.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// The leading word of the state the plug-in saves now.
int32_t ReservedWordSaved(VorlexColmeridian& plug)
{
    // Saving reveals which reserved word a previous LoadState kept: a word of 77 loaded earlier
    // comes back here as 77, and a fresh instance gives 0.
    ByteChunk chunk;
    // Starts at -1 so that a failed read returns a value that no test case expects.
    int32_t word = -1;
    if (!plug.SaveState(&chunk) || chunk.Get(&word, 0) < 0)
    {
        ADD_FAILURE() << "no state saved";
    }
    return word;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Defaults in index order: Gain, type, hiss, age, auto gain, level, saturation, group, link, headroom.
const std::vector<double> kDefaults = {0, 0, 1, 0, 0, 0, 1, 0, 0, 18};

// Records every change the plug-in reports, then lets it do its work.
class RecordingColmeridian : public VorlexColmeridian
{
public:
    // The call is logged first, so a report that triggers further reports is still listed before
    // them.
    void OnParameterChange(int paramIdx, ParamChangeSource source) override
    {
        calls.emplace_back(paramIdx, source);
        VorlexColmeridian::OnParameterChange(paramIdx, source);
    }

    std::vector<std::pair<int, ParamChangeSource>> calls;
};

// Writes the low byte first. For example, a word of 77 with size 4 becomes 0x4D, 0, 0, 0.
void PutLittleEndian(std::vector<uint8_t>& bytes, uint64_t bits, int size)
{
    for (int i = 0; i < size; ++i)
    {
        bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
}

// A state chunk assembled byte by byte: the reserved word, then float64 values.
std::vector<uint8_t> StateBytes(int32_t word, const std::vector<double>& values)
{
    std::vector<uint8_t> bytes;
    // The cast to uint32_t keeps a negative word from sign-extending, so only its own four bytes
    // are written.
    PutLittleEndian(bytes, static_cast<uint32_t>(word), 4);
    for (const double v : values)
    {
        // bit_cast keeps the exact IEEE pattern, including NaN and infinities, so the chunk
        // matches the saved bytes bit for bit.
        PutLittleEndian(bytes, std::bit_cast<uint64_t>(v), 8);
    }
    return bytes;
}

ByteChunk ChunkOf(const std::vector<uint8_t>& bytes)
{
    ByteChunk chunk;
    chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    return chunk;
}

// This is what every load should report, whether it reads the whole state or none of it.
std::vector<std::pair<int, ParamChangeSource>> RestoreReports()
{
    std::vector<std::pair<int, ParamChangeSource>> reports;
    for (int i = 0; i < kNumParams; ++i)
    {
        reports.emplace_back(i, kSourceRestore);
    }
    return reports;
}

class VorlexColmeridianState : public ::testing::Test
{
protected:
    // The call log is cleared after setup, so each test sees only the reports that its own steps
    // cause.
    void SetUp() override
    {
        host.SetupProcessing(44100, 512);
        host.Initialize();
        plug->calls.clear();
    }

    std::vector<double> Values() const
    {
        std::vector<double> values;
        for (int i = 0; i < kNumParams; ++i)
        {
            values.push_back(plug->GetParam(i)->Value());
        }
        return values;
    }

    // The loop makes no OnParameterChange call of its own; where derived state must follow,
    // callers report the change explicitly.
    void SetValues(const std::vector<double>& values)
    {
        for (int i = 0; i < kNumParams; ++i)
        {
            plug->GetParam(i)->Set(values[static_cast<std::size_t>(i)]);
        }
    }

    // plug must be declared before host: host binds to *plug while the fixture is being built and
    // is destroyed before it.
    std::unique_ptr<RecordingColmeridian> plug = std::make_unique<RecordingColmeridian>();
    PluginHost host{*plug};
};

// In-range values that are not defaults and not step multiples, Auto gain on, the link on.
const std::vector<double> kCustom = {-7.3, 2, 0, 17.25, 1, -2, 0, 5, 1, 11.5};

TEST_F(VorlexColmeridianState, SaveWritesTheWordAndEveryPlainValue)
{
    SetValues(kCustom);
    ByteChunk saved;
    EXPECT_TRUE(plug->SaveState(&saved));
    EXPECT_EQ(std::vector<uint8_t>(saved.GetBytes(), saved.GetBytes() + saved.Size()), StateBytes(0, kCustom));
}

TEST_F(VorlexColmeridianState, RoundTripIsExactAndLeavesAutoGainOff)
{
    SetValues(kCustom);
    ByteChunk saved;
    ASSERT_TRUE(plug->SaveState(&saved));

    auto other = std::make_unique<RecordingColmeridian>();
    PluginHost otherHost(*other);
    otherHost.SetupProcessing(44100, 512);
    otherHost.Initialize();
    other->calls.clear();
    // 84 is the end of the state read from offset 0, that is 4 bytes of word plus 10 values times
    // 8 bytes.
    EXPECT_EQ(other->LoadState(&saved, 0), 84);

    std::vector<double> expected = kCustom;
    // Auto gain was saved as 1 but is never restored as on.
    expected[kAutoGain] = 0.0;
    for (int i = 0; i < kNumParams; ++i)
    {
        EXPECT_EQ(other->GetParam(i)->Value(), expected[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_FALSE(other->GetSignalPath().State().settings.autoGainOn);
    // Derived values follow the restored ones.
    EXPECT_EQ(other->GetSignalPath().State().models.modelType, 2);
    EXPECT_FALSE(other->GetSignalPath().State().models.hissOn);
    EXPECT_EQ(other->Group().GetSharedParameterList().count, 9);
    EXPECT_EQ(other->GetSignalPath().State().headroomSmoother.target, 11.5 / 18.0);
}

TEST_F(VorlexColmeridianState, LoadingAutoGainOnSwitchesItOffAsAnEditorChange)
{
    std::vector<double> values = kDefaults;
    values[kAutoGain] = 1.0;
    ByteChunk chunk = ChunkOf(StateBytes(0, values));
    EXPECT_EQ(plug->LoadState(&chunk, 0), 84);

    auto expectedCalls = RestoreReports();
    expectedCalls.emplace_back(kAutoGain, kSourceEditor);
    EXPECT_EQ(plug->calls, expectedCalls);
    EXPECT_EQ(plug->GetParam(kAutoGain)->Value(), 0.0);
    EXPECT_FALSE(plug->GetSignalPath().State().settings.autoGainOn);
    EXPECT_FALSE(GetGraphics(*plug)->GetControl(1)->IsGrayed()) << "the Gain knob is usable again";
    EXPECT_EQ(GetGraphics(*plug)->GetControl(2)->GetValue(), 0.0) << "the Auto gain button shows off";
}

TEST_F(VorlexColmeridianState, StoredValuesAreLimitedToTheirRanges)
{
    struct Case
    {
        const char* name;
        int index;
        double stored;
        bool refused;
        double expected; // when not refused
    };
    // A stored NaN is refused and the value held before the load is kept. Other out-of-range
    // values, including infinities, are clamped to the nearest limit.
    const Case cases[] = {
        {"GainAboveMax", kGain, 25.0, false, 18.0},
        {"HeadroomBelowMin", kHeadroom, -3.0, false, 0.0},
        {"AgePlusInfinity", kAge, kInf, false, 30.0},
        {"LevelMinusInfinity", kAutoGainLevel, -kInf, false, -3.0},
        {"GroupAboveMax", kGroup, 12.0, false, 8.0},
        {"LinkAboveMax", kAutoGainLink, 3.0, false, 1.0},
        {"GainNaN", kGain, kNaN, true, 0.0},
        {"HeadroomNaN", kHeadroom, kNaN, true, 0.0},
    };
    // The values before each load: Gain and Headroom away from their defaults.
    std::vector<double> before = kDefaults;
    // These differ from the defaults, so a refused load shows up as -4.5 or 7 instead of the
    // stored default.
    before[kGain] = -4.5;
    before[kHeadroom] = 7.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetValues(before);
        // These calls bring the smoother targets in line with the values before the load, so a
        // stale target cannot pass the checks.
        plug->OnParameterChange(kGain, kSourceHost);
        plug->OnParameterChange(kHeadroom, kSourceHost);
        std::vector<double> stored = kDefaults;
        stored[static_cast<std::size_t>(c.index)] = c.stored;
        ByteChunk chunk = ChunkOf(StateBytes(0, stored));
        EXPECT_EQ(plug->LoadState(&chunk, 0), 84);

        std::vector<double> expected = kDefaults;
        // For GainNaN the expected Gain is -4.5. For GainAboveMax, 25 is clamped to 18.
        expected[static_cast<std::size_t>(c.index)] = c.refused ? before[static_cast<std::size_t>(c.index)] : c.expected;
        EXPECT_EQ(Values(), expected);
        // The smoother targets follow the values kept, never a NaN.
        EXPECT_EQ(plug->GetSignalPath().State().gainSmoother.target, std::exp(expected[kGain] * 0.1151292546497));
        EXPECT_EQ(plug->GetSignalPath().State().ageSmoother.target, expected[kAge] / 30.0);
        EXPECT_EQ(plug->GetSignalPath().State().headroomSmoother.target, expected[kHeadroom] / 18.0);
    }
}

TEST_F(VorlexColmeridianState, ShortAndOffsetStatesReadWhatFits)
{
    const std::vector<double> stored = {-6, 1, 0, 12, 0, 2, 0, 3, 1, 4};
    const std::vector<uint8_t> full = StateBytes(77, stored);
    std::vector<uint8_t> longer = full;
    longer.insert(longer.end(), {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0x10});
    std::vector<uint8_t> prefixed = {1, 2, 3};
    prefixed.insert(prefixed.end(), full.begin(), full.end());
    std::vector<uint8_t> prefixedLonger = prefixed;
    prefixedLonger.insert(prefixedLonger.end(), 20, 0xFF);

    // Four word bytes plus nine values fill 76 bytes, and the tenth value needs 84. An 83-byte
    // chunk therefore restores nine values and leaves Headroom at its default of 18.
    std::vector<double> firstNine = stored;
    firstNine[kHeadroom] = kDefaults[kHeadroom];

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int start;
        int expectedResult;
        int32_t expectedWord;
        std::vector<double> expectedValues;
    };
    // A load returns start plus 84 on success and -1 otherwise. The word is taken once four bytes
    // fit, so ReservedWordOnly keeps 77 and ThreeBytes keeps 0. Starting at 3 in the prefixed
    // chunk gives 3 + 84 = 87.
    const Case cases[] = {
        {"Exact", full, 0, 84, 77, stored},
        {"EightyThreeBytes", std::vector<uint8_t>(full.begin(), full.begin() + 83), 0, -1, 77, firstNine},
        {"ReservedWordOnly", std::vector<uint8_t>(full.begin(), full.begin() + 4), 0, -1, 77, kDefaults},
        {"ThreeBytes", std::vector<uint8_t>(full.begin(), full.begin() + 3), 0, -1, 0, kDefaults},
        {"Empty", {}, 0, -1, 0, kDefaults},
        {"NegativeStart", full, -1, -1, 0, kDefaults},
        {"VeryNegativeStart", full, -100, -1, 0, kDefaults},
        {"StartPastTheEnd", full, 84, -1, 0, kDefaults},
        {"TrailingBytesIgnored", longer, 0, 84, 77, stored},
        {"OffsetStart", prefixed, 3, 87, 77, stored},
        {"OffsetStartWithTrailingBytes", prefixedLonger, 3, 87, 77, stored},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_unique<RecordingColmeridian>();
        PluginHost freshHost(*fresh);
        // No SetupProcessing is done here; the load is expected to work on an instance that was
        // only initialized.
        freshHost.Initialize();
        fresh->calls.clear();

        ByteChunk chunk = ChunkOf(c.bytes);
        EXPECT_EQ(fresh->LoadState(&chunk, c.start), c.expectedResult);
        EXPECT_EQ(ReservedWordSaved(*fresh), c.expectedWord);
        for (int i = 0; i < kNumParams; ++i)
        {
            EXPECT_EQ(fresh->GetParam(i)->Value(), c.expectedValues[static_cast<std::size_t>(i)]) << i;
        }
        // Whatever was read, all ten are reported, in index order, as a restore.
        EXPECT_EQ(fresh->calls, RestoreReports());
    }
}

TEST_F(VorlexColmeridianState, ShortStateStillSwitchesAutoGainOff)
{
    // The explicit host report makes the signal path's Auto gain state true before the load.
    plug->GetParam(kAutoGain)->Set(1.0);
    plug->OnParameterChange(kAutoGain, kSourceHost);
    ASSERT_TRUE(plug->GetSignalPath().State().settings.autoGainOn);
    plug->calls.clear();

    ByteChunk empty;
    // Even a load that reads nothing switches Auto gain off, with the same trailing editor report
    // as a full load.
    EXPECT_EQ(plug->LoadState(&empty, 0), -1);
    auto expectedCalls = RestoreReports();
    expectedCalls.emplace_back(kAutoGain, kSourceEditor);
    EXPECT_EQ(plug->calls, expectedCalls);
    EXPECT_EQ(plug->GetParam(kAutoGain)->Value(), 0.0);
    EXPECT_FALSE(plug->GetSignalPath().State().settings.autoGainOn);
}

TEST_F(VorlexColmeridianState, RestorePresetZeroResetsEveryParameter)
{
    SetValues(kCustom);
    EXPECT_TRUE(plug->RestorePreset(0));
    EXPECT_EQ(Values(), kDefaults);
    EXPECT_FALSE(plug->GetSignalPath().State().settings.autoGainOn);
    // Only preset 0 exists; any other index is refused.
    EXPECT_FALSE(plug->RestorePreset(1));
}

TEST_F(VorlexColmeridianState, SavedBytesDoNotDependOnTheDerivedState)
{
    // Saving twice, with a restore of the same bytes between, yields the same bytes.
    SetValues(kCustom);
    ByteChunk first;
    plug->SaveState(&first);
    // The restore forces Auto gain off, so the second save differs from kCustom only in that
    // value.
    plug->LoadState(&first, 0);
    ByteChunk second;
    plug->SaveState(&second);
    std::vector<double> expected = kCustom;
    expected[kAutoGain] = 0.0;
    EXPECT_EQ(std::vector<uint8_t>(second.GetBytes(), second.GetBytes() + second.Size()), StateBytes(0, expected));
}

} // namespace
