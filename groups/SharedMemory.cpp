#include "groups/SharedMemory.h"

#include "platform/Platform.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#if defined(_WIN32)
// The system's own file-mapping calls; a Windows build has no POSIX branch.
#include <windows.h>
#else
#include "platform/PosixSharedObject.h"
#include "platform/WindowsFileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Elsewhere the Windows branch runs over the stand-in of those calls, under the same names.
using namespace Win32;
#endif

namespace
{

constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kSizeOffset = 8;
constexpr std::size_t kMaxNameLength = 200;

// How long an attacher waits for a creator that has made the object but not yet stamped it.
constexpr auto kTagWait = std::chrono::milliseconds(200);
constexpr auto kTagPoll = std::chrono::milliseconds(1);

uint32_t TagWord()
{
    uint32_t word;
    std::memcpy(&word, "SMEM", sizeof word);
    return word;
}

bool IsValidName(const char* name)
{
    if (name == nullptr)
    {
        return false;
    }
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > kMaxNameLength || std::strcmp(name, ".") == 0
        || std::strcmp(name, "..") == 0)
    {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i)
    {
        const char c = name[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                           || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!plain)
        {
            return false;
        }
    }
    return true;
}

// The header lives in page-aligned shared memory, so its tag word is suitably aligned.
uint32_t LoadTag(const void* header)
{
    auto* word = static_cast<uint32_t*>(const_cast<void*>(header));
    return std::atomic_ref<uint32_t>(*word).load(std::memory_order_acquire);
}

uint64_t LoadHeaderSize(const void* header)
{
    uint64_t size;
    std::memcpy(&size, static_cast<const unsigned char*>(header) + kSizeOffset, sizeof size);
    return size;
}

// The tag goes last, with release ordering: whoever sees it sees the initialised payload too.
void StampHeader(void* header, std::size_t payloadSize)
{
    const uint64_t size = payloadSize;
    std::memcpy(static_cast<unsigned char*>(header) + kSizeOffset, &size, sizeof size);
    std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(header))
        .store(TagWord(), std::memory_order_release);
}

void ReportInvalidHeader(const shmem_t& handle)
{
    std::fprintf(stderr, "shmem(\"%s\", %d) failed: invalid header\n", handle.name.c_str(),
                 static_cast<int>(static_cast<int32_t>(handle.size)));
}

void ReportSizeMismatch(const shmem_t& handle, uint64_t found)
{
    std::fprintf(stderr, "shmem(\"%s\", %d) failed: size mismatch (found %d)\n",
                 handle.name.c_str(), static_cast<int>(static_cast<int32_t>(handle.size)),
                 static_cast<int>(static_cast<int32_t>(found)));
}

// An attacher's verdict on what it found; prints the matching message. `fits` says whether the
// object is large enough for the requested payload.
bool AcceptHeader(const shmem_t& handle, uint32_t tag, uint64_t found, bool fits)
{
    if (tag != TagWord())
    {
        ReportInvalidHeader(handle);
        return false;
    }
    if (found != handle.size)
    {
        ReportSizeMismatch(handle, found);
        return false;
    }
    if (!fits)
    {
        // The header names the requested size but the object cannot hold it.
        ReportInvalidHeader(handle);
        return false;
    }
    return true;
}

void Release(shmem_t* handle, bool removeName)
{
    if (handle == nullptr)
    {
        return;
    }
    handle->creator = false;
    if (handle->windows)
    {
        if (handle->mapping != nullptr)
        {
            UnmapViewOfFile(handle->mapping);
        }
        if (handle->mappingHandle != nullptr)
        {
            CloseHandle(static_cast<HANDLE>(handle->mappingHandle));
        }
    }
#if !defined(_WIN32)
    else
    {
        if (handle->mapping != nullptr)
        {
            munmap(handle->mapping, handle->size + kHeaderBytes);
        }
        if (handle->descriptor >= 0)
        {
            close(handle->descriptor);
            if (removeName)
            {
                PosixSharedObject::RemoveName("/" + handle->name);
            }
        }
    }
#else
    (void)removeName; // nothing is removed by name on Windows
#endif
    delete handle;
}

#if !defined(_WIN32)

constexpr mode_t kSegmentMode = 0600;

// Reads the header of an object that may still be in the making: retries while it has no size
// yet or no tag yet, up to kTagWait. Returns false when the header could not be mapped.
bool PeekPosixHeader(int descriptor, uint32_t& tag, uint64_t& found, off_t& objectSize)
{
    const auto deadline = std::chrono::steady_clock::now() + kTagWait;
    for (;;)
    {
        struct stat status;
        if (fstat(descriptor, &status) != 0)
        {
            return false;
        }
        objectSize = status.st_size;
        tag = 0;
        found = 0;
        if (objectSize >= static_cast<off_t>(kHeaderBytes))
        {
            void* header = mmap(nullptr, kHeaderBytes, PROT_READ, MAP_SHARED, descriptor, 0);
            if (header == MAP_FAILED)
            {
                return false;
            }
            tag = LoadTag(header);
            found = LoadHeaderSize(header);
            munmap(header, kHeaderBytes);
        }
        else if (objectSize > 0)
        {
            return true; // a creator sizes the object in one step: this one never had a header
        }
        if (tag != 0 || std::chrono::steady_clock::now() >= deadline)
        {
            return true;
        }
        std::this_thread::sleep_for(kTagPoll);
    }
}

shmem_t* OpenPosix(shmem_t* handle, shmem_initialiser initialise, void* context)
{
    const std::string path = "/" + handle->name;
    const std::size_t total = handle->size + kHeaderBytes;

    handle->creator = true;
    int descriptor = PosixSharedObject::Open(path, PosixSharedObject::OpenMode::CreateExclusive, kSegmentMode);
    if (descriptor < 0)
    {
        handle->creator = false;
        descriptor = PosixSharedObject::Open(path, PosixSharedObject::OpenMode::CreateOrAttach, kSegmentMode);
        if (descriptor < 0)
        {
            delete handle;
            return nullptr;
        }
    }
    handle->descriptor = descriptor;

    if (handle->creator)
    {
        // Only the creator sizes the object; an object it cannot size would fault when touched.
        void* mapping = MAP_FAILED;
        if (ftruncate(descriptor, static_cast<off_t>(total)) == 0)
        {
            mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        }
        if (mapping == MAP_FAILED)
        {
            Release(handle, true);
            return nullptr;
        }
        handle->mapping = mapping;
        if (initialise != nullptr)
        {
            initialise(static_cast<unsigned char*>(mapping) + kHeaderBytes, handle->size, context);
        }
        StampHeader(mapping, handle->size);
        return handle;
    }

    // Another user's object, or one others may use, is neither joined nor removed.
    if (!PosixSharedObject::IsOwnPrivate(descriptor))
    {
        std::fprintf(stderr,
                     "shmem(\"%s\") refused: segment belongs to another user or is open to "
                     "other users\n",
                     handle->name.c_str());
        Release(handle, false);
        return nullptr;
    }

    uint32_t tag = 0;
    uint64_t found = 0;
    off_t objectSize = 0;
    if (!PeekPosixHeader(descriptor, tag, found, objectSize))
    {
        Release(handle, true);
        return nullptr;
    }
    if (!AcceptHeader(*handle, tag, found, objectSize >= static_cast<off_t>(total)))
    {
        Release(handle, true);
        return nullptr;
    }
    void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED)
    {
        Release(handle, true);
        return nullptr;
    }
    handle->mapping = mapping;
    return handle;
}

#endif

uint32_t WaitForTag(const void* header)
{
    const auto deadline = std::chrono::steady_clock::now() + kTagWait;
    uint32_t tag = LoadTag(header);
    while (tag == 0 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(kTagPoll);
        tag = LoadTag(header);
    }
    return tag;
}

shmem_t* OpenWindows(shmem_t* handle, shmem_initialiser initialise, void* context)
{
    handle->windows = true;
    const std::string mappingName = "Local\\" + handle->name;
    const uint64_t total = static_cast<uint64_t>(handle->size) + kHeaderBytes;

    handle->creator = false;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mappingName.c_str());
    if (mapping == nullptr)
    {
        handle->creator = true;
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                     static_cast<DWORD>(total >> 32), static_cast<DWORD>(total),
                                     mappingName.c_str());
        // Someone else created it between our two calls: attach to theirs, so that there is
        // exactly one creator.
        if (mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS)
        {
            handle->creator = false;
        }
    }
    if (mapping == nullptr)
    {
        Release(handle, false);
        return nullptr;
    }
    handle->mappingHandle = mapping;

    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<std::size_t>(total));
    if (handle->creator)
    {
        if (view == nullptr)
        {
            Release(handle, false);
            return nullptr;
        }
        handle->mapping = view;
        if (initialise != nullptr)
        {
            initialise(static_cast<unsigned char*>(view) + kHeaderBytes, handle->size, context);
        }
        StampHeader(view, handle->size);
        return handle;
    }

    if (view != nullptr)
    {
        handle->mapping = view;
        const uint32_t tag = WaitForTag(view);
        if (!AcceptHeader(*handle, tag, LoadHeaderSize(view), true))
        {
            Release(handle, false);
            return nullptr;
        }
        return handle;
    }

    // The existing mapping is smaller than asked for: say why, as the POSIX branch does.
    void* header = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kHeaderBytes);
    if (header != nullptr)
    {
        const uint32_t tag = WaitForTag(header);
        AcceptHeader(*handle, tag, LoadHeaderSize(header), false);
        UnmapViewOfFile(header);
    }
    Release(handle, false);
    return nullptr;
}

} // namespace

shmem_t* shmem_open(const char* name, std::size_t size, shmem_initialiser initialise, void* context)
{
#if defined(_WIN32)
    using Offset = int64_t;
#else
    using Offset = off_t;
#endif
    if (!IsValidName(name) || size > std::numeric_limits<std::size_t>::max() - kHeaderBytes
        || static_cast<uint64_t>(size) + kHeaderBytes
               > static_cast<uint64_t>(std::numeric_limits<Offset>::max()))
    {
        return nullptr;
    }
    auto* handle = new shmem_t;
    handle->name = name;
    handle->size = size;
#if defined(_WIN32)
    return OpenWindows(handle, initialise, context);
#else
    if (ActivePlatform() == Platform::Windows)
    {
        return OpenWindows(handle, initialise, context);
    }
    return OpenPosix(handle, initialise, context);
#endif
}

void shmem_close(shmem_t* handle)
{
    Release(handle, true);
}

void shmem_detach(shmem_t* handle)
{
    Release(handle, false);
}

void* shmem_data(const shmem_t* handle)
{
    if (handle == nullptr || handle->mapping == nullptr)
    {
        return nullptr;
    }
    return static_cast<unsigned char*>(handle->mapping) + kHeaderBytes;
}

const char* shmem_name(const shmem_t* handle)
{
    return handle == nullptr ? "" : handle->name.c_str();
}

std::size_t shmem_size(const shmem_t* handle)
{
    return handle == nullptr ? 0 : handle->size;
}

bool shmem_is_creator(const shmem_t* handle)
{
    return handle != nullptr && handle->creator;
}
