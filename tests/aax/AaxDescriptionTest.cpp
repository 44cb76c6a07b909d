/*
 * Checks the AAX side of the effect from outside. It covers the description DescribeAAXEffect
 * hands to a recording collection: its call order, properties, combined failure results and
 * per-configuration algorithms, plus the channel-to-stem table. Instances are then made through
 * the registered create callback, as a host would, and their rendering, parameter declarations,
 * chunks, editor object and group polling are checked. Rendering is compared bit for bit with a
 * twin plug-in run by the framework's PluginHost. The allocation hooks' flags are process-wide, so
 * each test that switches counting or failing on switches it off again before its expectations
 * run.
 */
#include "aax/AaxAlgorithm.h"
#include "aax/AaxDescription.h"
#include "aax/AaxEffectGUI.h"
#include "aax/AaxStemFormat.h"
#include "aax/IPlugAAX.h"
#include "framework/core/PluginHost.h"
#include "framework/editor/IGraphics.h"
#include "plugin/VorlexColmeridian.h"
#include "tests/support/AaxRecording.h"
#include "tests/support/AllocationHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

// Memory under watch: while a test counts, every allocation of this process is counted; while it
// fails them, every allocation throws std::bad_alloc, as when a host process has no memory left.
namespace
{
// References to the hooks' shared atomics, so a test can switch counting or failing on and off
// around exactly the calls it measures and read the totals afterwards.
std::atomic<bool>& allocationsCounted = AllocationHooks::counting;
std::atomic<bool>& allocationsFail = AllocationHooks::failing;
std::atomic<long>& allocations = AllocationHooks::count;
std::atomic<long long>& allocatedBytes = AllocationHooks::bytes;
} // namespace

namespace
{

// The bundle identity the effect is described under, the same string as Identity::kAaxBundleId;
// EffectFor finds the described effect by it.
const std::string kEffectId = "com.Vorlex.aax.VorlexColmeridian";
// 'Kwmb' and 'Qzvo' spelled out byte by byte: K=4B w=77 m=6D b=62, Q=51 z=7A v=76 o=6F.
constexpr uint32_t kKwmb = 0x4B776D62;
constexpr uint32_t kQzvo = 0x517A766F;
// What AaxStemFormatForChannels answers for a channel count it has no stem for, as
// MatchesTheChannelTable checks.
constexpr uint32_t kNoStem = 0xFF9C0000;

// The code one description call returned, together with everything it printed to standard output,
// so a test can check both.
struct Described
{
    AAX_Result result = 0;
    std::string printed;
};

// A null channelIO calls the one-argument form, which the default-description tests use; the
// configuration tests pass their own channel string.
Described Describe(RecordingCollection& collection, const char* channelIO = nullptr)
{
    testing::internal::CaptureStdout();
    Described d;
    d.result = channelIO == nullptr ? DescribeAAXEffect(&collection) : DescribeAAXEffect(&collection, channelIO);
    d.printed = testing::internal::GetCapturedStdout();
    return d;
}

// Flattens a component's recorded properties into a map from key to value. A component without a
// property map gives an empty map, and a key recorded twice keeps its last value.
std::map<int, uint32_t> PropertiesOf(const RecordingComponentDescriptor& component)
{
    std::map<int, uint32_t> properties;
    if (const RecordingPropertyMap* map = component.Properties())
    {
        for (const auto& [property, value] : map->Properties())
        {
            properties[static_cast<int>(property)] = static_cast<uint32_t>(value);
        }
    }
    return properties;
}

// What every algorithm of the effect must carry, from the identity values.
std::map<int, uint32_t> ExpectedProperties(uint32_t inStem, uint32_t outStem, uint32_t native, uint32_t audioSuite)
{
    // Keys 11 and 12 carry the manufacturer and plug-in codes, 13 and 14 the per-algorithm
    // identifiers, and 51 and 52 the input and output stems; 60 and 56 hold 1 and 0 for every
    // algorithm.
    return {{11, kQzvo}, {12, kKwmb}, {13, native}, {14, audioSuite}, {51, inStem}, {52, outStem}, {60, 1}, {56, 0}};
}

// The calls of the description proper, in order, leaving out what happens inside an algorithm.
std::vector<std::string> TopLevelCalls(const AaxCallLog& log)
{
    // Only these names count as description calls. Anything logged inside an algorithm, such as
    // AddProperty, is dropped, so the order checked holds whatever each algorithm records.
    static const std::set<std::string> topLevel = {"NewDescriptor", "AddName", "AddPackageName", "AddCategory",
                                                   "AddComponent", "AddProcPtr", "AddEffect",
                                                   "SetManufacturerName", "SetPackageVersion"};
    std::vector<std::string> calls;
    // Keeps the log's order and every repeat, so two AddComponent entries stay two entries.
    for (const std::string& call : log.Calls())
    {
        if (topLevel.count(call) != 0)
        {
            calls.push_back(call);
        }
    }
    return calls;
}

// The default channel string gives two algorithms and one printed line per configuration. The call
// sequence holds one name, package name and category, two components and two proc pointers before
// the effect is added, then the manufacturer and package version.
TEST(AaxDescription, DescribesTheEffectAsRegistered)
{
    RecordingCollection collection;
    const Described d = Describe(collection);

    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.printed, "***** inputs 1 *****\n***** inputs 2 *****\n");
    EXPECT_EQ(TopLevelCalls(collection.Log()),
              (std::vector<std::string>{"NewDescriptor", "AddName", "AddPackageName", "AddCategory", "AddComponent",
                                        "AddComponent", "AddProcPtr", "AddProcPtr", "AddEffect",
                                        "SetManufacturerName", "SetPackageVersion"}));

    // Exactly one effect is stored, found under the bundle identity; its name, package name and
    // manufacturer match Identity's strings.
    ASSERT_EQ(collection.Effects().size(), 1u);
    const RecordingEffectDescriptor* effect = collection.EffectFor(kEffectId);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->Names(), std::vector<std::string>{"VorlexColmeridian"});
    EXPECT_EQ(collection.PackageNames(), std::vector<std::string>{"VorlexColmeridian"});
    EXPECT_EQ(effect->Categories(), std::vector<uint32_t>{0u});
    EXPECT_EQ(collection.ManufacturerNames(), std::vector<std::string>{"Vorlex"});
    EXPECT_EQ(collection.PackageVersions(), std::vector<uint32_t>{0x00010105u});

    // Proc pointer 0 is the parameters factory and 1 the GUI factory; MakeInstance and the editor
    // test reach them through ProcPtrFor by these ids.
    ASSERT_EQ(effect->ProcPtrs().size(), 2u);
    EXPECT_EQ(effect->ProcPtrs()[0].proc, &CreateAAXEffectParameters);
    EXPECT_EQ(effect->ProcPtrs()[0].id, 0);
    EXPECT_EQ(effect->ProcPtrs()[1].proc, &CreateAAXEffectGUI);
    EXPECT_EQ(effect->ProcPtrs()[1].id, 1);

    struct AlgorithmCase
    {
        uint32_t inStem, outStem, native, audioSuite;
    };
    const AlgorithmCase algorithms[] = {
        {0x00000001, 0x00000001, 0x45464E31, 0x45464131}, // "1-1": EFN1, EFA1
        {0x00010002, 0x00010002, 0x45464E32, 0x45464132}, // "2-2": EFN2, EFA2
    };
    // The components follow the order of the channel string's tokens: the first is the 1-1
    // configuration, the second the 2-2.
    ASSERT_EQ(effect->Components().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const RecordingComponentDescriptor& component = *effect->Components()[i];
        const AlgorithmCase& c = algorithms[i];
        EXPECT_EQ(PropertiesOf(component), ExpectedProperties(c.inStem, c.outStem, c.native, c.audioSuite));

        // A MIDI input node and a transport node; no global MIDI node.
        ASSERT_EQ(component.MidiNodes().size(), 2u);
        EXPECT_EQ(component.MidiNodes()[0].type, 0);
        EXPECT_EQ(component.MidiNodes()[0].name, "VorlexColmeridian Midi");
        // The MIDI input node listens on mask 1 only, while the transport node takes all sixteen
        // bits of 0xFFFF.
        EXPECT_EQ(component.MidiNodes()[0].channelMask, 1u);
        EXPECT_EQ(component.MidiNodes()[1].type, 3);
        EXPECT_EQ(component.MidiNodes()[1].name, "Transport");
        EXPECT_EQ(component.MidiNodes()[1].channelMask, 0xFFFFu);

        EXPECT_EQ(component.AudioInFields().size(), 1u);
        EXPECT_EQ(component.AudioOutFields().size(), 1u);
        // No meters or auxiliary outputs are declared. The single process proc is the static
        // RenderAudio, which reaches its instance through each render context.
        EXPECT_TRUE(component.Meters().empty());
        EXPECT_TRUE(component.AuxOutputStems().empty());
        ASSERT_EQ(component.ProcessProcs().size(), 1u);
        EXPECT_EQ(component.ProcessProcs()[0].proc, &IPlugAAX::RenderAudio);
    }
}

// One forced-failure scenario: the operations made to return chosen results, the combined result
// expected, and whether AddEffect is still reached.
struct FailureCase
{
    const char* name;
    std::vector<std::pair<const char*, AAX_Result>> forced;
    AAX_Result expected;
    bool effectAdded;
};

class AaxDescriptionFailure : public testing::TestWithParam<FailureCase>
{
};

// ForceResult makes the recording collection answer that operation with the given result, so the
// description's own handling of each failure is what gets checked.
TEST_P(AaxDescriptionFailure, CombinesResultsAndStillNamesThePackage)
{
    const FailureCase& c = GetParam();
    RecordingCollection collection;
    for (const auto& [operation, result] : c.forced)
    {
        collection.Log().ForceResult(operation, result);
    }
    const Described d = Describe(collection);

    EXPECT_EQ(d.result, c.expected);
    // AddEffect is called only when no earlier step failed. The effect is stored only if AddEffect
    // itself succeeded, so AddEffectResultIsTheResult counts one call and stores no effect.
    EXPECT_EQ(collection.Log().CountOf("AddEffect"), c.effectAdded ? 1 : 0);
    EXPECT_EQ(collection.Effects().size(), c.effectAdded && c.expected == 0 ? 1u : 0u);
    // Every step runs whatever failed before it.
    EXPECT_EQ(d.printed, "***** inputs 1 *****\n***** inputs 2 *****\n");
    // The proc pointers, manufacturer name and package version are set even after a failure, so
    // the package is named either way.
    EXPECT_EQ(collection.Log().CountOf("AddProcPtr"), 2);
    EXPECT_EQ(collection.Log().CountOf("SetManufacturerName"), 1);
    EXPECT_EQ(collection.Log().CountOf("SetPackageVersion"), 1);
}

// A failure before AddEffect keeps the effect out and becomes the result, and two failures are
// joined by bitwise OR. AddEffect's own result passes through unchanged, while failures of the
// package name, manufacturer name and package version leave the result at 0.
INSTANTIATE_TEST_SUITE_P(
    Registration, AaxDescriptionFailure,
    testing::Values(FailureCase{"AddNameFails", {{"AddName", -20101}}, -20101, false},
                    FailureCase{"AddCategoryFails", {{"AddCategory", -20102}}, -20102, false},
                    FailureCase{"AlgorithmFails", {{"AddComponent", -20103}}, -20103, false},
                    FailureCase{"PropertyFails", {{"AddProperty", -20104}}, -20104, false},
                    FailureCase{"AddProcPtrFails", {{"AddProcPtr", -20105}}, -20105, false},
                    FailureCase{"TwoFailuresAreOred",
                                {{"AddName", -20101}, {"AddProcPtr", -20106}},
                                -20101 | -20106,
                                false},
                    FailureCase{"AddEffectResultIsTheResult", {{"AddEffect", -20107}}, -20107, true},
                    FailureCase{"PackageNameIgnored", {{"AddPackageName", -20108}}, 0, true},
                    FailureCase{"ManufacturerNameIgnored", {{"SetManufacturerName", -20109}}, 0, true},
                    FailureCase{"PackageVersionIgnored", {{"SetPackageVersion", -20110}}, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// When NewDescriptor fails, nothing else is called or printed and the result is -20004; a null
// collection gives the same result.
TEST(AaxDescription, NoDescriptorStopsAtOnce)
{
    RecordingCollection collection;
    collection.Log().ForceResult("NewDescriptor", -1);
    const Described d = Describe(collection);

    EXPECT_EQ(d.result, -20004);
    EXPECT_EQ(collection.Log().Calls(), std::vector<std::string>{"NewDescriptor"});
    EXPECT_EQ(d.printed, "");
    EXPECT_EQ(DescribeAAXEffect(nullptr), -20004);
}

// A channel string, the result and printed lines expected from it, and for each described
// algorithm its input stem, output stem and native identifier.
struct ConfigurationCase
{
    const char* name;
    const char* channelIO;
    AAX_Result expected;
    const char* printed;
    // Per described algorithm: input stem, output stem, native id.
    std::vector<std::vector<uint32_t>> algorithms;
};

class AaxDescriptionConfiguration : public testing::TestWithParam<ConfigurationCase>
{
};

// Algorithms are read from the single descriptor made, not from an added effect, so a rejected
// configuration string still has its algorithms checked.
TEST_P(AaxDescriptionConfiguration, DescribesEachParsedToken)
{
    const ConfigurationCase& c = GetParam();
    RecordingCollection collection;
    const Described d = Describe(collection, c.channelIO);

    EXPECT_EQ(d.result, c.expected);
    EXPECT_EQ(d.printed, c.printed);
    EXPECT_EQ(collection.Log().CountOf("AddEffect"), c.expected == 0 ? 1 : 0);
    // The algorithms are described whether or not the effect is added in the end.
    ASSERT_EQ(collection.Descriptors().size(), 1u);
    std::vector<std::vector<uint32_t>> described;
    for (const RecordingComponentDescriptor* component : collection.Descriptors()[0]->Components())
    {
        const std::map<int, uint32_t> p = PropertiesOf(*component);
        // at() throws when a key is absent, so every described algorithm must carry keys 51, 52
        // and 13 for the test to pass.
        described.push_back({p.at(51), p.at(52), p.at(13)});
    }
    EXPECT_EQ(described, c.algorithms);
}

// The native identifiers of the first and second described algorithm.
constexpr uint32_t kEfn1 = 0x45464E31;
constexpr uint32_t kEfn2 = 0x45464E32;

// In "0-2", no inputs are described as one input. An output count without a stem, 0 or 9, gets
// kNoStem, and "-3" as input also becomes one input. Malformed tokens such as "x-1" and "3"
// describe nothing and use up no identifier, so "4-4" gets the first one. In "1-1 2-2 2-2", only
// two algorithms are described, and the third token makes the whole description fail with
// kAaxErrorUnsupportedSetup.
INSTANTIATE_TEST_SUITE_P(
    ChannelIO, AaxDescriptionConfiguration,
    testing::Values(
        ConfigurationCase{"NoInputsBecomeOne", "0-2", 0, "***** inputs 1 *****\n", {{0x1, 0x00010002, kEfn1}}},
        ConfigurationCase{"NoOutputsHaveNoStem", "2-0", 0, "***** inputs 2 *****\n", {{0x00010002, kNoStem, kEfn1}}},
        ConfigurationCase{"NineOutputsHaveNoStem",
                          "-3-9 8-7",
                          0,
                          "***** inputs 1 *****\n***** inputs 8 *****\n",
                          {{0x1, kNoStem, kEfn1}, {0x000C0008, 0x00080007, kEfn2}}},
        ConfigurationCase{"MalformedTokenUsesNoIdentifiers",
                          "x-1 3 4-4",
                          0,
                          "***** inputs 4 *****\n",
                          {{0x00040004, 0x00040004, kEfn1}}},
        ConfigurationCase{"ThirdConfigurationHasNoIdentifiers",
                          "1-1 2-2 2-2",
                          kAaxErrorUnsupportedSetup,
                          "***** inputs 1 *****\n***** inputs 2 *****\n",
                          {{0x1, 0x1, kEfn1}, {0x00010002, 0x00010002, kEfn2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts 1 to 8 each have a stem format, and counts outside that range give kNoStem. 65538 is
// 0x10002, so a lookup that dropped the high bits would wrongly find the two-channel stem.
TEST(AaxStemFormat, MatchesTheChannelTable)
{
    const std::pair<int, uint32_t> table[] = {{-1, kNoStem},     {0, kNoStem},      {1, 0x00000001},
                                              {2, 0x00010002},   {3, 0x00020003},   {4, 0x00040004},
                                              {5, 0x00050005},   {6, 0x00060006},   {7, 0x00080007},
                                              {8, 0x000C0008},   {9, kNoStem},      {65538, kNoStem}};
    for (const auto& [channels, format] : table)
    {
        EXPECT_EQ(AaxStemFormatForChannels(channels), format) << channels << " channels";
    }
}

// --- Instances made through the registered callbacks -------------------------------------------

struct Instance
{
    // Owns the object the create callback made; effect is the same object seen as IPlugAAX, and
    // stays null when the callback is missing or the object is of another type.
    std::unique_ptr<AAX_IObject> object;
    IPlugAAX* effect = nullptr;
};

// Creates an instance through proc pointer 0 as a host would; callers check effect for null before
// using it.
Instance MakeInstance(const RecordingEffectDescriptor& descriptor)
{
    Instance instance;
    AAX_CreateObjectProc create = descriptor.ProcPtrFor(0);
    if (create != nullptr)
    {
        instance.object.reset(create());
        instance.effect = dynamic_cast<IPlugAAX*>(instance.object.get());
    }
    return instance;
}

// Each test gets a fresh description and one two-channel instance initialised at 44100 Hz with
// 512-frame blocks; an ASSERT failure in SetUp skips the test body.
class AaxInstance : public testing::Test
{
protected:
    void SetUp() override
    {
        Describe(collection);
        descriptor = collection.EffectFor(kEffectId);
        ASSERT_NE(descriptor, nullptr);
        instance = MakeInstance(*descriptor);
        ASSERT_NE(instance.effect, nullptr);
        ASSERT_EQ(instance.effect->Initialize(AaxEffectInitInfo{44100.0, 512, 0x00010002, 0x00010002}), 0);
    }

    IPlugAAX& Effect() { return *instance.effect; }
    // The VorlexColmeridian inside the effect, reached as IPlugBase so a test can change
    // parameters as the editor would and read plain values back.
    IPlugBase& Plug() { return instance.effect->Plug(); }

    // Declared before instance, so the instance is destroyed first while the collection it was
    // described from still exists.
    RecordingCollection collection;
    const RecordingEffectDescriptor* descriptor = nullptr;
    Instance instance;
};

// Blocks rendered through the registered render callback equal the same blocks run by the
// framework's host side on a twin plug-in given the same settings.
class AaxRender : public AaxInstance, public testing::WithParamInterface<int>
{
};

TEST_P(AaxRender, RendersLikeTheFrameworkHostDoes)
{
    // The test parameter picks the component, 0 for the 1-1 algorithm and 1 for the 2-2. The fresh
    // instance is initialised with that component's stems, and the channel count follows from its
    // input stem.
    const RecordingComponentDescriptor& component = *descriptor->Components()[static_cast<std::size_t>(GetParam())];
    const std::map<int, uint32_t> p = PropertiesOf(component);
    Instance fresh = MakeInstance(*descriptor);
    ASSERT_NE(fresh.effect, nullptr);
    IPlugAAX& effect = *fresh.effect;
    ASSERT_EQ(effect.Initialize(AaxEffectInitInfo{44100.0, 512, p.at(51), p.at(52)}), 0);
    const int channels = AaxChannelsOfStemFormat(p.at(51));

    // Saturation off isolates the shell chain from the models' per-instance tolerance.
    ASSERT_EQ(effect.SetParameterNormalizedValue("1", 0.75), 0);
    ASSERT_EQ(effect.SetParameterNormalizedValue("3", 0.0), 0);
    ASSERT_EQ(effect.SetParameterNormalizedValue("7", 0.0), 0);
    EXPECT_EQ(effect.Plug().GetParam(kGain)->Value(), 9.0);

    // The twin runs under the framework's PluginHost at the same rate and block size, with channel
    // connection following the algorithm's channel count.
    auto twin = std::make_unique<VorlexColmeridian>();
    PluginHost twinHost(*twin);
    twinHost.SetupProcessing(44100.0, 512);
    twinHost.SetChannelsConnected(channels > 1, channels > 1);
    twinHost.Initialize();
    // The same three settings reach the twin as normalised changes in its first block, addressed
    // by parameter index rather than host id.
    const PluginHost::ParamChange changes[] = {{kGain, 0.75}, {kHiss, 0.0}, {kSaturation, 0.0}};

    constexpr int kFrames = 512;
    std::vector<float> in[2];
    std::vector<float> out[2];
    std::vector<float> twinOut[2];
    for (int c = 0; c < 2; ++c)
    {
        in[c].resize(kFrames);
        out[c].assign(kFrames, 0.0f);
        twinOut[c].assign(kFrames, 0.0f);
    }
    ITimeInfo transport;
    // Both sides see a running transport through all blocks, so neither ever sees the transport
    // stop.
    transport.transportIsRunning = true;
    twinHost.SetTransport(transport);
    for (int block = 0; block < 3; ++block)
    {
        for (int i = 0; i < kFrames; ++i)
        {
            // Time runs on across blocks, so the three blocks form one continuous signal. The left
            // tone carries a 0.05 offset and the right one differs in frequency and level, so
            // swapped channels would show.
            const double t = (block * kFrames + i) / 44100.0;
            in[0][static_cast<std::size_t>(i)] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 220.0 * t) + 0.05);
            in[1][static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 330.0 * t));
        }
        const float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        AaxRenderContext context;
        context.inputs = inputs;
        context.outputs = outputs;
        context.frameCount = kFrames;
        context.transport = &transport;
        context.instance = &effect;
        AaxRenderContext* contexts[] = {&context};
        component.ProcessProcs()[0].proc(contexts, 1);

        // In mono the twin gets null second-channel buffers, matching the single channel of the
        // 1-1 algorithm.
        const float* twinInputs[2] = {in[0].data(), channels > 1 ? in[1].data() : nullptr};
        float* twinOutputs[2] = {twinOut[0].data(), channels > 1 ? twinOut[1].data() : nullptr};
        // The changes go in with block 0 only; the two later blocks carry none.
        twinHost.ProcessFloat(twinInputs, twinOutputs, kFrames, block == 0 ? changes : nullptr, block == 0 ? 3 : 0);

        for (int c = 0; c < channels; ++c)
        {
            SCOPED_TRACE(testing::Message() << "block " << block << " channel " << c);
            // The float outputs must be identical sample for sample, with no tolerance.
            EXPECT_EQ(out[c], twinOut[c]);
        }
    }
    double energy = 0.0;
    for (float x : out[0])
    {
        energy += static_cast<double>(x) * x;
    }
    // The energy floor shows that signal came out, since two equally silent outputs would also
    // match.
    EXPECT_GT(energy, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, AaxRender, testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? std::string("Mono") : std::string("Stereo"); });

// Bypass has no plug-in index (-1 in the declarations). With it set, a render copies the constant
// input levels of both channels to the output unchanged.
TEST_F(AaxInstance, BypassParameterPassesTheInputThrough)
{
    ASSERT_EQ(Effect().SetParameterNormalizedValue("bypass", 1.0), 0);
    double bypass = 0.0;
    EXPECT_EQ(Effect().GetParameterNormalizedValue("bypass", &bypass), 0);
    EXPECT_EQ(bypass, 1.0);

    std::vector<float> in[2] = {std::vector<float>(64, 0.25f), std::vector<float>(64, -0.5f)};
    std::vector<float> out[2] = {std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f)};
    const float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    AaxRenderContext context;
    context.inputs = inputs;
    context.outputs = outputs;
    context.frameCount = 64;
    context.instance = &Effect();
    AaxRenderContext* contexts[] = {&context};
    IPlugAAX::RenderAudio(contexts, 1);
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], in[1]);
}

// Age is set from the editor side, and nothing is reported to the host at once. The next render
// reports it once with its normalised value, and a render without a change adds no report.
TEST_F(AaxInstance, ValuesThePlugInReportsReachTheHostParameterAfterTheNextBlock)
{
    Plug().SetParameterFromGUI(kAge, 0.5);
    EXPECT_EQ(Effect().ReportedToHost("4").count, 0u);

    std::vector<float> in[2] = {std::vector<float>(32, 0.0f), std::vector<float>(32, 0.0f)};
    std::vector<float> out[2] = {std::vector<float>(32, 0.0f), std::vector<float>(32, 0.0f)};
    const float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    AaxRenderContext context;
    context.inputs = inputs;
    context.outputs = outputs;
    context.frameCount = 32;
    context.instance = &Effect();
    AaxRenderContext* contexts[] = {&context};
    IPlugAAX::RenderAudio(contexts, 1);
    const IPlugAAX::HostReport report = Effect().ReportedToHost("4");
    EXPECT_EQ(report.count, 1u);
    EXPECT_EQ(report.normalizedValue, 0.5);

    // Nothing new to tell: the next block reports nothing again.
    IPlugAAX::RenderAudio(contexts, 1);
    EXPECT_EQ(Effect().ReportedToHost("4").count, 1u);
}

// A host id is the plug-in index plus one. Index 8, the group link switch, is skipped, so Headroom
// at index 9 has id 10 and bypass follows with index -1; the ten declarations make the count of
// 10.
TEST_F(AaxInstance, DeclaresEveryHostParameterByIndexPlusOne)
{
    struct Declared
    {
        const char* id;
        int index;
        const char* name;
    };
    const Declared expected[] = {{"1", 0, "Gain"},          {"2", 1, "Colmeridian type"}, {"3", 2, "Analog Hiss"},
                                 {"4", 3, "Age"},           {"5", 4, "Auto gain"},        {"6", 5, "Auto Gain Level"},
                                 {"7", 6, "Saturation"},    {"8", 7, "Group"},            {"10", 9, "Headroom"},
                                 {"bypass", -1, "Bypass"}};
    const std::vector<AaxParameterDeclaration>& declared = Effect().ParameterDeclarations();
    ASSERT_EQ(declared.size(), std::size(expected));
    int32_t count = 0;
    EXPECT_EQ(Effect().GetNumberOfParameters(&count), 0);
    EXPECT_EQ(count, 10);
    for (std::size_t i = 0; i < declared.size(); ++i)
    {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(declared[i].id, expected[i].id);
        EXPECT_EQ(declared[i].paramIdx, expected[i].index);
        EXPECT_EQ(declared[i].name, expected[i].name);
        std::string id;
        // GetParameterIdFromIndex counts declaration positions, not plug-in indices, so position 8
        // gives "10" and position 9 gives "bypass".
        EXPECT_EQ(Effect().GetParameterIdFromIndex(static_cast<int32_t>(i), &id), 0);
        EXPECT_EQ(id, expected[i].id);
    }
    EXPECT_EQ(declared[8].defaultNormalized, 1.0); // Headroom defaults to its maximum

    // The group link switch has no host parameter; a host change of Group reaches the plug-in.
    EXPECT_EQ(Effect().SetParameterNormalizedValue("9", 1.0), kAaxErrorInvalidParameterId);
    // The refused write leaves the link switch at its default of 0.
    EXPECT_EQ(Plug().GetParam(kAutoGainLink)->Value(), 0.0);
    // Group spans 0 to 8, so normalised 0.5 gives 4, and reading the value back returns 0.5 again.
    EXPECT_EQ(Effect().SetParameterNormalizedValue("8", 0.5), 0);
    EXPECT_EQ(Plug().GetParam(kGroup)->Value(), 4.0);
    double normalized = 0.0;
    EXPECT_EQ(Effect().GetParameterNormalizedValue("8", &normalized), 0);
    EXPECT_EQ(normalized, 0.5);
}

TEST_F(AaxInstance, CallbacksMakeSeparateInstancesAndAnEditor)
{
    Instance other = MakeInstance(*descriptor);
    ASSERT_NE(other.effect, nullptr);
    ASSERT_NE(&other.effect->Plug(), &Plug());
    ASSERT_EQ(Effect().SetParameterNormalizedValue("4", 0.5), 0);
    // Each create call yields its own plug-in: Age set to 0.5 on one (15 of 0..30) leaves the
    // other at 0.
    EXPECT_EQ(Plug().GetParam(kAge)->Value(), 15.0);
    EXPECT_EQ(other.effect->Plug().GetParam(kAge)->Value(), 0.0);

    // Proc pointer 1 makes the editor object. Before it is initialised with an effect it reports
    // no size, and a null effect or a null host view is refused with the same code.
    std::unique_ptr<AAX_IObject> object(descriptor->ProcPtrFor(1)());
    auto* gui = dynamic_cast<AAX_IEffectGUI*>(object.get());
    ASSERT_NE(gui, nullptr);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(gui->GetViewSize(&width, &height), kAaxErrorNullObject);
    EXPECT_EQ(gui->Initialize(nullptr), kAaxErrorNullObject);
    ASSERT_EQ(gui->Initialize(&Effect()), 0);
    EXPECT_EQ(gui->GetViewSize(&width, &height), 0);
    // 640 by 480 is the size of the editor BuildEditor creates.
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(gui->CreateViewContainer(nullptr), kAaxErrorNullObject);
    int hostView = 0;
    EXPECT_EQ(gui->CreateViewContainer(&hostView), 0);
    EXPECT_TRUE(dynamic_cast<AAX_CEffectGUI_IPLUG&>(*gui).IsViewOpen());
    // With the view open, a timer wake-up and then closing the view both succeed.
    EXPECT_EQ(gui->TimerWakeup(), 0);
    EXPECT_EQ(gui->DeleteViewContainer(), 0);
}

// --- The state chunk ---------------------------------------------------------------------------

// A state chunk built by hand: the reserved word, then the ten values as 64-bit floats.
AaxPlugInChunk MakeChunk(const std::vector<double>& values, int32_t word = 0, uint32_t id = kKwmb)
{
    // The word goes at offset 0 and value i at offset 4 + 8 * i, copied as raw host-order bytes,
    // so ten values make 4 + 80 = 84 bytes; the id defaults to the plug-in's code.
    AaxPlugInChunk chunk;
    chunk.fourCharCode = id;
    chunk.data.resize(4 + 8 * values.size());
    std::memcpy(chunk.data.data(), &word, 4);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        std::memcpy(chunk.data.data() + 4 + 8 * i, &values[i], 8);
    }
    // The size starts equal to the data's length; tests that want a short or inflated record
    // change it afterwards.
    chunk.size = static_cast<int32_t>(chunk.data.size());
    return chunk;
}

// The instance offers exactly one chunk, under the plug-in's code. Indices 1, -1 and 2 give -20006
// and zero the id, and asking the size of a foreign chunk gives -20007 and zeroes the size.
TEST_F(AaxInstance, ChunkIdentifierAndSize)
{
    int32_t count = 0;
    EXPECT_EQ(Effect().GetNumberOfChunks(&count), 0);
    EXPECT_EQ(count, 1);

    AAX_CTypeID id = 99;
    EXPECT_EQ(Effect().GetChunkIDFromIndex(0, &id), 0);
    EXPECT_EQ(id, kKwmb);
    for (int32_t index : {1, -1, 2})
    {
        id = 99;
        EXPECT_EQ(Effect().GetChunkIDFromIndex(index, &id), -20006);
        EXPECT_EQ(id, 0u);
    }

    uint32_t size = 0;
    EXPECT_EQ(Effect().GetChunkSize(kKwmb, &size), 0);
    // 84 bytes is the reserved word plus ten 8-byte values, the link switch included although
    // hosts have no parameter for it.
    EXPECT_EQ(size, 84u);
    size = 99;
    EXPECT_EQ(Effect().GetChunkSize(kQzvo, &size), -20007);
    EXPECT_EQ(size, 0u);
}

TEST_F(AaxInstance, ReadGivesTheSavedState)
{
    ASSERT_EQ(Effect().SetParameterNormalizedValue("1", 0.75), 0); // Gain 9 dB
    ASSERT_EQ(Effect().SetParameterNormalizedValue("4", 0.5), 0);  // Age 15 years
    ASSERT_EQ(Effect().SetParameterNormalizedValue("2", 1.0), 0);  // Tube

    AaxPlugInChunk chunk;
    ASSERT_EQ(Effect().GetChunk(kKwmb, &chunk), 0);
    // Normalised host values are stored as plain values: type 1.0 becomes 2. The parameters not
    // set keep their defaults, Hiss and Saturation 1 and Headroom 18.
    const AaxPlugInChunk expected = MakeChunk({9, 2, 1, 15, 0, 0, 1, 0, 0, 18});
    EXPECT_EQ(chunk.fourCharCode, kKwmb);
    EXPECT_EQ(chunk.size, 84);
    EXPECT_EQ(chunk.data, expected.data);

    // A foreign id fails and leaves the chunk record empty.
    AaxPlugInChunk untouched;
    EXPECT_EQ(Effect().GetChunk(kQzvo, &untouched), -20007);
    EXPECT_TRUE(untouched.data.empty());
}

TEST_F(AaxInstance, WriteLoadsTheStateAndReportsEveryHostParameter)
{
    // Auto gain stored on comes back off, as a restore always leaves it.
    const AaxPlugInChunk chunk = MakeChunk({-6, 2, 0, 10, 1, 2, 0, 3, 1, 12}, 7);
    // A foreign id is refused before anything is applied: Gain keeps its default and no state
    // change is counted.
    EXPECT_EQ(Effect().SetChunk(kQzvo, &chunk), -20007);
    EXPECT_EQ(Plug().GetParam(kGain)->Value(), 0.0);
    EXPECT_EQ(Effect().StateChangeCount(), 0u);

    ASSERT_EQ(Effect().SetChunk(kKwmb, &chunk), 0);
    // Index 4, Auto gain, reads 0 where the chunk held 1; every other value is applied as stored.
    const double plain[] = {-6, 2, 0, 10, 0, 2, 0, 3, 1, 12};
    for (int i = 0; i < kNumParams; ++i)
    {
        EXPECT_EQ(Plug().GetParam(i)->Value(), plain[i]) << "parameter " << i;
    }
    ByteChunk saved;
    ASSERT_TRUE(Plug().SaveState(&saved));
    int32_t reservedWord = 0;
    // The chunk's reserved word 7 is kept and saved again at offset 0, Get answering with the
    // position after the 4 bytes it read.
    ASSERT_EQ(saved.Get(&reservedWord, 0), 4);
    EXPECT_EQ(reservedWord, 7);

    // Normalised by hand: (value - min) / (max - min).
    const std::pair<const char*, double> reported[] = {
        {"1", 12.0 / 36.0}, {"2", 1.0},       {"3", 0.0}, {"4", 10.0 / 30.0}, {"5", 0.0},
        {"6", 5.0 / 6.0},   {"7", 0.0},       {"8", 3.0 / 8.0}, {"10", 12.0 / 18.0}};
    // Each host parameter is reported exactly once, bypass not at all, and the whole write counts
    // as a single state change; Gain -6 on -18..18 gives 12/36, for example.
    for (const auto& [id, value] : reported)
    {
        const IPlugAAX::HostReport report = Effect().ReportedToHost(id);
        EXPECT_EQ(report.count, 1u) << id;
        EXPECT_NEAR(report.normalizedValue, value, 1e-15) << id;
    }
    EXPECT_EQ(Effect().ReportedToHost("bypass").count, 0u);
    EXPECT_EQ(Effect().StateChangeCount(), 1u);

    const IGraphics* gui = GetGraphics(Plug());
    ASSERT_NE(gui, nullptr);
    // Every control tied to a parameter shows the restored value in normalised form; a control
    // whose index gives no parameter is skipped.
    for (int k = 0; k < gui->NControls(); ++k)
    {
        const IControl* control = gui->GetControl(k);
        if (const IParam* param = Plug().GetParam(control->ParamIdx()))
        {
            EXPECT_NEAR(control->GetValue(), param->GetNormalized(), 1e-12) << "control " << k;
        }
    }
}

TEST_F(AaxInstance, ShortWriteAppliesWhatFitsAndSaysSo)
{
    AaxPlugInChunk chunk = MakeChunk({-6, 2, 0, 10, 0, 2, 0, 3, 1, 12});
    chunk.size = 83; // Headroom's last byte missing
    // The nine values before Headroom are applied, so the link switch reaches 1, while Headroom
    // keeps 18 and the answer reports the size as wrong.
    EXPECT_EQ(Effect().SetChunk(kKwmb, &chunk), kAaxErrorIncorrectChunkSize);
    EXPECT_EQ(Plug().GetParam(kAutoGainLink)->Value(), 1.0);
    EXPECT_EQ(Plug().GetParam(kHeadroom)->Value(), 18.0);
    // Headroom is still reported to the host, once, although its value did not change.
    EXPECT_EQ(Effect().ReportedToHost("10").count, 1u);

    // A size beyond the bytes handed over reads no further than them.
    chunk.size = 1000;
    chunk.data.resize(40);
    // 40 bytes handed over against a claimed 1000 is also too short and gives the same error.
    EXPECT_EQ(Effect().SetChunk(kKwmb, &chunk), kAaxErrorIncorrectChunkSize);
}

// Stereo float buffers for blocks of up to `frames` frames, made before any block runs so that
// rendering allocates nothing of the test's own.
struct RenderBuffers
{
    // The outputs start filled with 7.0 so untouched samples can be recognised; left and right
    // carry sines of opposite sign.
    explicit RenderBuffers(int frames)
    {
        for (int c = 0; c < 2; ++c)
        {
            in[c].resize(static_cast<std::size_t>(frames));
            out[c].assign(static_cast<std::size_t>(frames), 7.0f);
            for (int i = 0; i < frames; ++i)
            {
                in[c][static_cast<std::size_t>(i)] = static_cast<float>((c == 0 ? 0.25 : -0.25) * std::sin(0.04 * i));
            }
        }
    }

    std::vector<float> in[2];
    std::vector<float> out[2];
};

// A block of `frames` frames of a quiet tone through the render callback.
void Render(IPlugAAX& effect, int frames, RenderBuffers& buffers)
{
    // Renders only the first `frames` samples, so the buffers must hold at least that many; a
    // 0-frame render leaves them as they were.
    const float* inputs[2] = {buffers.in[0].data(), buffers.in[1].data()};
    float* outputs[2] = {buffers.out[0].data(), buffers.out[1].data()};
    AaxRenderContext context;
    context.inputs = inputs;
    context.outputs = outputs;
    context.frameCount = frames;
    context.instance = &effect;
    AaxRenderContext* contexts[] = {&context};
    IPlugAAX::RenderAudio(contexts, 1);
}

// A new block length prepares the instance again on the audio thread; that reset, and the
// render around it, allocates nothing, however often the length changes.
TEST_F(AaxInstance, BlockLengthChangesResetWithoutAllocating)
{
    // Buffers of 4097 frames cover the longest block below. The first 512-frame render runs before
    // counting starts, so one-time set-up is not counted.
    RenderBuffers buffers(4097);
    Render(Effect(), 512, buffers);
    allocations = 0;
    allocationsCounted = true;
    // The lengths rise, fall, repeat and reach 0, so both a changed and an unchanged length are
    // covered; 4096 and 4097 lie on either side of a power of two.
    for (const int frames : {511, 100, 4096, 1, 4097, 300, 300, 7, 0, 64})
    {
        Render(Effect(), frames, buffers);
    }
    allocationsCounted = false;
    EXPECT_EQ(allocations.load(), 0);
}

// Bytes the heap has handed out; glibc reports them, other runtimes give no figure (-1).
double HeapBytesInUse()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    // uordblks counts bytes in use from the main heap and hblkhd those in separately mapped
    // blocks, so their sum also includes large allocations.
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
#else
    return -1.0;
#endif
}

// The host's largest block is no size to allocate: any value is taken without exception and
// without memory to match, and blocks of any length render.
TEST(AaxInitialize, SizesNothingByTheHostsFrameCount)
{
    RecordingCollection collection;
    Describe(collection);
    const RecordingEffectDescriptor* descriptor = collection.EffectFor(kEffectId);
    ASSERT_NE(descriptor, nullptr);
    // INT_MAX and ten million frames stand as the host's largest block; either must initialise
    // without throwing.
    for (const int32_t maxFrames : {INT_MAX, 10000000})
    {
        SCOPED_TRACE(maxFrames);
        Instance instance = MakeInstance(*descriptor);
        ASSERT_NE(instance.effect, nullptr);
        const double before = HeapBytesInUse();
        AAX_Result result = -1;
        EXPECT_NO_THROW(result = instance.effect->Initialize(AaxEffectInitInfo{44100.0, maxFrames, 0x00010002, 0x00010002}));
        const double after = HeapBytesInUse();
        EXPECT_EQ(result, 0);
        if (before >= 0.0)
        {
            // Checked only where a heap figure exists. The set-up may grow the heap by less than 1
            // MiB (1 << 20) whatever frame count it was given.
            EXPECT_LT(after - before, 1 << 20) << "bytes allocated by the set-up";
        }
        RenderBuffers buffers(10000);
        Render(*instance.effect, 10000, buffers);
        EXPECT_TRUE(std::all_of(buffers.out[0].begin(), buffers.out[0].end(), [](float y) { return std::isfinite(y); }));
        // The last sample no longer holds the 7.0 fill, so the whole 10000-frame block was
        // written.
        EXPECT_NE(buffers.out[0][9999], 7.0f);
    }
}

// No exception crosses into the host when memory runs out: each call answers an error instead,
// and the instance works on once memory is back.
TEST_F(AaxInstance, NoExceptionReachesTheHostWhenMemoryRunsOut)
{
    const AaxPlugInChunk saved = MakeChunk({3, 1, 1, 6, 0, 1, 1, 0, 0, 9});
    AaxPlugInChunk read;
    read.data.reserve(1024); // the host's record has its room already
    std::string id;
    // Reserved in advance so that writing the id needs no allocation for the string.
    id.reserve(64);
    uint32_t size = 0;
    bool equal = false;
    // A fresh, uninitialised instance, so Initialize runs its whole set-up while allocations fail.
    Instance fresh = MakeInstance(*descriptor);
    ASSERT_NE(fresh.effect, nullptr);
    RenderBuffers buffers(64);

    struct Call
    {
        const char* name;
        std::function<AAX_Result()> call;
        bool needsMemory; // the call cannot do without it, so it must answer an error
    };
    // A call marked as needing memory must answer non-zero; the others may answer either way. No
    // call may let an exception out.
    const Call calls[] = {
        {"Initialize", [&] { return fresh.effect->Initialize(AaxEffectInitInfo{48000.0, INT_MAX, 0x00010002, 0x00010002}); },
         false},
        {"GetChunkSize", [&] { return Effect().GetChunkSize(kKwmb, &size); }, true},
        {"GetChunk", [&] { return Effect().GetChunk(kKwmb, &read); }, true},
        {"SetChunk", [&] { return Effect().SetChunk(kKwmb, &saved); }, true},
        {"CompareActiveChunk", [&] { return Effect().CompareActiveChunk(&saved, &equal); }, true},
        {"GetParameterIdFromIndex", [&] { return Effect().GetParameterIdFromIndex(0, &id); }, false},
        {"SetParameterNormalizedValue", [&] { return Effect().SetParameterNormalizedValue("4", 0.5); }, false},
        {"RenderAudio",
         [&] {
             Render(Effect(), 64, buffers);
             return AAX_Result{0};
         },
         false},
    };
    for (const Call& c : calls)
    {
        SCOPED_TRACE(c.name);
        bool threw = false;
        AAX_Result result = 0;
        // Failing is switched on only around the call and off again before the expectations, which
        // may allocate.
        allocationsFail = true;
        try
        {
            result = c.call();
        }
        catch (...)
        {
            threw = true;
        }
        allocationsFail = false;
        EXPECT_FALSE(threw) << "an exception reached the host";
        if (c.needsMemory)
        {
            EXPECT_NE(result, 0);
        }
    }

    // With memory back, everything works as before.
    ASSERT_EQ(Effect().SetChunk(kKwmb, &saved), 0);
    AaxPlugInChunk again;
    ASSERT_EQ(Effect().GetChunk(kKwmb, &again), 0);
    // The chunk read back equals the one written byte for byte, its reserved word 0 included.
    EXPECT_EQ(again.data, saved.data);
}

// A chunk record that claims more bytes than a state holds is copied only as far as a state
// reaches: the values at its start are applied as from an exact chunk.
TEST_F(AaxInstance, LongChunkIsReadNoFurtherThanAState)
{
    AaxPlugInChunk chunk = MakeChunk({3, 1, 1, 6, 0, 1, 1, 0, 0, 9});
    // One MiB of 0xAB follows a valid 84-byte state, and the size claims all of it. The write and
    // the compare together must allocate less than 64 KiB, and the compare still finds the state
    // equal.
    chunk.data.resize(1 << 20, 0xAB);
    chunk.size = static_cast<int32_t>(chunk.data.size());
    allocatedBytes = 0;
    allocationsCounted = true;
    const AAX_Result written = Effect().SetChunk(kKwmb, &chunk);
    bool equal = false;
    const AAX_Result compared = Effect().CompareActiveChunk(&chunk, &equal);
    allocationsCounted = false;
    ASSERT_EQ(written, 0);
    ASSERT_EQ(compared, 0);
    EXPECT_LT(allocatedBytes.load(), 64 * 1024) << "bytes allocated for the copies";
    EXPECT_TRUE(equal);
    // Headroom 9 is the tenth value, so every value before the extra bytes was applied.
    EXPECT_EQ(Plug().GetParam(kHeadroom)->Value(), 9.0);
}

// The group poll runs on every render call, also one of no frames: a value another member of
// the group published reaches the instance then, while nothing else moves.
TEST_F(AaxInstance, EmptyRenderPollsTheGroup)
{
    Instance other = MakeInstance(*descriptor);
    ASSERT_NE(other.effect, nullptr);
    ASSERT_EQ(other.effect->Initialize(AaxEffectInitInfo{44100.0, 512, 0x00010002, 0x00010002}), 0);
    // Both join "group 1" (Group 1 of 0..8) through the host; a few blocks let each see the other.
    ASSERT_EQ(Effect().SetParameterNormalizedValue("8", 1.0 / 8.0), 0);
    ASSERT_EQ(other.effect->SetParameterNormalizedValue("8", 1.0 / 8.0), 0);
    RenderBuffers buffers(64);
    // Three rounds of renders on both instances let each see the other; Age must still be 0 before
    // anything is published.
    for (int b = 0; b < 3; ++b)
    {
        Render(Effect(), 64, buffers);
        Render(*other.effect, 64, buffers);
    }
    ASSERT_EQ(Plug().GetParam(kAge)->Value(), 0.0);

    other.effect->Plug().SetParameterFromGUI(kAge, 0.5); // 15 years, published to the group
    RenderBuffers empty(1);
    // A render of zero frames still polls the group. Age arrives as 15 while both outputs keep
    // their 7.0 fill, so no sample was written.
    Render(Effect(), 0, empty);
    EXPECT_EQ(Plug().GetParam(kAge)->Value(), 15.0);
    EXPECT_EQ(empty.out[0][0], 7.0f);
    EXPECT_EQ(empty.out[1][0], 7.0f);
}

// A chunk compared with the current state, and the answer expected. The reserved word is ignored
// and the link switch counts. NaN or a short chunk never matches, and a chunk under a foreign id
// is reported equal whatever it holds.
struct CompareCase
{
    const char* name;
    AaxPlugInChunk chunk;
    bool equal;
};

class AaxCompareChunk : public AaxInstance, public testing::WithParamInterface<CompareCase>
{
};

TEST_P(AaxCompareChunk, ComparesInSinglePrecision)
{
    ASSERT_EQ(Effect().SetParameterNormalizedValue("1", 0.75), 0); // Gain 9 dB
    // The flag starts as the opposite of the expected answer, so a compare that never writes it
    // fails the check.
    bool equal = !GetParam().equal;
    EXPECT_EQ(Effect().CompareActiveChunk(&GetParam().chunk, &equal), 0);
    EXPECT_EQ(equal, GetParam().equal);
}

// The current state is 9, 0, 1, 0, 0, 0, 1, 0, 0, 18. Floats near 18 are 2^-19 (1.907e-6) apart,
// so 18 + 1.04e-5 rounds to 5 steps (9.54e-6, a match) and 18 + 1.2e-5 to 6 steps (1.14e-5).
INSTANTIATE_TEST_SUITE_P(
    Chunks, AaxCompareChunk,
    testing::Values(CompareCase{"Same", MakeChunk({9, 0, 1, 0, 0, 0, 1, 0, 0, 18}), true},
                    CompareCase{"ReservedWordNotCompared", MakeChunk({9, 0, 1, 0, 0, 0, 1, 0, 0, 18}, 42), true},
                    CompareCase{"CloseAfterRounding", MakeChunk({9, 0, 1, 0, 0, 0, 1, 0, 0, 18 + 1.04e-5}), true},
                    CompareCase{"FarAfterRounding", MakeChunk({9, 0, 1, 0, 0, 0, 1, 0, 0, 18 + 1.2e-5}), false},
                    CompareCase{"LinkSwitchCompared", MakeChunk({9, 0, 1, 0, 0, 0, 1, 0, 1, 18}), false},
                    CompareCase{"NaNNeverMatches", MakeChunk({9, 0, 1, 0, 0, 0, 1, 0, 0, std::nan("")}), false},
                    CompareCase{"ShortNeverMatches", MakeChunk({9, 0, 1, 0, 0, 0, 1, 0, 0}), false},
                    CompareCase{"ForeignIdentifierIsEqual", MakeChunk({-18, 2, 0, 30, 1, 3, 0, 8, 1, 0}, 0, kQzvo),
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
