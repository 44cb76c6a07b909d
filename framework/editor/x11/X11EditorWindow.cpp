/*
 * Shows the editor inside a host's X11 window as a child window on its own XCB connection, and
 * passes the pointer and key events it receives on to `graphics`. Open checks the parent's pixel
 * layout, creates and maps the child, asks for structure events from the windows above it short of
 * the root, and registers a timer and a descriptor watch on `loop`. Both of those callbacks drain
 * the event queue through OnEvent, which routes buttons, motion, keys and map changes. Map,
 * visibility and destroy events keep `viewable`, `fullyObscured` and `window` current for
 * IsShowing and Present. Present converts frame regions either into the shared image or into
 * bounded PutImage requests. Close tears all of this down and may run any number of times, since
 * it returns at once when no connection is open.
 */
#include "framework/editor/x11/X11EditorWindow.h"

#include "framework/editor/IGraphics.h"
#include "framework/editor/x11/X11Keyboard.h"
#include "framework/editor/x11/X11PixelFormat.h"
#include "framework/editor/x11/X11SharedImage.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

// Core-protocol button numbers: 1 is the main button, and servers report each wheel notch as a
// press of 4 (up) or 5 (down) with a matching release.
constexpr uint8_t kButtonMain = 1;
constexpr uint8_t kButtonWheelUp = 4;
constexpr uint8_t kButtonWheelDown = 5;

// Bytes per PutImage request at most, where MIT-SHM is not used, so that no request comes near the
// server's limit and the conversion buffer stays small.
constexpr std::size_t kMaxRequestBytes = 256 * 1024;

// One child window per Open; between Close and the next Open, `connection` is null and every
// public call except Open returns without effect.
class X11EditorWindow final : public EditorWindow
{
public:
    // Opens nothing: the connection and window exist only after a successful Open.
    X11EditorWindow(IGraphics& graphics, EditorHostLoop& loop) : graphics(graphics), loop(loop) {}
    ~X11EditorWindow() override { Close(); }

    bool Open(void* parentHandle) override;
    void Close() override;
    void Present(const FrameBuffer& frame, const IRECT* regions, int count) override;
    bool IsShowing() const override;
    void SetKeyboardFocus(bool focused) override;

private:
    bool FindPixelLayout(xcb_window_t parentWindow);
    void ServeEvents();
    void OnEvent(const xcb_generic_event_t& event);
    void OnButtonPress(const xcb_button_press_event_t& event);
    void OnMotion(const xcb_motion_notify_event_t& motion);
    void EndDrag();
    void WatchAncestors();
    void ReadViewable();
    bool IsAncestor(xcb_window_t candidate) const;
    void PutRegion(const FrameBuffer& frame, const IRECT& region);
    void PutRegionShared(const FrameBuffer& frame, const IRECT& region);

    IGraphics& graphics;
    EditorHostLoop& loop;
    xcb_connection_t* connection = nullptr;
    xcb_window_t parent = 0;
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    uint8_t depth = 0;
    X11PixelLayout layout;
    std::vector<uint8_t> scratch;
    std::vector<uint32_t> rowWords; // one row being converted, as words of this machine
    X11SharedImage sharedImage;     // the window's pixels, where MIT-SHM carries them

    std::vector<xcb_window_t> ancestors; // the host's windows ours lies in, parent first, root left out
    // Mapped with every ancestor mapped; set from map state, unmap events and visibility events,
    // and read with `fullyObscured` by IsShowing.
    bool viewable = false;
    bool fullyObscured = false;

    X11Keyboard keyboard;

    // True from a main-button press until EndDrag; it decides whether motion is a drag or a hover.
    bool mainButtonDown = false;
    // Pointer position at the last press or motion, the base for the next drag delta.
    int lastX = 0;
    int lastY = 0;
    xcb_timestamp_t lastPressTime = 0;
    int lastPressX = 0;
    int lastPressY = 0;
    bool lastPressWasDouble = true; // no earlier press to pair with
    // The window that had the keyboard when SetKeyboardFocus(true) ran, or XCB_NONE if the query
    // failed; Close and SetKeyboardFocus(false) hand focus back to it.
    xcb_window_t focusBefore = XCB_NONE;
    bool hasFocus = false;
};

bool X11EditorWindow::Open(void* parentHandle)
{
    // Reopening first drops any earlier connection and window, so one object can be opened again.
    Close();
    parent = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(parentHandle));
    if (parent == 0)
    {
        return false;
    }
    connection = xcb_connect(nullptr, nullptr);
    // FindPixelLayout must succeed before the window exists, because the window is created with
    // the parent's depth and the conversion needs its layout.
    if (xcb_connection_has_error(connection) != 0 || !FindPixelLayout(parent))
    {
        Close();
        return false;
    }

    // One converted row at most spans the editor's width; a negative width gives an empty buffer.
    rowWords.resize(static_cast<std::size_t>(std::max(graphics.Width(), 0)));
    window = xcb_generate_id(connection);
    const uint32_t eventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS
                               | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION
                               | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY
                               | XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_ENTER_WINDOW
                               | XCB_EVENT_MASK_LEAVE_WINDOW;
    // No background: the editor paints every pixel, so the server never flashes one in between.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, eventMask};
    // The checked request is followed by a round trip, so a bad parent handle or size fails here
    // rather than as a later error event.
    const xcb_void_cookie_t created = xcb_create_window_checked(
        connection, XCB_COPY_FROM_PARENT, window, parent, 0, 0, static_cast<uint16_t>(graphics.Width()),
        static_cast<uint16_t>(graphics.Height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    if (xcb_generic_error_t* error = xcb_request_check(connection, created))
    {
        std::free(error);
        window = 0;
        Close();
        return false;
    }
    gc = xcb_generate_id(connection);
    const uint32_t gcValues[] = {0};
    // Graphics exposures off (value 0), so PutImage through this context never queues
    // GraphicsExposure or NoExposure events.
    xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    keyboard.ReadMapping(connection);
    xcb_map_window(connection, window);
    // Runs after mapping, so ReadViewable sees the new map state and later unmap events of the
    // host's windows reach this connection.
    WatchAncestors();
    ReadViewable();
    sharedImage.Attach(connection, RowBytes(layout, graphics.Width()), graphics.Height());
    xcb_flush(connection);

    // The timer drains events too: those xcb read while waiting for a reply never wake the watch.
    // Each callback may end with the window disposed of (a host that closes its view from an edit
    // call): nothing touches it after its Serving scope.
    if (!loop.StartTimer(1000 / std::max(graphics.FPS(), 1), [this] {
            const Serving serving(*this);
            ServeEvents();
            if (connection != nullptr)
            {
                graphics.OnWindowTimer(this);
            }
        }))
    {
        Close();
        return false;
    }
    loop.WatchFd(xcb_get_file_descriptor(connection), [this] {
        const Serving serving(*this);
        ServeEvents();
    });
    return true;
}

void X11EditorWindow::Close()
{
    if (connection == nullptr)
    {
        return;
    }
    // Stopped first, so no timer or descriptor callback runs while the connection is torn down.
    loop.StopAll();
    // After a connection error, or once the host has destroyed the window, no requests are sent;
    // the local state below is reset either way.
    if (window != 0 && xcb_connection_has_error(connection) == 0)
    {
        if (hasFocus && focusBefore != XCB_NONE)
        {
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, focusBefore, XCB_CURRENT_TIME);
        }
        xcb_free_gc(connection, gc);
        xcb_destroy_window(connection, window);
        xcb_flush(connection);
    }
    sharedImage.Detach();
    xcb_disconnect(connection);
    connection = nullptr;
    window = 0;
    gc = 0;
    hasFocus = false;
    mainButtonDown = false;
    ancestors.clear();
    viewable = false;
    fullyObscured = false;
}

bool X11EditorWindow::IsShowing() const
{
    // False after Close, after the window's destruction, while any ancestor is unmapped, or while
    // the server reports the window fully covered.
    return connection != nullptr && window != 0 && viewable && !fullyObscured;
}

void X11EditorWindow::WatchAncestors()
{
    // Hosts hide an editor by unmapping a window it lies in, which tells our window nothing: its
    // ancestors' structure events do.
    ancestors.clear();
    xcb_window_t current = parent;
    // The query tree reply names the root; a window whose root is itself ends the walk, and 64
    // bounds the chain. Event masks are kept per client, so this does not change what the host
    // itself receives.
    while (current != 0 && ancestors.size() < 64)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
        if (tree == nullptr)
        {
            break;
        }
        const xcb_window_t up = tree->parent;
        const bool isRoot = tree->root == current;
        std::free(tree);
        if (isRoot)
        {
            break;
        }
        const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(connection, current, XCB_CW_EVENT_MASK, mask);
        ancestors.push_back(current);
        current = up;
    }
}

bool X11EditorWindow::IsAncestor(xcb_window_t candidate) const
{
    return std::find(ancestors.begin(), ancestors.end(), candidate) != ancestors.end();
}

void X11EditorWindow::ReadViewable()
{
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    // A failed query counts as not viewable; VIEWABLE means this window and all its ancestors are
    // mapped.
    viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
}

bool X11EditorWindow::FindPixelLayout(xcb_window_t parentWindow)
{
    // The child takes the parent's depth and visual, which also proves that the parent exists.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, parentWindow), nullptr);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, parentWindow), nullptr);
    bool found = false;
    if (attributes != nullptr && geometry != nullptr)
    {
        depth = geometry->depth;
        const xcb_setup_t* setup = xcb_get_setup(connection);
        int bitsPerPixel = 0;
        int scanlinePad = 32;
        // No break: the last format listed with this depth wins. If none matches, bitsPerPixel
        // stays 0, which CanWritePixels then has to reject.
        for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        {
            if (f.data->depth == depth)
            {
                bitsPerPixel = f.data->bits_per_pixel;
                scanlinePad = f.data->scanline_pad;
            }
        }
        const xcb_visualtype_t* visual = nullptr;
        // Visuals are searched on every screen; the outer loops stop once one is found.
        for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(setup); s.rem > 0 && visual == nullptr;
             xcb_screen_next(&s))
        {
            for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0 && visual == nullptr;
                 xcb_depth_next(&d))
            {
                for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
                {
                    if (v.data->visual_id == attributes->visual)
                    {
                        visual = v.data;
                        break;
                    }
                }
            }
        }
        found = visual != nullptr
                && (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR || visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR);
        // Computed even when no suitable visual was found, with zero masks, so `layout` is always
        // set after a successful attributes and geometry reply.
        layout = MakePixelLayout(depth, bitsPerPixel, scanlinePad, visual != nullptr ? visual->red_mask : 0,
                                 visual != nullptr ? visual->green_mask : 0, visual != nullptr ? visual->blue_mask : 0,
                                 setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST);
    }
    std::free(attributes);
    std::free(geometry);
    // Pixels of 16, 24 and 32 bits are written; a palette visual or another size shows nothing.
    return found && CanWritePixels(layout);
}

void X11EditorWindow::ServeEvents()
{
    // Checked on each pass because an event handler may end in Close, which nulls the connection.
    while (connection != nullptr)
    {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (event == nullptr)
        {
            break;
        }
        OnEvent(*event);
        std::free(event);
    }
    if (connection != nullptr && xcb_connection_has_error(connection) != 0)
    {
        // The display went away: stop watching a descriptor that would stay readable for ever.
        loop.StopAll();
    }
}

void X11EditorWindow::OnEvent(const xcb_generic_event_t& event)
{
    if (sharedImage.TakeCompletion(event))
    {
        return;
    }
    // The top bit only marks events sent by another client through SendEvent, so those are handled
    // like real ones.
    switch (event.response_type & 0x7F)
    {
    case 0:
        break; // an error, such as a request on a window the host has destroyed meanwhile
    case XCB_EXPOSE:
    {
        const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
        if (expose.window == window)
        {
            // Width and height become right and bottom edges: x 10, y 20, width 30, height 5 give
            // {10, 20, 40, 25}.
            graphics.OnExpose(IRECT{expose.x, expose.y, expose.x + expose.width, expose.y + expose.height}, this);
        }
        break;
    }
    case XCB_BUTTON_PRESS:
        OnButtonPress(reinterpret_cast<const xcb_button_press_event_t&>(event));
        break;
    case XCB_BUTTON_RELEASE:
    {
        const auto& release = reinterpret_cast<const xcb_button_release_event_t&>(event);
        if (release.detail == kButtonMain)
        {
            EndDrag();
        }
        break;
    }
    case XCB_MOTION_NOTIFY:
        OnMotion(reinterpret_cast<const xcb_motion_notify_event_t&>(event));
        break;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
    {
        // A grab that began or ended while the button was held: its release goes elsewhere.
        const auto& crossing = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
        if (crossing.mode == XCB_NOTIFY_MODE_GRAB || crossing.mode == XCB_NOTIFY_MODE_UNGRAB)
        {
            EndDrag();
        }
        break;
    }
    case XCB_KEY_PRESS:
    {
        const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
        const EditorKey key = keyboard.KeyOf(press.detail, press.state);
        // Keysyms the keyboard has no editor key for are dropped.
        if (key.code != EditorKey::kNone)
        {
            graphics.OnKeyDown(key, this);
        }
        break;
    }
    case XCB_MAPPING_NOTIFY:
        // Keys are translated from a table copied from the server, so a changed mapping must be
        // read again.
        keyboard.ReadMapping(connection);
        break;
    case XCB_UNMAP_NOTIFY:
    {
        const auto& unmapped = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
        if (unmapped.window == window || IsAncestor(unmapped.window))
        {
            // Hidden by the host: nothing more is shown, and a held button's release goes
            // elsewhere.
            viewable = false;
            EndDrag();
        }
        break;
    }
    case XCB_MAP_NOTIFY:
    {
        const auto& mapped = reinterpret_cast<const xcb_map_notify_event_t&>(event);
        if (mapped.window == window || IsAncestor(mapped.window))
        {
            // Read from the server rather than set true, because a different ancestor may still be
            // unmapped.
            ReadViewable();
        }
        break;
    }
    case XCB_REPARENT_NOTIFY:
    {
        // A window manager framed a window we lie in: watch the new chain.
        const auto& reparented = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
        if (IsAncestor(reparented.window))
        {
            WatchAncestors();
            ReadViewable();
        }
        break;
    }
    case XCB_VISIBILITY_NOTIFY:
    {
        const auto& visibility = reinterpret_cast<const xcb_visibility_notify_event_t&>(event);
        if (visibility.window == window)
        {
            // Sent when the window becomes viewable too.
            fullyObscured = visibility.state == XCB_VISIBILITY_FULLY_OBSCURED;
            // No VisibilityNotify is generated while the window is unviewable, so receiving one
            // means it can be seen at least in part.
            viewable = true;
        }
        break;
    }
    case XCB_DESTROY_NOTIFY:
    {
        // The host destroyed its window, and ours with it.
        const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        if (destroyed.window == window)
        {
            // Zero makes Present, IsShowing and SetKeyboardFocus do nothing, and stops Close from
            // sending requests for a window that is already gone.
            window = 0;
            EndDrag();
        }
        break;
    }
    default:
        break;
    }
}

void X11EditorWindow::OnMotion(const xcb_motion_notify_event_t& motion)
{
    // The button went up where we did not see it (in another window, while ours was hidden): the
    // drag ends at the first move without it.
    if (mainButtonDown && (motion.state & XCB_BUTTON_MASK_1) == 0)
    {
        EndDrag();
    }
    // Fine mode follows the modifiers at each event, so pressing Shift in the middle of a drag
    // refines the rest of it.
    const bool fine = (motion.state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL)) != 0;
    // Example: the last position x 100 and a move to x 97 give dX -3; after a press, the first
    // delta is measured from the press point.
    const int dX = motion.event_x - lastX;
    const int dY = motion.event_y - lastY;
    lastX = motion.event_x;
    lastY = motion.event_y;
    if (mainButtonDown)
    {
        graphics.OnMouseDrag(motion.event_x, motion.event_y, dX, dY, fine, this);
    }
    else
    {
        graphics.OnMouseOver(motion.event_x, motion.event_y, this);
    }
}

void X11EditorWindow::EndDrag()
{
    // Only the first of several end signals (release, grab crossing, unmap, destroy, stray motion)
    // reaches OnMouseUp.
    if (mainButtonDown)
    {
        mainButtonDown = false;
        graphics.OnMouseUp(this);
    }
}

void X11EditorWindow::OnButtonPress(const xcb_button_press_event_t& press)
{
    const bool fine = (press.state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL)) != 0;
    if (press.detail == kButtonWheelUp || press.detail == kButtonWheelDown)
    {
        // One step per notch: button 4 gives +1, button 5 gives -1.
        graphics.OnMouseWheel(press.event_x, press.event_y, press.detail == kButtonWheelUp ? 1 : -1, fine, this);
        return;
    }
    // Middle, right and any other buttons are ignored.
    if (press.detail != kButtonMain)
    {
        return;
    }
    using namespace X11EditorWindowLimits;
    // Example: presses at 1000 ms (10,10) and 1300 ms (12,13) pair, since 300 <= 400, 2 <= 4 and 3
    // <= 4; a third press at 1500 ms is single, because the one before it was a double. The
    // difference is unsigned, so a time earlier than the last press never pairs.
    const bool isDouble = !lastPressWasDouble && press.time - lastPressTime <= kDoubleClickMilliseconds
                          && std::abs(press.event_x - lastPressX) <= kDoubleClickPixels
                          && std::abs(press.event_y - lastPressY) <= kDoubleClickPixels;
    lastPressTime = press.time;
    lastPressX = press.event_x;
    lastPressY = press.event_y;
    lastPressWasDouble = isDouble;
    // Set for doubles too, so a double click is followed by drag and release calls like any press.
    mainButtonDown = true;
    lastX = press.event_x;
    lastY = press.event_y;
    if (isDouble)
    {
        graphics.OnMouseDblClick(press.event_x, press.event_y, fine, this);
    }
    else
    {
        graphics.OnMouseDown(press.event_x, press.event_y, fine, this);
    }
}

void X11EditorWindow::Present(const FrameBuffer& frame, const IRECT* regions, int count)
{
    if (connection == nullptr || window == 0 || xcb_connection_has_error(connection) != 0)
    {
        return;
    }
    // Waited on once per call, before any region is converted into the shared image.
    sharedImage.WaitUntilRead();
    for (int i = 0; i < count; ++i)
    {
        if (sharedImage.IsAttached())
        {
            PutRegionShared(frame, regions[i]);
        }
        else
        {
            PutRegion(frame, regions[i]);
        }
    }
    xcb_flush(connection);
}

void X11EditorWindow::PutRegionShared(const FrameBuffer& frame, const IRECT& region)
{
    const IRECT shown = PresentableRegion(region, frame, graphics.Width(), graphics.Height());
    if (shown.W() <= 0 || shown.H() <= 0)
    {
        return;
    }
    const std::size_t bytesPerPixel = static_cast<std::size_t>(layout.bitsPerPixel / 8);
    // The destination is the region's top-left pixel in the shared image: with 32-bit pixels and L
    // 10, 40 bytes into row T.
    ConvertRegion(layout, frame, shown, sharedImage.Row(shown.T) + bytesPerPixel * static_cast<std::size_t>(shown.L),
                  sharedImage.Stride(), rowWords.data());
    sharedImage.Put(window, gc, depth, graphics.Width(), graphics.Height(), shown);
}

void X11EditorWindow::PutRegion(const FrameBuffer& frame, const IRECT& region)
{
    const IRECT shown = PresentableRegion(region, frame, graphics.Width(), graphics.Height());
    if (shown.W() <= 0 || shown.H() <= 0)
    {
        return;
    }
    const int left = shown.L;
    const int top = shown.T;
    const int bottom = shown.B;
    const int width = shown.W();
    const std::size_t stride = RowBytes(layout, width);
    // Example: if RowBytes gives 3200 for an 800-pixel row, each request carries 262144 / 3200 =
    // 81 rows, so 200 rows go as 81, 81 and 38. A row wider than the limit still goes one row per
    // request.
    const int rowsPerRequest = static_cast<int>(std::max<std::size_t>(kMaxRequestBytes / stride, 1));
    for (int y0 = top; y0 < bottom; y0 += rowsPerRequest)
    {
        const int rows = std::min(rowsPerRequest, bottom - y0);
        // `scratch` keeps its capacity between calls, so steady redraws reuse the same storage.
        scratch.resize(stride * static_cast<std::size_t>(rows));
        ConvertRegion(layout, frame, IRECT{left, y0, left + width, y0 + rows}, scratch.data(), stride, rowWords.data());
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(rows), static_cast<int16_t>(left), static_cast<int16_t>(y0), 0, depth,
                      static_cast<uint32_t>(scratch.size()), scratch.data());
    }
}

void X11EditorWindow::SetKeyboardFocus(bool focused)
{
    // A request for the state already held does nothing, so focusBefore is captured only on the
    // change from unfocused to focused.
    if (connection == nullptr || window == 0 || focused == hasFocus)
    {
        return;
    }
    if (focused)
    {
        // Remember who had the keyboard, to give it back when the prompt closes.
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        focusBefore = reply != nullptr ? reply->focus : XCB_NONE;
        std::free(reply);
        // With XCB_INPUT_FOCUS_PARENT, the server moves focus to the parent if this window becomes
        // unviewable.
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    }
    else if (focusBefore != XCB_NONE)
    {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, focusBefore, XCB_CURRENT_TIME);
    }
    hasFocus = focused;
    xcb_flush(connection);
}

} // namespace

std::unique_ptr<EditorWindow> CreateX11EditorWindow(IGraphics& graphics, EditorHostLoop& loop)
{
    // The window is inert until Open is called with the host's window handle.
    return std::make_unique<X11EditorWindow>(graphics, loop);
}
