// A Windows host's view of the deliverable: the module is loaded with LoadLibrary, entered with
// InitDll, asked for its factory, and left with ExitDll. Its instances process audio in both
// precisions, and the output is compared with what the Linux build renders in the Windows profile
// (tools/WindowsReference.cpp, named by VORLEX_WINDOWS_REFERENCE).

#include "tools/Vst3Module.h"
#include "tools/Vst3ProcessBlock.h"
#include "tools/WindowsReference.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef VORLEX_VST3_BUNDLE
#error "VORLEX_VST3_BUNDLE must name the built VorlexColmeridian.vst3 bundle"
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

// The class identifier as the Windows deliverables lay it out: the first word and the halves of
// the second from their least significant byte up, then the characters of "Qzvo" and "Kwmb".
constexpr uint8_t kWindowsClassId[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                         'Q',  'z',  'v',  'o',  'K',  'w',  'm',  'b'};

// Across runtimes the maths libraries differ in the last bits (tanh, sinh and cosh come from
// msvcrt.dll, the rest from MinGW-w64's own library rather than glibc); through the models'
// filters and harmonics they stay near 1e-14 at output levels near 1, two orders below the bound.
// A single-precision output may round the other way where the double results differ: one step
// of a float near 1.
constexpr double kDoubleTolerance = 1e-12;
constexpr double kFloatTolerance = 1.2e-7;

// The group segment of this test process only, for the module too (it reads the same runtime's
// environment).
const bool segmentNamed = [] {
    const std::string name = "vorlex-host-" + std::to_string(GetCurrentProcessId());
    _putenv_s("VORLEX_GROUP_SEGMENT", name.c_str());
    return true;
}();

Vst3Module& Module()
{
    static Vst3Module* module = new Vst3Module(VORLEX_VST3_BUNDLE);
    return *module;
}

class Changes : public IParameterChanges, public IParamValueQueue
{
public:
    // One queue per change, each with a single point at the block's start.
    explicit Changes(std::vector<WindowsReference::Setting> settings) : settings(std::move(settings)) {}

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(settings.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        if (index < 0 || index >= getParameterCount())
        {
            return nullptr;
        }
        current = index;
        return this;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }

    ParamID PLUGIN_API getParameterId() override { return static_cast<ParamID>(settings[static_cast<std::size_t>(current)].index); }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
    {
        if (index != 0)
        {
            return kInvalidArgument;
        }
        sampleOffset = 0;
        value = settings[static_cast<std::size_t>(current)].value;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<WindowsReference::Setting> settings;
    int32 current = 0;
};

struct Instance
{
    Vst3HostApplication application{"Vorlex Windows Host"};
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;

    Instance()
    {
        IPtr<IPluginFactory> factory = owned(Module().GetFactory());
        void* obj = nullptr;
        if (factory->createInstance(reinterpret_cast<FIDString>(kWindowsClassId),
                                    reinterpret_cast<FIDString>(IComponent::iid.toTUID()), &obj) == kResultOk
            && obj != nullptr)
        {
            component = owned(static_cast<IComponent*>(obj));
            processor = QueryInterface<IAudioProcessor>(component);
            controller = QueryInterface<IEditController>(component);
            component->initialize(&application);
        }
    }

    ~Instance()
    {
        if (component)
        {
            processor->setProcessing(false);
            component->setActive(false);
            component->terminate();
        }
    }
};

// One case of the reference, rendered through the module on the calling thread.
std::vector<double> Render(const WindowsReference::Case& c, std::string& failure)
{
    using namespace WindowsReference;
    Instance instance;
    if (!instance.component || !instance.processor || !instance.controller)
    {
        failure = "the factory made no usable instance";
        return {};
    }
    SpeakerArrangement in = SpeakerArr::kStereo;
    SpeakerArrangement out = SpeakerArr::kStereo;
    ProcessSetup setup{kRealtime, c.singlePrecision ? kSample32 : kSample64, kBlockFrames, kRate};
    if (instance.processor->setBusArrangements(&in, 1, &out, 1) != kResultTrue
        || instance.processor->setupProcessing(setup) != kResultOk || instance.component->setActive(true) != kResultOk
        || instance.processor->setProcessing(true) != kResultOk)
    {
        failure = "the instance refused the processing set-up";
        return {};
    }
    std::vector<double> rendered(2 * kFrames);
    for (int b = 0; b < kBlocks; ++b)
    {
        std::vector<double> in64[2], out64[2];
        std::vector<float> in32[2], out32[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            in64[ch].resize(kBlockFrames);
            out64[ch].assign(kBlockFrames, 0.0);
            in32[ch].resize(kBlockFrames);
            out32[ch].assign(kBlockFrames, 0.0f);
            for (int i = 0; i < kBlockFrames; ++i)
            {
                in64[ch][i] = Signal(ch, static_cast<long>(b) * kBlockFrames + i);
                in32[ch][i] = static_cast<float>(in64[ch][i]);
            }
        }
        double* inPointers64[2] = {in64[0].data(), in64[1].data()};
        double* outPointers64[2] = {out64[0].data(), out64[1].data()};
        float* inPointers32[2] = {in32[0].data(), in32[1].data()};
        float* outPointers32[2] = {out32[0].data(), out32[1].data()};
        Vst3ProcessBlock<double> block64(inPointers64, outPointers64, 2, kBlockFrames, kRealtime);
        Vst3ProcessBlock<float> block32(inPointers32, outPointers32, 2, kBlockFrames, kRealtime);
        ProcessData& data = c.singlePrecision ? block32.data : block64.data;
        Changes changes(b == 0 ? FirstBlockSettings(c) : std::vector<Setting>{});
        data.inputParameterChanges = &changes;
        if (instance.processor->process(data) != kResultOk)
        {
            failure = "process failed in block " + std::to_string(b);
            return {};
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < kBlockFrames; ++i)
            {
                rendered[static_cast<std::size_t>(ch * kFrames + b * kBlockFrames + i)] =
                    c.singlePrecision ? static_cast<double>(out32[ch][i]) : out64[ch][i];
            }
        }
    }
    return rendered;
}

TEST(WindowsModule, ExportsTheFactoryAndTheWindowsEntriesOnly)
{
    EXPECT_NE(Module().Find<Vst3Module::EntryFunction>("InitDll"), nullptr);
    EXPECT_NE(Module().Find<Vst3Module::ExitFunction>("ExitDll"), nullptr);
    EXPECT_NE(Module().Find<Vst3Module::FactoryFunction>("GetPluginFactory"), nullptr);
    for (const char* absent : {"ModuleEntry", "ModuleExit", "bundleEntry", "bundleExit", "CreatePlugin"})
    {
        EXPECT_EQ(Module().Find<void*>(absent), nullptr) << absent;
    }
}

TEST(WindowsModule, EntriesNestAcrossLoads)
{
    const auto entry = Module().Find<Vst3Module::EntryFunction>("InitDll");
    const auto exit = Module().Find<Vst3Module::ExitFunction>("ExitDll");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(exit, nullptr);
    // The module object entered once; one more entry and exit keep it usable.
    EXPECT_TRUE(entry());
    EXPECT_TRUE(exit());
    IPtr<IPluginFactory> factory = owned(Module().GetFactory());
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->countClasses(), 1);

    // A second load of the same library shares the module: its own entry and exit pair up too.
    HMODULE again = LoadLibraryA(Module().Path().c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(entry());
    EXPECT_TRUE(exit());
    FreeLibrary(again);
}

TEST(WindowsModule, TheClassIdentifierTakesTheWindowsByteOrder)
{
    IPtr<IPluginFactory> factory = owned(Module().GetFactory());
    ASSERT_TRUE(factory);
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    EXPECT_EQ(std::memcmp(info.cid, kWindowsClassId, 16), 0);
    EXPECT_STREQ(info.name, "VorlexColmeridian");
    EXPECT_STREQ(info.category, kVstAudioEffectClass);
}

TEST(WindowsModule, EditorViewIsForWin32WindowsAndHasTheEditorsSize)
{
    Instance instance;
    ASSERT_TRUE(instance.controller);
    IPtr<IPlugView> view = owned(instance.controller->createView(ViewType::kEditor));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultFalse);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 640);
    EXPECT_EQ(size.getHeight(), 480);
}

TEST(WindowsModule, ProcessesBothPrecisionsAsTheLinuxBuildInTheWindowsProfile)
{
    const char* referencePath = std::getenv("VORLEX_WINDOWS_REFERENCE");
    if (referencePath == nullptr || *referencePath == '\0')
    {
        GTEST_SKIP() << "no reference given (VORLEX_WINDOWS_REFERENCE; tools/WindowsReference renders it)";
    }
    WindowsReference::Rendering reference;
    ASSERT_TRUE(WindowsReference::Read(referencePath, reference)) << "cannot read " << referencePath;

    for (int k = 0; k < WindowsReference::kCaseCount; ++k)
    {
        const WindowsReference::Case& c = WindowsReference::kCases[k];
        SCOPED_TRACE(c.name);
        std::vector<double> rendered;
        std::string failure;
        // A thread of its own, as in the reference: the rand() draws start at the default seed.
        std::thread worker([&] { rendered = Render(c, failure); });
        worker.join();
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_EQ(rendered.size(), reference[static_cast<std::size_t>(k)].size());

        const double tolerance = c.singlePrecision ? kFloatTolerance : kDoubleTolerance;
        double largest = 0.0;
        double level = 0.0;
        std::size_t worst = 0;
        for (std::size_t i = 0; i < rendered.size(); ++i)
        {
            const double difference = std::fabs(rendered[i] - reference[static_cast<std::size_t>(k)][i]);
            if (!(difference <= largest))
            {
                largest = difference;
                worst = i;
            }
            level = std::max(level, std::fabs(rendered[i]));
        }
        EXPECT_LE(largest, tolerance) << "sample " << worst << ": " << rendered[worst] << " against "
                                      << reference[static_cast<std::size_t>(k)][worst];
        // The module worked on the signal: a silent or passed-through output would prove little.
        EXPECT_GT(level, 0.05);
        std::printf("%s: largest difference %.3g\n", c.name, largest);
    }
}

} // namespace
