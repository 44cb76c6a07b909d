// The editor in a real X11 host: the bundle is loaded the way a Linux host loads it, its view is
// attached to a window on an Xvfb server this test starts, and the test works it as a person
// would, through the XTest extension: pointer and keys. What the window shows is read back
// (XGetImage) and compared with the editor of a twin VorlexColmeridian in this process drawn
// with the same values; what the host hears is recorded by its component handler.

#include "framework/editor/IGraphics.h"
#include "framework/editor/PngLoader.h"
#include "framework/editor/Prompts.h"
#include "plugin/VorlexColmeridian.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/X11TestHost.h"
#include "tests/support/XvfbDisplay.h"
#include "tools/Vst3Module.h"
#include "tools/Vst3ProcessBlock.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef VORLEX_VST3_BUNDLE
#error "VORLEX_VST3_BUNDLE must name the built VorlexColmeridian.vst3 bundle"
#endif
#ifndef VORLEX_SCREENSHOT_DIR
#error "VORLEX_SCREENSHOT_DIR must name where the screenshots go"
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

constexpr uint8_t kClassId[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'Q', 'z', 'v', 'o', 'K', 'w', 'm', 'b'};

// Points on the editor's controls, from the layout's rectangles.
struct Point
{
    int x;
    int y;
};
constexpr Point kKnob{322, 280};
constexpr Point kKnobText{322, 335};
constexpr Point kAutoGainButton{464, 239};
constexpr Point kSaturationButton{464, 356};
constexpr Point kHissButton{464, 416};
constexpr Point kLinkSwitch{582, 320};
constexpr Point kModelCaption{114, 256};
constexpr Point kGroupCaption{114, 330};
constexpr Point kAgeCaption{179, 402};
constexpr int kAgeTrackLeft = 25;
constexpr int kHeadroomTrackLeft = 235;
constexpr int kFaderY = 400;
// Half the fader handle's width: a click puts the handle's centre under the pointer.
constexpr double kHandleHalf = 13.5;
constexpr double kFaderTravel = 119 - 27;

// The editor control indices of the model and group captions.
constexpr int kModelCaptionControl = 7;
constexpr int kGroupCaptionControl = 8;

Vst3Module& Module()
{
    static Vst3Module* module = new Vst3Module(VORLEX_VST3_BUNDLE);
    return *module;
}

class MemoryStream : public IBStream
{
public:
    explicit MemoryStream(std::vector<uint8_t> data = {}) : bytes(std::move(data)) {}
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const int64 n = std::max<int64>(0, std::min<int64>(numBytes, static_cast<int64>(bytes.size()) - position));
        if (n > 0)
        {
            std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
        }
        position += n;
        if (numBytesRead != nullptr)
        {
            *numBytesRead = static_cast<int32>(n);
        }
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        bytes.resize(std::max(bytes.size(), static_cast<std::size_t>(position + numBytes)));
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
        position = (mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64>(bytes.size())) + pos;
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
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::vector<uint8_t> bytes;
    int64 position = 0;
};

class ParamQueue : public IParamValueQueue
{
public:
    ParamQueue(ParamID id, double value) : id(id), value(value) {}
    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint(int32, int32& offset, ParamValue& v) override
    {
        offset = 0;
        v = value;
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

    ParamID id;
    double value;
};

class ParamChanges : public IParameterChanges
{
public:
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return &queues[static_cast<std::size_t>(index)];
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::vector<ParamQueue> queues;
};

// One instance from the bundle's factory, with the host's component handler, ready to process.
class Instance
{
public:
    Instance() : application("Vorlex X11 Test Host")
    {
        IPtr<IPluginFactory> factory = owned(Module().GetFactory());
        void* obj = nullptr;
        if (factory->createInstance(reinterpret_cast<FIDString>(kClassId), IComponent::iid, &obj) != kResultOk)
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
        controller->setComponentHandler(&handler);
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        SpeakerArrangement out = SpeakerArr::kStereo;
        processor->setBusArrangements(&stereo, 1, &out, 1);
        ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
        processor->setupProcessing(setup);
        component->setActive(true);
        processor->setProcessing(true);
    }

    ~Instance()
    {
        if (view)
        {
            view->removed();
            view = nullptr;
        }
        processor->setProcessing(false);
        component->setActive(false);
        controller->setComponentHandler(nullptr);
        component->terminate();
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    tresult Open(X11TestHost& host)
    {
        view = owned(controller->createView(ViewType::kEditor));
        if (!view)
        {
            return kResultFalse;
        }
        view->setFrame(&host);
        return view->attached(host.Parent(), kPlatformTypeX11EmbedWindowID);
    }

    void Close()
    {
        view->removed();
        view->setFrame(nullptr);
        view = nullptr;
    }

    // One block of silence (or of a loud 440 Hz tone from `toneFrame` on), with the host's
    // parameter changes.
    void Process(ParamChanges* changes = nullptr, long toneFrame = -1)
    {
        std::vector<double> in[2] = {std::vector<double>(64), std::vector<double>(64)};
        for (int i = 0; toneFrame >= 0 && i < 64; ++i)
        {
            in[0][i] = in[1][i] = 0.9 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(toneFrame + i) / 48000.0);
        }
        std::vector<double> out[2] = {std::vector<double>(64), std::vector<double>(64)};
        double* inPointers[2] = {in[0].data(), in[1].data()};
        double* outPointers[2] = {out[0].data(), out[1].data()};
        Vst3ProcessBlock<double> block(inPointers, outPointers, 2, 64, kRealtime);
        block.data.inputParameterChanges = changes;
        processor->process(block.data);
    }

    std::vector<uint8_t> State()
    {
        MemoryStream stream;
        component->getState(&stream);
        return stream.bytes;
    }

    double PlainValue(int index)
    {
        const std::vector<uint8_t> state = State();
        double v = 0.0;
        std::memcpy(&v, state.data() + 4 + 8 * index, 8);
        return v;
    }

    double Normalized(ParamID id) { return controller->getParamNormalized(id); }

    Vst3HostApplication application;
    RecordingComponentHandler handler;
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;
    IPtr<IPlugView> view;
};

// The twin: this process's own VorlexColmeridian with the instance's saved values, whose editor
// draws what the window should show.
class Twin
{
public:
    explicit Twin(const std::vector<uint8_t>& state)
    {
        // The state chunk, without the bypass flag the VST3 stream appends.
        ByteChunk chunk;
        for (std::size_t i = 0; i < 84 && i < state.size(); ++i)
        {
            chunk.Put(&state[i]);
        }
        plug.LoadState(&chunk, 0);
        for (int i = 0; i < plug.NParams(); ++i)
        {
            Gui().SetParameterFromPlug(i, plug.GetParam(i)->GetNormalized(), true);
        }
    }

    IGraphics& Gui() { return *GetGraphics(plug); }

    FrameBuffer Frame()
    {
        FrameBuffer frame(Gui().Width(), Gui().Height());
        Gui().Draw(frame);
        return frame;
    }

    VorlexColmeridian plug;
};

FrameBuffer ToFrame(const WindowPixels& pixels)
{
    FrameBuffer frame(pixels.width, pixels.height);
    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            const uint8_t* p = pixels.At(x, y);
            frame.At(x, y) = Rgba{p[0], p[1], p[2], 255};
        }
    }
    return frame;
}

// Pixels whose colour differs between the window and the frame buffer.
int DifferentPixels(const WindowPixels& window, const FrameBuffer& expected)
{
    if (window.width != expected.Width() || window.height != expected.Height())
    {
        return -1;
    }
    int different = 0;
    for (int y = 0; y < window.height; ++y)
    {
        for (int x = 0; x < window.width; ++x)
        {
            const uint8_t* p = window.At(x, y);
            const Rgba e = expected.At(x, y);
            different += p[0] != e.r || p[1] != e.g || p[2] != e.b;
        }
    }
    return different;
}

void Screenshot(const WindowPixels& pixels, const std::string& name)
{
    std::filesystem::create_directories(VORLEX_SCREENSHOT_DIR);
    const std::string path = std::string(VORLEX_SCREENSHOT_DIR) + "/" + name;
    EXPECT_TRUE(WritePng(ToFrame(pixels), path)) << path;
}

class Vst3Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (StartTestDisplay().empty())
        {
            GTEST_SKIP() << "no X server could be started (is Xvfb installed?)";
        }
    }

    // The plug-in's window inside the host's, once it shows.
    static unsigned long EditorWindowOf(X11TestHost& host)
    {
        const std::vector<unsigned long> children = host.ChildWindows();
        return children.size() == 1 ? children[0] : 0;
    }

    // Waits until the window shows what the twin draws for the instance's values.
    static bool ShowsTheTwin(X11TestHost& host, Instance& instance, WindowPixels* shown = nullptr, int* different = nullptr)
    {
        Twin twin(instance.State());
        const FrameBuffer expected = twin.Frame();
        int last = -1;
        WindowPixels pixels;
        const bool same = host.PumpUntil(
            [&] {
                pixels = host.Read(EditorWindowOf(host));
                last = DifferentPixels(pixels, expected);
                return last == 0;
            },
            2000);
        if (shown != nullptr)
        {
            *shown = pixels;
        }
        if (different != nullptr)
        {
            *different = last;
        }
        return same;
    }
};

TEST_F(Vst3Editor, ShowsTheEditorInAChildWindowOfTheHost)
{
    X11TestHost host(30, 20);
    ASSERT_TRUE(host.Ok());
    Instance instance;
    ASSERT_EQ(instance.Open(host), kResultOk);
    // The view's timer runs at 60 ticks per second, and the X connection is watched.
    EXPECT_EQ(host.LastInterval(), 16u);
    EXPECT_EQ(host.TimerCount(), 1);
    EXPECT_EQ(host.EventHandlerCount(), 1);

    const unsigned long editor = EditorWindowOf(host);
    ASSERT_NE(editor, 0u);
    WindowPixels shown;
    int different = -1;
    EXPECT_TRUE(ShowsTheTwin(host, instance, &shown, &different)) << different << " pixels differ";
    EXPECT_EQ(shown.width, 640);
    EXPECT_EQ(shown.height, 480);
    Screenshot(shown, "editor-x11.png");
}

TEST_F(Vst3Editor, MouseEditsReachTheHostInsideGestures)
{
    X11TestHost host(10, 10);
    ASSERT_TRUE(host.Ok());
    Instance instance;
    ASSERT_EQ(instance.Open(host), kResultOk);
    host.Pump(50);
    RecordingComponentHandler& handler = instance.handler;

    // 60 pixels upwards turn the knob by 60 / 120 / 4 of its range: Gain 0 dB -> +4.5 dB.
    handler.Clear();
    host.Drag(kKnob.x, kKnob.y, kKnob.x, kKnob.y - 60);
    ASSERT_GE(handler.calls.size(), 3u);
    EXPECT_EQ(handler.calls.front(), "begin 0");
    EXPECT_EQ(handler.calls.back(), "end 0");
    EXPECT_EQ(handler.performsOutsideGestures, 0);
    ASSERT_FALSE(handler.edits.empty());
    EXPECT_NEAR(handler.edits.back().second, 0.625, 1e-12);
    EXPECT_NEAR(instance.Normalized(kGain), 0.625, 1e-12);
    EXPECT_NEAR(instance.PlainValue(kGain), 4.5, 1e-9);

    // A click on a fader's track puts the handle's centre under the pointer; a drag follows it.
    handler.Clear();
    host.Click(kAgeTrackLeft + static_cast<int>(kHandleHalf + 0.5 * kFaderTravel + 0.5), kFaderY);
    EXPECT_EQ(handler.calls.front(), "begin 3");
    EXPECT_EQ(handler.calls.back(), "end 3");
    EXPECT_EQ(instance.PlainValue(kAge), 15.0);
    handler.Clear();
    host.Drag(kHeadroomTrackLeft + 100, kFaderY, kHeadroomTrackLeft + 14, kFaderY);
    EXPECT_EQ(handler.calls.front(), "begin 9");
    EXPECT_EQ(handler.calls.back(), "end 9");
    EXPECT_EQ(instance.PlainValue(kHeadroom), 0.0);

    // Each switch: one click is one gesture with one edit.
    struct SwitchCase
    {
        const char* name;
        Point at;
        ParamIndex param;
        double before;
        double after;
    };
    const SwitchCase switches[] = {
        {"saturation", kSaturationButton, kSaturation, 1.0, 0.0},
        {"hiss", kHissButton, kHiss, 1.0, 0.0},
        {"auto gain", kAutoGainButton, kAutoGain, 0.0, 1.0},
        {"auto gain back off", kAutoGainButton, kAutoGain, 1.0, 0.0},
    };
    for (const SwitchCase& c : switches)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(instance.PlainValue(c.param), c.before);
        handler.Clear();
        host.Click(c.at.x, c.at.y);
        const std::string id = std::to_string(c.param);
        char perform[64];
        std::snprintf(perform, sizeof perform, "perform %d %.6g", c.param, c.after);
        EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin " + id, perform, "end " + id}));
        EXPECT_EQ(instance.PlainValue(c.param), c.after);
    }

    // The link switch has no host parameter: the plug-in takes it, the host hears nothing.
    handler.Clear();
    host.Click(kLinkSwitch.x, kLinkSwitch.y);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(instance.PlainValue(kAutoGainLink), 1.0);

    // The wheel steps the knob by a hundredth of its range per notch, each notch a gesture.
    handler.Clear();
    host.Wheel(kKnob.x, kKnob.y, -5);
    EXPECT_EQ(std::count(handler.calls.begin(), handler.calls.end(), "begin 0"), 5);
    EXPECT_NEAR(instance.Normalized(kGain), 0.575, 1e-9);

    // After all that the window still shows exactly what the editor draws.
    WindowPixels shown;
    int different = -1;
    EXPECT_TRUE(ShowsTheTwin(host, instance, &shown, &different)) << different << " pixels differ";
    Screenshot(shown, "editor-x11-edited.png");
}

TEST_F(Vst3Editor, ModelMenuPicksTube)
{
    X11TestHost host;
    ASSERT_TRUE(host.Ok());
    Instance instance;
    ASSERT_EQ(instance.Open(host), kResultOk);
    host.Pump(50);

    host.Click(kModelCaption.x, kModelCaption.y);
    // Where the twin's menu puts "Tube", so does the window's.
    Twin twin(instance.State());
    ASSERT_TRUE(twin.Gui().OpenPrompt(kModelCaptionControl));
    const auto* menu = dynamic_cast<const IPopupMenu*>(twin.Gui().GetPrompt());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->ItemCount(), 3);
    FrameBuffer expected(640, 480);
    twin.Gui().Draw(expected);
    WindowPixels shown;
    const bool same = host.PumpUntil(
        [&] {
            shown = host.Read(EditorWindowOf(host));
            return DifferentPixels(shown, expected) == 0;
        },
        2000);
    EXPECT_TRUE(same) << DifferentPixels(shown, expected) << " pixels differ with the menu open";
    Screenshot(shown, "editor-x11-model-menu.png");

    const IRECT tube = menu->ItemRECT(2);
    instance.handler.Clear();
    host.Click((tube.L + tube.R) / 2, (tube.T + tube.B) / 2);
    EXPECT_EQ(instance.handler.calls, (std::vector<std::string>{"begin 1", "perform 1 1", "end 1"}));
    EXPECT_EQ(instance.PlainValue(kStageType), 2.0);
    // The menu is gone, and the caption says "Tube".
    EXPECT_TRUE(ShowsTheTwin(host, instance));

    // A click outside an open menu closes it and changes nothing.
    host.Click(kModelCaption.x, kModelCaption.y);
    instance.handler.Clear();
    host.Click(600, 20);
    EXPECT_TRUE(instance.handler.calls.empty());
    EXPECT_TRUE(ShowsTheTwin(host, instance));
}

TEST_F(Vst3Editor, GroupMenuWorksWithTheKeyboard)
{
    X11TestHost host;
    ASSERT_TRUE(host.Ok());
    Instance instance;
    ASSERT_EQ(instance.Open(host), kResultOk);
    host.Pump(50);

    // Down twice from "No group" and Return: "group 2".
    host.Click(kGroupCaption.x, kGroupCaption.y);
    host.Key(XK_Down);
    host.Key(XK_Down);
    instance.handler.Clear();
    host.Key(XK_Return);
    EXPECT_EQ(instance.handler.calls, (std::vector<std::string>{"begin 7", "perform 7 0.25", "end 7"}));
    EXPECT_EQ(instance.PlainValue(kGroup), 2.0);

    // Escape closes the menu with no change.
    host.Click(kGroupCaption.x, kGroupCaption.y);
    host.Key(XK_Down);
    instance.handler.Clear();
    host.Key(XK_Escape);
    EXPECT_TRUE(instance.handler.calls.empty());
    EXPECT_EQ(instance.PlainValue(kGroup), 2.0);
    // Keys with no prompt open are not the editor's: the host keeps them.
    EXPECT_EQ(instance.view->onKeyDown('1', 0, 0), kResultFalse);
}

TEST_F(Vst3Editor, TypedValuesApplyWithReturn)
{
    X11TestHost host;
    ASSERT_TRUE(host.Ok());
    Instance instance;
    ASSERT_EQ(instance.Open(host), kResultOk);
    host.Pump(50);

    struct TypedCase
    {
        const char* name;
        Point field;
        std::string typed;
        unsigned long finish;
        ParamIndex param;
        double plain; // afterwards
    };
    const TypedCase cases[] = {
        {"gain", kKnobText, "-6.5", XK_Return, kGain, -6.5},
        {"gain with its unit", kKnobText, "12 dB", XK_Return, kGain, 12.0},
        {"not a number keeps the value", kKnobText, "loud", XK_Return, kGain, 12.0},
        {"Escape keeps the value", kKnobText, "3", XK_Escape, kGain, 12.0},
        {"beyond the range is limited", kKnobText, "40", XK_KP_Enter, kGain, 18.0},
        {"age", kAgeCaption, "7", XK_Return, kAge, 7.0},
    };
    for (const TypedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.Click(c.field.x, c.field.y);
        host.Type(c.typed);
        const double before = instance.PlainValue(c.param);
        instance.handler.Clear();
        host.Key(c.finish);
        EXPECT_NEAR(instance.PlainValue(c.param), c.plain, 1e-9);
        if (c.plain != before)
        {
            ASSERT_EQ(instance.handler.calls.size(), 3u);
            EXPECT_EQ(instance.handler.calls.front(), "begin " + std::to_string(c.param));
            EXPECT_EQ(instance.handler.calls.back(), "end " + std::to_string(c.param));
        }
        else
        {
            EXPECT_TRUE(instance.handler.calls.empty());
        }
    }
    EXPECT_TRUE(ShowsTheTwin(host, instance));

    // A double click on a caption opens its text entry and leaves it open; keys the host passes
    // on reach it too.
    host.DoubleClick(kAgeCaption.x, kAgeCaption.y);
    WindowPixels shown = host.Read(EditorWindowOf(host));
    Screenshot(shown, "editor-x11-text-entry.png");
    EXPECT_EQ(instance.view->onKeyDown('2', 0, 0), kResultTrue);
    EXPECT_EQ(instance.view->onKeyDown('1', 0, 0), kResultTrue);
    EXPECT_EQ(instance.view->onKeyDown(0, 4 /* return */, 0), kResultTrue);
    EXPECT_EQ(instance.PlainValue(kAge), 21.0);
}

TEST_F(Vst3Editor, ClosesAndReopens)
{
    X11TestHost host;
    ASSERT_TRUE(host.Ok());
    Instance instance;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(instance.Open(host), kResultOk);
        host.Click(kHissButton.x, kHissButton.y);
        EXPECT_TRUE(ShowsTheTwin(host, instance));
        // A prompt left open goes with the window.
        host.Click(kModelCaption.x, kModelCaption.y);
        instance.Close();
        EXPECT_TRUE(host.ChildWindows().empty());
        EXPECT_EQ(host.TimerCount(), 0);
        EXPECT_EQ(host.EventHandlerCount(), 0);
    }
    EXPECT_EQ(instance.PlainValue(kHiss), 1.0); // clicked twice
}

TEST_F(Vst3Editor, TwoInstancesShowTheirOwnEditorsAtOnce)
{
    X11TestHost hostA(0, 0);
    X11TestHost hostB(700, 100);
    ASSERT_TRUE(hostA.Ok());
    ASSERT_TRUE(hostB.Ok());
    Instance a;
    Instance b;
    ASSERT_EQ(a.Open(hostA), kResultOk);
    ASSERT_EQ(b.Open(hostB), kResultOk);

    hostA.Click(kSaturationButton.x, kSaturationButton.y);
    hostB.Drag(kKnob.x, kKnob.y, kKnob.x, kKnob.y + 120);
    // Both loops run while the other is served: each view keeps to its own window.
    hostA.Pump(50);
    EXPECT_EQ(a.PlainValue(kSaturation), 0.0);
    EXPECT_EQ(a.PlainValue(kGain), 0.0);
    EXPECT_EQ(b.PlainValue(kSaturation), 1.0);
    EXPECT_NEAR(b.PlainValue(kGain), -9.0, 1e-9);
    EXPECT_TRUE(ShowsTheTwin(hostA, a));
    EXPECT_TRUE(ShowsTheTwin(hostB, b));
}

// A host plays audio on its own thread while the user works the editor: the meters move in the
// window, and the edits still reach the host and the audio.
TEST_F(Vst3Editor, WorksWhileAudioRuns)
{
    X11TestHost host;
    ASSERT_TRUE(host.Ok());
    Instance instance;
    ASSERT_EQ(instance.Open(host), kResultOk);
    host.Pump(50);
    const WindowPixels still = host.Read(EditorWindowOf(host));

    std::atomic<bool> playing{true};
    std::thread audio([&] {
        // Blocks of 64 frames at 48 kHz come every 1.3 ms; a little faster here does no harm.
        for (long frame = 0; playing.load(); frame += 64)
        {
            instance.Process(nullptr, frame);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    host.Pump(300);
    host.Drag(kKnob.x, kKnob.y, kKnob.x, kKnob.y - 60);
    host.Click(kHissButton.x, kHissButton.y);
    host.Click(kModelCaption.x, kModelCaption.y);
    host.Key(XK_End);
    host.Key(XK_Return);
    host.Pump(100);
    const WindowPixels moving = host.Read(EditorWindowOf(host));
    playing.store(false);
    audio.join();

    EXPECT_NEAR(instance.PlainValue(kGain), 4.5, 1e-9);
    EXPECT_EQ(instance.PlainValue(kHiss), 0.0);
    EXPECT_EQ(instance.PlainValue(kStageType), 2.0);
    EXPECT_EQ(instance.handler.performsOutsideGestures, 0);
    // The left meter's needle left its rest.
    int changed = 0;
    for (int y = 22; y < 172; ++y)
    {
        for (int x = 16; x < 316; ++x)
        {
            changed += std::memcmp(still.At(x, y), moving.At(x, y), 3) != 0;
        }
    }
    EXPECT_GT(changed, 100);
    Screenshot(moving, "editor-x11-playing.png");
}

TEST_F(Vst3Editor, AttachingToNoWindowFails)
{
    X11TestHost host;
    ASSERT_TRUE(host.Ok());
    Instance instance;
    IPtr<IPlugView> view = owned(instance.controller->createView(ViewType::kEditor));
    ASSERT_TRUE(view);
    // Without a frame (and so without a run loop) nothing can serve the window.
    EXPECT_NE(view->attached(host.Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
    view->setFrame(&host);
    // An id that names no window on the display.
    EXPECT_NE(view->attached(reinterpret_cast<void*>(0x7ffffff0), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(host.TimerCount(), 0);
    EXPECT_EQ(host.EventHandlerCount(), 0);
    EXPECT_TRUE(host.ChildWindows().empty());
    // The view works when given a window after all.
    EXPECT_EQ(view->attached(host.Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
}

// Instance B takes over values that A publishes to their common group; opening B's editor and its
// timer's ticks forward them to B's host as performEdit, outside any gesture.
TEST_F(Vst3Editor, OpeningTheEditorTakesOverGroupValues)
{
    // The host outlives its plug-ins' views.
    X11TestHost host;
    ASSERT_TRUE(host.Ok());
    Instance a;
    Instance b;
    ParamChanges join;
    join.queues.emplace_back(kGroup, 0.125);
    a.Process(&join);
    b.Process(&join);

    // A loads a state with auto gain on; switching it off is an editor change, which publishes.
    const auto publish = [&](double model) {
        std::vector<uint8_t> state = a.State();
        const double values[] = {model, 1.0};
        std::memcpy(state.data() + 4 + 8 * kStageType, &values[0], 8);
        std::memcpy(state.data() + 4 + 8 * kAutoGain, &values[1], 8);
        MemoryStream stream(state);
        ASSERT_EQ(a.component->setState(&stream), kResultOk);
    };
    publish(2);
    b.handler.Clear();
    ASSERT_EQ(b.Open(host), kResultOk);
    EXPECT_EQ(b.handler.calls, (std::vector<std::string>{"perform 1 1"}));

    // With no audio running, the idle tick takes the next value over within about 0.35 s.
    publish(1);
    EXPECT_TRUE(host.PumpUntil([&] { return b.handler.edits.size() == 2; }, 1000));
    EXPECT_EQ(b.handler.calls.back(), "perform 1 0.5");
    EXPECT_DOUBLE_EQ(b.Normalized(kStageType), 0.5);
}

// Fails the test program instead of letting a deadlock hang CI: aborts unless disarmed within
// `seconds`.
class Watchdog
{
public:
    explicit Watchdog(const char* what, int seconds = 30)
        : thread([this, what, seconds] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return disarmed; }))
              {
                  std::fprintf(stderr, "Watchdog: %s did not finish within %d s: a deadlock\n", what, seconds);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            disarmed = true;
        }
        wake.notify_all();
        thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool disarmed = false;
    std::thread thread;
};

int CountOf(const std::vector<std::string>& calls, const std::string& call)
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

bool StartsWith(const std::string& text, const char* start)
{
    return text.rfind(start, 0) == 0;
}

// The host hides its window while the knob is dragged, the button goes up while it is hidden, and
// the window shows again: the drag ended with the hiding, once, and later moves edit nothing.
TEST_F(Vst3Editor, HidingTheWindowMidDragEndsTheGestureOnce)
{
    X11TestHost host(20, 20);
    ASSERT_TRUE(host.Ok());
    Instance instance;
    ASSERT_EQ(instance.Open(host), kResultOk);
    host.Pump(50);
    RecordingComponentHandler& handler = instance.handler;
    handler.Clear();
    host.MoveTo(kKnob.x, kKnob.y);
    host.Press(1);
    host.MoveTo(kKnob.x, kKnob.y - 30);
    host.Hide();
    host.Release(1);
    host.Show();
    for (int step = 1; step <= 4; ++step)
    {
        host.MoveTo(kKnob.x, kKnob.y - 30 - 20 * step);
    }
    host.Pump(50);
    EXPECT_EQ(CountOf(handler.calls, "begin 0"), 1);
    EXPECT_EQ(CountOf(handler.calls, "end 0"), 1);
    ASSERT_FALSE(handler.calls.empty());
    EXPECT_EQ(handler.calls.back(), "end 0") << "no edit after the gesture's end";
    EXPECT_EQ(handler.performsOutsideGestures, 0);
    // 30 pixels: Gain 0 dB -> +2.25 dB, and there it stays.
    EXPECT_NEAR(instance.PlainValue(kGain), 2.25, 1e-9);
    // Shown again, the window shows everything.
    EXPECT_TRUE(ShowsTheTwin(host, instance));
}

// Serves two hosts' run loops in turn until `done`.
bool PumpBothUntil(X11TestHost& a, X11TestHost& b, const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        a.Pump(10);
        b.Pump(10);
        if (done())
        {
            return true;
        }
    }
    return false;
}

TEST_F(Vst3Editor, TwoViewsOfOneInstanceDrawAndTakeInput)
{
    X11TestHost hostA(0, 0);
    X11TestHost hostB(700, 100);
    ASSERT_TRUE(hostA.Ok());
    ASSERT_TRUE(hostB.Ok());
    Instance instance;
    ASSERT_EQ(instance.Open(hostA), kResultOk);
    IPtr<IPlugView> second = owned(instance.controller->createView(ViewType::kEditor));
    ASSERT_TRUE(second);
    second->setFrame(&hostB);
    ASSERT_EQ(second->attached(hostB.Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);

    const auto bothShowTheTwin = [&] {
        Twin twin(instance.State());
        const FrameBuffer expected = twin.Frame();
        return PumpBothUntil(
            hostA, hostB,
            [&] {
                return DifferentPixels(hostA.Read(EditorWindowOf(hostA)), expected) == 0
                       && DifferentPixels(hostB.Read(EditorWindowOf(hostB)), expected) == 0;
            },
            3000);
    };
    EXPECT_TRUE(bothShowTheTwin());
    // An edit in the second view shows in both.
    hostB.Click(kSaturationButton.x, kSaturationButton.y);
    EXPECT_EQ(instance.PlainValue(kSaturation), 0.0);
    EXPECT_TRUE(bothShowTheTwin());
    hostA.Click(kHissButton.x, kHissButton.y);
    EXPECT_EQ(instance.PlainValue(kHiss), 0.0);
    EXPECT_TRUE(bothShowTheTwin());

    // The first view closes; the second goes on drawing and taking input on its own loop.
    instance.Close();
    hostB.Drag(kKnob.x, kKnob.y, kKnob.x, kKnob.y + 120);
    EXPECT_NEAR(instance.PlainValue(kGain), -9.0, 1e-9);
    EXPECT_TRUE(ShowsTheTwin(hostB, instance));
    hostB.Pump(100);
    EXPECT_EQ(hostB.TimerCount(), 1);
    EXPECT_EQ(second->removed(), kResultOk);
    EXPECT_EQ(hostB.TimerCount(), 0);
}

// A host that sets a value through the controller alone (its generic editor, a remote surface)
// sees it on every open view of its own, and hears nothing back.
TEST_F(Vst3Editor, EveryViewShowsAValueSetThroughTheControllerAlone)
{
    X11TestHost hosts[] = {X11TestHost(0, 0), X11TestHost(660, 0), X11TestHost(0, 500)};
    Instance instance;
    std::vector<IPtr<IPlugView>> views;
    for (X11TestHost& host : hosts)
    {
        ASSERT_TRUE(host.Ok());
        views.push_back(owned(instance.controller->createView(ViewType::kEditor)));
        ASSERT_TRUE(views.back());
        views.back()->setFrame(&host);
        ASSERT_EQ(views.back()->attached(host.Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
    }
    const auto allShowTheTwin = [&] {
        Twin twin(instance.State());
        const FrameBuffer expected = twin.Frame();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end)
        {
            bool same = true;
            for (X11TestHost& host : hosts)
            {
                host.Pump(10);
                same = same && DifferentPixels(host.Read(EditorWindowOf(host)), expected) == 0;
            }
            if (same)
            {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(allShowTheTwin());
    instance.handler.Clear();
    // Hiss off, on, off; then Headroom and the model, whose captions and fader move.
    const std::pair<ParamID, double> sets[] = {
        {kHiss, 0.0}, {kHiss, 1.0}, {kHiss, 0.0}, {kHeadroom, 0.5}, {kStageType, 1.0}};
    for (const auto& [id, value] : sets)
    {
        SCOPED_TRACE(testing::Message() << "parameter " << id << " set to " << value);
        ASSERT_EQ(instance.controller->setParamNormalized(id, value), kResultOk);
        EXPECT_TRUE(allShowTheTwin());
    }
    EXPECT_TRUE(instance.handler.calls.empty());
    for (IPtr<IPlugView>& view : views)
    {
        EXPECT_EQ(view->removed(), kResultOk);
    }
}

// Pressing and dragging a control that stays where its parameter's steps have it edits nothing,
// at either end of a fader over whole numbers and at the ends of the Gain knob.
TEST_F(Vst3Editor, PressesAndDragsThatLeaveTheValueSendNoEdit)
{
    X11TestHost host;
    ASSERT_TRUE(host.Ok());
    Instance instance;
    ASSERT_EQ(instance.Open(host), kResultOk);
    host.Pump(50);
    // A fader's handle centre lies between the track's left end + 13.5 and that + 92.
    struct DragCase
    {
        const char* name;
        Point from;
        Point to;
        ParamIndex param;
        double plain;
    };
    const DragCase cases[] = {
        {"Age at 0", {kAgeTrackLeft + 14, kFaderY}, {kAgeTrackLeft - 20, kFaderY}, kAge, 0.0},
        {"Headroom at 18", {kHeadroomTrackLeft + 105, kFaderY}, {kHeadroomTrackLeft + 160, kFaderY}, kHeadroom, 18.0},
        {"Gain at 0 dB, across", {kKnob.x, kKnob.y}, {kKnob.x + 40, kKnob.y}, kGain, 0.0},
    };
    for (const DragCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        instance.handler.Clear();
        host.Drag(c.from.x, c.from.y, c.to.x, c.to.y);
        const std::string id = std::to_string(c.param);
        EXPECT_EQ(instance.handler.calls, (std::vector<std::string>{"begin " + id, "end " + id}));
        EXPECT_EQ(instance.PlainValue(c.param), c.plain);
    }
    // Gain at both ends of its range: the knob pressed and pushed further.
    for (const double normalized : {1.0, 0.0})
    {
        SCOPED_TRACE(normalized);
        ParamChanges gain;
        gain.queues.emplace_back(kGain, normalized);
        instance.Process(&gain);
        host.Pump(50);
        instance.handler.Clear();
        const int push = normalized == 1.0 ? -60 : 60;
        host.Drag(kKnob.x, kKnob.y, kKnob.x, kKnob.y + push);
        EXPECT_EQ(instance.handler.calls, (std::vector<std::string>{"begin 0", "end 0"}));
    }
    EXPECT_TRUE(ShowsTheTwin(host, instance));
}

// A host may close the view, and release it, from inside any edit call; the view's own timer may
// be what led there (a group value taken over on its tick). Under AddressSanitizer this shows any
// use of the closed window; in every build, the gesture must end once and nothing follow it.
TEST_F(Vst3Editor, AHostThatClosesTheViewInsideAnEditCallGetsOneWholeGesture)
{
    struct CloseCase
    {
        const char* name;
        const char* closesIn; // the start of the call inside which the host closes the view
    };
    const CloseCase cases[] = {{"beginEdit", "begin 0"}, {"performEdit", "perform 0"}, {"endEdit", "end 0"}};
    X11TestHost host;
    ASSERT_TRUE(host.Ok());
    for (const CloseCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance instance;
        ASSERT_EQ(instance.Open(host), kResultOk);
        host.Pump(50);
        bool closed = false;
        instance.handler.inside = [&](const std::string& call) {
            if (!closed && StartsWith(call, c.closesIn))
            {
                closed = true;
                instance.Close();
            }
        };
        instance.handler.Clear();
        host.Drag(kKnob.x, kKnob.y, kKnob.x, kKnob.y - 60);
        host.Pump(50);
        instance.handler.inside = nullptr;
        EXPECT_TRUE(closed);
        EXPECT_TRUE(host.ChildWindows().empty());
        EXPECT_EQ(host.TimerCount(), 0);
        EXPECT_EQ(host.EventHandlerCount(), 0);
        EXPECT_EQ(CountOf(instance.handler.calls, "begin 0"), 1);
        EXPECT_EQ(CountOf(instance.handler.calls, "end 0"), 1);
        EXPECT_EQ(instance.handler.calls.back(), "end 0");
        EXPECT_EQ(instance.handler.performsOutsideGestures, 0);
        // The instance goes on working, and a new view opens.
        ASSERT_EQ(instance.Open(host), kResultOk);
        EXPECT_TRUE(ShowsTheTwin(host, instance));
    }

    // Inside the timer: B takes over a value A publishes to their group on its idle tick, and its
    // host closes B's view in the performEdit that forwards it.
    Instance a;
    Instance b;
    ParamChanges join;
    join.queues.emplace_back(kGroup, 0.125);
    a.Process(&join);
    b.Process(&join);
    ASSERT_EQ(b.Open(host), kResultOk);
    host.Pump(50);
    bool closed = false;
    b.handler.inside = [&](const std::string& call) {
        if (!closed && StartsWith(call, "perform 1"))
        {
            closed = true;
            b.Close();
        }
    };
    std::vector<uint8_t> state = a.State();
    const double values[] = {2.0, 1.0}; // Tube, and auto gain on, which the restore switches off and publishes
    std::memcpy(state.data() + 4 + 8 * kStageType, &values[0], 8);
    std::memcpy(state.data() + 4 + 8 * kAutoGain, &values[1], 8);
    MemoryStream stream(state);
    ASSERT_EQ(a.component->setState(&stream), kResultOk);
    EXPECT_TRUE(host.PumpUntil([&] { return closed; }, 3000));
    host.Pump(100);
    b.handler.inside = nullptr;
    EXPECT_TRUE(host.ChildWindows().empty());
    EXPECT_EQ(host.TimerCount(), 0);
    EXPECT_EQ(b.PlainValue(kStageType), 2.0);
}

// A host that runs its event loop inside performEdit (a modal question, say): the editor's timer and
// the pointer's events come in there. Nothing is locked twice (a deadlock fails through the
// watchdog), the release that came in the nested loop ends the gesture once it returns, and a
// value the group hands over on a tick inside the loop reaches the host too.
TEST_F(Vst3Editor, ANestedEventLoopInsidePerformEditNeitherHangsNorBreaksTheGesture)
{
    const Watchdog watchdog("a nested event loop inside performEdit");
    X11TestHost host;
    ASSERT_TRUE(host.Ok());
    Instance instance;
    ASSERT_EQ(instance.Open(host), kResultOk);
    host.Pump(50);
    int nestedLoops = 0;
    instance.handler.inside = [&](const std::string& call) {
        if (StartsWith(call, "perform 0") && nestedLoops++ == 0)
        {
            host.Release(1); // served inside this loop
            host.Pump(200);
        }
    };
    instance.handler.Clear();
    host.MoveTo(kKnob.x, kKnob.y);
    host.Press(1);
    host.MoveTo(kKnob.x, kKnob.y - 30);
    host.MoveTo(kKnob.x, kKnob.y - 60);
    host.Pump(100);
    instance.handler.inside = nullptr;
    EXPECT_EQ(nestedLoops, 1);
    EXPECT_EQ(CountOf(instance.handler.calls, "begin 0"), 1);
    EXPECT_EQ(CountOf(instance.handler.calls, "end 0"), 1);
    EXPECT_EQ(instance.handler.calls.back(), "end 0");
    EXPECT_EQ(instance.handler.performsOutsideGestures, 0);
    EXPECT_TRUE(ShowsTheTwin(host, instance));

    // A nested loop inside the performEdit that forwards a group value on the timer's tick.
    Instance a;
    ParamChanges join;
    join.queues.emplace_back(kGroup, 0.125);
    a.Process(&join);
    instance.Process(&join);
    nestedLoops = 0;
    instance.handler.inside = [&](const std::string& call) {
        if (StartsWith(call, "perform 1") && nestedLoops++ == 0)
        {
            host.Pump(200);
        }
    };
    std::vector<uint8_t> state = a.State();
    const double values[] = {1.0, 1.0}; // Transistor, and auto gain on
    std::memcpy(state.data() + 4 + 8 * kStageType, &values[0], 8);
    std::memcpy(state.data() + 4 + 8 * kAutoGain, &values[1], 8);
    MemoryStream stream(state);
    ASSERT_EQ(a.component->setState(&stream), kResultOk);
    EXPECT_TRUE(host.PumpUntil([&] { return nestedLoops > 0; }, 3000));
    host.Pump(100);
    instance.handler.inside = nullptr;
    EXPECT_EQ(instance.PlainValue(kStageType), 1.0);
    EXPECT_DOUBLE_EQ(instance.Normalized(kStageType), 0.5);
    EXPECT_EQ(CountOf(instance.handler.calls, "perform 1 0.5"), 1);
}

// Pixels go through MIT-SHM (an anonymous shared file the server maps too) unless
// VORLEX_X11_NO_SHM turns it off; the suite runs both ways.
TEST_F(Vst3Editor, SendsPixelsThroughSharedMemoryUnlessTurnedOff)
{
    X11TestHost host;
    ASSERT_TRUE(host.Ok());
    Instance instance;
    ASSERT_EQ(instance.Open(host), kResultOk);
    std::ifstream maps("/proc/self/maps");
    const std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    const bool shared = all.find("vorlex-editor-frame") != std::string::npos;
    const char* off = std::getenv("VORLEX_X11_NO_SHM");
    EXPECT_EQ(shared, off == nullptr || std::string(off).empty() || std::string(off) == "0");
    EXPECT_TRUE(ShowsTheTwin(host, instance));
}

// Two processes: this one works its editor; the child's instance, in its own process, follows.
// The child then edits through its own editor, and this one's editor shows the change.
constexpr const char* kMemberRole = "group-member:";

TEST_F(Vst3Editor, GroupSharingFromTheEditorReachesAnotherProcess)
{
    const std::string marker = (std::filesystem::temp_directory_path()
                                / ("vorlex-x11-member-" + std::to_string(getpid())))
                                   .string();
    std::filesystem::remove(marker);
    X11TestHost host;
    ASSERT_TRUE(host.Ok());
    Instance instance;
    ASSERT_EQ(instance.Open(host), kResultOk);

    ChildProcess child("Vst3EditorChild.DISABLED_GroupMember", std::string(kMemberRole) + marker);
    ASSERT_TRUE(child.Started());
    // The child is in group 3 once it wrote its marker.
    ASSERT_TRUE(host.PumpUntil([&] { return std::filesystem::exists(marker); }, 10000));

    // Membership through the menu, then a model, both by the mouse.
    host.Click(kGroupCaption.x, kGroupCaption.y);
    host.Key(XK_Down);
    host.Key(XK_Down);
    host.Key(XK_Down);
    host.Key(XK_Return);
    EXPECT_EQ(instance.PlainValue(kGroup), 3.0);
    Twin twin(instance.State());
    ASSERT_TRUE(twin.Gui().OpenPrompt(kModelCaptionControl));
    const IRECT tube = dynamic_cast<const IPopupMenu&>(*twin.Gui().GetPrompt()).ItemRECT(2);
    host.Click(kModelCaption.x, kModelCaption.y);
    host.Click((tube.L + tube.R) / 2, (tube.T + tube.B) / 2);
    EXPECT_EQ(instance.PlainValue(kStageType), 2.0);

    // The child saw "Tube", switched hiss off in its editor and ended.
    EXPECT_EQ(child.Wait(), 0);

    // No audio runs here: the editor's idle tick takes the child's change over.
    instance.handler.Clear();
    EXPECT_TRUE(host.PumpUntil([&] { return instance.PlainValue(kHiss) == 0.0; }, 2000));
    EXPECT_NE(std::find(instance.handler.calls.begin(), instance.handler.calls.end(), "perform 2 0"),
              instance.handler.calls.end());
    EXPECT_EQ(instance.handler.performsOutsideGestures, static_cast<int>(instance.handler.calls.size()));
    EXPECT_TRUE(ShowsTheTwin(host, instance));
    std::filesystem::remove(marker);
}

// The child's side: not run by itself (disabled), only as the child of the test above.
TEST(Vst3EditorChild, DISABLED_GroupMember)
{
    const std::string role = ChildRole();
    ASSERT_EQ(role.rfind(kMemberRole, 0), 0u);
    const std::string marker = role.substr(std::strlen(kMemberRole));
    ASSERT_FALSE(StartTestDisplay().empty());
    // Its own editor, on the same display, comes later; the host outlives the view.
    X11TestHost host(700, 500);
    ASSERT_TRUE(host.Ok());

    Instance member;
    ParamChanges join;
    join.queues.emplace_back(kGroup, 3.0 / 8.0);
    member.Process(&join);
    ASSERT_EQ(member.PlainValue(kGroup), 3.0);
    std::ofstream(marker) << "joined\n";

    // Blocks take the group's values over at their start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (member.PlainValue(kStageType) != 2.0 && std::chrono::steady_clock::now() < deadline)
    {
        member.Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(member.PlainValue(kStageType), 2.0);

    // Its editor switches hiss off, which publishes to the group.
    ASSERT_EQ(member.Open(host), kResultOk);
    host.Pump(50);
    host.Click(kHissButton.x, kHissButton.y);
    ASSERT_EQ(member.PlainValue(kHiss), 0.0);
}

} // namespace
