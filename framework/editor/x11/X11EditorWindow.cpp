#include "framework/editor/x11/X11EditorWindow.h"

#include "framework/editor/IGraphics.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// The keysyms the editor understands besides printable ASCII, whose keysyms are the characters.
constexpr xcb_keysym_t kKeysymBackSpace = 0xff08;
constexpr xcb_keysym_t kKeysymTab = 0xff09;
constexpr xcb_keysym_t kKeysymReturn = 0xff0d;
constexpr xcb_keysym_t kKeysymEscape = 0xff1b;
constexpr xcb_keysym_t kKeysymHome = 0xff50;
constexpr xcb_keysym_t kKeysymLeft = 0xff51;
constexpr xcb_keysym_t kKeysymUp = 0xff52;
constexpr xcb_keysym_t kKeysymRight = 0xff53;
constexpr xcb_keysym_t kKeysymDown = 0xff54;
constexpr xcb_keysym_t kKeysymEnd = 0xff57;
constexpr xcb_keysym_t kKeysymKpEnter = 0xff8d;
constexpr xcb_keysym_t kKeysymKpFirst = 0xff80; // the keypad's keysyms run from here
constexpr xcb_keysym_t kKeysymKpLast = 0xffbd;
constexpr xcb_keysym_t kKeysymKpSubtract = 0xffad;
constexpr xcb_keysym_t kKeysymKpDecimal = 0xffae;
constexpr xcb_keysym_t kKeysymKpAdd = 0xffab;
constexpr xcb_keysym_t kKeysymKp0 = 0xffb0;
constexpr xcb_keysym_t kKeysymKp9 = 0xffb9;
constexpr xcb_keysym_t kKeysymDelete = 0xffff;

constexpr uint8_t kButtonMain = 1;
constexpr uint8_t kButtonWheelUp = 4;
constexpr uint8_t kButtonWheelDown = 5;

// Bytes per PutImage request at most, where MIT-SHM is not used, so that no request comes near the
// server's limit and the conversion buffer stays small.
constexpr std::size_t kMaxRequestBytes = 256 * 1024;

// Set (to anything but "0") to send pixels with PutImage even where the server offers MIT-SHM.
constexpr const char* kNoShmVariable = "VORLEX_X11_NO_SHM";

// How the window's visual lays out a pixel.
struct PixelLayout
{
    int bitsPerPixel = 0;
    int scanlinePad = 32;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t otherBits = 0; // bits of the depth that no colour uses (alpha of a 32-bit visual)
    bool msbFirst = false;
    // The usual TrueColor layouts: 32 bits a pixel, each colour one whole byte of it. A row then
    // converts with shifts alone; `swapBytes` when the server's byte order is not this machine's.
    bool byteChannels = false;
    int redShift = 0;
    int greenShift = 0;
    int blueShift = 0;
    bool swapBytes = false;
};

int LowestBit(uint32_t mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int BitCount(uint32_t mask)
{
    int n = 0;
    for (; mask != 0; mask &= mask - 1)
    {
        ++n;
    }
    return n;
}

// An 8-bit channel scaled into `mask`.
uint32_t Channel(uint8_t value, uint32_t mask)
{
    const int bits = BitCount(mask);
    if (bits == 0)
    {
        return 0;
    }
    const uint32_t scaled = bits >= 8 ? static_cast<uint32_t>(value) << (bits - 8) : value >> (8 - bits);
    return (scaled << LowestBit(mask)) & mask;
}

bool IsByteMask(uint32_t mask)
{
    return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
}

// Whether the connection reaches a server on this machine, where shared memory can be seen by both.
bool IsLocalConnection(xcb_connection_t* connection)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) == 0
           && address.ss_family == AF_UNIX;
}

bool ShmDisabledByEnvironment()
{
    const char* value = std::getenv(kNoShmVariable);
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

class X11EditorWindow final : public EditorWindow
{
public:
    X11EditorWindow(IGraphics& graphics, EditorHostLoop& loop) : graphics(graphics), loop(loop) {}
    ~X11EditorWindow() override { Close(); }

    bool Open(void* parentHandle) override;
    void Close() override;
    void Present(const FrameBuffer& frame, const IRECT* regions, int count) override;
    bool IsShowing() const override;
    void SetKeyboardFocus(bool focused) override;

private:
    bool FindPixelLayout(xcb_window_t parentWindow);
    void ReadKeyboardMapping();
    EditorKey KeyOf(const xcb_key_press_event_t& event) const;
    void ServeEvents();
    void OnEvent(const xcb_generic_event_t& event);
    void OnButtonPress(const xcb_button_press_event_t& event);
    void OnMotion(const xcb_motion_notify_event_t& motion);
    void EndDrag();
    void WatchAncestors();
    void ReadViewable();
    bool IsAncestor(xcb_window_t candidate) const;
    bool AttachSharedMemory();
    void DetachSharedMemory();
    void PutRegion(const FrameBuffer& frame, const IRECT& region);
    void PutRegionShared(const FrameBuffer& frame, const IRECT& region);
    void WaitForSharedImage();
    void ConvertRow(const Rgba* in, int count, uint8_t* out);
    void WritePixel(uint8_t* out, Rgba pixel) const;
    /** Bytes of one image row of `pixels` pixels in the window's format, padded as the server pads. */
    std::size_t RowBytes(int pixels) const;

    IGraphics& graphics;
    EditorHostLoop& loop;
    xcb_connection_t* connection = nullptr;
    xcb_window_t parent = 0;
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    uint8_t depth = 0;
    PixelLayout layout;
    std::vector<uint8_t> scratch;
    std::vector<uint32_t> rowWords; // one row being converted, as words of this machine

    // The window's pixels in its own format, shared with the server (MIT-SHM); null without.
    uint8_t* shared = nullptr;
    std::size_t sharedBytes = 0;
    std::size_t sharedStride = 0;
    xcb_shm_seg_t sharedSegment = 0;
    int sharedMemoryId = -1;           // the System V segment, where the server takes no descriptor
    uint8_t shmFirstEvent = 0;
    bool waitingForSharedImage = false; // the server may still read `shared`
    uint16_t lastSharedPut = 0;         // sequence number of the last ShmPutImage

    std::vector<xcb_window_t> ancestors; // the host's windows ours lies in, parent first, root left out
    bool viewable = false;
    bool fullyObscured = false;

    xcb_keycode_t minKeycode = 0;
    int keysymsPerKeycode = 0;
    std::vector<xcb_keysym_t> keysyms;

    bool mainButtonDown = false;
    int lastX = 0;
    int lastY = 0;
    xcb_timestamp_t lastPressTime = 0;
    int lastPressX = 0;
    int lastPressY = 0;
    bool lastPressWasDouble = true; // no earlier press to pair with
    xcb_window_t focusBefore = XCB_NONE;
    bool hasFocus = false;
};

bool X11EditorWindow::Open(void* parentHandle)
{
    Close();
    parent = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(parentHandle));
    if (parent == 0)
    {
        return false;
    }
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0 || !FindPixelLayout(parent))
    {
        Close();
        return false;
    }

    rowWords.resize(static_cast<std::size_t>(std::max(graphics.Width(), 0)));
    window = xcb_generate_id(connection);
    const uint32_t eventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS
                               | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION
                               | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY
                               | XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_ENTER_WINDOW
                               | XCB_EVENT_MASK_LEAVE_WINDOW;
    // No background: the editor paints every pixel, so the server never flashes one in between.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, eventMask};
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
    xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    ReadKeyboardMapping();
    xcb_map_window(connection, window);
    WatchAncestors();
    ReadViewable();
    if (!ShmDisabledByEnvironment())
    {
        AttachSharedMemory();
    }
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
    loop.StopAll();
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
    DetachSharedMemory();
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
    return connection != nullptr && window != 0 && viewable && !fullyObscured;
}

void X11EditorWindow::WatchAncestors()
{
    // Hosts hide an editor by unmapping a window it lies in, which tells our window nothing: its
    // ancestors' structure events do.
    ancestors.clear();
    xcb_window_t current = parent;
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
    viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
}

bool X11EditorWindow::AttachSharedMemory()
{
    // Shared memory only works with a server on this machine; a remote one might even attach a
    // segment of its own that happens to have the same id.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (extension == nullptr || extension->present == 0 || !IsLocalConnection(connection))
    {
        return false;
    }
    xcb_shm_query_version_reply_t* version =
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    if (version == nullptr)
    {
        return false;
    }
    const bool takesDescriptors = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2);
    std::free(version);

    sharedStride = RowBytes(graphics.Width());
    sharedBytes = sharedStride * static_cast<std::size_t>(graphics.Height());
    if (sharedBytes == 0)
    {
        return false;
    }
    sharedSegment = xcb_generate_id(connection);
    xcb_void_cookie_t attached{};
    if (takesDescriptors)
    {
        // An anonymous file, handed over as a descriptor: nothing is left behind if we die.
        const int fd = memfd_create("vorlex-editor-frame", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(sharedBytes)) != 0)
        {
            if (fd >= 0)
            {
                close(fd);
            }
            return false;
        }
        void* mapped = mmap(nullptr, sharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED)
        {
            close(fd);
            return false;
        }
        shared = static_cast<uint8_t*>(mapped);
        // xcb closes the descriptor once it is sent.
        attached = xcb_shm_attach_fd_checked(connection, sharedSegment, fd, 0);
    }
    else
    {
        sharedMemoryId = shmget(IPC_PRIVATE, sharedBytes, IPC_CREAT | 0600);
        void* mapped = sharedMemoryId >= 0 ? shmat(sharedMemoryId, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (mapped == reinterpret_cast<void*>(-1))
        {
            DetachSharedMemory();
            return false;
        }
        shared = static_cast<uint8_t*>(mapped);
        attached = xcb_shm_attach_checked(connection, sharedSegment, static_cast<uint32_t>(sharedMemoryId), 0);
    }
    xcb_generic_error_t* error = xcb_request_check(connection, attached);
    if (sharedMemoryId >= 0)
    {
        // Marked for removal now that the server has it (or could not take it): it goes when
        // both have let go.
        shmctl(sharedMemoryId, IPC_RMID, nullptr);
    }
    if (error != nullptr || xcb_connection_has_error(connection) != 0)
    {
        std::free(error);
        sharedSegment = 0;
        DetachSharedMemory();
        return false;
    }
    shmFirstEvent = extension->first_event;
    return true;
}

void X11EditorWindow::DetachSharedMemory()
{
    if (sharedSegment != 0 && connection != nullptr && xcb_connection_has_error(connection) == 0)
    {
        xcb_shm_detach(connection, sharedSegment);
        xcb_flush(connection);
    }
    sharedSegment = 0;
    if (shared != nullptr)
    {
        if (sharedMemoryId >= 0)
        {
            shmdt(shared);
        }
        else
        {
            munmap(shared, sharedBytes);
        }
    }
    if (sharedMemoryId >= 0)
    {
        shmctl(sharedMemoryId, IPC_RMID, nullptr);
    }
    shared = nullptr;
    sharedMemoryId = -1;
    sharedBytes = 0;
    waitingForSharedImage = false;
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
        layout.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        {
            if (f.data->depth == depth)
            {
                layout.bitsPerPixel = f.data->bits_per_pixel;
                layout.scanlinePad = f.data->scanline_pad;
            }
        }
        for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(setup); s.rem > 0 && !found; xcb_screen_next(&s))
        {
            for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0 && !found;
                 xcb_depth_next(&d))
            {
                for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
                {
                    if (v.data->visual_id == attributes->visual)
                    {
                        layout.redMask = v.data->red_mask;
                        layout.greenMask = v.data->green_mask;
                        layout.blueMask = v.data->blue_mask;
                        found = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR
                                || v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
                        break;
                    }
                }
            }
        }
        const uint32_t depthBits = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1u;
        layout.otherBits = depthBits & ~(layout.redMask | layout.greenMask | layout.blueMask);
        layout.byteChannels = layout.bitsPerPixel == 32 && IsByteMask(layout.redMask)
                              && IsByteMask(layout.greenMask) && IsByteMask(layout.blueMask);
        layout.redShift = LowestBit(layout.redMask);
        layout.greenShift = LowestBit(layout.greenMask);
        layout.blueShift = LowestBit(layout.blueMask);
        layout.swapBytes = layout.msbFirst != (std::endian::native == std::endian::big);
    }
    std::free(attributes);
    std::free(geometry);
    // Pixels of 16, 24 and 32 bits are written; a palette visual or another size shows nothing.
    return found && (layout.bitsPerPixel == 16 || layout.bitsPerPixel == 24 || layout.bitsPerPixel == 32);
}

void X11EditorWindow::ReadKeyboardMapping()
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    minKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    keysyms.clear();
    keysymsPerKeycode = 0;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, minKeycode, static_cast<uint8_t>(count)), nullptr);
    if (mapping == nullptr)
    {
        return;
    }
    const xcb_keysym_t* first = xcb_get_keyboard_mapping_keysyms(mapping);
    keysyms.assign(first, first + xcb_get_keyboard_mapping_keysyms_length(mapping));
    keysymsPerKeycode = mapping->keysyms_per_keycode;
    std::free(mapping);
}

EditorKey X11EditorWindow::KeyOf(const xcb_key_press_event_t& event) const
{
    if (keysymsPerKeycode <= 0 || event.detail < minKeycode)
    {
        return {};
    }
    const std::size_t row = static_cast<std::size_t>(event.detail - minKeycode) * keysymsPerKeycode;
    if (row >= keysyms.size())
    {
        return {};
    }
    const auto symbol = [&](int column) {
        const std::size_t at = row + static_cast<std::size_t>(column);
        return column < keysymsPerKeycode && at < keysyms.size() ? keysyms[at] : 0;
    };
    const xcb_keysym_t plain = symbol(0);
    const bool shift = (event.state & XCB_MOD_MASK_SHIFT) != 0;
    // Num Lock is the second modifier on every common server: with it the keypad gives digits.
    const bool numLock = (event.state & XCB_MOD_MASK_2) != 0;
    xcb_keysym_t sym = plain;
    if (plain >= kKeysymKpFirst && plain <= kKeysymKpLast)
    {
        if (numLock != shift && symbol(1) != 0)
        {
            sym = symbol(1);
        }
    }
    else if (shift && symbol(1) != 0)
    {
        sym = symbol(1);
    }

    switch (sym)
    {
    case kKeysymReturn:
    case kKeysymKpEnter:
        return EditorKey::Of(EditorKey::kReturn);
    case kKeysymEscape:
        return EditorKey::Of(EditorKey::kEscape);
    case kKeysymBackSpace:
        return EditorKey::Of(EditorKey::kBackspace);
    case kKeysymDelete:
        return EditorKey::Of(EditorKey::kDelete);
    case kKeysymTab:
        return EditorKey::Of(EditorKey::kTab);
    case kKeysymLeft:
        return EditorKey::Of(EditorKey::kLeft);
    case kKeysymRight:
        return EditorKey::Of(EditorKey::kRight);
    case kKeysymUp:
        return EditorKey::Of(EditorKey::kUp);
    case kKeysymDown:
        return EditorKey::Of(EditorKey::kDown);
    case kKeysymHome:
        return EditorKey::Of(EditorKey::kHome);
    case kKeysymEnd:
        return EditorKey::Of(EditorKey::kEnd);
    case kKeysymKpSubtract:
        return EditorKey::Character('-');
    case kKeysymKpAdd:
        return EditorKey::Character('+');
    case kKeysymKpDecimal:
        return EditorKey::Character('.');
    default:
        break;
    }
    if (sym >= kKeysymKp0 && sym <= kKeysymKp9)
    {
        return EditorKey::Character(static_cast<char>('0' + (sym - kKeysymKp0)));
    }
    if (sym >= 0x20 && sym < 0x7F)
    {
        char c = static_cast<char>(sym);
        // Caps Lock turns letters to capitals; keysyms of letters are the lower-case ones.
        if ((event.state & XCB_MOD_MASK_LOCK) != 0 && c >= 'a' && c <= 'z')
        {
            c = static_cast<char>(c - 'a' + 'A');
        }
        return EditorKey::Character(c);
    }
    return {};
}

void X11EditorWindow::ServeEvents()
{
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
    const uint8_t type = event.response_type & 0x7F;
    if (shmFirstEvent != 0 && type == shmFirstEvent + XCB_SHM_COMPLETION)
    {
        const auto& completion = reinterpret_cast<const xcb_shm_completion_event_t&>(event);
        if (completion.sequence == lastSharedPut)
        {
            waitingForSharedImage = false;
        }
        return;
    }
    switch (type)
    {
    case 0:
        break; // an error, such as a request on a window the host has destroyed meanwhile
    case XCB_EXPOSE:
    {
        const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
        if (expose.window == window)
        {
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
        const EditorKey key = KeyOf(reinterpret_cast<const xcb_key_press_event_t&>(event));
        if (key.code != EditorKey::kNone)
        {
            graphics.OnKeyDown(key, this);
        }
        break;
    }
    case XCB_MAPPING_NOTIFY:
        ReadKeyboardMapping();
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
    const bool fine = (motion.state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL)) != 0;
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
        graphics.OnMouseWheel(press.event_x, press.event_y, press.detail == kButtonWheelUp ? 1 : -1, fine, this);
        return;
    }
    if (press.detail != kButtonMain)
    {
        return;
    }
    using namespace X11EditorWindowLimits;
    const bool isDouble = !lastPressWasDouble && press.time - lastPressTime <= kDoubleClickMilliseconds
                          && std::abs(press.event_x - lastPressX) <= kDoubleClickPixels
                          && std::abs(press.event_y - lastPressY) <= kDoubleClickPixels;
    lastPressTime = press.time;
    lastPressX = press.event_x;
    lastPressY = press.event_y;
    lastPressWasDouble = isDouble;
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
    if (shared != nullptr)
    {
        WaitForSharedImage();
    }
    for (int i = 0; i < count; ++i)
    {
        if (shared != nullptr)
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

void X11EditorWindow::WaitForSharedImage()
{
    if (!waitingForSharedImage)
    {
        return;
    }
    // The completion event is not in yet. The server handles requests in order, so once it has
    // answered one sent now, it has read the image; the completion, when it comes, is ignored.
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(reply);
    waitingForSharedImage = false;
}

void X11EditorWindow::ConvertRow(const Rgba* in, int count, uint8_t* out)
{
    if (layout.byteChannels)
    {
        // A pixel as a word of this machine (Rgba's bytes in order), then each colour moved to its
        // place: shifts, masks and ors that the compiler runs on several pixels at once. The usual
        // layout (red, green, blue from bit 16 down, on a little-endian machine) gets constants.
        constexpr bool little = std::endian::native == std::endian::little;
        constexpr int kRedAt = little ? 0 : 24;
        constexpr int kGreenAt = little ? 8 : 16;
        constexpr int kBlueAt = little ? 16 : 8;
        const uint32_t other = layout.otherBits;
        const auto n = static_cast<std::size_t>(count);
        uint32_t* words = rowWords.data();
        std::memcpy(words, in, n * sizeof(uint32_t));
        if (little && !layout.swapBytes && layout.redShift == 16 && layout.greenShift == 8 && layout.blueShift == 0)
        {
            for (std::size_t x = 0; x < n; ++x)
            {
                const uint32_t v = words[x];
                words[x] = ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu) | other;
            }
        }
        else
        {
            const int r = layout.redShift;
            const int g = layout.greenShift;
            const int b = layout.blueShift;
            for (std::size_t x = 0; x < n; ++x)
            {
                const uint32_t v = words[x];
                uint32_t p = (((v >> kRedAt) & 0xFFu) << r) | (((v >> kGreenAt) & 0xFFu) << g)
                             | (((v >> kBlueAt) & 0xFFu) << b) | other;
                words[x] = layout.swapBytes ? __builtin_bswap32(p) : p;
            }
        }
        std::memcpy(out, words, n * sizeof(uint32_t));
        return;
    }
    const int bytes = layout.bitsPerPixel / 8;
    for (int x = 0; x < count; ++x)
    {
        WritePixel(out, in[x]);
        out += bytes;
    }
}

std::size_t X11EditorWindow::RowBytes(int pixels) const
{
    const auto bytesPerPixel = static_cast<std::size_t>(layout.bitsPerPixel / 8);
    const auto padBytes = static_cast<std::size_t>(std::max(layout.scanlinePad / 8, 1));
    return (static_cast<std::size_t>(std::max(pixels, 0)) * bytesPerPixel + padBytes - 1) / padBytes * padBytes;
}

void X11EditorWindow::WritePixel(uint8_t* out, Rgba pixel) const
{
    const uint32_t value = Channel(pixel.r, layout.redMask) | Channel(pixel.g, layout.greenMask)
                           | Channel(pixel.b, layout.blueMask) | layout.otherBits;
    const int bytes = layout.bitsPerPixel / 8;
    for (int b = 0; b < bytes; ++b)
    {
        const int shift = layout.msbFirst ? 8 * (bytes - 1 - b) : 8 * b;
        out[b] = static_cast<uint8_t>(value >> shift);
    }
}

void X11EditorWindow::PutRegionShared(const FrameBuffer& frame, const IRECT& region)
{
    const IRECT shown = PresentableRegion(region, frame, graphics.Width(), graphics.Height());
    if (shown.W() <= 0 || shown.H() <= 0)
    {
        return;
    }
    const std::size_t bytesPerPixel = static_cast<std::size_t>(layout.bitsPerPixel / 8);
    for (int y = shown.T; y < shown.B; ++y)
    {
        ConvertRow(&frame.At(shown.L, y), shown.W(),
                   shared + sharedStride * static_cast<std::size_t>(y) + bytesPerPixel * static_cast<std::size_t>(shown.L));
    }
    const xcb_void_cookie_t put = xcb_shm_put_image(
        connection, window, gc, static_cast<uint16_t>(graphics.Width()), static_cast<uint16_t>(graphics.Height()),
        static_cast<uint16_t>(shown.L), static_cast<uint16_t>(shown.T), static_cast<uint16_t>(shown.W()),
        static_cast<uint16_t>(shown.H()), static_cast<int16_t>(shown.L), static_cast<int16_t>(shown.T), depth,
        XCB_IMAGE_FORMAT_Z_PIXMAP, 1, sharedSegment, 0);
    lastSharedPut = static_cast<uint16_t>(put.sequence);
    waitingForSharedImage = true;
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
    const std::size_t stride = RowBytes(width);
    const int rowsPerRequest = static_cast<int>(std::max<std::size_t>(kMaxRequestBytes / stride, 1));
    for (int y0 = top; y0 < bottom; y0 += rowsPerRequest)
    {
        const int rows = std::min(rowsPerRequest, bottom - y0);
        scratch.resize(stride * static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row)
        {
            ConvertRow(&frame.At(left, y0 + row), width, scratch.data() + stride * static_cast<std::size_t>(row));
        }
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(rows), static_cast<int16_t>(left), static_cast<int16_t>(y0), 0, depth,
                      static_cast<uint32_t>(scratch.size()), scratch.data());
    }
}

void X11EditorWindow::SetKeyboardFocus(bool focused)
{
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
    return std::make_unique<X11EditorWindow>(graphics, loop);
}
