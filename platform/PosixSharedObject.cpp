/*
 * Opens POSIX shared-memory objects by name without following links or blocking, and refuses any
 * descriptor that fstat does not report as a regular file. RemoveName builds on Open and
 * IsOwnPrivate: it looks at what the name refers to now and unlinks it only when the object
 * belongs to the effective user and grants no group or other bits.
 */
#include "platform/PosixSharedObject.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PosixSharedObject
{

int Open(const std::string& path, OpenMode mode, unsigned int mode_bits)
{
    // O_NONBLOCK: opening a FIFO planted under the name must not wait for a writer.
    int flags = O_NONBLOCK | O_NOFOLLOW;
    switch (mode)
    {
    case OpenMode::CreateExclusive:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    case OpenMode::CreateOrAttach:
        flags |= O_RDWR | O_CREAT;
        break;
    case OpenMode::AttachReadOnly:
        flags |= O_RDONLY;
        break;
    }
    const int descriptor = shm_open(path.c_str(), flags, static_cast<mode_t>(mode_bits));
    if (descriptor < 0)
    {
        return -1;
    }
    struct stat status;
    // A failed fstat is refused like a wrong type, and the descriptor is closed so nothing leaks.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

bool IsOwnPrivate(int descriptor)
{
    struct stat status;
    return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid()
           && (status.st_mode & 077) == 0;
}

void RemoveName(const std::string& path)
{
    // Read-only and non-creating, so the mode bits are unused and a missing name returns early.
    const int descriptor = Open(path, OpenMode::AttachReadOnly, 0);
    if (descriptor < 0)
    {
        return;
    }
    const bool ours = IsOwnPrivate(descriptor);
    close(descriptor);
    if (ours)
    {
        shm_unlink(path.c_str());
    }
}

} // namespace PosixSharedObject

#endif
