/*
 * Implements a test host for a plug-in editor on X11: it opens the display, makes an
 * override-redirect top-level window, feeds synthetic pointer and key events through XTest, and
 * reads window pixels back. It is also the view's frame and run loop: registerEventHandler and
 * registerTimer fill two lists that PumpUntil serves, polling the descriptors until the next timer
 * is due. Each input method ends in Settle, which syncs with the server and pumps briefly, so the
 * plug-in has handled the event before the method returns. RecordingComponentHandler logs begin,
 * perform and end calls as text and tracks which parameters have an open gesture.
 */
#include "tests/support/X11TestHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <thread>

using namespace Steinberg;

namespace
{

// How long the loop runs after each synthetic event: a few timer ticks of the editor.
constexpr int kSettleMs = 40;

// Compares two interface ids byte by byte over the size of a TUID.
bool SameId(const void* a, const void* b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

// Counts trailing zero bits, so a channel mask such as 0xFF0000 gives 16; a zero mask gives 0.
int MaskShift(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1ul) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

X11TestHost::X11TestHost(int left, int top, int width, int height) : left(left), top(top)
{
    // A null name makes Xlib use DISPLAY; on failure window stays 0 and Ok() is false.
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        return;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.override_redirect = True; // placed where asked, whether or not a manager runs
    window = XCreateWindow(display, RootWindow(display, screen), left, top, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    // Waits until the server has created and mapped the window, so tests can attach to it and read
    // it at once.
    XSync(display, False);
}

X11TestHost::~X11TestHost()
{
    if (display != nullptr)
    {
        if (window != 0)
        {
            XDestroyWindow(display, window);
        }
        XCloseDisplay(display);
    }
}

std::vector<unsigned long> X11TestHost::ChildWindows() const
{
    std::vector<unsigned long> found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XSync(display, False);
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0)
    {
        found.assign(children, children + count);
        if (children != nullptr)
        {
            XFree(children);
        }
    }
    return found;
}

void X11TestHost::Pump(int ms)
{
    PumpUntil([] { return false; }, ms);
}

bool X11TestHost::PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (done())
        {
            return true;
        }
        const Clock::time_point now = Clock::now();
        if (now >= end)
        {
            return false;
        }
        // The loop sleeps until the earliest timer or the deadline, whichever comes first; with no
        // descriptors registered, poll only waits.
        Clock::time_point wake = end;
        for (const Timer& t : timers)
        {
            wake = std::min(wake, t.due);
        }
        std::vector<pollfd> fds;
        for (const auto& [handler, fd] : handlers)
        {
            fds.push_back(pollfd{fd, POLLIN, 0});
        }
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        // A negative wait, from a timer already overdue, is clamped to zero so poll returns at
        // once.
        poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(waitMs, 0)));
        // Handlers may unregister themselves or each other while served: work on a copy.
        const auto served = handlers;
        for (std::size_t i = 0; i < fds.size() && i < served.size(); ++i)
        {
            // A descriptor is served only if its handler is still registered after earlier
            // handlers in this pass ran.
            if ((fds[i].revents & POLLIN) != 0
                && std::find(handlers.begin(), handlers.end(), served[i]) != handlers.end())
            {
                served[i].first->onFDIsSet(served[i].second);
            }
        }
        const Clock::time_point after = Clock::now();
        const auto dueTimers = timers;
        for (const Timer& t : dueTimers)
        {
            auto current = std::find_if(timers.begin(), timers.end(),
                                        [&](const Timer& x) { return x.handler == t.handler; });
            if (t.due <= after && current != timers.end())
            {
                // Rescheduling comes before onTimer so the handler may unregister itself; the next
                // tick counts from now, so a 16 ms timer served 30 ms late fires once and is next
                // due 16 ms later, with no catch-up.
                current->due = after + current->interval;
                t.handler->onTimer();
            }
        }
    }
}

void X11TestHost::Settle()
{
    XSync(display, False);
    Pump(kSettleMs);
}

void X11TestHost::ScreenPoint(int x, int y, int& rootX, int& rootY) const
{
    // Window coordinates become root coordinates by adding the window's position, which holds
    // because override-redirect keeps the window where it was placed.
    rootX = left + x;
    rootY = top + y;
}

void X11TestHost::MoveTo(int x, int y)
{
    int rootX = 0;
    int rootY = 0;
    ScreenPoint(x, y, rootX, rootY);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    Settle();
}

void X11TestHost::Press(int button)
{
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
    Settle();
}

void X11TestHost::Release(int button)
{
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
    Settle();
}

void X11TestHost::Click(int x, int y, int button)
{
    MoveTo(x, y);
    Press(button);
    Release(button);
}

void X11TestHost::DoubleClick(int x, int y)
{
    // Long enough after any earlier click that the first press starts a double click of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    MoveTo(x, y);
    // The four events go out back to back without settling, so they reach the server close enough
    // together to count as a double click.
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    Settle();
}

void X11TestHost::Drag(int fromX, int fromY, int toX, int toY, int steps)
{
    MoveTo(fromX, fromY);
    Press(1);
    for (int i = 1; i <= steps; ++i)
    {
        // Integer steps end exactly on the target: from 0 to 100 in 6 steps the pointer visits 16,
        // 33, 50, 66, 83, 100.
        MoveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    }
    Release(1);
}

void X11TestHost::Wheel(int x, int y, int notches)
{
    MoveTo(x, y);
    // X reports wheel notches as clicks of buttons 4 and 5; zero notches only moves the pointer
    // and settles.
    const unsigned button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i)
    {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    Settle();
}

void X11TestHost::Key(unsigned long keysym)
{
    // Press and release are sent as a pair, then one Settle lets the editor handle both.
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    Settle();
}

void X11TestHost::Type(const std::string& text)
{
    for (const char c : text)
    {
        KeySym sym = NoSymbol;
        bool shift = false;
        switch (c)
        {
        case '-':
            sym = XK_minus;
            break;
        case '.':
            sym = XK_period;
            break;
        case ' ':
            sym = XK_space;
            break;
        case '+':
            sym = XK_plus;
            shift = true;
            break;
        default:
            if (c >= 'A' && c <= 'Z')
            {
                // Capitals use the lower-case keysym plus Shift: 'C' gives XK_a + 2, which is
                // XK_c.
                sym = XK_a + (c - 'A');
                shift = true;
            }
            else
            {
                // Latin-1 keysyms equal their character codes, so the character itself serves as
                // the keysym.
                sym = static_cast<KeySym>(static_cast<unsigned char>(c)); // digits and lower case
            }
        }
        const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
        if (shift)
        {
            XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
        }
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shift)
        {
            XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
        }
    }
    // One Settle after the whole string, so the editor receives all characters before the loop is
    // pumped.
    Settle();
}

void X11TestHost::Hide()
{
    XUnmapWindow(display, window);
    Settle();
}

void X11TestHost::Show()
{
    XMapRaised(display, window);
    Settle();
}

WindowPixels X11TestHost::Read(unsigned long id) const
{
    WindowPixels pixels;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, id, &attributes) == 0)
    {
        return pixels;
    }
    XImage* image = XGetImage(display, id, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
    {
        return pixels;
    }
    pixels.width = attributes.width;
    pixels.height = attributes.height;
    pixels.rgb.resize(3 * static_cast<std::size_t>(pixels.width) * pixels.height);
    const int shifts[3] = {MaskShift(image->red_mask), MaskShift(image->green_mask), MaskShift(image->blue_mask)};
    const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            const unsigned long value = XGetPixel(image, x, y);
            uint8_t* out = pixels.rgb.data() + 3 * (static_cast<std::size_t>(y) * pixels.width + x);
            for (int c = 0; c < 3; ++c)
            {
                // Each channel is masked and shifted down: with red mask 0xFF0000 and pixel
                // 0x336699, red comes out 0x33.
                out[c] = static_cast<uint8_t>((value & masks[c]) >> shifts[c]);
            }
        }
    }
    XDestroyImage(image);
    return pixels;
}

tresult PLUGIN_API X11TestHost::resizeView(IPlugView*, ViewRect*)
{
    // Every resize request is refused, so the host window never changes size.
    return kResultFalse;
}

tresult PLUGIN_API X11TestHost::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
    {
        return kInvalidArgument;
    }
    // Each registration appends an entry, so one handler can watch several descriptors;
    // unregistering removes them all.
    handlers.emplace_back(handler, fd);
    return kResultOk;
}

tresult PLUGIN_API X11TestHost::unregisterEventHandler(Linux::IEventHandler* handler)
{
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [&](const auto& h) { return h.first == handler; }),
                   handlers.end());
    return kResultOk;
}

tresult PLUGIN_API X11TestHost::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // A zero interval is refused; the first tick is due one interval after registration.
    if (handler == nullptr || milliseconds == 0)
    {
        return kInvalidArgument;
    }
    lastInterval = milliseconds;
    const auto interval = std::chrono::milliseconds(milliseconds);
    timers.push_back(Timer{handler, interval, std::chrono::steady_clock::now() + interval});
    return kResultOk;
}

tresult PLUGIN_API X11TestHost::unregisterTimer(Linux::ITimerHandler* handler)
{
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; }),
                 timers.end());
    return kResultOk;
}

tresult PLUGIN_API X11TestHost::queryInterface(const TUID iid, void** obj)
{
    // FUnknown and IPlugFrame both resolve to the IPlugFrame base; addRef and release are fixed,
    // so handing out the pointer takes no ownership.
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

tresult PLUGIN_API RecordingComponentHandler::beginEdit(Vst::ParamID id)
{
    calls.push_back("begin " + std::to_string(id));
    // open is a list rather than a set, so nested begins of one id need as many ends.
    open.push_back(id);
    // The callback runs after the line is recorded, so it can read calls.back() and may itself
    // cause further calls.
    if (inside)
    {
        inside(calls.back());
    }
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue value)
{
    char text[64];
    // %.6g keeps up to six significant digits: 0.625 prints as 0.625, 0.1234567 as 0.123457.
    std::snprintf(text, sizeof text, "perform %u %.6g", id, value);
    calls.emplace_back(text);
    edits.emplace_back(id, value);
    // A perform counts as outside when no begin of its id is still open.
    if (std::find(open.begin(), open.end(), id) == open.end())
    {
        ++performsOutsideGestures;
    }
    if (inside)
    {
        inside(calls.back());
    }
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::endEdit(Vst::ParamID id)
{
    calls.push_back("end " + std::to_string(id));
    const auto found = std::find(open.begin(), open.end(), id);
    if (found != open.end())
    {
        open.erase(found);
    }
    if (inside)
    {
        inside(calls.back());
    }
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::queryInterface(const TUID iid, void** obj)
{
    if (SameId(iid, FUnknown::iid.toTUID()) || SameId(iid, Vst::IComponentHandler::iid.toTUID()))
    {
        *obj = static_cast<Vst::IComponentHandler*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
