#pragma once

#include <string>

/** POSIX shared-memory objects as the group segment's macOS branch opens them. Any thread; no lock
    of our own; never blocks: a name that some process made into a FIFO or anything else that is
    not a plain shared-memory object is refused, never opened for I/O. */
namespace PosixSharedObject
{

enum class OpenMode
{
    CreateExclusive, // read-write; fails when the name exists
    CreateOrAttach,  // read-write; creates the object when it does not exist
    AttachReadOnly,  // read-only; fails when the name does not exist
};

/** Opens the object `path` ("/" + name) with permission bits `mode` for a new object. Never follows
    a link and never waits for a peer. Returns the descriptor, or -1 when the call fails or the name
    belongs to anything but a regular shared-memory object (that object is closed again and left as
    it is). */
int Open(const std::string& path, OpenMode mode, unsigned int mode_bits);

/** True when the object open on `descriptor` belongs to this user and gives no permission to
    anyone else. */
bool IsOwnPrivate(int descriptor);

/** Removes the name `path` unless it now names an object this user must leave alone: another
    user's, one open to others, or one that is not a regular shared-memory object. */
void RemoveName(const std::string& path);

} // namespace PosixSharedObject
