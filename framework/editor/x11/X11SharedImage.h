#pragma once

#include "framework/editor/IControl.h"

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

/** A window's pixels in its own format in memory the X server shares (MIT-SHM), shown with
    ShmPutImage, which copies nothing through the socket. The memory is an anonymous in-memory file
    handed to the server (MIT-SHM 1.2 and later) or a System V segment (older servers).
    User-interface thread; the connection outlives the attachment (Detach before disconnecting). */
class X11SharedImage
{
public:
    X11SharedImage() = default;
    ~X11SharedImage() { Detach(); }
    X11SharedImage(const X11SharedImage&) = delete;
    X11SharedImage& operator=(const X11SharedImage&) = delete;

    /** Shares an image of `height` rows of `stride` bytes with the server of `connection`. False,
        with nothing shared, where VORLEX_X11_NO_SHM is set to anything but "0", the server is not
        on this machine (a connection other than a Unix socket) or lacks MIT-SHM, or the memory
        cannot be made or attached: pixels then go with PutImage. Allocates; waits for the server. */
    bool Attach(xcb_connection_t* connection, std::size_t stride, int height);

    /** Lets go of the memory, on both sides. Safe to call twice. */
    void Detach();

    bool IsAttached() const { return pixels != nullptr; }

    /** Row `y` of the image, where converted pixels are written before Put shows them; each row
        lies Stride() bytes after the one before. */
    uint8_t* Row(int y) const { return pixels + stride * static_cast<std::size_t>(y); }
    std::size_t Stride() const { return stride; }

    /** Shows `area` of the image, `imageWidth` x `imageHeight` pixels of `depth` bits, at the same
        place in `window`. The server reads the memory later: WaitUntilRead before writing it
        again. */
    void Put(xcb_window_t window, xcb_gcontext_t gc, uint8_t depth, int imageWidth, int imageHeight,
             const IRECT& area);

    /** Returns once the server has read the image the last Put showed: at once when it has said so
        or nothing was put, else after one round trip. */
    void WaitUntilRead();

    /** Whether `event` is MIT-SHM's completion event, which it takes: the completion of the last
        Put ends the wait for it. */
    bool TakeCompletion(const xcb_generic_event_t& event);

private:
    xcb_connection_t* connection = nullptr;
    uint8_t* pixels = nullptr;
    std::size_t bytes = 0;
    std::size_t stride = 0;
    uint32_t segment = 0;           // the server's name for the memory
    int systemVId = -1;             // the System V segment, where the server takes no descriptor
    uint8_t firstEvent = 0;         // MIT-SHM's first event number on this server
    bool waitingForRead = false;    // the server may still read `pixels`
    uint16_t lastPut = 0;           // sequence number of the last ShmPutImage
};
