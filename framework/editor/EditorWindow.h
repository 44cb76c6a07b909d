#pragma once

#include "framework/editor/Bitmap.h"
#include "framework/editor/IControl.h"

#include <algorithm>
#include <functional>
#include <memory>

/** A key as the toolkit sees it: one of the editing keys, or a printable ASCII character. */
struct EditorKey
{
    enum Code
    {
        kNone,
        kCharacter, // `character` holds it
        kReturn,    // Return and the keypad's Enter
        kEscape,
        kBackspace,
        kDelete,
        kTab,
        kLeft,
        kRight,
        kUp,
        kDown,
        kHome,
        kEnd,
    };

    Code code = kNone;
    char character = 0;

    static EditorKey Character(char c) { return EditorKey{kCharacter, c}; }
    static EditorKey Of(Code code) { return EditorKey{code, 0}; }
};

/** The host's event loop as a back-end needs it where the platform has none of its own for a
    plug-in (Linux, where VST3 hosts offer a run loop): a periodic timer and a file descriptor to
    watch. The format layer implements it. User-interface thread only. */
class EditorHostLoop
{
public:
    /** Calls `onReadable` whenever `fd` has data; false when the host cannot watch it. */
    virtual bool WatchFd(int fd, std::function<void()> onReadable) = 0;

    /** Calls `onTick` every `intervalMs` milliseconds; false when the host offers no timer. */
    virtual bool StartTimer(int intervalMs, std::function<void()> onTick) = 0;

    /** Stops the timer and the watch; neither callback runs afterwards. */
    virtual void StopAll() = 0;

protected:
    ~EditorHostLoop() = default;
};

/** What keeps the editor's owner alive while a window callback runs, where the platform calls the
    back-end directly (Win32 window messages): a host may release its view, and the plug-in with
    it, from inside an edit call the editor makes. The format layer implements it. */
class EditorOwnerHold
{
public:
    virtual void Hold() = 0;
    /** Ends one Hold(); may delete the owner, the editor and the window. */
    virtual void LetGo() = 0;

protected:
    ~EditorOwnerHold() = default;
};

/** A platform window showing one editor inside a host's window: the small surface a back-end
    gives the toolkit. The back-end delivers the window's input to the editor's mouse and key calls
    (IGraphics) and asks it to redraw exposed areas; the editor hands it the regions of its frame
    buffer to show. User-interface thread only; no call ever comes from the audio thread. */
class EditorWindow
{
public:
    virtual ~EditorWindow() = default;

    /** Opens a child window of the host's window `parent` (an X11 window id, an HWND), of the
        editor's size, and starts the redraw timer. False when it cannot; then nothing stays open. */
    virtual bool Open(void* parent) = 0;

    /** Stops the timer, closes the window and lets go of the display. Safe to call twice. */
    virtual void Close() = 0;

    /** Shows `regions` (window coordinates) of `frame`, the editor's frame buffer. */
    virtual void Present(const FrameBuffer& frame, const IRECT* regions, int count) = 0;

    /** Whether anything presented now could be seen: false while the window, or a window it lies
        in, is unmapped, hidden or minimised, and, where the back-end can tell, while it is fully
        covered. The editor presents nothing then, and the whole frame once it shows again. */
    virtual bool IsShowing() const { return true; }

    /** The keyboard goes to the window (a prompt is open), or back where it was. */
    virtual void SetKeyboardFocus(bool /*focused*/) {}

    /** Closes `window` and deletes it: at once, or, when called from inside one of the window's
        own callbacks (a host that closes its view from an edit call the editor made), as the
        outermost of them returns. */
    static void Dispose(std::unique_ptr<EditorWindow> window)
    {
        if (window == nullptr)
        {
            return;
        }
        window->Close();
        if (window->servingDepth > 0)
        {
            window->disposed = true;
            window.release(); // deleted by the Serving scope that ends last
        }
    }

protected:
    /** A back-end holds one around each callback of its platform (a timer, events, a window
        message) that may reach the editor, and so the host. Leaving the outermost deletes a
        window disposed of meanwhile: nothing may touch the window after the scope ends. */
    class Serving
    {
    public:
        explicit Serving(EditorWindow& window) : window(window) { ++window.servingDepth; }
        ~Serving()
        {
            if (--window.servingDepth == 0 && window.disposed)
            {
                delete &window;
            }
        }
        Serving(const Serving&) = delete;
        Serving& operator=(const Serving&) = delete;

    private:
        EditorWindow& window;
    };

private:
    int servingDepth = 0;
    bool disposed = false;
};

/** The part of `region` that both `frame` and an editor of `width` x `height` pixels cover; empty
    (W() or H() not positive) when nothing of it can be shown. */
inline IRECT PresentableRegion(const IRECT& region, const FrameBuffer& frame, int width, int height)
{
    return IRECT{std::max(region.L, 0), std::max(region.T, 0), std::min({region.R, frame.Width(), width}),
                 std::min({region.B, frame.Height(), height})};
}
