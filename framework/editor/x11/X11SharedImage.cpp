#include "framework/editor/x11/X11SharedImage.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace
{

// Set (to anything but "0") to send pixels with PutImage even where the server offers MIT-SHM.
constexpr const char* kNoShmVariable = "VORLEX_X11_NO_SHM";

bool ShmDisabledByEnvironment()
{
    const char* value = std::getenv(kNoShmVariable);
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Whether the connection reaches a server on this machine, where shared memory can be seen by both.
bool IsLocalConnection(xcb_connection_t* connection)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) == 0
           && address.ss_family == AF_UNIX;
}

} // namespace

bool X11SharedImage::Attach(xcb_connection_t* server, std::size_t rowBytes, int height)
{
    if (ShmDisabledByEnvironment())
    {
        return false;
    }
    connection = server;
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

    stride = rowBytes;
    bytes = stride * static_cast<std::size_t>(height);
    if (bytes == 0)
    {
        return false;
    }
    segment = xcb_generate_id(connection);
    xcb_void_cookie_t attached{};
    if (takesDescriptors)
    {
        // An anonymous file, handed over as a descriptor: nothing is left behind if we die.
        const int fd = memfd_create("vorlex-editor-frame", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0)
        {
            if (fd >= 0)
            {
                close(fd);
            }
            return false;
        }
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED)
        {
            close(fd);
            return false;
        }
        pixels = static_cast<uint8_t*>(mapped);
        // xcb closes the descriptor once it is sent.
        attached = xcb_shm_attach_fd_checked(connection, segment, fd, 0);
    }
    else
    {
        systemVId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* mapped = systemVId >= 0 ? shmat(systemVId, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (mapped == reinterpret_cast<void*>(-1))
        {
            Detach();
            return false;
        }
        pixels = static_cast<uint8_t*>(mapped);
        attached = xcb_shm_attach_checked(connection, segment, static_cast<uint32_t>(systemVId), 0);
    }
    xcb_generic_error_t* error = xcb_request_check(connection, attached);
    if (systemVId >= 0)
    {
        // Marked for removal now that the server has it (or could not take it): it goes when
        // both have let go.
        shmctl(systemVId, IPC_RMID, nullptr);
    }
    if (error != nullptr || xcb_connection_has_error(connection) != 0)
    {
        std::free(error);
        segment = 0;
        Detach();
        return false;
    }
    firstEvent = extension->first_event;
    return true;
}

void X11SharedImage::Detach()
{
    if (segment != 0 && connection != nullptr && xcb_connection_has_error(connection) == 0)
    {
        xcb_shm_detach(connection, segment);
        xcb_flush(connection);
    }
    segment = 0;
    if (pixels != nullptr)
    {
        if (systemVId >= 0)
        {
            shmdt(pixels);
        }
        else
        {
            munmap(pixels, bytes);
        }
    }
    if (systemVId >= 0)
    {
        shmctl(systemVId, IPC_RMID, nullptr);
    }
    pixels = nullptr;
    systemVId = -1;
    bytes = 0;
    waitingForRead = false;
    connection = nullptr;
}

void X11SharedImage::Put(xcb_window_t window, xcb_gcontext_t gc, uint8_t depth, int imageWidth, int imageHeight,
                         const IRECT& area)
{
    const xcb_void_cookie_t put = xcb_shm_put_image(
        connection, window, gc, static_cast<uint16_t>(imageWidth), static_cast<uint16_t>(imageHeight),
        static_cast<uint16_t>(area.L), static_cast<uint16_t>(area.T), static_cast<uint16_t>(area.W()),
        static_cast<uint16_t>(area.H()), static_cast<int16_t>(area.L), static_cast<int16_t>(area.T), depth,
        XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment, 0);
    lastPut = static_cast<uint16_t>(put.sequence);
    waitingForRead = true;
}

void X11SharedImage::WaitUntilRead()
{
    if (!waitingForRead)
    {
        return;
    }
    // The completion event is not in yet. The server handles requests in order, so once it has
    // answered one sent now, it has read the image; the completion, when it comes, is ignored.
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(reply);
    waitingForRead = false;
}

bool X11SharedImage::TakeCompletion(const xcb_generic_event_t& event)
{
    const uint8_t type = event.response_type & 0x7F;
    if (firstEvent == 0 || type != firstEvent + XCB_SHM_COMPLETION)
    {
        return false;
    }
    const auto& completion = reinterpret_cast<const xcb_shm_completion_event_t&>(event);
    if (completion.sequence == lastPut)
    {
        waitingForRead = false;
    }
    return true;
}
