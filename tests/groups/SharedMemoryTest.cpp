/*
 * Tests the shmem_* shared-memory module from outside. Segments are made and attached by name, and
 * their 64-byte header and payload are checked with direct POSIX shm or Win32 file-mapping calls
 * rather than through the module. The parameterised suite runs each case under both the MacOS and
 * the Windows platform profile, while the per-platform fixtures cover each branch's own lifetime,
 * removal and refusal rules. Cross-process cases fork children with Spawn, line them up through
 * pipe-based Signal objects made before the fork, and read each child's verdict as an exit status
 * through ExitStatus. HandMadeSegment plants objects with bad headers, wrong sizes or foreign
 * modes, and keeps its own descriptor so they can be inspected after the module refuses them.
 */
#include "groups/SharedMemory.h"
#include "platform/Platform.h"
#include "platform/WindowsFileMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{


// Header layout as the segment format defines it, written out here independently.
constexpr std::size_t kHeader = 64;
// Byte offset of the 64-bit payload-size field. The tag sits at offsets 0 to 3, and bytes 4 to 7
// stay zero, as NewSegmentHasTaggedHeaderAndZeroPayload checks.
constexpr std::size_t kSizeField = 8;

// Unique per process and per call, so parallel runs never share a segment.
std::string UniqueName(const char* what)
{
    // Function-local counter bumped on every call, so the third call in process 4242 for "share"
    // yields vorlex-shmtest-4242-3-share.
    static int counter = 0;
    return "vorlex-shmtest-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-"
           + what;
}

std::string PosixPath(const std::string& name)
{
    // shm_open names take a single leading slash. The module's own names carry none, as the
    // refused "/lead" case shows.
    return "/" + name;
}

std::string WindowsName(const std::string& name)
{
    return "Local\\" + name;
}

struct Closer
{
    // Deleter for Handle. A test handle ends with a close, not a detach, which under the macOS
    // profile also removes the name, so tests that need the name to outlive a handle use raw
    // pointers and shmem_detach instead.
    void operator()(shmem_t* handle) const { shmem_close(handle); }
};
using Handle = std::unique_ptr<shmem_t, Closer>;

Handle Open(const std::string& name, std::size_t size, shmem_initialiser initialise = nullptr,
            void* context = nullptr)
{
    // Holds null when the module refuses, which the tests compare against nullptr.
    return Handle(shmem_open(name.c_str(), size, initialise, context));
}

unsigned char* Bytes(const Handle& handle)
{
    // The payload start, kHeader bytes into the segment. Tests step back by kHeader from here to
    // reach the header.
    return static_cast<unsigned char*>(shmem_data(handle.get()));
}

// Removes a POSIX name at the end of a test, whatever happened in between.
struct NameGuard
{
    std::string path;
    // The result is ignored: a close under the macOS profile already unlinks the name, so this
    // often finds nothing to remove.
    ~NameGuard() { shm_unlink(path.c_str()); }
};

bool PosixNameExists(const std::string& name)
{
    // Without O_CREAT this only probes and never makes the name.
    const int fd = shm_open(PosixPath(name).c_str(), O_RDONLY, 0);
    if (fd < 0)
    {
        return false;
    }
    close(fd);
    return true;
}

bool WindowsMappingExists(const std::string& name)
{
    // Read access is enough to learn whether the name resolves. The handle is closed at once, so
    // the probe does not keep the mapping alive by itself.
    Win32::HANDLE handle = Win32::OpenFileMappingA(Win32::FILE_MAP_READ, Win32::FALSE,
                                                   WindowsName(name).c_str());
    if (handle == nullptr)
    {
        return false;
    }
    Win32::CloseHandle(handle);
    return true;
}

bool SegmentExists(Platform platform, const std::string& name)
{
    return platform == Platform::Windows ? WindowsMappingExists(name) : PosixNameExists(name);
}

// The first `bytes` bytes of the segment, read with the system calls directly.
std::vector<unsigned char> ReadSegment(Platform platform, const std::string& name,
                                       std::size_t bytes)
{
    // Left empty when the name is missing or the mapping fails, so the callers' size assertions
    // catch both cases.
    std::vector<unsigned char> contents;
    if (platform == Platform::Windows)
    {
        Win32::HANDLE handle = Win32::OpenFileMappingA(Win32::FILE_MAP_READ, Win32::FALSE,
                                                       WindowsName(name).c_str());
        if (handle == nullptr)
        {
            return contents;
        }
        // Maps only the first `bytes` bytes. A request larger than the mapping fails, as the Win32
        // test at the end shows, and leaves contents empty.
        void* view = Win32::MapViewOfFile(handle, Win32::FILE_MAP_READ, 0, 0, bytes);
        if (view != nullptr)
        {
            const auto* p = static_cast<const unsigned char*>(view);
            contents.assign(p, p + bytes);
            Win32::UnmapViewOfFile(view);
        }
        Win32::CloseHandle(handle);
        return contents;
    }
    const int fd = shm_open(PosixPath(name).c_str(), O_RDONLY, 0);
    if (fd < 0)
    {
        return contents;
    }
    // Callers ask for at most header plus payload, the object's full size.
    void* mapping = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (mapping != MAP_FAILED)
    {
        const auto* p = static_cast<const unsigned char*>(mapping);
        contents.assign(p, p + bytes);
        munmap(mapping, bytes);
    }
    close(fd);
    return contents;
}

uint64_t SizeField(const std::vector<unsigned char>& header)
{
    uint64_t size = 0;
    // Needs at least 16 bytes. A shorter vector, such as the empty result of a failed ReadSegment,
    // yields 0, and 0 matches none of the sizes tested.
    if (header.size() >= kSizeField + sizeof size)
    {
        std::memcpy(&size, header.data() + kSizeField, sizeof size);
    }
    return size;
}

// A header as a well-behaved creator writes it.
std::vector<unsigned char> ValidHeader(uint64_t payloadSize)
{
    // Everything but the tag and the size field stays zero. For example, ValidHeader(64) holds
    // "SMEM", four zero bytes, the value 64 at offset 8, and 48 zero bytes after it.
    std::vector<unsigned char> header(kHeader, 0);
    std::memcpy(header.data(), "SMEM", 4);
    std::memcpy(header.data() + kSizeField, &payloadSize, sizeof payloadSize);
    return header;
}

// An object of `objectBytes` made by hand (not by the module), holding `contents` at its start.
// It keeps its own descriptor or handle, so it can be inspected after the module gave up on it.
class HandMadeSegment
{
public:
    // Made() turns true only after every step has succeeded. Tests assert it before use, since a
    // failure part-way leaves the object half built.
    HandMadeSegment(Platform platform, std::string name, std::size_t objectBytes,
                    const std::vector<unsigned char>& contents, mode_t mode = 0600)
        : platform(platform), name(std::move(name)), objectBytes(objectBytes)
    {
        if (platform == Platform::Windows)
        {
            handle = Win32::CreateFileMappingA(Win32::INVALID_HANDLE_VALUE, nullptr,
                                               Win32::PAGE_READWRITE, 0,
                                               static_cast<Win32::DWORD>(objectBytes),
                                               WindowsName(this->name).c_str());
            if (handle != nullptr)
            {
                void* view =
                    Win32::MapViewOfFile(handle, Win32::FILE_MAP_ALL_ACCESS, 0, 0, objectBytes);
                if (view != nullptr)
                {
                    // contents must not be longer than objectBytes; the rest of the new mapping
                    // stays zero.
                    std::memcpy(view, contents.data(), contents.size());
                    Win32::UnmapViewOfFile(view);
                    ok = true;
                }
            }
            return;
        }
        // O_EXCL fails if the name already exists, so the object is surely the one made here. The
        // wanted mode is set later with fchmod, because the mode given to shm_open is masked by
        // the umask.
        fd = shm_open(PosixPath(this->name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        // ftruncate fixes the exact object size, which may be smaller than a header (10 bytes in
        // one case).
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(objectBytes)) != 0 || fchmod(fd, mode) != 0)
        {
            return;
        }
        void* mapping = mmap(nullptr, objectBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapping != MAP_FAILED)
        {
            // The descriptor stays open after munmap, so the object outlives any unlink the module
            // does.
            std::memcpy(mapping, contents.data(), contents.size());
            munmap(mapping, objectBytes);
            ok = true;
        }
    }

    // Unlinks the name only on the POSIX path. On Windows, closing the handle drops this holder's
    // reference.
    ~HandMadeSegment()
    {
        if (handle != nullptr)
        {
            Win32::CloseHandle(handle);
        }
        if (fd >= 0)
        {
            close(fd);
            shm_unlink(PosixPath(name).c_str());
        }
    }

    HandMadeSegment(const HandMadeSegment&) = delete;
    HandMadeSegment& operator=(const HandMadeSegment&) = delete;

    bool Made() const { return ok; }
    // Exposed so a test can fchown the object to another owner.
    int Descriptor() const { return fd; }

    // Size of the object behind our own descriptor (POSIX only).
    off_t ObjectSize() const
    {
        struct stat status;
        // -1 when fstat fails, which never equals an expected size.
        return fstat(fd, &status) == 0 ? status.st_size : -1;
    }

    // Current contents through our own descriptor or handle.
    std::vector<unsigned char> Contents(std::size_t bytes) const
    {
        std::vector<unsigned char> contents;
        if (platform == Platform::Windows)
        {
            // Maps through the handle kept since construction, so this works even after the module
            // has refused the object.
            void* view = Win32::MapViewOfFile(handle, Win32::FILE_MAP_READ, 0, 0, bytes);
            if (view != nullptr)
            {
                const auto* p = static_cast<const unsigned char*>(view);
                contents.assign(p, p + bytes);
                Win32::UnmapViewOfFile(view);
            }
            return contents;
        }
        void* mapping = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
        if (mapping != MAP_FAILED)
        {
            const auto* p = static_cast<const unsigned char*>(mapping);
            contents.assign(p, p + bytes);
            munmap(mapping, bytes);
        }
        return contents;
    }

    // Whether the name still leads to this very object (POSIX only).
    bool NameStillLeadsHere() const
    {
        // Opens the name anew and compares device and inode with our descriptor. True means the
        // module neither unlinked nor replaced the object.
        const int other = shm_open(PosixPath(name).c_str(), O_RDONLY, 0);
        if (other < 0)
        {
            return false;
        }
        struct stat mine, theirs;
        const bool same = fstat(fd, &mine) == 0 && fstat(other, &theirs) == 0
                          && mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
        close(other);
        return same;
    }

private:
    Platform platform;
    std::string name;
    std::size_t objectBytes;
    int fd = -1;
    Win32::HANDLE handle = nullptr;
    bool ok = false;
};

// A one-way signal between processes; every Await takes one Raise. Waits are bounded so a fault
// fails the test instead of hanging it.
class Signal
{
public:
    // The read end is non-blocking, so Await can try a read and fall back to poll without blocking
    // past its deadline. A failed pipe leaves both ends at -1, so every Await times out and the
    // test fails rather than hangs.
    Signal()
    {
        if (pipe(fds) != 0)
        {
            fds[0] = fds[1] = -1;
        }
        else
        {
            fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        }
    }

    ~Signal()
    {
        for (int fd : fds)
        {
            if (fd >= 0)
            {
                close(fd);
            }
        }
    }

    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // One byte per waiter: Raise(8) lets eight separate Awaits return, in any of the processes
    // sharing the pipe.
    void Raise(int times = 1)
    {
        for (int i = 0; i < times; ++i)
        {
            const char byte = 1;
            if (write(fds[1], &byte, 1) != 1)
            {
                return;
            }
        }
    }

    // Five seconds for the whole wait. After poll wakes, the loop retries the read, because
    // another process may have taken the byte first.
    bool Await()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;)
        {
            char byte;
            if (read(fds[0], &byte, 1) == 1)
            {
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                return false;
            }
            pollfd ready{fds[0], POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left.count()));
        }
    }

private:
    int fds[2];
};

// Runs `body` in a child process; its result becomes the child's exit status.
template <typename Body>
pid_t Spawn(Body body)
{
    // The child leaves through _exit, so the parent's exit-time handlers and buffered output are
    // not run a second time. Only the low 8 bits of the returned int reach the parent, which is
    // why bodies return small codes. Objects captured by reference are the child's own copies,
    // except for pipes and shared mappings.
    const pid_t pid = fork();
    if (pid == 0)
    {
        _exit(body());
    }
    return pid;
}

int ExitStatus(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
    {
        return -1;
    }
    // A child ended by a signal maps above 1000, so SIGKILL (9) gives 1009, which never equals a
    // body's code. -1 covers a failed fork or a failed wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

unsigned char Pattern(std::size_t i)
{
    // Truncated to a byte: Pattern(0) = 7, Pattern(8) = 255, and Pattern(9) = 286 mod 256 = 30.
    // Neighbouring bytes differ, and an all-zero payload already fails at byte 0.
    return static_cast<unsigned char>(i * 31 + 7);
}

bool HoldsPattern(const void* payload, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(payload);
    for (std::size_t i = 0; i < size; ++i)
    {
        if (p[i] != Pattern(i))
        {
            return false;
        }
    }
    return true;
}

// Filled in by SlowPatternInitialiser in whichever process runs it. started and pause let a test
// hold the creator inside the initialiser while another process opens.
struct InitialiserLog
{
    int calls = 0;
    void* payload = nullptr;
    std::size_t size = 0;
    bool payloadWasZero = false;
    Signal* started = nullptr;
    bool pause = false;
};

// Records its call, tells a waiting attacher that the segment exists, takes its time, and only
// then fills the payload.
void SlowPatternInitialiser(void* payload, std::size_t size, void* context)
{
    auto* log = static_cast<InitialiserLog*>(context);
    ++log->calls;
    log->payload = payload;
    log->size = size;
    const auto* p = static_cast<const unsigned char*>(payload);
    // Checks that the payload is all zero on entry, so the initialiser is shown to get a cleared
    // payload.
    log->payloadWasZero = true;
    for (std::size_t i = 0; i < size; ++i)
    {
        log->payloadWasZero = log->payloadWasZero && p[i] == 0;
    }
    if (log->started != nullptr)
    {
        // Raised before any byte is written, so a waiting process opens while the payload is still
        // zero.
        log->started->Raise();
    }
    if (log->pause)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto* bytes = static_cast<unsigned char*>(payload);
    for (std::size_t i = 0; i < size; ++i)
    {
        bytes[i] = Pattern(i);
    }
}

void CountingInitialiser(void*, std::size_t, void* context)
{
    // Only counts calls, so an attacher can prove that its initialiser never ran.
    ++*static_cast<int*>(context);
}

std::string InvalidHeaderMessage(const std::string& name, const char* size)
{
    // The exact expected stderr line, trailing newline included. The size is passed as text
    // because the module prints it in its own format (see the signed cases).
    return "shmem(\"" + name + "\", " + size + ") failed: invalid header\n";
}

std::string SizeMismatchMessage(const std::string& name, const char* size, const char* found)
{
    return "shmem(\"" + name + "\", " + size + ") failed: size mismatch (found " + found + ")\n";
}

// ---------------------------------------------------------------------------------------------
// Behaviour shared by both deliverables.

class SharedMemory : public testing::TestWithParam<Platform>
{
protected:
    // Held for the whole test, so every shmem call in the test body runs under the parameter's
    // profile.
    ScopedPlatformProfile platform{GetParam()};
    bool OnWindows() const { return GetParam() == Platform::Windows; }
};

std::string PlatformName(const testing::TestParamInfo<Platform>& info)
{
    // Suffix of the generated test names, for example
    // BothPlatforms/SharedMemory.PayloadAddressFollowsTheHeader/Windows.
    return info.param == Platform::Windows ? "Windows" : "MacOS";
}

INSTANTIATE_TEST_SUITE_P(BothPlatforms, SharedMemory,
                         testing::Values(Platform::MacOS, Platform::Windows), PlatformName);

TEST_P(SharedMemory, CreatorAndAttacherShareBytesAcrossProcesses)
{
    const std::string name = UniqueName("share");
    NameGuard guard{PosixPath(name)};
    constexpr std::size_t kSize = 4096;

    Handle creator = Open(name, kSize);
    ASSERT_NE(creator, nullptr);
    EXPECT_TRUE(shmem_is_creator(creator.get()));
    EXPECT_STREQ(shmem_name(creator.get()), name.c_str());
    EXPECT_EQ(shmem_size(creator.get()), kSize);
    for (std::size_t i = 0; i < kSize; ++i)
    {
        Bytes(creator)[i] = Pattern(i);
    }

    // The child gets name and kSize through the fork. It must attach rather than create and see
    // the pattern written before the fork, and its later write must show in the parent's mapping.
    const pid_t child = Spawn([&] {
        shmem_t* attacher = shmem_open(name.c_str(), kSize);
        if (attacher == nullptr)
        {
            return 1;
        }
        const int result = shmem_is_creator(attacher) ? 2
                           : !HoldsPattern(shmem_data(attacher), kSize) ? 3
                                                                        : 0;
        static_cast<unsigned char*>(shmem_data(attacher))[0] = 0xC5;
        // Detach, not close, so under the macOS profile the name the parent still holds is left in
        // place.
        shmem_detach(attacher);
        return result;
    });
    EXPECT_EQ(ExitStatus(child), 0) << "1: no handle, 2: became creator, 3: other bytes";
    EXPECT_EQ(Bytes(creator)[0], 0xC5) << "the attacher's write is seen by the creator";
}

TEST_P(SharedMemory, NewSegmentHasTaggedHeaderAndZeroPayload)
{
    // One byte, one page, and a size that is not a multiple of a page.
    for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{34336}})
    {
        SCOPED_TRACE(size);
        const std::string name = UniqueName("header");
        NameGuard guard{PosixPath(name)};
        Handle handle = Open(name, size);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(shmem_is_creator(handle.get()));

        const std::vector<unsigned char> segment = ReadSegment(GetParam(), name, kHeader + size);
        ASSERT_EQ(segment.size(), kHeader + size);
        EXPECT_EQ(std::memcmp(segment.data(), "SMEM", 4), 0);
        EXPECT_EQ(SizeField(segment), size);
        // The four bytes between the tag and the size field.
        for (std::size_t i : {4, 5, 6, 7})
        {
            EXPECT_EQ(segment[i], 0) << "header byte " << i;
        }
        // From offset 16 to the end, both the rest of the header and the whole payload must be
        // zero.
        for (std::size_t i = 16; i < kHeader + size; ++i)
        {
            ASSERT_EQ(segment[i], 0) << "byte " << i;
        }
        if (!OnWindows())
        {
            struct stat status;
            const int fd = shm_open(PosixPath(name).c_str(), O_RDONLY, 0);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(fstat(fd, &status), 0);
            close(fd);
            EXPECT_EQ(static_cast<std::size_t>(status.st_size), kHeader + size);
            // The new object is readable and writable by its owner only.
            EXPECT_EQ(status.st_mode & 0777, 0600u);
        }
    }
}

TEST_P(SharedMemory, PayloadAddressFollowsTheHeader)
{
    const std::string name = UniqueName("address");
    NameGuard guard{PosixPath(name)};
    Handle handle = Open(name, 128);
    ASSERT_NE(handle, nullptr);
    // Writing through the payload address lands at segment offset 64.
    Bytes(handle)[0] = 0x11;
    Bytes(handle)[127] = 0x22;
    const std::vector<unsigned char> segment = ReadSegment(GetParam(), name, kHeader + 128);
    ASSERT_EQ(segment.size(), kHeader + 128);
    EXPECT_EQ(segment[kHeader], 0x11);
    EXPECT_EQ(segment[kHeader + 127], 0x22);
    EXPECT_EQ(std::memcmp(segment.data(), "SMEM", 4), 0);
}

struct MismatchCase
{
    const char* label;
    std::size_t existing;
    std::size_t requested;
    const char* requestedText;
    const char* foundText;
};

TEST_P(SharedMemory, SizeMismatchIsReportedAndOnlyMacOSReplacesTheSegment)
{
    // The third request overflows a 32-bit int: 3000000000 − 4294967296 = −1294967296, which is
    // the text the message must show.
    const MismatchCase cases[] = {
        {"larger request", 16, 32, "32", "16"},
        {"smaller request", 64, 16, "16", "64"},
        {"request beyond 31 bits prints signed", 16, 3000000000u, "-1294967296", "16"},
    };
    for (const MismatchCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string name = UniqueName("mismatch");
        NameGuard guard{PosixPath(name)};
        Handle holder = Open(name, c.existing);
        ASSERT_NE(holder, nullptr);
        Bytes(holder)[0] = 0x3C;

        // Captures the module's single error line for the exact comparison below.
        testing::internal::CaptureStderr();
        Handle failed = Open(name, c.requested);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(failed, nullptr);
        EXPECT_EQ(message, SizeMismatchMessage(name, c.requestedText, c.foundText));

        // The holder's segment is untouched either way (its header sits just before the payload).
        const unsigned char* holderHeader = Bytes(holder) - kHeader;
        // The header is read through the holder's own mapping, just before its payload.
        EXPECT_EQ(SizeField(std::vector<unsigned char>(holderHeader, holderHeader + kHeader)),
                  c.existing);
        EXPECT_EQ(std::memcmp(holderHeader, "SMEM", 4), 0);
        EXPECT_EQ(Bytes(holder)[0], 0x3C);

        // 1 << 20 is one MiB, so only the third case skips the fresh open.
        if (c.requested > (1u << 20))
        {
            continue; // no need to make a segment that large
        }
        if (OnWindows())
        {
            // Its holder keeps the old segment, so the same request keeps failing...
            testing::internal::CaptureStderr();
            Handle again = Open(name, c.requested);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      SizeMismatchMessage(name, c.requestedText, c.foundText));
            EXPECT_EQ(again, nullptr);
            // ...while the right size still attaches...
            Handle attacher = Open(name, c.existing);
            ASSERT_NE(attacher, nullptr);
            EXPECT_FALSE(shmem_is_creator(attacher.get()));
            EXPECT_EQ(Bytes(attacher)[0], 0x3C);
            // ...until the last holder is gone.
            attacher.reset();
            holder.reset();
        }
        // On macOS this creates a new zeroed segment even though holder is still open. On Windows
        // it succeeds only because both holders were reset above.
        Handle fresh = Open(name, c.requested);
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(shmem_is_creator(fresh.get()));
        EXPECT_EQ(Bytes(fresh)[0], 0);
        if (holder != nullptr)
        {
            EXPECT_EQ(Bytes(holder)[0], 0x3C) << "the old segment lives on for its users";
        }
    }
}

struct BadHeaderCase
{
    const char* label;
    const char* tag; // four bytes
    bool sizeFieldMatches;
};

TEST_P(SharedMemory, ObjectWithoutTagIsReportedAsInvalidHeader)
{
    constexpr std::size_t kSize = 256;
    const BadHeaderCase cases[] = {
        {"garbage", "JUNK", false},
        {"near miss with the right size", "SMEm", true},
        {"tag never written", "\0\0\0\0", true},
    };
    for (const BadHeaderCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string name = UniqueName("badheader");
        std::vector<unsigned char> contents(kHeader + kSize, 0xA7);
        std::memcpy(contents.data(), c.tag, 4);
        // The fill byte repeated, so in those cases the size field is as garbled as the rest.
        const uint64_t sizeField = c.sizeFieldMatches ? kSize : 0xA7A7A7A7A7A7A7A7u;
        std::memcpy(contents.data() + kSizeField, &sizeField, sizeof sizeField);
        // Made by hand so the module meets an object it did not stamp.
        HandMadeSegment made(GetParam(), name, kHeader + kSize, contents);
        ASSERT_TRUE(made.Made());

        testing::internal::CaptureStderr();
        Handle handle = Open(name, kSize);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), InvalidHeaderMessage(name, "256"));
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(made.Contents(kHeader + kSize), contents) << "the object is not written to";
        if (OnWindows())
        {
            EXPECT_TRUE(WindowsMappingExists(name)) << "nothing is removed by name";
        }
        else
        {
            EXPECT_FALSE(PosixNameExists(name)) << "a failed attach removes the name";
            Handle fresh = Open(name, kSize);
            ASSERT_NE(fresh, nullptr);
            EXPECT_TRUE(shmem_is_creator(fresh.get()));
        }
    }
}

TEST_P(SharedMemory, InitialiserRunsOnTheCreatorsPayloadBeforeAttachersGetIn)
{
    constexpr std::size_t kSize = 8192;
    const std::string name = UniqueName("initialiser");
    NameGuard guard{PosixPath(name)};
    Signal started;

    // The child starts opening as soon as the creator's initialiser has begun, so it meets a
    // segment that exists but is not yet stamped.
    const pid_t child = Spawn([&] {
        if (!started.Await())
        {
            return 1;
        }
        int attacherInitialiserCalls = 0;
        // An attacher passes an initialiser too. It must not run, which the child reports as code
        // 5.
        shmem_t* attacher = shmem_open(name.c_str(), kSize, CountingInitialiser,
                                       &attacherInitialiserCalls);
        if (attacher == nullptr)
        {
            return 2;
        }
        const int result = shmem_is_creator(attacher) ? 3
                           : !HoldsPattern(shmem_data(attacher), kSize) ? 4
                           : attacherInitialiserCalls != 0 ? 5
                                                           : 0;
        shmem_detach(attacher);
        return result;
    });

    InitialiserLog log;
    log.started = &started;
    log.pause = true;
    // The initialiser raises started, sleeps 50 ms, and only then writes the pattern.
    Handle creator = Open(name, kSize, SlowPatternInitialiser, &log);
    ASSERT_NE(creator, nullptr);
    EXPECT_TRUE(shmem_is_creator(creator.get()));
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.payload, shmem_data(creator.get()));
    EXPECT_EQ(log.size, kSize);
    // The module handed the initialiser a cleared payload.
    EXPECT_TRUE(log.payloadWasZero);
    EXPECT_EQ(ExitStatus(child), 0)
        << "1: never started, 2: no handle, 3: became creator, 4: saw a partial payload, "
           "5: ran its initialiser";
}

TEST_P(SharedMemory, EightSimultaneousOpenersHaveExactlyOneCreator)
{
    constexpr int kProcesses = 8;
    constexpr int kRounds = 12; // the create race is narrow: give it several chances
    constexpr std::size_t kSize = 512;
    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE(round);
        const std::string name = UniqueName("eight");
        NameGuard guard{PosixPath(name)};
        // start lines the children up, opened counts them in, and release holds them all until all
        // eight have opened.
        Signal start, opened, release;

        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i)
        {
            children.push_back(Spawn([&] {
                if (!start.Await())
                {
                    return 10;
                }
                InitialiserLog log;
                // Every child passes the initialiser without a pause or a signal, so only the
                // creator's log should show one call.
                shmem_t* handle = shmem_open(name.c_str(), kSize, SlowPatternInitialiser, &log);
                opened.Raise();
                // Everyone holds on until all have opened, so no segment can vanish in between.
                const bool released = release.Await();
                if (handle == nullptr)
                {
                    return 2;
                }
                int result = shmem_is_creator(handle) ? 1 : 0;
                // log.calls must equal result, that is 1 for the creator and 0 for each attacher,
                // and every process must see the creator's full pattern.
                if (!HoldsPattern(shmem_data(handle), kSize) || log.calls != result || !released)
                {
                    result = 3;
                }
                shmem_detach(handle);
                return result;
            }));
        }
        // Eight bytes, one per child, so all of them begin their open at nearly the same moment.
        start.Raise(kProcesses);
        for (int i = 0; i < kProcesses; ++i)
        {
            EXPECT_TRUE(opened.Await());
        }
        release.Raise(kProcesses);

        int creators = 0;
        int attachers = 0;
        for (const pid_t child : children)
        {
            const int status = ExitStatus(child);
            // Other codes are 2 for no handle, 3 for wrong bytes, a wrong call count or a timeout,
            // 10 for never started, and 1000 or more for killed.
            EXPECT_TRUE(status == 0 || status == 1) << "status " << status;
            creators += status == 1;
            attachers += status == 0;
        }
        ASSERT_EQ(creators, 1);
        ASSERT_EQ(attachers, kProcesses - 1);
    }
}

TEST_P(SharedMemory, NamesOutsideTheSafeAlphabetAreRefused)
{
    const std::string tooLong(201, 'n');
    // Empty, slashed, spaced, backslashed, non-ASCII, dot-only, semicolon and 201-character names.
    // Each must be refused with nothing printed.
    const char* const refused[] = {"", "a/b", "/lead", "a b", "a\\b", "caf\xc3\xa9", ".", "..",
                                   "semi;colon", tooLong.c_str()};
    for (const char* name : refused)
    {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(shmem_open(name, 64), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_EQ(shmem_open(nullptr, 64), nullptr);

    // The whole permitted alphabet, and the longest permitted length.
    const std::string alphabet = UniqueName("AZaz09_-.");
    // Padded with x to exactly 200 characters, one fewer than the refused tooLong.
    const std::string longest = alphabet + std::string(200 - alphabet.size(), 'x');
    for (const std::string& name : {alphabet, longest})
    {
        NameGuard guard{PosixPath(name)};
        Handle handle = Open(name, 64);
        ASSERT_NE(handle, nullptr) << name;
        EXPECT_TRUE(SegmentExists(GetParam(), name));
    }
}

// The open records its profile. Closing under the other profile must still remove the segment by
// the opening profile's rules.
TEST_P(SharedMemory, HandleKeepsTheBranchThatOpenedIt)
{
    const std::string name = UniqueName("branch");
    NameGuard guard{PosixPath(name)};
    shmem_t* handle = shmem_open(name.c_str(), 64);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(SegmentExists(GetParam(), name));
    {
        // Close under the other profile: the handle must still be closed the way it was opened.
        ScopedPlatformProfile other(OnWindows() ? Platform::MacOS : Platform::Windows);
        shmem_close(handle);
    }
    EXPECT_FALSE(SegmentExists(GetParam(), name));
}

// ---------------------------------------------------------------------------------------------

TEST(SharedMemoryHandle, NullHandleAccessorsGiveNeutralValues)
{
    // Each accessor and both release calls must accept a null handle.
    EXPECT_EQ(shmem_data(nullptr), nullptr);
    EXPECT_FALSE(shmem_is_creator(nullptr));
    EXPECT_STREQ(shmem_name(nullptr), "");
    EXPECT_EQ(shmem_size(nullptr), 0u);
    shmem_close(nullptr);
    shmem_detach(nullptr);
}

// ---------------------------------------------------------------------------------------------
// macOS (POSIX shared memory).

class SharedMemoryMacOS : public testing::Test
{
protected:
    ScopedPlatformProfile platform{Platform::MacOS};
};

struct RefusedCase
{
    const char* label;
    mode_t mode;
    bool foreignOwner;
};

TEST_F(SharedMemoryMacOS, ForeignOrOpenSegmentIsNeitherJoinedNorRemoved)
{
    constexpr std::size_t kSize = 64;
    const RefusedCase cases[] = {
        {"mode 0666", 0666, false},
        {"mode 0640", 0640, false},
        {"mode 0604", 0604, false},
        {"owned by uid 65534", 0600, true},
    };
    for (const RefusedCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Only root can give the object another owner. The case is recorded as skipped and the
        // loop goes on with the rest.
        if (c.foreignOwner && geteuid() != 0)
        {
            RecordProperty("skipped", "changing an owner needs root");
            continue;
        }
        const std::string name = UniqueName("foreign");
        std::vector<unsigned char> contents = ValidHeader(kSize);
        contents.resize(kHeader + kSize, 0x5E);
        // Every header and size here is valid, so only the mode or the owner can cause the
        // refusal.
        HandMadeSegment made(Platform::MacOS, name, kHeader + kSize, contents, c.mode);
        ASSERT_TRUE(made.Made());
        if (c.foreignOwner)
        {
            ASSERT_EQ(fchown(made.Descriptor(), 65534, 65534), 0);
        }

        testing::internal::CaptureStderr();
        Handle handle = Open(name, kSize);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(handle, nullptr);
        // The refusal must not be reported as a header or size fault, and at most one line may be
        // printed.
        EXPECT_EQ(message.find("failed: invalid header"), std::string::npos) << message;
        EXPECT_EQ(message.find("failed: size mismatch"), std::string::npos) << message;
        EXPECT_LE(std::count(message.begin(), message.end(), '\n'), 1) << message;
        // Neither unlinked, replaced, written to nor resized.
        EXPECT_TRUE(made.NameStillLeadsHere());
        EXPECT_EQ(made.Contents(kHeader + kSize), contents);
        EXPECT_EQ(made.ObjectSize(), static_cast<off_t>(kHeader + kSize));
    }
}

// A FIFO that any process of the user may plant under the segment's name must neither be joined
// nor make the open wait for a writer, in any of the open's paths (create, attach, removal).
TEST_F(SharedMemoryMacOS, FifoUnderTheNameIsRefusedWithoutWaiting)
{
    const std::string name = UniqueName("fifo");
    // /dev/shm is where POSIX shared-memory names appear on Linux, so a FIFO made there sits under
    // the name shm_open resolves.
    const std::string file = "/dev/shm/" + name;
    if (mkfifo(file.c_str(), 0600) != 0)
    {
        GTEST_SKIP() << "no /dev/shm to plant a FIFO in";
    }
    // Opened in a child, so an open that blocks cannot hang the test itself.
    const pid_t pid = Spawn([&] {
        Handle handle = Open(name, 64);
        return handle == nullptr ? 0 : 1;
    });
    int status = -1;
    // Checks with WNOHANG for up to 500 × 10 ms = 5 s.
    for (int waited = 0; waited < 500 && status < 0; ++waited)
    {
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid)
        {
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000;
        }
        else
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (status < 0)
    {
        // A child still open after the wait is killed and reaped, and status stays -1.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    struct stat after;
    const bool fifoLeft = stat(file.c_str(), &after) == 0 && S_ISFIFO(after.st_mode);
    // Removed before the expectations, so a failure leaves no FIFO behind.
    unlink(file.c_str());
    EXPECT_EQ(status, 0) << "the open hangs (-1) or joins the FIFO (1)";
    EXPECT_TRUE(fifoLeft) << "what is not ours is left alone";
}

struct TooSmallCase
{
    const char* label;
    std::size_t objectBytes;
    uint64_t headerSize; // 0: no header written
    std::size_t requested;
    const char* requestedText;
    const char* foundText; // null: invalid header expected
};

TEST_F(SharedMemoryMacOS, MismatchedObjectIsRefusedWithoutResizing)
{
    // Row one is an 80-byte object whose header names 16 bytes against a 4096-byte request, a size
    // mismatch. Row two has a header naming the request but an object too short for it, an invalid
    // header. Row three has 10 bytes, too few for a header. Row four prints its found size signed.
    const TooSmallCase cases[] = {
        {"header names a smaller payload", kHeader + 16, 16, 4096, "4096", "16"},
        {"header names the requested payload", kHeader + 16, 4096, 4096, "4096", nullptr},
        {"too small for a header", 10, 0, 16, "16", nullptr},
        {"header names a payload beyond 31 bits", kHeader + 16, 3000000000u, 16, "16",
         "-1294967296"},
    };
    for (const TooSmallCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string name = UniqueName("small");
        std::vector<unsigned char> contents(c.objectBytes, 0x6B);
        if (c.headerSize != 0)
        {
            const std::vector<unsigned char> header = ValidHeader(c.headerSize);
            std::copy(header.begin(), header.end(), contents.begin());
        }
        HandMadeSegment made(Platform::MacOS, name, c.objectBytes, contents);
        ASSERT_TRUE(made.Made());

        testing::internal::CaptureStderr();
        Handle handle = Open(name, c.requested);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(message, c.foundText != nullptr
                               ? SizeMismatchMessage(name, c.requestedText, c.foundText)
                               : InvalidHeaderMessage(name, c.requestedText));
        // The module must not ftruncate a refused object.
        EXPECT_EQ(made.ObjectSize(), static_cast<off_t>(c.objectBytes)) << "never resized";
        EXPECT_EQ(made.Contents(c.objectBytes), contents);
        // These objects carry mode 0600 and our owner, so the module removes their name, unlike
        // the foreign ones above.
        EXPECT_FALSE(PosixNameExists(name)) << "our own broken object's name is removed";
    }
}

TEST_F(SharedMemoryMacOS, AnyCloseRemovesTheNameWhileOldMappingsKeepWorking)
{
    for (const bool closeCreator : {true, false})
    {
        SCOPED_TRACE(closeCreator ? "creator closes" : "attacher closes");
        const std::string name = UniqueName("close");
        NameGuard guard{PosixPath(name)};
        Handle creator = Open(name, 32);
        ASSERT_NE(creator, nullptr);
        Handle attacher = Open(name, 32);
        ASSERT_NE(attacher, nullptr);
        ASSERT_FALSE(shmem_is_creator(attacher.get()));
        Bytes(creator)[0] = 0x71;

        // Whichever handle is kept, the other is closed, and closing either one unlinks the name.
        Handle survivor = closeCreator ? std::move(attacher) : std::move(creator);
        (closeCreator ? creator : attacher).reset();
        EXPECT_FALSE(PosixNameExists(name));

        Handle next = Open(name, 32);
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(shmem_is_creator(next.get()));
        // next is a separate object: the writes through next and through survivor must not show in
        // each other.
        EXPECT_EQ(Bytes(next)[0], 0) << "a new, separate segment";
        Bytes(next)[1] = 0x72;
        Bytes(survivor)[2] = 0x73;
        EXPECT_EQ(Bytes(survivor)[0], 0x71) << "the old mapping still works";
        EXPECT_EQ(Bytes(survivor)[1], 0);
        EXPECT_EQ(Bytes(next)[2], 0);
    }
}

TEST_F(SharedMemoryMacOS, DetachKeepsTheNameAndCloseRemovesIt)
{
    const std::string name = UniqueName("detach");
    NameGuard guard{PosixPath(name)};
    shmem_t* creator = shmem_open(name.c_str(), 16);
    ASSERT_NE(creator, nullptr);

    // Another process attaches, writes and detaches.
    const pid_t child = Spawn([&] {
        shmem_t* attacher = shmem_open(name.c_str(), 16);
        if (attacher == nullptr || shmem_is_creator(attacher))
        {
            return 1;
        }
        static_cast<unsigned char*>(shmem_data(attacher))[3] = 0x44;
        shmem_detach(attacher);
        return 0;
    });
    ASSERT_EQ(ExitStatus(child), 0);
    // The creator detaches as well, which leaves the name and the data in place.
    shmem_detach(creator);
    ASSERT_TRUE(PosixNameExists(name));

    Handle later = Open(name, 16);
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(shmem_is_creator(later.get()));
    EXPECT_EQ(Bytes(later)[3], 0x44);
    // later was only an attacher, yet closing it removes the name.
    later.reset();
    EXPECT_FALSE(PosixNameExists(name));
    Handle fresh = Open(name, 16);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(shmem_is_creator(fresh.get()));
}

// ---------------------------------------------------------------------------------------------
// Windows (named file mappings).

class SharedMemoryWindows : public testing::Test
{
protected:
    ScopedPlatformProfile platform{Platform::Windows};
};

TEST_F(SharedMemoryWindows, SegmentLivesWhileAnyProcessHoldsIt)
{
    const std::string name = UniqueName("lifetime");
    // attached says the child holds the segment, parentDone that the parent has written byte 1,
    // and childDone that the child has closed.
    Signal attached, parentDone, childDone;
    Handle creator = Open(name, 64);
    ASSERT_NE(creator, nullptr);
    ASSERT_TRUE(shmem_is_creator(creator.get()));
    Bytes(creator)[0] = 0xA1;

    const pid_t child = Spawn([&] {
        shmem_t* attacher = shmem_open(name.c_str(), 64);
        if (attacher == nullptr || shmem_is_creator(attacher))
        {
            return 1;
        }
        auto* bytes = static_cast<unsigned char*>(shmem_data(attacher));
        const bool sawCreator = bytes[0] == 0xA1;
        attached.Raise();
        const bool sawLater = parentDone.Await() && bytes[1] == 0xB2;
        shmem_close(attacher);
        childDone.Raise();
        return !sawCreator ? 2 : !sawLater ? 3 : 0;
    });

    ASSERT_TRUE(attached.Await());
    // The creator closes while the child still holds the segment.
    creator.reset();
    // The child still holds the segment, so closing the creator removed nothing.
    Handle later = Open(name, 64);
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(shmem_is_creator(later.get()));
    EXPECT_EQ(Bytes(later)[0], 0xA1);
    Bytes(later)[1] = 0xB2;
    later.reset();
    // Raised only after later is reset, so the child's close drops the last holder.
    parentDone.Raise();
    EXPECT_TRUE(childDone.Await());
    EXPECT_EQ(ExitStatus(child), 0) << "1: no handle or became creator, 2/3: other bytes";

    // The last holder is gone: the mapping with it.
    EXPECT_FALSE(WindowsMappingExists(name));
    Handle fresh = Open(name, 64);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(shmem_is_creator(fresh.get()));
    EXPECT_EQ(Bytes(fresh)[0], 0);
}

TEST_F(SharedMemoryWindows, DetachAndCloseBothRemoveNothingByName)
{
    const std::string name = UniqueName("noremove");
    Handle creator = Open(name, 8);
    ASSERT_NE(creator, nullptr);
    // A second holder each time, closed or detached at once while the creator keeps holding.
    shmem_close(shmem_open(name.c_str(), 8));
    shmem_detach(shmem_open(name.c_str(), 8));
    Handle attacher = Open(name, 8);
    ASSERT_NE(attacher, nullptr);
    EXPECT_FALSE(shmem_is_creator(attacher.get()));
}

// ---------------------------------------------------------------------------------------------
// The stand-in's own Windows rules, where the module alone does not exercise them.

TEST(WindowsFileMappingStandIn, FollowsWindowsLifetimeAndSizeRules)
{
    using namespace Win32;
    // Exercises the Win32 calls directly, without the module.
    const std::string name = WindowsName(UniqueName("standin"));

    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    HANDLE first =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // A second create opens the existing mapping with its own size.
    HANDLE second =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 5000, name.c_str());
    ASSERT_NE(second, nullptr);
    // The existing mapping keeps its 100 bytes and ignores the 5000 requested, so a 101-byte view
    // fails.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(MapViewOfFile(second, FILE_MAP_ALL_ACCESS, 0, 0, 101), nullptr);
    void* view = MapViewOfFile(second, FILE_MAP_ALL_ACCESS, 0, 0, 100);
    ASSERT_NE(view, nullptr);
    static_cast<unsigned char*>(view)[99] = 0x99;

    // A view holds the mapping alive after every handle is closed.
    EXPECT_EQ(CloseHandle(first), TRUE);
    EXPECT_EQ(CloseHandle(second), TRUE);
    // A handle closed twice fails the second time with ERROR_INVALID_HANDLE.
    EXPECT_EQ(CloseHandle(second), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE third = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(third, nullptr);
    // Size 0 maps the whole mapping, so byte 99 can be read back.
    void* again = MapViewOfFile(third, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(again)[99], 0x99);
    EXPECT_EQ(UnmapViewOfFile(again), TRUE);
    EXPECT_EQ(CloseHandle(third), TRUE);
    EXPECT_EQ(UnmapViewOfFile(view), TRUE);
    // A view unmapped twice fails the second time.
    EXPECT_EQ(UnmapViewOfFile(view), FALSE);

    // With the last view and the last handle gone, the name resolves no more.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
