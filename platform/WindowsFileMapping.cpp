#include "platform/WindowsFileMapping.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Win32
{
namespace
{

// The control block sits in front of the mapping's bytes. 64 KiB keeps every view page-aligned
// for page sizes up to that, and is the Windows allocation granularity for view offsets anyway.
constexpr uint64_t kControlBytes = 65536;
constexpr uint64_t kViewGranularity = 65536;
constexpr uint32_t kReadyMark = 0x4D465756u;

// How long an opener waits for a creator that is still setting the object up, and how long a
// creator waits for an object of the same name that is being removed to disappear.
constexpr auto kSetUpWait = std::chrono::milliseconds(200);
constexpr auto kRemovalWait = std::chrono::milliseconds(1000);

struct Control
{
    uint32_t ready;   // kReadyMark once size and holders are valid
    uint32_t holders; // handles and views open on the mapping, in every process
    uint64_t size;    // the mapping's size in bytes
};

static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);

thread_local DWORD lastError = ERROR_SUCCESS;

// This process's access to one backing object: its descriptor and the mapped control block.
// Handles and views share it; it holds no count of its own.
struct Section
{
    std::string backingName;
    int descriptor = -1;
    Control* control = nullptr;

    Section() = default;
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    ~Section()
    {
        if (control != nullptr)
        {
            munmap(control, sizeof(Control));
        }
        if (descriptor >= 0)
        {
            close(descriptor);
        }
    }
};

struct HandleRecord
{
    std::shared_ptr<Section> section;
    DWORD access;
    pid_t owner;
};

struct ViewRecord
{
    std::shared_ptr<Section> section;
    std::size_t length;
    pid_t owner;
};

std::mutex registryMutex;
std::set<const HandleRecord*> liveHandles;
std::map<const void*, ViewRecord> liveViews;

std::atomic_ref<uint32_t> Holders(Control* control)
{
    return std::atomic_ref<uint32_t>(control->holders);
}

bool IsPlainNameCharacter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
           || c == '-' || c == '.';
}

// Per-user backing name; every other character is escaped so no name can reach outside the
// flat POSIX namespace or collide with another after escaping.
bool MakeBackingName(const char* name, std::string& backingName)
{
    if (name == nullptr || *name == '\0')
    {
        return false;
    }
    backingName = "/vorlex-win-" + std::to_string(geteuid()) + "-";
    for (const char* p = name; *p != '\0'; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (IsPlainNameCharacter(c))
        {
            backingName += static_cast<char>(c);
        }
        else
        {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            backingName += escaped;
        }
    }
    return backingName.size() <= 255;
}

void Release(Section& section)
{
    if (Holders(section.control).fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        shm_unlink(section.backingName.c_str());
    }
}

enum class Outcome
{
    Done,
    Absent, // no such object, or one whose last holder is removing it
    Failed, // lastError says why
};

// The first steps of joining and creating: shm_open with `flags` and `mode` into a new section.
// Absent when it fails with `absentError` (no such object to join, or the name already taken).
Outcome OpenSection(const std::string& backingName, int flags, mode_t mode, int absentError,
                    std::shared_ptr<Section>& opened)
{
    const int descriptor = shm_open(backingName.c_str(), flags, mode);
    if (descriptor < 0)
    {
        if (errno == absentError)
        {
            return Outcome::Absent;
        }
        lastError = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
        return Outcome::Failed;
    }
    opened = std::make_shared<Section>();
    opened->backingName = backingName;
    opened->descriptor = descriptor;
    return Outcome::Done;
}

// Maps the section's control block; false when it cannot be mapped.
bool MapControl(Section& section)
{
    void* control = mmap(nullptr, sizeof(Control), PROT_READ | PROT_WRITE, MAP_SHARED, section.descriptor, 0);
    if (control == MAP_FAILED)
    {
        return false;
    }
    section.control = static_cast<Control*>(control);
    return true;
}

// Takes one hold on an existing backing object.
Outcome JoinExisting(const std::string& backingName, std::shared_ptr<Section>& joined)
{
    std::shared_ptr<Section> section;
    const Outcome opened = OpenSection(backingName, O_RDWR, 0, ENOENT, section);
    if (opened != Outcome::Done)
    {
        return opened;
    }

    // The creator sizes the object and then marks the control block ready; wait for both.
    const auto deadline = std::chrono::steady_clock::now() + kSetUpWait;
    for (;;)
    {
        struct stat status;
        if (fstat(section->descriptor, &status) != 0 || status.st_uid != geteuid()
            || (status.st_mode & 077) != 0)
        {
            lastError = ERROR_ACCESS_DENIED;
            return Outcome::Failed;
        }
        if (static_cast<uint64_t>(status.st_size) >= kControlBytes)
        {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            lastError = ERROR_INVALID_HANDLE;
            return Outcome::Failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!MapControl(*section))
    {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return Outcome::Failed;
    }
    std::atomic_ref<uint32_t> ready(section->control->ready);
    while (ready.load(std::memory_order_acquire) != kReadyMark)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            lastError = ERROR_INVALID_HANDLE;
            return Outcome::Failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A count of zero means the last holder is on its way to removing the object: it is gone.
    uint32_t count = Holders(section->control).load(std::memory_order_acquire);
    do
    {
        if (count == 0)
        {
            return Outcome::Absent;
        }
    } while (!Holders(section->control)
                  .compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire));
    joined = std::move(section);
    return Outcome::Done;
}

// Creates the backing object with one hold; Absent when the name is already taken.
Outcome CreateNew(const std::string& backingName, uint64_t size, std::shared_ptr<Section>& created)
{
    std::shared_ptr<Section> section;
    const Outcome opened = OpenSection(backingName, O_RDWR | O_CREAT | O_EXCL, 0600, EEXIST, section);
    if (opened != Outcome::Done)
    {
        return opened;
    }
    if (ftruncate(section->descriptor, static_cast<off_t>(kControlBytes + size)) != 0 || !MapControl(*section))
    {
        shm_unlink(backingName.c_str());
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return Outcome::Failed;
    }
    section->control->size = size;
    Holders(section->control).store(1, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(section->control->ready).store(kReadyMark, std::memory_order_release);
    created = std::move(section);
    return Outcome::Done;
}

HANDLE Register(std::shared_ptr<Section> section, DWORD access)
{
    auto* record = new HandleRecord{std::move(section), access, getpid()};
    std::lock_guard<std::mutex> lock(registryMutex);
    liveHandles.insert(record);
    return const_cast<HandleRecord*>(record);
}

} // namespace

HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL /*inheritHandle*/, const char* name)
{
    std::string backingName;
    if (!MakeBackingName(name, backingName))
    {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    std::shared_ptr<Section> section;
    switch (JoinExisting(backingName, section))
    {
    case Outcome::Done:
        lastError = ERROR_SUCCESS;
        return Register(std::move(section), desiredAccess);
    case Outcome::Absent:
        lastError = ERROR_FILE_NOT_FOUND;
        return nullptr;
    case Outcome::Failed:
        break;
    }
    return nullptr;
}

HANDLE CreateFileMappingA(HANDLE file, void* /*securityAttributes*/, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, const char* name)
{
    const uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    std::string backingName;
    if (file != INVALID_HANDLE_VALUE || protect != PAGE_READWRITE || size == 0
        || size > static_cast<uint64_t>(INT64_MAX) - kControlBytes
        || !MakeBackingName(name, backingName))
    {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + kRemovalWait;
    for (;;)
    {
        std::shared_ptr<Section> section;
        Outcome outcome = CreateNew(backingName, size, section);
        if (outcome == Outcome::Done)
        {
            lastError = ERROR_SUCCESS;
            return Register(std::move(section), FILE_MAP_ALL_ACCESS);
        }
        if (outcome == Outcome::Absent)
        {
            outcome = JoinExisting(backingName, section);
            if (outcome == Outcome::Done)
            {
                lastError = ERROR_ALREADY_EXISTS;
                return Register(std::move(section), FILE_MAP_ALL_ACCESS);
            }
        }
        if (outcome == Outcome::Failed)
        {
            return nullptr;
        }
        // The name belongs to an object that is being removed; its last holder unlinks it next.
        if (std::chrono::steady_clock::now() >= deadline)
        {
            lastError = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                    std::size_t bytesToMap)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    const auto* record = static_cast<const HandleRecord*>(mapping);
    if (liveHandles.count(record) == 0 || record->owner != getpid())
    {
        lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    int protection = 0;
    if ((desiredAccess & FILE_MAP_WRITE) != 0)
    {
        protection = PROT_READ | PROT_WRITE;
    }
    else if ((desiredAccess & FILE_MAP_READ) != 0)
    {
        protection = PROT_READ;
    }
    const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    if (protection == 0 || offset % kViewGranularity != 0)
    {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    const uint64_t size = record->section->control->size;
    const uint64_t length = bytesToMap != 0 ? bytesToMap : (offset < size ? size - offset : 0);
    if ((desiredAccess & ~record->access & (FILE_MAP_READ | FILE_MAP_WRITE)) != 0 || offset >= size
        || length > size - offset)
    {
        lastError = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    void* view = mmap(nullptr, static_cast<std::size_t>(length), protection, MAP_SHARED,
                      record->section->descriptor, static_cast<off_t>(kControlBytes + offset));
    if (view == MAP_FAILED)
    {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    // The handle keeps the count above zero, so a plain increment is safe here.
    Holders(record->section->control).fetch_add(1, std::memory_order_relaxed);
    liveViews.emplace(view,
                      ViewRecord{record->section, static_cast<std::size_t>(length), getpid()});
    lastError = ERROR_SUCCESS;
    return view;
}

BOOL UnmapViewOfFile(const void* baseAddress)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    const auto found = liveViews.find(baseAddress);
    if (found == liveViews.end() || found->second.owner != getpid())
    {
        lastError = ERROR_INVALID_ADDRESS;
        return FALSE;
    }
    munmap(const_cast<void*>(baseAddress), found->second.length);
    Release(*found->second.section);
    liveViews.erase(found);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    const auto* record = static_cast<const HandleRecord*>(handle);
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        if (liveHandles.count(record) == 0 || record->owner != getpid())
        {
            lastError = ERROR_INVALID_HANDLE;
            return FALSE;
        }
        liveHandles.erase(record);
    }
    Release(*record->section);
    delete record;
    return TRUE;
}

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}

} // namespace Win32
