#include "framework/editor/win32/Win32EditorWindow.h"

#include "framework/editor/IGraphics.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace
{

constexpr UINT_PTR kRedrawTimer = 1;

// The module this code lies in: the deliverable's DLL, or a test program.
HINSTANCE OwnModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&OwnModule), &module);
    return module;
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One window class per module: its name carries the module's address, so two copies of the
// plug-in loaded side by side (or another build of it) never share a class.
const char* WindowClassName()
{
    static std::once_flag once;
    static std::string name;
    std::call_once(once, [] {
        char text[64];
        std::snprintf(text, sizeof text, "VorlexColmeridianEditor%p", static_cast<void*>(OwnModule()));
        name = text;
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_DBLCLKS; // the second press of a double click is WM_LBUTTONDBLCLK
        windowClass.lpfnWndProc = &WindowProcedure;
        windowClass.hInstance = OwnModule();
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.hbrBackground = nullptr; // the editor paints every pixel
        windowClass.lpszClassName = name.c_str();
        RegisterClassExA(&windowClass);
    });
    return name.c_str();
}

bool Fine(WPARAM keys)
{
    return (GET_KEYSTATE_WPARAM(keys) & (MK_SHIFT | MK_CONTROL)) != 0;
}

struct VirtualKeyKey
{
    WPARAM virtualKey;
    EditorKey::Code code;
};

// The keys a prompt uses that reach the window as WM_KEYDOWN only; printable ASCII comes as WM_CHAR.
constexpr VirtualKeyKey kVirtualKeyKeys[] = {
    {VK_RETURN, EditorKey::kReturn}, {VK_ESCAPE, EditorKey::kEscape}, {VK_BACK, EditorKey::kBackspace},
    {VK_DELETE, EditorKey::kDelete}, {VK_TAB, EditorKey::kTab},       {VK_LEFT, EditorKey::kLeft},
    {VK_RIGHT, EditorKey::kRight},   {VK_UP, EditorKey::kUp},         {VK_DOWN, EditorKey::kDown},
    {VK_HOME, EditorKey::kHome},     {VK_END, EditorKey::kEnd},
};

EditorKey KeyOfVirtualKey(WPARAM key)
{
    for (const VirtualKeyKey& entry : kVirtualKeyKeys)
    {
        if (entry.virtualKey == key)
        {
            return EditorKey::Of(entry.code);
        }
    }
    return {};
}

// A row of a top-down 32-bit DIB: each pixel is blue, green, red and an unused byte, in memory
// order, that is 0x00RRGGBB as a little-endian word.
void ConvertRowToDib(const Rgba* in, int count, uint32_t* out)
{
    for (int x = 0; x < count; ++x)
    {
        const Rgba p = in[x];
        out[x] = (static_cast<uint32_t>(p.r) << 16) | (static_cast<uint32_t>(p.g) << 8) | p.b;
    }
}

class Win32EditorWindow final : public EditorWindow
{
public:
    Win32EditorWindow(IGraphics& graphics, EditorOwnerHold& owner) : graphics(graphics), owner(owner) {}
    ~Win32EditorWindow() override { Close(); }

    bool Open(void* parent) override;
    void Close() override;
    void Present(const FrameBuffer& frame, const IRECT* regions, int count) override;
    bool IsShowing() const override;
    void SetKeyboardFocus(bool focused) override;

    /** A message of the window: served with the window and its owner kept alive until it is
        handled, since the host may close its view, or release it and the plug-in, from an edit
        call the editor makes. */
    LRESULT Serve(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    LRESULT OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void PresentRegion(HDC dc, const FrameBuffer& frame, const IRECT& region);
    void OnPress(LPARAM position, WPARAM keys, bool isDouble);
    void EndDrag();

    IGraphics& graphics;
    EditorOwnerHold& owner;
    HWND window = nullptr;
    HDC paintDc = nullptr; // while WM_PAINT is served
    std::vector<uint32_t> scratch;
    bool mainButtonDown = false;
    int lastX = 0;
    int lastY = 0;
    int wheelRemainder = 0;
    HWND focusBefore = nullptr;
    bool hasFocus = false;
};

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
    {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* editorWindow = reinterpret_cast<Win32EditorWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (editorWindow == nullptr)
    {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    try
    {
        return editorWindow->Serve(window, message, wParam, lParam);
    }
    catch (...)
    {
        // Nothing may unwind into the system's code: the message counts as served.
        return 0;
    }
}

bool Win32EditorWindow::Open(void* parent)
{
    Close();
    HWND parentWindow = static_cast<HWND>(parent);
    if (parentWindow == nullptr || !IsWindow(parentWindow))
    {
        return false;
    }
    window = CreateWindowExA(0, WindowClassName(), "VorlexColmeridian", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0,
                             0, graphics.Width(), graphics.Height(), parentWindow, nullptr, OwnModule(), this);
    if (window == nullptr)
    {
        return false;
    }
    if (SetTimer(window, kRedrawTimer, static_cast<UINT>(1000 / std::max(graphics.FPS(), 1)), nullptr) == 0)
    {
        Close();
        return false;
    }
    return true;
}

void Win32EditorWindow::Close()
{
    if (window == nullptr)
    {
        return;
    }
    HWND closing = window;
    // The window stops reaching this object first: the calls below send it messages, and whoever
    // closes it (a view that goes) may be on its way out.
    SetWindowLongPtrA(closing, GWLP_USERDATA, 0);
    window = nullptr;
    KillTimer(closing, kRedrawTimer);
    if (hasFocus && focusBefore != nullptr && IsWindow(focusBefore))
    {
        SetFocus(focusBefore);
    }
    const bool held = mainButtonDown;
    mainButtonDown = false; // the editor ended the drag before its window closed
    if (held && GetCapture() == closing)
    {
        ReleaseCapture();
    }
    hasFocus = false;
    DestroyWindow(closing);
}

bool Win32EditorWindow::IsShowing() const
{
    // Hidden with a window it lies in, or in a minimised top-level window.
    return window != nullptr && IsWindowVisible(window) && !IsIconic(GetAncestor(window, GA_ROOT));
}

void Win32EditorWindow::EndDrag()
{
    if (mainButtonDown)
    {
        mainButtonDown = false;
        if (GetCapture() == window)
        {
            ReleaseCapture();
        }
        graphics.OnMouseUp(this);
    }
}

// Holds the owner for one scope. Declared before the window's Serving scope, so it lets go last:
// letting go may delete the view, the editor and the window.
class OwnerHeld
{
public:
    explicit OwnerHeld(EditorOwnerHold& owner) : owner(owner) { owner.Hold(); }
    ~OwnerHeld() { owner.LetGo(); }
    OwnerHeld(const OwnerHeld&) = delete;
    OwnerHeld& operator=(const OwnerHeld&) = delete;

private:
    EditorOwnerHold& owner;
};

LRESULT Win32EditorWindow::Serve(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const OwnerHeld held(owner);
    const Serving serving(*this);
    return OnMessage(hwnd, message, wParam, lParam);
}

// Messages arrive from the window's creation on, before CreateWindowExA has returned its handle:
// `hwnd` is the window they are for.
LRESULT Win32EditorWindow::OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_TIMER:
        if (wParam == kRedrawTimer)
        {
            // A drag whose window was hidden meanwhile has lost its release.
            if (mainButtonDown && !IsShowing())
            {
                EndDrag();
            }
            graphics.OnWindowTimer(this);
            return 0;
        }
        break;
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        paintDc = BeginPaint(hwnd, &paint);
        const RECT& r = paint.rcPaint;
        graphics.OnExpose(IRECT{r.left, r.top, r.right, r.bottom}, this);
        EndPaint(hwnd, &paint);
        paintDc = nullptr;
        return 0;
    }
    case WM_SHOWWINDOW:
        if (wParam == FALSE)
        {
            EndDrag();
        }
        break;
    case WM_ERASEBKGND:
        return 1; // the editor paints every pixel, so nothing flashes in between
    case WM_LBUTTONDOWN:
        OnPress(lParam, wParam, false);
        return 0;
    case WM_LBUTTONDBLCLK:
        OnPress(lParam, wParam, true);
        return 0;
    case WM_MOUSEMOVE:
    {
        const int x = GET_X_LPARAM(lParam);
        const int y = GET_Y_LPARAM(lParam);
        // The button went up where we did not see it: the drag ends at the first move without it.
        if (mainButtonDown && (GET_KEYSTATE_WPARAM(wParam) & MK_LBUTTON) == 0)
        {
            EndDrag();
        }
        const int dX = x - lastX;
        const int dY = y - lastY;
        lastX = x;
        lastY = y;
        if (mainButtonDown)
        {
            graphics.OnMouseDrag(x, y, dX, dY, Fine(wParam), this);
        }
        else
        {
            graphics.OnMouseOver(x, y, this);
        }
        return 0;
    }
    case WM_LBUTTONUP:
        EndDrag();
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the mouse while the button was held: the drag ends there.
        if (reinterpret_cast<HWND>(lParam) != window)
        {
            EndDrag();
        }
        return 0;
    case WM_MOUSEWHEEL:
    {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; // screen coordinates
        ScreenToClient(hwnd, &at);
        wheelRemainder += GET_WHEEL_DELTA_WPARAM(wParam);
        const int notches = wheelRemainder / WHEEL_DELTA;
        wheelRemainder -= notches * WHEEL_DELTA;
        if (notches != 0)
        {
            graphics.OnMouseWheel(at.x, at.y, notches, Fine(wParam), this);
        }
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS | DLGC_WANTCHARS; // a prompt takes Tab and Return too
    case WM_KEYDOWN:
    {
        const EditorKey key = KeyOfVirtualKey(wParam);
        if (key.code != EditorKey::kNone && graphics.OnKeyDown(key, this))
        {
            return 0;
        }
        break;
    }
    case WM_CHAR:
        // Control characters come as WM_KEYDOWN above; printable ASCII comes here.
        if (wParam >= 0x20 && wParam < 0x7F
            && graphics.OnKeyDown(EditorKey::Character(static_cast<char>(wParam)), this))
        {
            return 0;
        }
        break;
    case WM_NCDESTROY:
        // The host destroyed its window, and this one with it; a drag ends with it.
        window = nullptr;
        hasFocus = false;
        if (mainButtonDown)
        {
            mainButtonDown = false;
            graphics.OnMouseUp(this);
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void Win32EditorWindow::OnPress(LPARAM position, WPARAM keys, bool isDouble)
{
    const int x = GET_X_LPARAM(position);
    const int y = GET_Y_LPARAM(position);
    SetCapture(window);
    mainButtonDown = true;
    lastX = x;
    lastY = y;
    if (isDouble)
    {
        graphics.OnMouseDblClick(x, y, Fine(keys), this);
    }
    else
    {
        graphics.OnMouseDown(x, y, Fine(keys), this);
    }
}

void Win32EditorWindow::Present(const FrameBuffer& frame, const IRECT* regions, int count)
{
    if (window == nullptr)
    {
        return;
    }
    HDC dc = paintDc != nullptr ? paintDc : GetDC(window);
    if (dc == nullptr)
    {
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        PresentRegion(dc, frame, regions[i]);
    }
    if (dc != paintDc)
    {
        ReleaseDC(window, dc);
    }
}

void Win32EditorWindow::PresentRegion(HDC dc, const FrameBuffer& frame, const IRECT& region)
{
    const IRECT shown = PresentableRegion(region, frame, graphics.Width(), graphics.Height());
    if (shown.W() <= 0 || shown.H() <= 0)
    {
        return;
    }
    const int left = shown.L;
    const int top = shown.T;
    const int width = shown.W();
    const int height = shown.H();
    scratch.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
    {
        ConvertRowToDib(&frame.At(left, top + y), width,
                        scratch.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, left, top, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), scratch.data(), &info, DIB_RGB_COLORS);
}

void Win32EditorWindow::SetKeyboardFocus(bool focused)
{
    if (window == nullptr || focused == hasFocus)
    {
        return;
    }
    if (focused)
    {
        // Remember who had the keyboard, to give it back when the prompt closes.
        focusBefore = SetFocus(window);
    }
    else if (GetFocus() == window && focusBefore != nullptr && IsWindow(focusBefore))
    {
        SetFocus(focusBefore);
    }
    hasFocus = focused;
}

} // namespace

std::unique_ptr<EditorWindow> CreateWin32EditorWindow(IGraphics& graphics, EditorOwnerHold& owner)
{
    return std::make_unique<Win32EditorWindow>(graphics, owner);
}
