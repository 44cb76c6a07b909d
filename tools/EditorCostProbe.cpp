// A small Linux host that measures what the plug-in's editor costs a host's interface thread. It
// loads the bundle as a host does, plays a music-like signal through one instance on an audio
// thread of its own in real time (blocks of 512 frames at 48 kHz), and runs its interface thread
// as a toolkit's run loop does: it waits in poll() for the X connections' descriptors and the
// views' timers (the frame's IRunLoop) and serves them. It opens N views of the instance in
// top-level windows of the X display DISPLAY names (run it under xvfb-run), optionally hidden
// (unmapped) after they opened, and prints the interface thread's CPU time per second of wall
// time, read from /proc/self/task/<tid>/stat and from the thread's own CPU clock.
//   EditorCostProbe [--bundle PATH] [--seconds N] [--views N] [--hidden]

#include "tools/Vst3Module.h"
#include "tools/Vst3ProcessBlock.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

using Clock = std::chrono::steady_clock;

// Compares two interface identifiers over all sizeof(TUID) bytes; queryInterface matches the
// requested iid with it.
bool SameId(const void* a, const void* b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

// The frame and run loop the views are attached with; served by Run() on the calling thread.
class RunLoop : public IPlugFrame, public Linux::IRunLoop
{
public:
    // Any resize a view asks for is refused with kResultFalse; the host windows keep the 640 by
    // 480 that main creates them with.
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultFalse; }
    // Each registration appends one pair, so a handler registered on two descriptors is polled on
    // both; Run builds its pollfd list in the same order as this vector.
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.push_back({handler, fd});
        return kResultOk;
    }
    // Removes every entry of the handler, whatever descriptor it was registered with.
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [&](const Handler& h) { return h.handler == handler; }),
                       handlers.end());
        return kResultOk;
    }
    // The first expiry is one interval after registration; Run moves each later one to one
    // interval after the time it fired, so missed ticks are not replayed.
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        timers.push_back({handler, std::chrono::milliseconds(ms), Clock::now() + std::chrono::milliseconds(ms)});
        return kResultOk;
    }
    // Removes all of the handler's timers; because Run checks the live vector before firing, a
    // timer removed by an earlier callback in the same pass is not called.
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
    {
        timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; }),
                     timers.end());
        return kResultOk;
    }
    // Only FUnknown, IPlugFrame and Linux::IRunLoop are answered, all with this one object, so a
    // view that asks its frame for IRunLoop gets this loop.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (SameId(iid, FUnknown::iid.toTUID()) || SameId(iid, IPlugFrame::iid.toTUID()))
        {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        if (SameId(iid, Linux::IRunLoop::iid.toTUID()))
        {
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Reference counts are not kept: the object lives on main's stack, and main removes the views
    // and clears their frame before it goes out of scope.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Serves descriptors and timers until the given wall time has passed; each pass waits once,
    // then dispatches readable descriptors, then due timers.
    void Run(Clock::duration length)
    {
        const Clock::time_point end = Clock::now() + length;
        while (Clock::now() < end)
        {
            // The wait ends at the earliest timer deadline, or at the end of the run; for example
            // a timer due in 5 ms with 900 ms left gives a 5 ms wait.
            Clock::time_point wake = end;
            for (const Timer& t : timers)
            {
                wake = std::min(wake, t.due);
            }
            std::vector<pollfd> fds;
            for (const Handler& h : handlers)
            {
                fds.push_back(pollfd{h.fd, POLLIN, 0});
            }
            // Sleeps until the next timer is due, to the nanosecond, as a toolkit's loop does.
            const auto waitNs = std::max<long long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now()).count(), 0);
            // A deadline already passed gives a zero timeout, so ppoll returns at once;
            // 1,500,000,000 ns splits into 1 s and 500,000,000 ns.
            const timespec timeout{static_cast<time_t>(waitNs / 1000000000), static_cast<long>(waitNs % 1000000000)};
            // With no handlers registered this only sleeps until the timeout.
            ppoll(fds.data(), fds.size(), &timeout, nullptr);
            // Callbacks may register or unregister handlers, so a copy is walked; index i pairs
            // fds with the copy because both come from the vector as it stood before the wait.
            const auto served = handlers;
            for (std::size_t i = 0; i < fds.size() && i < served.size(); ++i)
            {
                if ((fds[i].revents & POLLIN) != 0)
                {
                    served[i].handler->onFDIsSet(served[i].fd);
                }
            }
            // One timestamp for the whole pass: timers due together fire together, and their next
            // deadlines count from the same moment.
            const Clock::time_point now = Clock::now();
            // onTimer may change the timers, so a copy is walked and each entry is looked up again
            // in the live vector by its handler.
            const auto due = timers;
            for (const Timer& t : due)
            {
                auto current = std::find_if(timers.begin(), timers.end(), [&](const Timer& x) { return x.handler == t.handler; });
                if (current != timers.end() && t.due <= now)
                {
                    // The deadline is moved before onTimer runs, since the callback may unregister
                    // timers and invalidate current.
                    current->due = now + current->interval;
                    t.handler->onTimer();
                }
            }
        }
    }

private:
    // A registered descriptor and the handler told when it is readable.
    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };
    // A registered timer: its period and the next time it is due.
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// User and system CPU time of this thread so far, in clock ticks, as /proc reports it.
long ProcTicks()
{
    // The kernel thread id selects this thread's own stat file rather than the whole process's.
    std::ifstream stat("/proc/self/task/" + std::to_string(static_cast<long>(syscall(SYS_gettid))) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself contain spaces or ')', so the last ')' ends it and the
    // state field starts two characters later; an unreadable file gives no ')' and 0 ticks.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
    {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
        {
            utime = std::stol(field);
        }
        else if (i == 15)
        {
            stime = std::stol(field);
        }
    }
    // Ticks, not seconds; the caller divides by sysconf(_SC_CLK_TCK).
    return utime + stime;
}

// CPU time of the calling thread in nanoseconds, a finer count than the /proc ticks, which advance
// in steps of 1/_SC_CLK_TCK second.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

} // namespace

int main(int argc, char** argv)
try
{
    // Defaults: the bundle named at build time, 20 seconds, one view, left shown.
    std::string bundle = VORLEX_VST3_BUNDLE;
    double seconds = 20.0;
    int views = 1;
    bool hidden = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--bundle" && i + 1 < argc)
        {
            bundle = argv[++i];
        }
        else if (arg == "--seconds" && i + 1 < argc)
        {
            // atof and atoi give 0 for text that is not a number.
            seconds = std::atof(argv[++i]);
        }
        else if (arg == "--views" && i + 1 < argc)
        {
            views = std::atoi(argv[++i]);
        }
        else if (arg == "--hidden")
        {
            hidden = true;
        }
        else
        {
            // An unknown option, or an option missing its value, ends the program with status 2.
            std::fprintf(stderr, "usage: %s [--bundle PATH] [--seconds N] [--views N] [--hidden]\n", argv[0]);
            return 2;
        }
    }

    // A null display name makes xcb read DISPLAY; a failed connection still returns an object, so
    // it is checked with xcb_connection_has_error.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0)
    {
        std::fprintf(stderr, "no X display (DISPLAY); run under xvfb-run\n");
        return 1;
    }
    // The windows are made on the display's first screen.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;

    Vst3Module module(bundle);
    IPtr<IPluginFactory> factory = owned(module.GetFactory());
    PClassInfo info{};
    // The instance is made of the factory's first class.
    factory->getClassInfo(0, &info);
    void* obj = nullptr;
    if (factory->createInstance(reinterpret_cast<FIDString>(info.cid), reinterpret_cast<FIDString>(IComponent::iid.toTUID()), &obj)
        != kResultOk)
    {
        std::fprintf(stderr, "no instance\n");
        return 1;
    }
    IPtr<IComponent> component = owned(static_cast<IComponent*>(obj));
    IPtr<IAudioProcessor> processor = FUnknownPtr<IAudioProcessor>(component);
    IPtr<IEditController> controller = FUnknownPtr<IEditController>(component);
    Vst3HostApplication application("Vorlex Editor Cost Probe");
    component->initialize(&application);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    SpeakerArrangement out = SpeakerArr::kStereo;
    processor->setBusArrangements(&stereo, 1, &out, 1);
    // 512 frames at 48 kHz is one block every 10.67 ms, the pace of the audio thread.
    constexpr int kFrames = 512;
    constexpr double kRate = 48000.0;
    ProcessSetup setup{kRealtime, kSample32, kFrames, kRate};
    processor->setupProcessing(setup);
    component->setActive(true);
    processor->setProcessing(true);

    // Cleared at shutdown; the audio thread checks it once per block.
    std::atomic<bool> playing{true};
    std::thread audio([&] {
        std::vector<float> in[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        std::vector<float> outs[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        float* inPointers[2] = {in[0].data(), in[1].data()};
        float* outPointers[2] = {outs[0].data(), outs[1].data()};
        long frame = 0;
        Clock::time_point next = Clock::now();
        while (playing.load())
        {
            for (int i = 0; i < kFrames; ++i, ++frame)
            {
                // The level swings between 0.01 and 0.11 over 30000 frames (0.625 s); the channels
                // carry different tones, the right one at 0.8 of the level.
                const double level = 0.06 + 0.05 * std::sin(6.283185307179586 * static_cast<double>(frame) / 30000.0);
                in[0][static_cast<std::size_t>(i)] = static_cast<float>(level * std::sin(0.057 * static_cast<double>(frame)));
                in[1][static_cast<std::size_t>(i)] = static_cast<float>(0.8 * level * std::sin(0.043 * static_cast<double>(frame)));
            }
            Vst3ProcessBlock<float> block(inPointers, outPointers, 2, kFrames, kRealtime);
            processor->process(block.data);
            // 1e6 * 512 / 48000 = 10666.67 truncates to 10666 µs; next advances from its own
            // previous value, not from now, so a late block does not delay the blocks after it.
            next += std::chrono::microseconds(static_cast<long>(1e6 * kFrames / kRate));
            std::this_thread::sleep_until(next);
        }
    });

    RunLoop loop;
    std::vector<xcb_window_t> windows;
    std::vector<IPtr<IPlugView>> opened;
    for (int v = 0; v < views; ++v)
    {
        // Windows sit side by side 660 pixels apart: the 640 width plus a 20 pixel gap.
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t values[] = {screen->black_pixel};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(40 + 660 * v), 40,
                          640, 480, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(connection, window);
        // The round trip makes the server process the create and map requests before the view is
        // attached to the window; its reply is freed unread.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        IPtr<IPlugView> view = owned(controller->createView(ViewType::kEditor));
        // The frame is set before attached, so the view can reach the run loop while it attaches.
        view->setFrame(&loop);
        // The X window id travels as a pointer-sized integer, the form
        // kPlatformTypeX11EmbedWindowID takes.
        if (view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(window)), kPlatformTypeX11EmbedWindowID) != kResultOk)
        {
            std::fprintf(stderr, "the view did not open\n");
            return 1;
        }
        windows.push_back(window);
        opened.push_back(view);
    }
    // One second lets the views open and settle before they are hidden or measured.
    loop.Run(std::chrono::milliseconds(1000));
    if (hidden)
    {
        for (const xcb_window_t window : windows)
        {
            xcb_unmap_window(connection, window);
        }
        // The unmap requests are sent only on flush; the next second lets the views react before
        // the measurement starts.
        xcb_flush(connection);
    }
    loop.Run(std::chrono::milliseconds(1000));

    // Both CPU counters and the wall clock are read just around the measured run, so the two
    // settling seconds are left out.
    const long ticksBefore = ProcTicks();
    const double cpuBefore = ThreadCpuSeconds();
    const Clock::time_point start = Clock::now();
    loop.Run(std::chrono::milliseconds(static_cast<long>(seconds * 1000.0)));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // Ticks become seconds and then a share of one core; for example 50 ticks at 100 per second
    // over 20 s gives 0.025, printed as 2.50 %.
    const double procShare = static_cast<double>(ProcTicks() - ticksBefore) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
    const double clockShare = (ThreadCpuSeconds() - cpuBefore) / wall;
    std::printf("views %d%s, %.1f s: interface thread %.2f %% of a core (/proc stat), %.3f %% (thread CPU clock)\n", views,
                hidden ? " (hidden)" : "", wall, 100.0 * procShare, 100.0 * clockShare);

    // The views are detached and their frame cleared while the loop and the instance are still
    // alive.
    for (IPtr<IPlugView>& view : opened)
    {
        view->removed();
        view->setFrame(nullptr);
    }
    opened.clear();
    // The audio thread is stopped and joined before processing is switched off, so process is
    // never called after setProcessing(false).
    playing.store(false);
    audio.join();
    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
    xcb_disconnect(connection);
    return 0;
}
catch (const std::exception& e)
{
    // An exception thrown anywhere in main, such as std::stol on a malformed stat field, ends the
    // program with its message and status 1.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
}
