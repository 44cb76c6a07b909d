// The editor's timer tick as a host's interface thread runs it, 60 times a second, while audio
// plays: every block marks every control, yet only the meters and clip lights change ("meters"),
// and a tick that redraws and sends the whole frame ("full"), as after the window was exposed.
// Back-ends: none (drawing into the frame buffer only) and the X11 back-end on an Xvfb server of
// the benchmark's own, with MIT-SHM and with PutImage. Time is the tick's alone; the blocks of
// audio between ticks are not counted.

#include "framework/core/PluginHost.h"
#include "framework/editor/IGraphics.h"
#include "framework/editor/x11/X11EditorWindow.h"
#include "plugin/CreatePlugin.h"
#include "tests/support/XvfbDisplay.h"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kFrames = 400; // two blocks of this make one 60 Hz tick's worth of audio at 48 kHz
// The editor's level meters, controls 13 and 14 of its layout.
constexpr int kLeftMeterControl = 13;
constexpr int kRightMeterControl = 14;

// The host's run loop as the back-end sees it; the benchmark fires the timer itself.
class BenchLoop : public EditorHostLoop
{
public:
    bool WatchFd(int, std::function<void()> onReadable) override
    {
        readable = std::move(onReadable);
        return true;
    }
    bool StartTimer(int, std::function<void()> onTick) override
    {
        tick = std::move(onTick);
        return true;
    }
    void StopAll() override
    {
        tick = nullptr;
        readable = nullptr;
    }

    std::function<void()> tick;
    std::function<void()> readable;
};

// A mapped top-level window on the benchmark's X server, standing for the host's.
class HostWindow
{
public:
    HostWindow()
    {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) != 0)
        {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        const uint32_t values[] = {screen->black_pixel};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 640, 480, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(connection, window);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    ~HostWindow() { xcb_disconnect(connection); }

    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
};

enum Backend
{
    kNoWindow = 0,
    kX11Shm = 1,
    kX11PutImage = 2,
};

void EditorTick(benchmark::State& state)
{
    const auto backend = static_cast<Backend>(state.range(0));
    const bool full = state.range(1) != 0;
    const std::unique_ptr<IPlugBase> plug = CreatePlugin();
    PluginHost host(*plug);
    host.SetupProcessing(kRate, kFrames);
    host.Initialize();
    IGraphics* gui = GetGraphics(*plug);

    BenchLoop loop;
    std::unique_ptr<HostWindow> parent;
    std::unique_ptr<EditorWindow> window;
    if (backend != kNoWindow)
    {
        if (StartTestDisplay().empty())
        {
            state.SkipWithError("no X server (Xvfb) could be started");
            return;
        }
        parent = std::make_unique<HostWindow>();
        if (backend == kX11PutImage)
        {
            setenv("VORLEX_X11_NO_SHM", "1", 1);
        }
        window = CreateX11EditorWindow(*gui, loop);
        const bool opened = window->Open(reinterpret_cast<void*>(static_cast<uintptr_t>(parent->window)));
        unsetenv("VORLEX_X11_NO_SHM");
        if (!opened)
        {
            state.SkipWithError("the X11 window could not be opened");
            return;
        }
    }
    gui->OpenWindow(window.get());
    const auto tick = [&] {
        if (loop.tick)
        {
            loop.tick(); // events, then the editor's tick, as the host's timer runs it
        }
        else
        {
            gui->OnTimerTick();
        }
    };

    std::vector<double> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
    const double* inputs[2] = {left.data(), right.data()};
    double* outputs[2] = {outLeft.data(), outRight.data()};
    long frame = 0;
    const auto play = [&] {
        for (int block = 0; block < 2; ++block)
        {
            for (int i = 0; i < kFrames; ++i, ++frame)
            {
                // Levels that rise and fall between about -40 and -18 dBFS, as music does, keep
                // both needles moving below the top of their scale; the clip lights stay dark.
                const double level = 0.06 + 0.05 * std::sin(6.283185307179586 * frame / 30000.0);
                left[i] = level * std::sin(0.057 * frame) * (0.8 + 0.2 * std::sin(0.0011 * frame));
                right[i] = 0.8 * level * std::sin(0.043 * frame);
            }
            host.Process(inputs, outputs, kFrames);
        }
    };
    for (int i = 0; i < 30; ++i)
    {
        play();
        tick();
    }
    // How many ticks moved a needle to another frame of its strip.
    const auto needles = [&] {
        return std::make_pair(dynamic_cast<IBitmapControl&>(*gui->GetControl(kLeftMeterControl)).FrameNumber(),
                              dynamic_cast<IBitmapControl&>(*gui->GetControl(kRightMeterControl)).FrameNumber());
    };
    auto shown = needles();
    long needleMoves = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto now = needles();
        needleMoves += now != shown ? 1 : 0;
        shown = now;
        play();
        if (full)
        {
            gui->RedrawAll();
        }
        state.ResumeTiming();
        tick();
    }
    state.counters["needle_moves"] = static_cast<double>(needleMoves) / static_cast<double>(state.iterations());
    gui->CloseWindow(window.get());
    window.reset();
    // Share of one core the ticks take at 60 a second.
    state.counters["core_share_60Hz"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(EditorTick)
    ->ArgNames({"window", "full"})
    ->ArgsProduct({{kNoWindow, kX11Shm, kX11PutImage}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
