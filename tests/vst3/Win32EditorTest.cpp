// The editor in a Win32 host: the DLL is loaded as a Windows host loads it, its view is attached
// to a window of this test, and the editor's child window is worked through its messages: clicks,
// a drag with the mouse captured, the wheel, typed text. What the window shows is read back
// (BitBlt from the window) and compared with the editor of a twin VorlexColmeridian in this
// process, drawn with the same values. Under Wine it needs an X display (ctest runs it with
// xvfb-run); a window that cannot be made skips the test.

#include "framework/editor/IGraphics.h"
#include "framework/editor/PngLoader.h"
#include "plugin/VorlexColmeridian.h"
#include "tools/Vst3Module.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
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

constexpr uint8_t kWindowsClassId[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                         'Q',  'z',  'v',  'o',  'K',  'w',  'm',  'b'};

// Points on the editor's controls, from the layout's rectangles.
struct Point
{
    int x;
    int y;
};
constexpr Point kKnob{322, 280};
constexpr Point kKnobText{322, 336};
constexpr Point kHissButton{464, 416};

constexpr ParamID kGain = 0;
constexpr ParamID kHiss = 2;

// This process's group segment, for the module too (it reads the same runtime's environment).
const bool segmentNamed = [] {
    const std::string name = "vorlex-win32-editor-" + std::to_string(GetCurrentProcessId());
    _putenv_s("VORLEX_GROUP_SEGMENT", name.c_str());
    return true;
}();

Vst3Module& Module()
{
    static Vst3Module* module = new Vst3Module(VORLEX_VST3_BUNDLE);
    return *module;
}

// Serves this thread's messages for `milliseconds`: the editor's timer draws meanwhile.
void Pump(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(2);
    } while (std::chrono::steady_clock::now() < end);
}

// The host's window: a plain top-level window the view is attached to.
class HostWindow
{
public:
    HostWindow()
    {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "VorlexTestHost";
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, "VorlexTestHost", "Vorlex Test Host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                                 0, 700, 560, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (window != nullptr)
        {
            ShowWindow(window, SW_SHOWNORMAL);
            Pump(50);
        }
    }
    ~HostWindow()
    {
        if (window != nullptr)
        {
            DestroyWindow(window);
        }
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND window = nullptr;
};

// The host's side of the editor's gestures: "begin 0", "perform 0", "end 0", in order.
class GestureRecorder : public IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit(ParamID id) override { return Record("begin ", id); }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue) override { return Record("perform ", id); }
    tresult PLUGIN_API endEdit(ParamID id) override { return Record("end ", id); }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

    std::vector<std::string> calls;

private:
    tresult Record(const char* what, ParamID id)
    {
        calls.push_back(what + std::to_string(id));
        return kResultOk;
    }
};

// A new instance from the module's factory, initialised, with `handler` as its component handler
// and its editor's view; nothing where the factory makes none.
void CreateInstance(FUnknown* application, IComponentHandler* handler, IPtr<IComponent>& component,
                    IPtr<IEditController>& controller, IPtr<IPlugView>& view)
{
    IPtr<IPluginFactory> factory = owned(Module().GetFactory());
    void* obj = nullptr;
    if (factory->createInstance(reinterpret_cast<FIDString>(kWindowsClassId),
                                reinterpret_cast<FIDString>(IComponent::iid.toTUID()), &obj)
            != kResultOk
        || obj == nullptr)
    {
        return;
    }
    component = owned(static_cast<IComponent*>(obj));
    controller = QueryInterface<IEditController>(component);
    component->initialize(application);
    if (controller)
    {
        controller->setComponentHandler(handler);
        view = owned(controller->createView(ViewType::kEditor));
    }
}

// One instance made by the module's factory, with its view.
struct Instance
{
    GestureRecorder handler;
    Vst3HostApplication application{"Vorlex Win32 Host"};
    IPtr<IComponent> component;
    IPtr<IEditController> controller;
    IPtr<IPlugView> view;

    Instance() { CreateInstance(&application, &handler, component, controller, view); }
    ~Instance()
    {
        if (view)
        {
            view->removed();
            view = nullptr;
        }
        if (controller)
        {
            controller->setComponentHandler(nullptr);
        }
        if (component)
        {
            component->terminate();
        }
    }

    double Plain(ParamID id) const { return controller->normalizedParamToPlain(id, controller->getParamNormalized(id)); }
};

// The editor's child window inside the host's window.
HWND EditorWindowOf(const HostWindow& host)
{
    return GetWindow(host.window, GW_CHILD);
}

// What `window` shows, read back from its device context.
FrameBuffer ReadBack(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    FrameBuffer shown(width, height);
    HDC source = GetDC(window);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr)
    {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
        GdiFlush();
        const auto* pixels = static_cast<const uint32_t*>(bits);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
                shown.At(x, y) = Rgba{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                                      255};
            }
        }
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(window, source);
    return shown;
}

// Pixels of `shown` that differ from `expected` (colour only; the window has no alpha).
int Differences(const FrameBuffer& shown, const FrameBuffer& expected)
{
    if (shown.Width() != expected.Width() || shown.Height() != expected.Height())
    {
        return shown.Width() * shown.Height() + 1;
    }
    int count = 0;
    for (int y = 0; y < shown.Height(); ++y)
    {
        for (int x = 0; x < shown.Width(); ++x)
        {
            const Rgba a = shown.At(x, y);
            const Rgba b = expected.At(x, y);
            count += a.r != b.r || a.g != b.g || a.b != b.b ? 1 : 0;
        }
    }
    return count;
}

// The twin's editor drawn with `instance`'s values.
FrameBuffer TwinDrawing(const Instance& instance)
{
    VorlexColmeridian twin;
    IGraphics* gui = GetGraphics(twin);
    for (int id = 0; id < twin.NParams(); ++id)
    {
        const double value = instance.controller->getParamNormalized(static_cast<ParamID>(id));
        twin.GetParam(id)->SetNormalized(value);
        gui->SetParameterFromPlug(id, value, true);
    }
    FrameBuffer drawn(gui->Width(), gui->Height());
    gui->Draw(drawn);
    return drawn;
}

void Screenshot(const FrameBuffer& shown, const std::string& name)
{
    Bitmap image(shown.Width(), shown.Height());
    for (int y = 0; y < shown.Height(); ++y)
    {
        for (int x = 0; x < shown.Width(); ++x)
        {
            image.Pixels()[static_cast<std::size_t>(y) * shown.Width() + x] = shown.At(x, y);
        }
    }
    CreateDirectoryA(VORLEX_SCREENSHOT_DIR, nullptr);
    WritePng(image, std::string(VORLEX_SCREENSHOT_DIR) + "/" + name);
}

LPARAM At(Point p)
{
    return MAKELPARAM(p.x, p.y);
}

class Win32Editor : public testing::Test
{
protected:
    void SetUp() override
    {
        if (host.window == nullptr)
        {
            GTEST_SKIP() << "no window can be made here (under Wine: no X display)";
        }
        ASSERT_TRUE(instance.view);
        ASSERT_EQ(instance.view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
        ASSERT_EQ(instance.view->attached(host.window, kPlatformTypeHWND), kResultOk);
        editor = EditorWindowOf(host);
        ASSERT_NE(editor, nullptr);
        Pump(300);
    }

    HostWindow host;
    Instance instance;
    HWND editor = nullptr;
};

TEST_F(Win32Editor, AChildWindowOfTheHostShowsTheFrameBuffer)
{
    EXPECT_EQ(GetParent(editor), host.window);
    EXPECT_NE(GetWindowLongPtrA(editor, GWL_STYLE) & WS_CHILD, 0);
    RECT client{};
    GetClientRect(editor, &client);
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);

    const FrameBuffer shown = ReadBack(editor);
    Screenshot(shown, "editor-win32.png");
    EXPECT_EQ(Differences(shown, TwinDrawing(instance)), 0);

    // Another view on the same instance cannot take a window of another platform type.
    EXPECT_EQ(instance.view->attached(host.window, kPlatformTypeX11EmbedWindowID), kResultFalse);
}

TEST_F(Win32Editor, AClickOnTheHissButtonTurnsTheHissOffAndTheWindowShowsIt)
{
    ASSERT_EQ(instance.Plain(kHiss), 1.0);
    PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(kHissButton));
    PostMessageA(editor, WM_LBUTTONUP, 0, At(kHissButton));
    Pump(200);
    EXPECT_EQ(instance.Plain(kHiss), 0.0);
    const FrameBuffer shown = ReadBack(editor);
    Screenshot(shown, "editor-win32-hiss-off.png");
    EXPECT_EQ(Differences(shown, TwinDrawing(instance)), 0);
}

TEST_F(Win32Editor, ADragCapturesTheMouseAndTurnsTheKnob)
{
    const double before = instance.Plain(kGain);
    SendMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(kKnob));
    EXPECT_EQ(GetCapture(), editor) << "the drag holds the mouse, also outside the window";
    // Upwards, and on above the window's top: the captured drag still reaches the knob.
    for (int y = kKnob.y - 10; y >= -40; y -= 10)
    {
        SendMessageA(editor, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(kKnob.x, static_cast<WORD>(static_cast<short>(y))));
    }
    SendMessageA(editor, WM_LBUTTONUP, 0, MAKELPARAM(kKnob.x, static_cast<WORD>(static_cast<short>(-40))));
    EXPECT_NE(GetCapture(), editor);
    Pump(100);
    EXPECT_GT(instance.Plain(kGain), before);
    EXPECT_EQ(Differences(ReadBack(editor), TwinDrawing(instance)), 0);
}

TEST_F(Win32Editor, TheWheelStepsTheControlUnderThePointer)
{
    POINT screen{kKnob.x, kKnob.y};
    ClientToScreen(editor, &screen);
    const double before = instance.Plain(kGain);
    SendMessageA(editor, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    const double up = instance.Plain(kGain);
    EXPECT_GT(up, before);
    // Half a notch does nothing until the other half comes.
    SendMessageA(editor, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(-WHEEL_DELTA / 2))),
                 MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(instance.Plain(kGain), up);
    SendMessageA(editor, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(-WHEEL_DELTA / 2))),
                 MAKELPARAM(screen.x, screen.y));
    EXPECT_NEAR(instance.Plain(kGain), before, 1e-9);
}

TEST_F(Win32Editor, TextTypedIntoTheKnobsEntryAppliesWithReturnAndEscapeKeepsTheValue)
{
    struct TypedCase
    {
        const char* typed;
        WPARAM finish;
        double gain; // afterwards
    };
    for (const TypedCase c : {TypedCase{"-6.5", VK_RETURN, -6.5}, TypedCase{"3", VK_ESCAPE, -6.5},
                              TypedCase{"40", VK_RETURN, 18.0}})
    {
        SCOPED_TRACE(c.typed);
        PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(kKnobText));
        PostMessageA(editor, WM_LBUTTONUP, 0, At(kKnobText));
        Pump(50);
        for (const char* p = c.typed; *p != '\0'; ++p)
        {
            SendMessageA(editor, WM_CHAR, static_cast<WPARAM>(*p), 0);
        }
        if (c.finish == VK_RETURN)
        {
            Screenshot(ReadBack(editor), "editor-win32-text-entry.png");
        }
        SendMessageA(editor, WM_KEYDOWN, c.finish, 0);
        Pump(50);
        EXPECT_NEAR(instance.Plain(kGain), c.gain, 1e-9);
    }
}

TEST_F(Win32Editor, RemovedClosesTheWindow)
{
    ASSERT_TRUE(IsWindow(editor));
    EXPECT_EQ(instance.view->removed(), kResultOk);
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_EQ(GetWindow(host.window, GW_CHILD), nullptr);
    // And it opens again.
    ASSERT_EQ(instance.view->attached(host.window, kPlatformTypeHWND), kResultOk);
    Pump(100);
    editor = EditorWindowOf(host);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Differences(ReadBack(editor), TwinDrawing(instance)), 0);
}

LPARAM AtY(int x, int y)
{
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}

// A drag whose button goes up where the window does not see it ends once, however it is lost:
// another window takes the mouse, a move comes without the button, or the host hides its window.
TEST_F(Win32Editor, ADragThatLosesItsButtonEndsOnce)
{
    struct LostCase
    {
        const char* name;
        std::function<void()> lose;
    };
    const LostCase cases[] = {
        {"capture taken", [&] { SetCapture(host.window); }},
        {"move without the button", [&] { SendMessageA(editor, WM_MOUSEMOVE, 0, AtY(kKnob.x, kKnob.y - 30)); }},
        {"host hidden", [&] {
             ShowWindow(host.window, SW_HIDE);
             Pump(100);
         }},
    };
    for (const LostCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        instance.handler.calls.clear();
        SendMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(kKnob));
        SendMessageA(editor, WM_MOUSEMOVE, MK_LBUTTON, AtY(kKnob.x, kKnob.y - 20));
        c.lose();
        for (int y = kKnob.y - 40; y > kKnob.y - 100; y -= 20)
        {
            SendMessageA(editor, WM_MOUSEMOVE, MK_LBUTTON, AtY(kKnob.x, y));
        }
        Pump(100);
        ReleaseCapture();
        ShowWindow(host.window, SW_SHOWNORMAL);
        Pump(200);
        EXPECT_EQ(instance.handler.Count("begin 0"), 1);
        EXPECT_EQ(instance.handler.Count("end 0"), 1);
        ASSERT_FALSE(instance.handler.calls.empty());
        EXPECT_EQ(instance.handler.calls.back(), "end 0") << "no edit after the gesture's end";
        // Shown again, the window shows everything as it is now.
        EXPECT_EQ(Differences(ReadBack(editor), TwinDrawing(instance)), 0);
    }
}

// Whether every heap of this process is whole. Under Wine with heap checks on (WINEDEBUG=+heap)
// this walks every block, so memory written after it was freed shows here, in this process alone.
bool EveryHeapIsWhole()
{
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr));
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    return std::all_of(heaps.begin(), heaps.end(), [](HANDLE heap) { return HeapValidate(heap, 0, nullptr) != 0; });
}

// A host that, inside an edit call the editor makes from a window message, closes the view and
// lets go of the whole instance: the message is served to its end with nothing freed under it, and
// the instance goes once it has returned.
TEST(Win32EditorRelease, AHostThatReleasesTheInstanceInsideAnEditCallLosesNothingUnderTheMessage)
{
    class ReleasingHandler : public IComponentHandler
    {
    public:
        tresult PLUGIN_API beginEdit(ParamID) override { return Call("begin"); }
        tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return Call("perform"); }
        tresult PLUGIN_API endEdit(ParamID) override { return Call("end"); }
        tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
        tresult PLUGIN_API queryInterface(const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        std::string releaseIn;
        bool released = false;
        IPtr<IComponent> component;
        IPtr<IEditController> controller;
        IPtr<IPlugView> view;

    private:
        tresult Call(const std::string& call)
        {
            if (!released && call == releaseIn)
            {
                released = true;
                view->removed();
                view = nullptr;
                controller->setComponentHandler(nullptr);
                controller = nullptr;
                component->terminate();
                component = nullptr;
            }
            return kResultOk;
        }
    };

    for (const char* call : {"begin", "perform", "end"})
    {
        SCOPED_TRACE(call);
        HostWindow host;
        if (host.window == nullptr)
        {
            GTEST_SKIP() << "no window can be made here (under Wine: no X display)";
        }
        Vst3HostApplication application{"Vorlex Win32 Host"};
        ReleasingHandler handler;
        handler.releaseIn = call;
        CreateInstance(&application, &handler, handler.component, handler.controller, handler.view);
        ASSERT_TRUE(handler.view);
        ASSERT_EQ(handler.view->attached(host.window, kPlatformTypeHWND), kResultOk);
        Pump(100);
        HWND editor = EditorWindowOf(host);
        ASSERT_NE(editor, nullptr);

        SendMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(kKnob));
        SendMessageA(editor, WM_MOUSEMOVE, MK_LBUTTON, AtY(kKnob.x, kKnob.y - 20));
        SendMessageA(editor, WM_LBUTTONUP, 0, AtY(kKnob.x, kKnob.y - 20));
        Pump(100);
        EXPECT_TRUE(handler.released);
        EXPECT_FALSE(IsWindow(editor));
        EXPECT_EQ(GetWindow(host.window, GW_CHILD), nullptr);
        EXPECT_TRUE(EveryHeapIsWhole());
    }
}

} // namespace
