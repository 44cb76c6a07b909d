#pragma once

#include <cstddef>
#include <string>

/** Named shared memory that every process of the same user opening the same name sees alike.

    A segment is a 64-byte header followed by the payload:
      offset 0   4 bytes  tag "SMEM" (no terminating zero)
      offset 8   8 bytes  payload size, unsigned 64-bit, host byte order
      offset 64           payload (shmem_data)
    Everything else in the header stays zero.

    The first opener creates the segment; it runs the optional initialiser on the zero-filled
    payload and only then writes the size and, with release ordering, the tag. Every later opener
    attaches: it reads the tag with acquire ordering and, while the tag is still zero (a creator
    at work), retries in 1 ms steps for up to 200 ms. An attacher then checks:
    - tag not "SMEM": prints  shmem("<name>", <size>) failed: invalid header
    - another size in the header: prints  shmem("<name>", <size>) failed: size mismatch (found <n>)
    - the object smaller than the requested payload + 64 while its header names the requested
      size (an inconsistent object): the invalid-header message. An object too small for the
      request whose header names another size gets the size-mismatch message; one too small for
      a header at all gets the invalid-header message. Sizes print as signed 32-bit values.
    The attacher looks at the object's size before it maps the payload and never resizes it.

    The branch follows ActivePlatform() at open (a Windows build has only the Windows branch, over
    the system's calls; elsewhere that branch runs over the stand-in of platform/
    WindowsFileMapping.h); close uses the branch that opened.

    macOS (POSIX): the object "/" + name, created exclusively with mode 0600 (a second,
    non-exclusive open attaches). An object of another user or with any group/other permission
    bit is never used or removed: open returns null and prints a one-line "refused" notice. A
    failed attach and every shmem_close remove the name (unless it now names such a foreign
    object), so the next open creates a new segment while current users keep the old one.
    shmem_detach keeps the name.

    Windows: the file mapping "Local\\" + name. A segment lives while any handle to it is open;
    nothing is ever removed by name, so a failed attach leaves it as it is. When two openers both
    find no mapping, the one whose create call finds it already existing becomes an attacher.
    A view that does not fit into an existing smaller mapping is reported as on macOS.

    Names: 1 to 200 characters from letters, digits, '_', '-' and '.', and not "." or "..";
    anything else makes shmem_open return null. */
struct shmem_t
{
    std::string name;                       // as the caller gave it, without prefix
    void* mapping = nullptr;                // whole segment, header included; null when unmapped
    int descriptor = -1;                    // macOS: the shared-memory descriptor
    void* mappingHandle = nullptr;          // Windows: the file-mapping handle
    std::size_t size = 0;                   // payload size
    bool creator = false;                   // this handle created the segment
    bool windows = false;                   // opened by the Windows branch
};

/** Called by the creator on the mapped payload before the header is written. */
using shmem_initialiser = void (*)(void* payload, std::size_t size, void* context);

/** Opens (or creates) the segment `name` with a payload of `size` bytes; null on failure. */
shmem_t* shmem_open(const char* name, std::size_t size, shmem_initialiser initialise = nullptr,
                    void* context = nullptr);

/** Unmaps, closes and frees the handle; on macOS also removes the segment's name. Null is
    ignored. */
void shmem_close(shmem_t* handle);

/** Unmaps, closes and frees the handle but keeps the segment's name. Null is ignored. */
void shmem_detach(shmem_t* handle);

/** The payload; null for a null or unmapped handle. */
void* shmem_data(const shmem_t* handle);

/** The name given at open; "" for a null handle. */
const char* shmem_name(const shmem_t* handle);

/** The payload size given at open; 0 for a null handle. */
std::size_t shmem_size(const shmem_t* handle);

/** True when this handle created the segment; false for a null handle. */
bool shmem_is_creator(const shmem_t* handle);
