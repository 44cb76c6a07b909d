// The VST3 deliverable, loaded the way a host loads it: the bundle's module is opened with dlopen,
// entered, and every instance is made through its exported factory. The comparisons run a twin
// VorlexColmeridian through PluginHost in this process. A few checks of the factory's building
// blocks (class identifier layout, creation lock) use the wrapper library linked in directly.

#include "framework/core/PluginHost.h"
#include "platform/Platform.h"
#include "plugin/VorlexColmeridian.h"
#include "tests/support/AllocationHooks.h"
#include "tests/support/ScopedGermanLocale.h"
#include "tools/Vst3Module.h"
#include "tools/Vst3ProcessBlock.h"
#include "vst3/IPlugVST3.h"
#include "vst3/PluginFactory.h"
#include "vst3/Vst3Bundle.h"
#include "vst3/Vst3PluginFactory.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#ifndef VORLEX_VST3_BUNDLE
#error "VORLEX_VST3_BUNDLE must name the built VorlexColmeridian.vst3 bundle"
#endif

// Memory that runs out on request: while a test arms it, every allocation of this process throws
// std::bad_alloc, as it would when a host process has no memory left.
namespace
{
std::atomic<bool>& allocationsFail = AllocationHooks::failing;
} // namespace

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 256;
constexpr int kStateSize = 88;
constexpr ParamID kBypassId = 0x62706173; // 'bpas'
constexpr ParamID kPresetId = 0x70727374; // 'prst'

// F2AEE70D-00DE-4F4E, then the characters of "Qzvo" and "Kwmb".
constexpr uint8_t kMacClassId[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                     'Q',  'z',  'v',  'o',  'K',  'w',  'm',  'b'};
constexpr uint8_t kWindowsClassId[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                         'Q',  'z',  'v',  'o',  'K',  'w',  'm',  'b'};

// Plain default values of parameters 0 to 9.
constexpr double kDefaults[kNumParams] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 18};

// The module stays loaded for the whole test process.
Vst3Module& Module()
{
    static Vst3Module* module = new Vst3Module(VORLEX_VST3_BUNDLE);
    return *module;
}

bool SameBytes(const void* a, const void* b, std::size_t n = 16)
{
    return std::memcmp(a, b, n) == 0;
}

FIDString AsId(const void* bytes)
{
    return static_cast<FIDString>(bytes);
}

// A host object living on the test's stack: reference counting never frees it.
template <class Interface>
class Unowned : public Interface
{
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (SameBytes(iid, FUnknown::iid.toTUID()) || SameBytes(iid, Interface::iid.toTUID()))
        {
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// The host's state stream, with the ways real hosts answer a read that cannot be served whole.
enum class ReadFailure
{
    Never,     // fewer bytes, or none at the end, with success
    AtEnd,     // success while bytes remain; a read at the end fails
    WhenShort, // any read that delivers fewer bytes than asked fails
    // Streams that miscount: each read reports more bytes than were asked, or only the reads
    // after the first do, or those report a negative count; the bytes delivered are the true ones.
    OverCounts,
    OverCountsAfterFirst,
    NegativeCountAfterFirst,
};

// How a host's stream answers a seek: some streams only read on.
enum class Seeking
{
    Works,
    Refused, // every seek fails and the position stays
};

class MemoryStream : public Unowned<IBStream>
{
public:
    explicit MemoryStream(std::vector<uint8_t> bytes = {}, ReadFailure failure = ReadFailure::Never,
                          Seeking seeking = Seeking::Works)
        : bytes(std::move(bytes)), failure(failure), seeking(seeking)
    {
    }

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const int64 available = static_cast<int64>(bytes.size()) - position;
        const int64 n = std::max<int64>(0, std::min<int64>(numBytes, available));
        if (n > 0)
        {
            std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
        }
        position += n;
        const bool first = reads++ == 0;
        if (numBytesRead != nullptr)
        {
            *numBytesRead = static_cast<int32>(n);
            if (failure == ReadFailure::OverCounts || (failure == ReadFailure::OverCountsAfterFirst && !first))
            {
                *numBytesRead = numBytes + 1;
            }
            else if (failure == ReadFailure::NegativeCountAfterFirst && !first)
            {
                *numBytesRead = -1;
            }
        }
        const bool fails = (failure == ReadFailure::AtEnd && n == 0 && numBytes > 0)
                           || (failure == ReadFailure::WhenShort && n < numBytes);
        return fails ? kResultFalse : kResultOk;
    }

    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        const auto end = static_cast<std::size_t>(position + numBytes);
        if (end > bytes.size())
        {
            bytes.resize(end);
        }
        std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(numBytes));
        position += numBytes;
        if (numBytesWritten != nullptr)
        {
            *numBytesWritten = numBytes;
        }
        return kResultOk;
    }

    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64>(bytes.size());
        if (seeking == Seeking::Refused)
        {
            return kNotImplemented;
        }
        if (base + pos < 0)
        {
            return kResultFalse;
        }
        position = base + pos;
        if (result != nullptr)
        {
            *result = position;
        }
        return kResultOk;
    }

    tresult PLUGIN_API tell(int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }

    const std::vector<uint8_t>& Bytes() const { return bytes; }

private:
    std::vector<uint8_t> bytes;
    ReadFailure failure;
    Seeking seeking;
    int64 position = 0;
    int reads = 0;
};

class ParamQueue : public Unowned<IParamValueQueue>
{
public:
    explicit ParamQueue(ParamID id) : id(id) {}

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
        {
            return kInvalidArgument;
        }
        sampleOffset = points[static_cast<std::size_t>(index)].first;
        value = points[static_cast<std::size_t>(index)].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override
    {
        index = getPointCount();
        points.emplace_back(sampleOffset, value);
        return kResultOk;
    }

    ParamID id;
    std::vector<std::pair<int32, double>> points;
};

class ParamChanges : public Unowned<IParameterChanges>
{
public:
    // A queue whose points lie spread over the block; only the last one counts for the block.
    ParamChanges& Add(ParamID id, std::vector<double> values)
    {
        auto queue = std::make_unique<ParamQueue>(id);
        int32 offset = 0;
        for (double v : values)
        {
            queue->points.emplace_back(offset, v);
            offset += 17;
        }
        queues.push_back(std::move(queue));
        return *this;
    }

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[static_cast<std::size_t>(index)].get() : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override
    {
        index = getParameterCount();
        queues.push_back(std::make_unique<ParamQueue>(id));
        return queues.back().get();
    }

    std::vector<std::unique_ptr<ParamQueue>> queues;
};

class RecordingHandler : public Unowned<IComponentHandler>
{
public:
    tresult PLUGIN_API beginEdit(ParamID) override
    {
        ++gestures;
        return kResultOk;
    }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override
    {
        edits.emplace_back(id, value);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) override
    {
        ++gestures;
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }

    std::vector<std::pair<ParamID, double>> edits;
    int gestures = 0;
};

std::vector<uint8_t> StateBytes(const double (&values)[kNumParams], int32_t bypass)
{
    std::vector<uint8_t> bytes(kStateSize);
    const int32_t reserved = 0;
    std::memcpy(bytes.data(), &reserved, 4);
    for (int i = 0; i < kNumParams; ++i)
    {
        std::memcpy(bytes.data() + 4 + 8 * i, &values[i], 8);
    }
    std::memcpy(bytes.data() + 84, &bypass, 4);
    return bytes;
}

double StateValue(const std::vector<uint8_t>& state, int index)
{
    double v = 0.0;
    std::memcpy(&v, state.data() + 4 + 8 * index, 8);
    return v;
}

int32_t StateBypass(const std::vector<uint8_t>& state)
{
    int32_t v = 0;
    std::memcpy(&v, state.data() + 84, 4);
    return v;
}

std::string ParamString(IEditController& controller, ParamID id, double normalized)
{
    String128 text{};
    EXPECT_EQ(controller.getParamStringByValue(id, normalized, text), kResultOk);
    return Vst3String(text);
}

// A test signal with content across the band, different per channel.
double Signal(int channel, long frame)
{
    return channel == 0 ? 0.45 * std::sin(0.031 * frame) + 0.1 * std::sin(0.57 * frame)
                        : 0.3 * std::sin(0.047 * frame + 1.0) + 0.05 * std::sin(1.3 * frame);
}

// One instance made by the module's factory and initialised by a host named `hostName`.
class Instance
{
public:
    explicit Instance(const std::string& hostName = "Vorlex Test Host") : application(hostName)
    {
        IPtr<IPluginFactory> factory = owned(Module().GetFactory());
        void* obj = nullptr;
        if (factory->createInstance(AsId(kMacClassId), AsId(IComponent::iid.toTUID()), &obj) != kResultOk
            || obj == nullptr)
        {
            throw std::runtime_error("the factory made no instance");
        }
        component = owned(static_cast<IComponent*>(obj));
        processor = QueryInterface<IAudioProcessor>(component);
        controller = QueryInterface<IEditController>(component);
        if (!processor || !controller || component->initialize(&application) != kResultOk)
        {
            throw std::runtime_error("instance without processor or controller");
        }
    }

    ~Instance()
    {
        processor->setProcessing(false);
        component->setActive(false);
        component->terminate();
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void Setup(int32 sampleSize = kSample64, SpeakerArrangement arrangement = SpeakerArr::kStereo)
    {
        SpeakerArrangement in = arrangement;
        SpeakerArrangement out = arrangement;
        ASSERT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
        ProcessSetup setup{kRealtime, sampleSize, kMaxBlock, kRate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
    }

    // One block of `channels` channels; inputs and outputs hold at least `frames` samples.
    template <class Sample>
    void Run(std::vector<std::vector<Sample>>& in, std::vector<std::vector<Sample>>& out, int channels, int frames,
             IParameterChanges* changes = nullptr, ProcessContext* context = nullptr,
             IParameterChanges* outChanges = nullptr)
    {
        Sample* inPointers[2] = {nullptr, nullptr};
        Sample* outPointers[2] = {nullptr, nullptr};
        for (int c = 0; c < channels; ++c)
        {
            inPointers[c] = in[static_cast<std::size_t>(c)].data();
            outPointers[c] = out[static_cast<std::size_t>(c)].data();
        }
        Vst3ProcessBlock<Sample> block(inPointers, outPointers, channels, frames, kRealtime);
        ProcessData& data = block.data;
        data.inputParameterChanges = changes;
        data.outputParameterChanges = outChanges;
        data.processContext = context;
        // A host may hand over flags left from an earlier block; the plug-in sets them anew.
        data.outputs[0].silenceFlags = ~uint64(0);
        ASSERT_EQ(processor->process(data), kResultOk);
        outputSilenceFlags = data.outputs[0].silenceFlags;
    }

    // A block of the test signal in 64-bit stereo; returns the outputs.
    std::vector<std::vector<double>> RunSignal(int frames, IParameterChanges* changes = nullptr,
                                               IParameterChanges* outChanges = nullptr)
    {
        std::vector<std::vector<double>> in(2, std::vector<double>(static_cast<std::size_t>(frames)));
        std::vector<std::vector<double>> out(2, std::vector<double>(static_cast<std::size_t>(frames)));
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < frames; ++i)
            {
                in[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = Signal(c, i);
            }
        }
        Run(in, out, 2, frames, changes, nullptr, outChanges);
        return out;
    }

    std::vector<uint8_t> State()
    {
        MemoryStream stream;
        EXPECT_EQ(component->getState(&stream), kResultOk);
        return stream.Bytes();
    }

    tresult Restore(const std::vector<uint8_t>& bytes, ReadFailure failure = ReadFailure::Never,
                    Seeking seeking = Seeking::Works)
    {
        MemoryStream stream(bytes, failure, seeking);
        return component->setState(&stream);
    }

    void SetBypass(bool on)
    {
        ParamChanges changes;
        changes.Add(kBypassId, {on ? 1.0 : 0.0});
        RunSignal(16, &changes);
    }

    Vst3HostApplication application;
    uint64 outputSilenceFlags = 0; // of the last block Run processed
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;
};

TEST(Vst3Factory, DescribesTheVendor)
{
    IPtr<IPluginFactory> factory = owned(Module().GetFactory());
    ASSERT_TRUE(factory);
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Vorlex");
    EXPECT_EQ(info.flags, 16);
    for (const auto& [field, size] : {std::pair<const char*, std::size_t>{info.url, sizeof info.url},
                                      std::pair<const char*, std::size_t>{info.email, sizeof info.email}})
    {
        const std::size_t length = strnlen(field, size);
        EXPECT_GT(length, 0u);
        EXPECT_LT(length, size);
    }
}

TEST(Vst3Factory, DescribesOneEffectClass)
{
    IPtr<IPluginFactory> factory = owned(Module().GetFactory());
    ASSERT_EQ(factory->countClasses(), 1);

    PClassInfo basic;
    ASSERT_EQ(factory->getClassInfo(0, &basic), kResultOk);
    EXPECT_TRUE(SameBytes(basic.cid, kMacClassId));
    EXPECT_EQ(basic.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(basic.category, "Audio Module Class");
    EXPECT_STREQ(basic.name, "VorlexColmeridian");

    IPtr<IPluginFactory2> factory2 = QueryInterface<IPluginFactory2>(factory);
    ASSERT_TRUE(factory2);
    PClassInfo2 info;
    ASSERT_EQ(factory2->getClassInfo2(0, &info), kResultOk);
    EXPECT_TRUE(SameBytes(info.cid, kMacClassId));
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "VorlexColmeridian");
    EXPECT_EQ(info.classFlags, 2u);
    EXPECT_STREQ(info.subCategories, "Fx");
    EXPECT_STREQ(info.vendor, "Vorlex");
    EXPECT_STREQ(info.version, "1.1.5");
    EXPECT_STREQ(info.sdkVersion, "VST 3.5.2");

    IPtr<IPluginFactory3> factory3 = QueryInterface<IPluginFactory3>(factory);
    ASSERT_TRUE(factory3);
    PClassInfoW wide;
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_TRUE(SameBytes(wide.cid, kMacClassId));
    EXPECT_EQ(Vst3String(wide.name, PClassInfo::kNameSize), "VorlexColmeridian");
    EXPECT_EQ(Vst3String(wide.vendor, PClassInfoW::kVendorSize), "Vorlex");
    EXPECT_EQ(Vst3String(wide.version, PClassInfoW::kVersionSize), "1.1.5");
    EXPECT_EQ(Vst3String(wide.sdkVersion, PClassInfoW::kVersionSize), "VST 3.5.2");
    EXPECT_STREQ(wide.subCategories, "Fx");
    EXPECT_EQ(wide.classFlags, 2u);

    EXPECT_NE(factory->getClassInfo(1, &basic), kResultOk);
}

TEST(Vst3Factory, CreatesInstancesOnlyForItsClass)
{
    IPtr<IPluginFactory> factory = owned(Module().GetFactory());
    // The Windows layout of the same words is a different identifier on this platform.
    uint8_t lastByteOff[16];
    std::memcpy(lastByteOff, kMacClassId, 16);
    lastByteOff[15] ^= 1;
    for (const uint8_t* foreign : {kWindowsClassId, static_cast<const uint8_t*>(lastByteOff)})
    {
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_NE(factory->createInstance(AsId(foreign), AsId(IComponent::iid.toTUID()), &obj), kResultOk);
        EXPECT_EQ(obj, nullptr);
    }
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(AsId(kMacClassId), AsId(IEditController::iid.toTUID()), &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    IPtr<IEditController> controller = owned(static_cast<IEditController*>(obj));
    // One object is component, processor and controller.
    EXPECT_TRUE(QueryInterface<IComponent>(controller));
    EXPECT_TRUE(QueryInterface<IAudioProcessor>(controller));
    EXPECT_FALSE(QueryInterface<IPluginFactory>(controller));
}

TEST(Vst3Factory, ManyInstancesAreSeparateObjects)
{
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < 4; ++i)
    {
        instances.push_back(std::make_unique<Instance>());
    }
    for (std::size_t i = 0; i < instances.size(); ++i)
    {
        for (std::size_t j = i + 1; j < instances.size(); ++j)
        {
            EXPECT_NE(instances[i]->component.get(), instances[j]->component.get());
        }
    }
    instances[1]->controller->setParamNormalized(kGain, 0.9);
    for (std::size_t i = 0; i < instances.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(instances[i]->controller->getParamNormalized(kGain), i == 1 ? 0.9 : 0.5) << i;
    }
}

TEST(Vst3Factory, IsSharedUntilItsLastRelease)
{
    IPluginFactory* first = Module().GetFactory();
    IPluginFactory* second = Module().GetFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The factory holds exactly the two references handed out.
    EXPECT_EQ(first->addRef(), 3u);
    first->release();
    first->release();
    second->release();

    // After the last release a new factory is built, starting from the caller's one reference.
    IPluginFactory* fresh = Module().GetFactory();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->addRef(), 2u);
    fresh->release();
    EXPECT_EQ(fresh->countClasses(), 1);
    PClassInfo info;
    ASSERT_EQ(fresh->getClassInfo(0, &info), kResultOk);
    EXPECT_TRUE(SameBytes(info.cid, kMacClassId));
    fresh->release();
}

TEST(Vst3Factory, ModuleEntriesNest)
{
    const auto entry = Module().Find<Vst3Module::EntryFunction>("ModuleEntry");
    const auto exit = Module().Find<Vst3Module::ExitFunction>("ModuleExit");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(exit, nullptr);
    EXPECT_TRUE(entry(nullptr));
    EXPECT_TRUE(exit());
    // The macOS pair is exported as well, since this build behaves as the macOS deliverable.
    EXPECT_NE(Module().Find<Vst3Module::EntryFunction>("bundleEntry"), nullptr);
    EXPECT_NE(Module().Find<Vst3Module::ExitFunction>("bundleExit"), nullptr);
    // Nothing of the plug-in's own leaves the module.
    EXPECT_EQ(Module().Find<void*>("CreatePlugin"), nullptr);
    EXPECT_EQ(Module().Find<void*>("_Z12CreatePluginv"), nullptr);
}

TEST(Vst3ClassId, FollowsThePlatformByteOrder)
{
    struct Case
    {
        Platform platform;
        const uint8_t* expected;
    };
    for (const Case& c : {Case{Platform::MacOS, kMacClassId}, Case{Platform::Windows, kWindowsClassId}})
    {
        TUID id;
        MakeClassId(0xF2AEE70D, 0x00DE4F4E, static_cast<uint32_t>(FourCharCode("Qzvo")),
                    static_cast<uint32_t>(FourCharCode("Kwmb")), c.platform, id);
        EXPECT_TRUE(SameBytes(id, c.expected)) << static_cast<int>(c.platform);
    }
}

TEST(Vst3Bundle, FindsTheResourcesBesideTheModule)
{
    const std::string bundle = VORLEX_VST3_BUNDLE;
    EXPECT_EQ(Vst3Bundle::ResourcesFolderOf(Vst3Module::ModulePath(bundle)), bundle + "/Contents/Resources");
    EXPECT_EQ(Vst3Bundle::ResourcesFolderOf("/usr/lib/libnothing.so"), "");
}

// Whether another thread could take `mutex` right now.
bool FreeForOtherThreads(std::recursive_mutex& mutex)
{
    bool locked = false;
    std::thread other([&] {
        locked = mutex.try_lock();
        if (locked)
        {
            mutex.unlock();
        }
    });
    other.join();
    return locked;
}

class ProbePlug : public IPlugBase
{
public:
    static inline bool lockedDuringConstruction = false;
    static inline int depth = 0;

    ProbePlug() : IPlugBase(PlugInfo{.paramCount = 1, .presetCount = 1, .channelIO = "1-1", .effectName = "Probe",
                                     .mfrName = "Maker", .version = 0x10000, .uniqueID = FourCharCode("Prbe"),
                                     .mfrID = FourCharCode("Mkr1"), .doesChunks = true})
    {
        lockedDuringConstruction = !FreeForOtherThreads(CreationMutex());
        // A construction that creates another instance re-enters the lock on its own thread.
        if (depth++ == 0)
        {
            nested = CreatePluginOf<ProbePlug>();
        }
    }

    std::unique_ptr<IPlugBase> nested;
};

class ThrowingPlug : public IPlugBase
{
public:
    ThrowingPlug() : IPlugBase(PlugInfo{.paramCount = 1, .presetCount = 1, .channelIO = "1-1", .effectName = "Throw",
                                        .mfrName = "Maker", .version = 0x10000, .uniqueID = FourCharCode("Thrw"),
                                        .mfrID = FourCharCode("Mkr1"), .doesChunks = true})
    {
        throw std::bad_alloc();
    }
};

TEST(CreatePlugin, SerialisesConstructionUnderARecursiveLock)
{
    ProbePlug::depth = 0;
    std::unique_ptr<IPlugBase> plug = CreatePluginOf<ProbePlug>();
    ASSERT_NE(plug, nullptr);
    EXPECT_TRUE(ProbePlug::lockedDuringConstruction);
    EXPECT_NE(static_cast<ProbePlug*>(plug.get())->nested, nullptr);
    EXPECT_TRUE(FreeForOtherThreads(CreationMutex()));
}

FUnknown* CreateThrowing(void*)
{
    CreatePluginOf<ThrowingPlug>();
    return nullptr;
}

TEST(CreatePlugin, AFailedConstructionMakesNoInstanceAndUnlocks)
{
    EXPECT_THROW(CreatePluginOf<ThrowingPlug>(), std::bad_alloc);
    EXPECT_TRUE(FreeForOtherThreads(CreationMutex()));

    PFactoryInfo info;
    auto* factory = new Vst3PluginFactory(info);
    PClassInfo2 classInfo;
    std::memcpy(classInfo.cid, kMacClassId, sizeof classInfo.cid);
    ASSERT_TRUE(factory->RegisterClass(classInfo, CreateThrowing));
    EXPECT_FALSE(factory->RegisterClass(classInfo, CreateThrowing));
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_NE(factory->createInstance(AsId(kMacClassId), AsId(IComponent::iid.toTUID()), &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    EXPECT_TRUE(FreeForOtherThreads(CreationMutex()));
    factory->release();
}

TEST(IPlugVST3, DeclaresBusesForMonoAndStereo)
{
    Instance instance;
    IComponent& component = *instance.component;
    EXPECT_EQ(component.getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component.getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(component.getBusCount(kEvent, kOutput), 0);

    BusInfo bus{};
    ASSERT_EQ(component.getBusInfo(kEvent, kInput, 0, bus), kResultOk);
    EXPECT_EQ(Vst3String(bus.name), "MIDI Input");
    EXPECT_EQ(bus.mediaType, kEvent);
    ASSERT_EQ(component.getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_NE(component.getBusInfo(kAudio, kInput, 1, bus), kResultOk);

    struct Case
    {
        const char* name;
        std::vector<SpeakerArrangement> in, out;
        bool accepted;
        int channels; // of both buses afterwards
    };
    const Case cases[] = {
        {"MonoToMono", {SpeakerArr::kMono}, {SpeakerArr::kMono}, true, 1},
        {"MonoToStereo", {SpeakerArr::kMono}, {SpeakerArr::kStereo}, false, 1},
        {"Surround", {SpeakerArr::k51}, {SpeakerArr::k51}, false, 1},
        {"TwoInputs", {SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo}, false, 1},
        {"StereoToStereo", {SpeakerArr::kStereo}, {SpeakerArr::kStereo}, true, 2},
        {"StereoToMono", {SpeakerArr::kStereo}, {SpeakerArr::kMono}, false, 2},
    };
    for (const Case& c : cases)
    {
        std::vector<SpeakerArrangement> in = c.in;
        std::vector<SpeakerArrangement> out = c.out;
        const tresult result = instance.processor->setBusArrangements(in.data(), static_cast<int32>(in.size()),
                                                                      out.data(), static_cast<int32>(out.size()));
        EXPECT_EQ(result == kResultTrue, c.accepted) << c.name;
        for (BusDirection dir : {kInput, kOutput})
        {
            ASSERT_EQ(component.getBusInfo(kAudio, dir, 0, bus), kResultOk);
            EXPECT_EQ(bus.channelCount, c.channels) << c.name;
        }
    }
    EXPECT_EQ(instance.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(instance.processor->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_NE(instance.processor->canProcessSampleSize(7), kResultTrue);
}

TEST(IPlugVST3, DeclaresTheParametersAHostSees)
{
    Instance instance;
    IEditController& controller = *instance.controller;
    constexpr int32 kAutomate = ParameterInfo::kCanAutomate;
    constexpr int32 kList = ParameterInfo::kCanAutomate | ParameterInfo::kIsList;
    struct Row
    {
        ParamID id;
        const char* title;
        const char* units;
        int32 stepCount;
        double defaultNormalized;
        int32 flags;
    };
    // Index 8, the group link switch, is the editor's alone.
    const Row rows[] = {
        {0, "Gain", "dB", 0, 0.5, kAutomate},
        {1, "Colmeridian type", "", 2, 0.0, kList},
        {2, "Analog Hiss", "", 1, 1.0, kList},
        {3, "Age", "Y", 0, 0.0, kAutomate},
        {4, "Auto gain", "", 1, 0.0, kList},
        {5, "Auto Gain Level", "VU", 0, 0.5, kAutomate},
        {6, "Saturation", "", 1, 1.0, kList},
        {7, "Group", "", 8, 0.0, kList},
        {9, "Headroom", "dB", 0, 1.0, kAutomate},
    };
    ASSERT_EQ(controller.getParameterCount(), 9 + 2 + 128);
    int32 index = 0;
    for (const Row& row : rows)
    {
        ParameterInfo info{};
        ASSERT_EQ(controller.getParameterInfo(index++, info), kResultOk);
        EXPECT_EQ(info.id, row.id);
        EXPECT_EQ(Vst3String(info.title), row.title);
        EXPECT_EQ(Vst3String(info.units), row.units) << row.title;
        EXPECT_EQ(info.stepCount, row.stepCount) << row.title;
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, row.defaultNormalized) << row.title;
        EXPECT_EQ(info.flags, row.flags) << row.title;
        EXPECT_DOUBLE_EQ(controller.getParamNormalized(row.id), row.defaultNormalized) << row.title;
    }

    ParameterInfo bypass{};
    ASSERT_EQ(controller.getParameterInfo(index++, bypass), kResultOk);
    EXPECT_EQ(bypass.id, kBypassId);
    EXPECT_EQ(Vst3String(bypass.title), "Bypass");
    EXPECT_NE(bypass.flags & ParameterInfo::kIsBypass, 0);
    EXPECT_NE(bypass.flags & ParameterInfo::kCanAutomate, 0);

    ParameterInfo preset{};
    ASSERT_EQ(controller.getParameterInfo(index++, preset), kResultOk);
    EXPECT_EQ(preset.id, kPresetId);
    EXPECT_EQ(Vst3String(preset.title), "Preset");
    EXPECT_NE(preset.flags & ParameterInfo::kIsProgramChange, 0);

    IPtr<IMidiMapping> mapping = QueryInterface<IMidiMapping>(instance.controller);
    ASSERT_TRUE(mapping);
    for (int cc = 0; cc < 128; ++cc)
    {
        ParameterInfo info{};
        ASSERT_EQ(controller.getParameterInfo(index++, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(10 + cc));
        EXPECT_EQ(Vst3String(info.title), "MIDI CC");
        ParamID mapped = 0;
        ASSERT_EQ(mapping->getMidiControllerAssignment(0, static_cast<int16>(cc % 16), static_cast<CtrlNumber>(cc), mapped),
                  kResultTrue);
        EXPECT_EQ(mapped, info.id);
    }
    ParamID unused = 0;
    EXPECT_NE(mapping->getMidiControllerAssignment(0, 0, 128, unused), kResultTrue);
    ParameterInfo none{};
    EXPECT_NE(controller.getParameterInfo(index, none), kResultOk);
}

TEST(IPlugVST3, ShowsAndReadsValuesAsTheFrameworkDisplaysThem)
{
    Instance instance;
    IEditController& controller = *instance.controller;
    struct Shown
    {
        ParamID id;
        double normalized;
        const char* text;
    };
    const Shown shown[] = {
        {kGain, 0.25, "-9.0"},        {kGain, 1.0, "18.0"},       {kStageType, 0.0, "Op. Amp."},
        {kStageType, 0.5, "Transistor"}, {kStageType, 1.0, "Tube"}, {kHiss, 0.0, "off"},
        {kAge, 0.51, "15"},           {kGroup, 0.5, "group 4"},   {kGroup, 0.49, "group 3"},
        {kGroup, 0.0, "No group"},    {kHeadroom, 1.0, "18"},     {kAutoGainLevel, 0.0, "-3"},
        {kBypassId, 1.0, "on"},
    };
    for (const Shown& s : shown)
    {
        EXPECT_EQ(ParamString(controller, s.id, s.normalized), s.text) << s.id << " at " << s.normalized;
    }
    // Showing a value stores nothing.
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(kGain), 0.5);

    struct Typed
    {
        ParamID id;
        const char* text;
        double normalized;
    };
    const Typed typed[] = {
        {kStageType, "Tube", 1.0}, {kGroup, "group 8", 1.0}, {kGain, "-9.0", 0.25},
        {kGain, "-9 dB", 0.25},    {kAge, "15", 0.5},        {kHiss, "off", 0.0},
    };
    for (const Typed& t : typed)
    {
        std::vector<TChar> text(t.text, t.text + std::strlen(t.text) + 1);
        ParamValue value = -1.0;
        ASSERT_EQ(controller.getParamValueByString(t.id, text.data(), value), kResultOk) << t.text;
        EXPECT_DOUBLE_EQ(value, t.normalized) << t.text;
    }
    std::vector<TChar> nonsense = {'l', 'o', 'u', 'd', 0};
    ParamValue value = 0.0;
    EXPECT_NE(controller.getParamValueByString(kGain, nonsense.data(), value), kResultOk);

    // 0.49 of Group's 0..8 is 3.92, which the 0.1 step makes 3.9.
    EXPECT_DOUBLE_EQ(controller.normalizedParamToPlain(kGroup, 0.49), 39 * 0.1);
    EXPECT_DOUBLE_EQ(controller.normalizedParamToPlain(kAge, 0.51), 15.0);
    EXPECT_DOUBLE_EQ(controller.plainParamToNormalized(kGain, -9.0), 0.25);
}

// Whether the plug-in acts on an on/off parameter that a host set to `normalized`: hiss is heard
// on silence, auto gain writes what it reached back to Gain, and Saturation's output is that of
// an instance with it fully on rather than fully off.
bool ActsOn(ParamID id, double normalized)
{
    ParamChanges changes;
    changes.Add(id, {normalized});
    if (id == kHiss)
    {
        Instance instance;
        instance.Setup();
        std::vector<std::vector<double>> in(2, std::vector<double>(512, 0.0));
        std::vector<std::vector<double>> out(2, std::vector<double>(512, 0.0));
        instance.Run(in, out, 2, 512, &changes);
        double sum = 0.0;
        for (const double x : out[0])
        {
            sum += x * x;
        }
        // Hiss lies near -94 dB; without it only the models' residues of about -500 dB remain.
        return std::sqrt(sum / 512.0) > 1e-10;
    }
    if (id == kAutoGain)
    {
        Instance instance;
        instance.Setup();
        instance.RunSignal(256, &changes);
        return StateValue(instance.State(), kGain) != 0.0;
    }
    // Twins from one seed, without hiss, so that only Saturation tells them apart.
    const auto output = [](double saturation) {
        std::srand(11);
        Instance instance;
        instance.Setup();
        ParamChanges set;
        set.Add(kHiss, {0.0}).Add(kSaturation, {saturation});
        return instance.RunSignal(256, &set);
    };
    const auto atValue = output(normalized);
    const auto on = output(1.0);
    EXPECT_TRUE(atValue == on || atValue == output(0.0)) << normalized;
    return atValue == on;
}

TEST(IPlugVST3, OnOffTextsNameWhatThePluginDoes)
{
    // The 0.1 step rounds the plain value to tenths, and the plug-in acts on it from 0.5 up.
    struct Case
    {
        double normalized;
        const char* text;
    };
    const Case cases[] = {{0.0, "off"}, {0.3, "off"}, {0.44, "off"}, {0.45, "on"},
                          {0.5, "on"},  {0.6, "on"},  {0.95, "on"},  {1.0, "on"}};
    Instance instance;
    for (const ParamID id : {kHiss, kAutoGain, kSaturation})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "parameter " << id << " at " << c.normalized);
            EXPECT_EQ(ParamString(*instance.controller, id, c.normalized), c.text);
            EXPECT_EQ(ActsOn(id, c.normalized), std::string(c.text) == "on");
        }
    }
}

// A host in Germany runs with a decimal comma: values are still shown with a point, and the host's
// string-to-value call reads what the editor's text entry reads, a point or a comma.
TEST(IPlugVST3, ShowsAndReadsValuesInOneFormInAGermanHost)
{
    Instance instance;
    IEditController& controller = *instance.controller;
    ScopedGermanLocale german;
    if (!german.Ok())
    {
        GTEST_SKIP() << ScopedGermanLocale::kMissing;
    }
    EXPECT_EQ(ParamString(controller, kGain, 0.25), "-9.0");
    EXPECT_EQ(ParamString(controller, kHeadroom, 0.5), "9");
    struct Typed
    {
        ParamID id;
        const char* text;
        bool reads;
        double normalized;
    };
    const Typed typed[] = {
        {kGain, "-6,5", true, 11.5 / 36.0}, {kGain, "-6.5", true, 11.5 / 36.0}, {kGain, "-6,5 dB", true, 11.5 / 36.0},
        {kGain, "-6,5 db", true, 11.5 / 36.0}, {kGain, "0x10", false, 0.0},    {kStageType, "tube", true, 1.0},
        {kPresetId, "1,0", true, 0.0},      {kGain, "1.000,5", false, 0.0},
    };
    for (const Typed& t : typed)
    {
        std::vector<TChar> text(t.text, t.text + std::strlen(t.text) + 1);
        ParamValue value = -1.0;
        EXPECT_EQ(controller.getParamValueByString(t.id, text.data(), value) == kResultOk, t.reads) << t.text;
        if (t.reads)
        {
            EXPECT_NEAR(value, t.normalized, 1e-12) << t.text;
        }
    }
}

TEST(IPlugVST3, ControllerValueIsStoredWithoutReachingProcessing)
{
    // Twins: the same component tolerance from the same seed, and no hiss.
    std::srand(5);
    Instance edited;
    std::srand(5);
    Instance untouched;
    ParamChanges quiet;
    quiet.Add(kHiss, {0.0});
    for (Instance* instance : {&edited, &untouched})
    {
        instance->Setup();
        instance->RunSignal(16, &quiet);
    }
    ASSERT_EQ(edited.controller->setParamNormalized(kGain, 1.0), kResultOk);
    EXPECT_DOUBLE_EQ(edited.controller->getParamNormalized(kGain), 1.0);
    EXPECT_DOUBLE_EQ(StateValue(edited.State(), kGain), 18.0);
    // The change hook never ran, so the gain applied to the audio is still 0 dB.
    EXPECT_EQ(edited.RunSignal(128), untouched.RunSignal(128));
}

TEST(IPlugVST3, SavesTheChunkFollowedByTheBypassFlag)
{
    Instance instance;
    EXPECT_EQ(instance.State(), StateBytes(kDefaults, 0));
}

TEST(IPlugVST3, RestoresWhatItSaved)
{
    Instance instance;
    instance.Setup();
    const double saved[kNumParams] = {6.5, 2, 0, 12, 1, -2, 0, 0, 1, 9};
    ASSERT_EQ(instance.Restore(StateBytes(saved, 1)), kResultOk);

    // Everything comes back, the editor-only link switch included; auto gain is never restored on.
    double expected[kNumParams];
    std::copy(std::begin(saved), std::end(saved), expected);
    expected[kAutoGain] = 0;
    EXPECT_EQ(instance.State(), StateBytes(expected, 1));
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(kGain), (6.5 + 18.0) / 36.0);
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(kBypassId), 1.0);

    // The controller side restores the same way.
    MemoryStream stream(StateBytes(kDefaults, 0));
    ASSERT_EQ(instance.controller->setComponentState(&stream), kResultOk);
    EXPECT_EQ(instance.State(), StateBytes(kDefaults, 0));
}

// A host's stream that takes no byte: every write fails.
class RefusingStream : public Unowned<IBStream>
{
public:
    explicit RefusingStream(tresult answer, bool reportsNothing = false) : answer(answer), reportsNothing(reportsNothing) {}

    tresult PLUGIN_API read(void*, int32, int32* numBytesRead) override
    {
        if (numBytesRead != nullptr)
        {
            *numBytesRead = 0;
        }
        return kResultFalse;
    }
    tresult PLUGIN_API write(void*, int32, int32* numBytesWritten) override
    {
        ++writes;
        if (numBytesWritten != nullptr && !reportsNothing)
        {
            *numBytesWritten = 0;
        }
        return answer;
    }
    tresult PLUGIN_API seek(int64, int32, int64*) override { return kResultFalse; }
    tresult PLUGIN_API tell(int64* pos) override
    {
        *pos = 0;
        return kResultOk;
    }

    tresult answer;
    bool reportsNothing;
    int writes = 0;
};

// A state saved to a stream that refuses it is no saved state: the host hears of the failure,
// whether the stream reports it by its answer or by the count it wrote.
TEST(IPlugVST3, SavingAnswersFailureWhenTheStreamTakesNothing)
{
    Instance instance;
    for (const tresult answer : {kResultFalse, kOutOfMemory, kResultOk})
    {
        SCOPED_TRACE(answer);
        RefusingStream stream(answer);
        EXPECT_NE(instance.component->getState(&stream), kResultOk);
        EXPECT_EQ(stream.writes, 2) << "both parts are offered";
    }
    // A stream that reports no count is judged by its answer.
    RefusingStream silent(kResultOk, true);
    EXPECT_EQ(instance.component->getState(&silent), kResultOk);
}

// A stream of any length: it delivers `size` bytes of a valid state followed by zeros, without
// holding them, and counts what was read.
class LongStream : public Unowned<IBStream>
{
public:
    LongStream(std::vector<uint8_t> head, int64 size) : head(std::move(head)), size(size) {}

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const int64 n = std::max<int64>(0, std::min<int64>(numBytes, size - position));
        auto* bytes = static_cast<uint8_t*>(buffer);
        for (int64 i = 0; i < n; ++i)
        {
            const int64 at = position + i;
            bytes[i] = at < static_cast<int64>(head.size()) ? head[static_cast<std::size_t>(at)] : 0;
        }
        position += n;
        delivered += n;
        if (numBytesRead != nullptr)
        {
            *numBytesRead = static_cast<int32>(n);
        }
        return kResultOk;
    }
    tresult PLUGIN_API write(void*, int32, int32*) override { return kResultFalse; }
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
    {
        position = (mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : size) + pos;
        if (result != nullptr)
        {
            *result = position;
        }
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }

    std::vector<uint8_t> head;
    int64 size;
    int64 position = 0;
    int64 delivered = 0;
};

// Restoring reads no more than a state holds and a little more, however long the host's stream;
// the state at its start is taken as usual.
TEST(IPlugVST3, RestoreReadsNoFurtherThanAStateAndAPiece)
{
    Instance instance;
    instance.Setup();
    const double saved[kNumParams] = {3.5, 1, 0, 4, 0, 1, 1, 0, 0, 12};
    for (const int64 size : {int64{88}, int64{89}, int64{1000}, int64{64} << 20})
    {
        SCOPED_TRACE(size);
        LongStream stream(StateBytes(saved, 1), size);
        ASSERT_EQ(instance.component->setState(&stream), kResultOk);
        // The chunk, its flag and at most one piece more; the flag is not read again.
        EXPECT_LE(stream.delivered, std::min<int64>(size, kStateSize + 128));
        EXPECT_EQ(instance.State(), StateBytes(saved, 1));
    }
}

// The host's block size is a promise about the blocks it will send, not a size to allocate:
// any value is taken without exception and without memory to match, and a size above 4096 frames
// processes as a set-up of 4096 does, bit for bit (a size below 1 as a set-up of 1).
TEST(IPlugVST3, SetupProcessingSizesNothingByTheHostsBlockSize)
{
    for (const int32 blockSize : {INT_MAX, 10000000, 4097, 0, -1})
    {
        SCOPED_TRACE(blockSize);
        std::srand(21);
        Instance instance;
        SpeakerArrangement in = SpeakerArr::kStereo;
        SpeakerArrangement out = SpeakerArr::kStereo;
        ASSERT_EQ(instance.processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
        ProcessSetup setup{kRealtime, kSample64, blockSize, kRate};
        const struct mallinfo2 before = mallinfo2();
        tresult result = kResultFalse;
        EXPECT_NO_THROW(result = instance.processor->setupProcessing(setup));
        const struct mallinfo2 after = mallinfo2();
        EXPECT_EQ(result, kResultOk);
        const double grown = (static_cast<double>(after.uordblks) + static_cast<double>(after.hblkhd))
                           - (static_cast<double>(before.uordblks) + static_cast<double>(before.hblkhd));
        EXPECT_LT(grown, 1 << 20) << "bytes allocated by the set-up";

        std::srand(21);
        auto twin = std::make_unique<VorlexColmeridian>();
        PluginHost host(*twin);
        host.Initialize();
        host.SetupProcessing(kRate, blockSize < 1 ? 1 : std::min(blockSize, 4096));
        for (int b = 0; b < 2; ++b)
        {
            const int n = 10000;
            std::vector<std::vector<double>> input(2, std::vector<double>(n)), output(2, std::vector<double>(n));
            std::vector<std::vector<double>> twinOutput(2, std::vector<double>(n));
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < n; ++i)
                {
                    input[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = Signal(c, b * n + i);
                }
            }
            // Without hiss, so the two instances need not share the random sequence.
            ParamChanges changes;
            changes.Add(kHiss, {0.0});
            instance.Run(input, output, 2, n, b == 0 ? &changes : nullptr);
            const double* twinIn[2] = {input[0].data(), input[1].data()};
            double* twinOut[2] = {twinOutput[0].data(), twinOutput[1].data()};
            const PluginHost::ParamChange hissOff{kHiss, 0.0};
            host.Process(twinIn, twinOut, n, b == 0 ? &hissOff : nullptr, b == 0 ? 1 : 0);
            ASSERT_EQ(output, twinOutput) << "block " << b;
        }
    }
}

// One instance made the way the factory makes it, but from this process's copy of the wrapper,
// so that this process's allocator decides when memory runs out.
struct LinkedInstance
{
    LinkedInstance()
    {
        component = owned(static_cast<IComponent*>(new IPlugVST3(CreatePlugin())));
        processor = QueryInterface<IAudioProcessor>(component);
        controller = QueryInterface<IEditController>(component);
    }

    Vst3HostApplication application{"Vorlex Test Host"};
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;
};

// What an interface call gave back while memory was out: its answer, or that it threw.
template <class Call>
std::pair<bool, tresult> WithoutMemory(Call call)
{
    allocationsFail.store(true);
    std::pair<bool, tresult> outcome{false, kResultOk};
    try
    {
        outcome.second = call();
    }
    catch (...)
    {
        outcome.first = true;
    }
    allocationsFail.store(false);
    return outcome;
}

// No exception crosses into the host, which would terminate its process: a call that cannot
// have its memory answers kOutOfMemory, and the instance works on once memory is back.
TEST(IPlugVST3, NoExceptionReachesTheHostWhenMemoryRunsOut)
{
    LinkedInstance fresh;
    const auto initialized = WithoutMemory([&] { return fresh.component->initialize(&fresh.application); });
    EXPECT_FALSE(initialized.first);

    LinkedInstance instance;
    ASSERT_EQ(instance.component->initialize(&instance.application), kResultOk);
    const std::vector<uint8_t> saved = StateBytes(kDefaults, 0);
    std::vector<uint8_t> room;
    room.reserve(4096); // the host's stream has its room already
    MemoryStream sink(std::move(room));
    MemoryStream source(saved);
    ProcessSetup setup{kRealtime, kSample64, INT_MAX, kRate};
    ParameterInfo info{};
    String128 text{};
    ParamValue value = 0.0;
    TChar typed[] = {'3', ' ', 'd', 'B', 0};

    struct Call
    {
        const char* name;
        std::function<tresult()> call;
        bool needsMemory; // the call cannot do without it, so it must report kOutOfMemory
    };
    const Call calls[] = {
        {"getState", [&] { return instance.component->getState(&sink); }, true},
        {"setState", [&] { return instance.component->setState(&source); }, true},
        {"setComponentState", [&] { return instance.controller->setComponentState(&source); }, true},
        {"setupProcessing", [&] { return instance.processor->setupProcessing(setup); }, false},
        {"getParameterInfo", [&] { return instance.controller->getParameterInfo(0, info); }, false},
        {"getParamStringByValue", [&] { return instance.controller->getParamStringByValue(kGain, 0.5, text); }, false},
        {"getParamValueByString", [&] { return instance.controller->getParamValueByString(kGain, typed, value); }, false},
        {"getBusInfo",
         [&] {
             BusInfo bus{};
             return instance.component->getBusInfo(kAudio, kInput, 0, bus);
         },
         false},
        {"createView", [&] { return instance.controller->createView(ViewType::kEditor) == nullptr ? kOutOfMemory : kResultOk; },
         false},
    };
    for (const Call& c : calls)
    {
        SCOPED_TRACE(c.name);
        const auto outcome = WithoutMemory(c.call);
        EXPECT_FALSE(outcome.first) << "an exception reached the host";
        if (c.needsMemory)
        {
            EXPECT_EQ(outcome.second, kOutOfMemory);
        }
    }

    // With memory back, everything works as before.
    ASSERT_EQ(instance.processor->setupProcessing(setup), kResultOk);
    MemoryStream again(saved);
    EXPECT_EQ(instance.component->setState(&again), kResultOk);
    MemoryStream state;
    EXPECT_EQ(instance.component->getState(&state), kResultOk);
    EXPECT_EQ(state.Bytes(), saved);
}

struct RestoreCase
{
    const char* name;
    std::size_t bytesKept;
    ReadFailure failure;
    const char* hostName;
    tresult result;
    int valuesApplied; // parameters 0 .. n-1 take the stored values, the others keep theirs
    int32_t bypassAfter; // the bypass was on before the restore
    int32_t bypassStored = 0; // the flag in the stream's bytes 84 to 87
    Seeking seeking = Seeking::Works;
};

void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class Vst3Restore : public ::testing::TestWithParam<RestoreCase>
{
};

TEST_P(Vst3Restore, ReadsTheStreamAsHostsDeliverIt)
{
    const RestoreCase& c = GetParam();
    Instance instance(c.hostName);
    instance.Setup();
    instance.SetBypass(true);
    const double stored[kNumParams] = {-4.5, 1, 0, 7, 0, 2, 0, 0, 1, 5};
    std::vector<uint8_t> bytes = StateBytes(stored, c.bypassStored);
    bytes.resize(c.bytesKept);

    EXPECT_EQ(instance.Restore(bytes, c.failure, c.seeking), c.result);
    const std::vector<uint8_t> state = instance.State();
    for (int i = 0; i < kNumParams; ++i)
    {
        EXPECT_EQ(StateValue(state, i), i < c.valuesApplied ? stored[i] : kDefaults[i]) << "parameter " << i;
    }
    EXPECT_EQ(StateBypass(state), c.bypassAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Vst3Restore,
    ::testing::Values(
        RestoreCase{"WholeState", 88, ReadFailure::Never, "Host", kResultOk, 10, 0},
        // Without the flag the answer depends on how the stream reports the read past its end.
        RestoreCase{"NoFlagEndReadFails", 84, ReadFailure::AtEnd, "Host", kResultFalse, 10, 1},
        RestoreCase{"NoFlagEndReadSucceeds", 84, ReadFailure::Never, "Host", kResultOk, 10, 0},
        // 40 bytes hold the reserved word and four values: the flag's place is unknown.
        RestoreCase{"ShortChunk", 40, ReadFailure::Never, "Host", kResultFalse, 4, 1},
        // A failed short read drops its bytes, except in WaveLab, whose short reads report failure.
        RestoreCase{"ShortReadFails", 88, ReadFailure::WhenShort, "Host", kResultFalse, 0, 1},
        RestoreCase{"ShortReadFailsInWaveLab", 88, ReadFailure::WhenShort, "Steinberg WaveLab Pro 11", kResultOk, 10,
                    0},
        RestoreCase{"WholeStateFlagOn", 88, ReadFailure::Never, "Host", kResultOk, 10, 1, 1},
        // Half a flag is no flag, however the stream answers the read past its end.
        RestoreCase{"PartialFlag", 86, ReadFailure::Never, "Host", kResultFalse, 10, 1},
        RestoreCase{"PartialFlagStreamFailingAtEnd", 87, ReadFailure::AtEnd, "Host", kResultFalse, 10, 1},
        // A stream that cannot seek: the flag comes from the bytes already read, where they hold
        // it; where they do not, no read can be placed, so the bypass stays and the host hears so.
        RestoreCase{"StreamCannotSeekFlagOn", 88, ReadFailure::Never, "Host", kResultOk, 10, 1, 1, Seeking::Refused},
        RestoreCase{"StreamCannotSeekFlagOff", 88, ReadFailure::Never, "Host", kResultOk, 10, 0, 0, Seeking::Refused},
        RestoreCase{"StreamCannotSeekLonger", 100, ReadFailure::AtEnd, "Host", kResultOk, 10, 1, 1, Seeking::Refused},
        RestoreCase{"StreamCannotSeekNoFlag", 84, ReadFailure::Never, "Host", kResultFalse, 10, 1, 0, Seeking::Refused},
        RestoreCase{"StreamCannotSeekInWaveLab", 88, ReadFailure::WhenShort, "Steinberg WaveLab Pro 11", kResultOk, 10, 1,
                    1, Seeking::Refused},
        // A count the stream cannot have delivered fails the restore as a short stream does: its
        // piece is dropped, what was read before stays, and the bypass stays.
        RestoreCase{"ReadCountsMoreThanAsked", 88, ReadFailure::OverCounts, "Host", kResultFalse, 0, 1},
        RestoreCase{"LaterReadCountsMoreThanAsked", 88, ReadFailure::OverCountsAfterFirst, "Host", kResultFalse, 10, 1},
        RestoreCase{"LaterReadCountsMoreThanAskedInWaveLab", 88, ReadFailure::OverCountsAfterFirst,
                    "Steinberg WaveLab Pro 11", kResultFalse, 10, 1},
        RestoreCase{"LaterReadCountsBelowZero", 88, ReadFailure::NegativeCountAfterFirst, "Host", kResultFalse, 10, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct ProcessCase
{
    const char* name;
    int32 sampleSize;
    bool mono;
};

void PrintTo(const ProcessCase& c, std::ostream* os)
{
    *os << c.name;
}

class Vst3Process : public ::testing::TestWithParam<ProcessCase>
{
protected:
    template <class Sample>
    void CompareWithDirectRun(bool mono);
};

// The blocks of the comparison: lengths, host changes (several points, the last counts) and transport.
struct PlannedBlock
{
    int frames;
    std::vector<std::pair<ParamID, std::vector<double>>> changes;
    bool playing;
};

template <class Sample>
void Vst3Process::CompareWithDirectRun(bool mono)
{
    const std::vector<PlannedBlock> plan = {
        {256, {{kHiss, {1.0, 0.0}}, {kStageType, {0.0, 0.5}}, {kGain, {0.7}}, {kAutoGain, {1.0}}}, true},
        {100, {}, true},
        {256, {{kAge, {0.4}}, {kHeadroom, {0.2, 0.3}}, {kStageType, {1.0}}}, true},
        {600, {{kAutoGainLevel, {0.8}}}, true}, // longer than the announced block size
        {37, {{kSaturation, {0.0}}}, false},     // the transport stops: auto gain switches off
        {0, {{kSaturation, {1.0}}}, false},      // changes without audio
        {256, {{kStageType, {0.0}}, {kGain, {0.3}}}, false},
        {128, {}, false}, // shows the gain of the block before, which auto gain would have rewritten
    };
    const int channels = mono ? 1 : 2;

    std::srand(11);
    Instance instance;
    instance.Setup(std::is_same_v<Sample, float> ? kSample32 : kSample64, mono ? SpeakerArr::kMono : SpeakerArr::kStereo);

    // The twin draws the same component tolerance from the same seed.
    std::srand(11);
    auto twin = std::make_unique<VorlexColmeridian>();
    PluginHost host(*twin);
    host.Initialize();
    host.SetChannelsConnected(!mono, !mono);
    host.SetupProcessing(kRate, kMaxBlock);

    long frame = 0;
    bool processed = false;
    for (std::size_t b = 0; b < plan.size(); ++b)
    {
        const PlannedBlock& block = plan[b];
        const auto n = static_cast<std::size_t>(std::max(block.frames, 1));
        std::vector<std::vector<Sample>> in(2, std::vector<Sample>(n)), out(2, std::vector<Sample>(n));
        std::vector<std::vector<Sample>> twinOut(2, std::vector<Sample>(n));
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < block.frames; ++i)
            {
                in[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = static_cast<Sample>(Signal(c, frame + i));
            }
        }

        ParamChanges changes;
        std::vector<PluginHost::ParamChange> twinChanges;
        for (const auto& [id, points] : block.changes)
        {
            changes.Add(id, points);
            twinChanges.push_back({static_cast<int>(id), points.back()});
        }
        ProcessContext context{};
        context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid
                        | ProcessContext::kProjectTimeMusicValid | (block.playing ? uint32(ProcessContext::kPlaying) : 0u);
        context.sampleRate = kRate;
        context.projectTimeSamples = frame;
        context.projectTimeMusic = static_cast<double>(frame) / kRate * 1.5;
        context.tempo = 90.0;
        context.timeSigNumerator = 3;
        context.timeSigDenominator = 4;
        ITimeInfo transport;
        transport.tempo = 90.0;
        transport.samplePos = static_cast<double>(frame);
        transport.ppqPos = context.projectTimeMusic;
        transport.numerator = 3;
        transport.denominator = 4;
        transport.transportIsRunning = block.playing;
        host.SetTransport(transport);

        instance.Run(in, out, channels, block.frames, &changes, &context);
        const Sample* twinIn[2] = {in[0].data(), mono ? nullptr : in[1].data()};
        Sample* twinOutputs[2] = {twinOut[0].data(), mono ? nullptr : twinOut[1].data()};
        if constexpr (std::is_same_v<Sample, float>)
        {
            host.ProcessFloat(twinIn, twinOutputs, block.frames, twinChanges.data(), static_cast<int>(twinChanges.size()));
        }
        else
        {
            host.Process(twinIn, twinOutputs, block.frames, twinChanges.data(), static_cast<int>(twinChanges.size()));
        }

        for (int c = 0; c < channels; ++c)
        {
            const auto& got = out[static_cast<std::size_t>(c)];
            const auto& want = twinOut[static_cast<std::size_t>(c)];
            for (int i = 0; i < block.frames; ++i)
            {
                const auto k = static_cast<std::size_t>(i);
                ASSERT_EQ(std::memcmp(&got[k], &want[k], sizeof(Sample)), 0)
                    << "block " << b << " channel " << c << " frame " << i << ": " << got[k] << " vs " << want[k];
            }
        }
        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < block.frames; ++i)
            {
                const auto k = static_cast<std::size_t>(i);
                processed = processed || out[static_cast<std::size_t>(c)][k] != in[static_cast<std::size_t>(c)][k];
            }
        }
        frame += block.frames;
    }
    // Both sides worked on the signal rather than passing it through.
    EXPECT_TRUE(processed);
}

TEST_P(Vst3Process, MatchesADirectRunBitForBit)
{
    const ProcessCase& c = GetParam();
    if (c.sampleSize == kSample32)
    {
        CompareWithDirectRun<float>(c.mono);
    }
    else
    {
        CompareWithDirectRun<double>(c.mono);
    }
}

INSTANTIATE_TEST_SUITE_P(Precisions, Vst3Process,
                         ::testing::Values(ProcessCase{"Float64Stereo", kSample64, false},
                                           ProcessCase{"Float32Stereo", kSample32, false},
                                           ProcessCase{"Float64Mono", kSample64, true},
                                           ProcessCase{"Float32Mono", kSample32, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IPlugVST3, BypassCopiesInputToOutput)
{
    Instance instance;
    instance.Setup();
    std::vector<std::vector<double>> in(2, std::vector<double>(200)), out(2, std::vector<double>(200));
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 200; ++i)
        {
            in[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = Signal(c, i);
        }
    }
    ParamChanges on;
    on.Add(kBypassId, {0.0, 1.0});
    instance.Run(in, out, 2, 200, &on);
    EXPECT_EQ(out, in);
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(kBypassId), 1.0);
    EXPECT_EQ(StateBypass(instance.State()), 1);

    ParamChanges off;
    off.Add(kBypassId, {0.0});
    instance.Run(in, out, 2, 200, &off);
    EXPECT_NE(out, in);
    EXPECT_EQ(StateBypass(instance.State()), 0);
}

TEST(IPlugVST3, PresetParameterRestoresTheDefaultPreset)
{
    Instance instance;
    instance.Setup();
    ParamChanges edits;
    edits.Add(kGain, {1.0}).Add(kStageType, {1.0}).Add(kHiss, {0.0}).Add(kHeadroom, {0.5});
    instance.RunSignal(64, &edits);
    const std::vector<uint8_t> edited = instance.State();
    ASSERT_NE(edited, StateBytes(kDefaults, 0));

    // With one preset slot the value 1 names no slot and changes nothing.
    ParamChanges beyond;
    beyond.Add(kPresetId, {1.0});
    instance.RunSignal(64, &beyond);
    EXPECT_EQ(instance.State(), edited);

    ParamChanges preset;
    preset.Add(kPresetId, {0.3});
    instance.RunSignal(64, &preset);
    EXPECT_EQ(instance.State(), StateBytes(kDefaults, 0));

    // A change of the same block applies after the preset.
    ParamChanges presetAndGain;
    presetAndGain.Add(kGain, {1.0}).Add(kPresetId, {0.0});
    instance.RunSignal(64, &presetAndGain);
    double expected[kNumParams];
    std::copy(std::begin(kDefaults), std::end(kDefaults), expected);
    expected[kGain] = 18.0;
    EXPECT_EQ(instance.State(), StateBytes(expected, 0));
}

TEST(IPlugVST3, DeclaresTheProcessContextItReads)
{
    Instance instance;
    IPtr<IProcessContextRequirements> requirements = QueryInterface<IProcessContextRequirements>(instance.component);
    ASSERT_TRUE(requirements);
    // Tempo, musical position, bar, cycle, time signature and transport state: what the plug-in's
    // time info carries besides the sample position, which every host sends.
    using R = IProcessContextRequirements;
    EXPECT_EQ(requirements->getProcessContextRequirements(),
              uint32(R::kNeedTempo | R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic | R::kNeedCycleMusic
                     | R::kNeedTimeSignature | R::kNeedTransportState));
}

TEST(IPlugVST3, PresetParameterNamesEveryValue)
{
    Instance instance;
    for (double v : {0.0, 0.25, 0.5, 0.999, 1.0})
    {
        EXPECT_EQ(ParamString(*instance.controller, kPresetId, v), "1") << v;
    }
}

// Silence flags mark exactly the output channels whose samples are all zero.
TEST(IPlugVST3, MarksSilentOutputs)
{
    struct SilenceCase
    {
        const char* name;
        int32 sampleSize;
        SpeakerArrangement arrangement;
        int channels;
    };
    const SilenceCase cases[] = {{"stereo 64", kSample64, SpeakerArr::kStereo, 2},
                                 {"stereo 32", kSample32, SpeakerArr::kStereo, 2},
                                 {"mono 64", kSample64, SpeakerArr::kMono, 1}};
    for (const SilenceCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance instance;
        instance.Setup(c.sampleSize, c.arrangement);
        // Without hiss and the circuit stage, silence in is silence out.
        ParamChanges quiet;
        quiet.Add(kHiss, {0.0}).Add(kSaturation, {0.0});
        const auto run = [&](bool loud, IParameterChanges* changes) {
            if (c.sampleSize == kSample64)
            {
                std::vector<std::vector<double>> in(2, std::vector<double>(64, loud ? 0.25 : 0.0)), out(2, std::vector<double>(64, 1.0));
                instance.Run(in, out, c.channels, 64, changes);
            }
            else
            {
                std::vector<std::vector<float>> in(2, std::vector<float>(64, loud ? 0.25f : 0.0f)), out(2, std::vector<float>(64, 1.0f));
                instance.Run(in, out, c.channels, 64, changes);
            }
        };
        run(false, &quiet);
        EXPECT_EQ(instance.outputSilenceFlags, c.channels == 2 ? 3u : 1u);
        run(true, nullptr);
        EXPECT_EQ(instance.outputSilenceFlags, 0u);
        // With hiss on, even silence in is not silence out.
        ParamChanges hiss;
        hiss.Add(kHiss, {1.0}).Add(kSaturation, {1.0});
        run(false, &hiss);
        run(false, nullptr);
        EXPECT_EQ(instance.outputSilenceFlags, 0u);
    }
}

TEST(IPlugVST3, EditorViewHasTheEditorsSize)
{
    Instance instance;
    EXPECT_EQ(instance.controller->createView("other"), nullptr);
    IPtr<IPlugView> view = owned(instance.controller->createView(ViewType::kEditor));
    ASSERT_TRUE(view);
    ViewRect rect;
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), 640);
    EXPECT_EQ(rect.getHeight(), 480);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_NE(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    EXPECT_NE(view->attached(reinterpret_cast<void*>(0x1234), kPlatformTypeHWND), kResultOk);
    // With no frame there is no run loop to serve an X11 window.
    EXPECT_NE(view->attached(reinterpret_cast<void*>(0x1234), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_NE(view->canResize(), kResultTrue);
}

// Instance B takes over the values that A publishes to their common group; the reports of B go to
// the host through the block's output changes on the audio thread, never as performEdit there.
TEST(IPlugVST3, ForwardsReportedValuesWithoutPerformEditOnTheAudioThread)
{
    Instance a;
    Instance b;
    a.Setup();
    b.Setup();
    RecordingHandler handler;
    ASSERT_EQ(b.controller->setComponentHandler(&handler), kResultOk);

    // B joins "group 1" by host automation.
    ParamChanges join;
    join.Add(kGroup, {0.125});
    b.RunSignal(32, &join);

    // A loads a state in group 1 with auto gain on; switching it off afterwards is an editor
    // change, which publishes A's values (circuit model `model`) to the group.
    const auto publish = [&](double model) {
        double values[kNumParams];
        std::copy(std::begin(kDefaults), std::end(kDefaults), values);
        values[kStageType] = model;
        values[kAutoGain] = 1;
        values[kGroup] = 1;
        ASSERT_EQ(a.Restore(StateBytes(values, 0)), kResultOk);
    };

    publish(2);
    ParamChanges reported;
    b.RunSignal(32, nullptr, &reported);
    ASSERT_EQ(reported.queues.size(), 1u);
    EXPECT_EQ(reported.queues[0]->id, static_cast<ParamID>(kStageType));
    ASSERT_EQ(reported.queues[0]->points.size(), 1u);
    EXPECT_EQ(reported.queues[0]->points[0], (std::pair<int32, double>{0, 1.0}));
    EXPECT_TRUE(handler.edits.empty());

    // Without an output queue the audio thread leaves its report to the user-interface thread
    // (the editor's timer, whose forwards Vst3EditorTest checks in a real window).
    publish(1);
    b.RunSignal(32);
    EXPECT_TRUE(handler.edits.empty());
    EXPECT_EQ(handler.gestures, 0);
    b.controller->setComponentHandler(nullptr);
}

} // namespace
