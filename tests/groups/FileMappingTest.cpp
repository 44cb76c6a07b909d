// The group segment's Windows branch between processes: a Windows build runs it over the system's
// file mappings, elsewhere over the stand-in of platform/WindowsFileMapping.h. Every second process
// is this test program started again in a child role (tests/support/ChildProcess.h); a child
// reports through its exit code and through the segment's bytes.

#include "groups/SharedMemory.h"
#include "platform/Platform.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr std::size_t kSize = 4096;

// Exit codes of the child roles.
constexpr int kChildOk = 0;
constexpr int kChildOpenFailed = 10;
constexpr int kChildWrongBytes = 11;
constexpr int kChildTimedOut = 12;
constexpr int kChildCreated = 13;

std::string UniqueName(const char* what)
{
    static int counter = 0;
    return "vorlex-fm-" + std::to_string(OwnProcessId()) + "-" + std::to_string(++counter) + "-" + what;
}

unsigned char Pattern(std::size_t i)
{
    return static_cast<unsigned char>(i * 29 + 3);
}

struct Closer
{
    void operator()(shmem_t* handle) const { shmem_close(handle); }
};
using Handle = std::unique_ptr<shmem_t, Closer>;

Handle Open(const std::string& name, std::size_t size = kSize)
{
    return Handle(shmem_open(name.c_str(), size));
}

unsigned char* Bytes(const Handle& handle)
{
    return static_cast<unsigned char*>(shmem_data(handle.get()));
}

// A word of the payload that several processes update.
std::atomic_ref<uint32_t> Word(const Handle& handle, std::size_t offset)
{
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(Bytes(handle) + offset));
}

// Waits up to 30 s (process starts under Wine are slow) for `done`.
template <class Condition>
bool WaitFor(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The role's words: the segment's name, then the role's numbers.
std::istringstream Role()
{
    return std::istringstream(ChildRole());
}

class FileMapping : public testing::Test
{
protected:
    ScopedPlatformProfile windows{Platform::Windows};
};

// ---------------------------------------------------------------------------------------------
// Child roles: disabled, so they run only when a test starts them.

// Attaches, checks the creator's pattern in the first half, writes its own into the second half.
TEST(FileMappingChild, DISABLED_AttachAndAnswer)
{
    const ScopedPlatformProfile windows(Platform::Windows);
    std::istringstream role = Role();
    std::string name;
    role >> name;
    Handle handle = Open(name);
    if (handle == nullptr)
    {
        std::exit(kChildOpenFailed);
    }
    int code = shmem_is_creator(handle.get()) ? kChildCreated : kChildOk;
    for (std::size_t i = 0; i < kSize / 2 && code == kChildOk; ++i)
    {
        if (Bytes(handle)[i] != Pattern(i))
        {
            code = kChildWrongBytes;
        }
    }
    for (std::size_t i = kSize / 2; i < kSize && code == kChildOk; ++i)
    {
        Bytes(handle)[i] = static_cast<unsigned char>(~Pattern(i));
    }
    // Closed before exit: the stand-in counts a hold that a process leaves open as held forever.
    handle.reset();
    std::exit(code);
}

// Attaches and holds the segment until word 0 reaches 2; sets it to 1 once attached.
TEST(FileMappingChild, DISABLED_HoldUntilReleased)
{
    const ScopedPlatformProfile windows(Platform::Windows);
    std::istringstream role = Role();
    std::string name;
    role >> name;
    Handle handle = Open(name);
    if (handle == nullptr)
    {
        std::exit(kChildOpenFailed);
    }
    Word(handle, 0).store(1);
    const bool released = WaitFor([&] { return Word(handle, 0).load() == 2; });
    handle.reset();
    std::exit(released ? kChildOk : kChildTimedOut);
}

// Opens the segment with the size its role names; exits kChildOk when the open fails.
TEST(FileMappingChild, DISABLED_OpenWithSize)
{
    const ScopedPlatformProfile windows(Platform::Windows);
    std::istringstream role = Role();
    std::string name;
    std::size_t size = 0;
    role >> name >> size;
    Handle handle = Open(name, size);
    const int code = handle == nullptr ? kChildOk : kChildCreated;
    handle.reset();
    std::exit(code);
}

// One of several openers: counts itself in word 0, holds the segment until all `count` have, and
// reports whether it created the segment (exit 1) or attached (exit 0).
TEST(FileMappingChild, DISABLED_CountedOpener)
{
    const ScopedPlatformProfile windows(Platform::Windows);
    std::istringstream role = Role();
    std::string name;
    uint32_t count = 0;
    role >> name >> count;
    Handle handle = Open(name);
    if (handle == nullptr)
    {
        std::exit(kChildOpenFailed);
    }
    const bool creator = shmem_is_creator(handle.get());
    Word(handle, 0).fetch_add(1);
    const bool all = WaitFor([&] { return Word(handle, 0).load() >= count; });
    handle.reset();
    std::exit(!all ? kChildTimedOut : creator ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------

TEST_F(FileMapping, CreatorAndAnotherProcessShareBytes)
{
    const std::string name = UniqueName("share");
    Handle creator = Open(name);
    ASSERT_NE(creator, nullptr);
    ASSERT_TRUE(shmem_is_creator(creator.get()));
    for (std::size_t i = 0; i < kSize / 2; ++i)
    {
        Bytes(creator)[i] = Pattern(i);
    }
    ChildProcess child("FileMappingChild.DISABLED_AttachAndAnswer", name);
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Wait(), kChildOk);
    for (std::size_t i = kSize / 2; i < kSize; ++i)
    {
        ASSERT_EQ(Bytes(creator)[i], static_cast<unsigned char>(~Pattern(i))) << "byte " << i;
    }
}

TEST_F(FileMapping, SegmentLivesWhileAnyProcessHoldsItAndEndsWithTheLast)
{
    const std::string name = UniqueName("life");
    Handle first = Open(name);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(shmem_is_creator(first.get()));
    Bytes(first)[100] = 0xA5;

    ChildProcess holder("FileMappingChild.DISABLED_HoldUntilReleased", name);
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(WaitFor([&] { return Word(first, 0).load() == 1; })) << "the holder attached";

    // Only the other process holds it now; a new open attaches and sees the bytes.
    first.reset();
    Handle again = Open(name);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(shmem_is_creator(again.get()));
    EXPECT_EQ(Bytes(again)[100], 0xA5);

    // Once the holder has gone too, the segment is gone: the next open creates a fresh one.
    Word(again, 0).store(2);
    ASSERT_EQ(holder.Wait(), kChildOk);
    again.reset();
    Handle fresh = Open(name);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(shmem_is_creator(fresh.get()));
    EXPECT_EQ(Bytes(fresh)[100], 0);
}

TEST_F(FileMapping, AnotherProcessAskingForAnotherSizeIsRefusedAndTheSegmentStays)
{
    const std::string name = UniqueName("size");
    Handle creator = Open(name);
    ASSERT_NE(creator, nullptr);
    Bytes(creator)[7] = 0x3C;
    for (const std::size_t other : {kSize / 2, kSize * 2})
    {
        SCOPED_TRACE(other);
        ChildProcess child("FileMappingChild.DISABLED_OpenWithSize", name + " " + std::to_string(other));
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), kChildOk) << "the other size is refused";
    }
    Handle same = Open(name);
    ASSERT_NE(same, nullptr);
    EXPECT_FALSE(shmem_is_creator(same.get()));
    EXPECT_EQ(Bytes(same)[7], 0x3C);
}

TEST_F(FileMapping, ProcessesOpeningTogetherHaveExactlyOneCreator)
{
    constexpr int kOpeners = 6;
    const std::string name = UniqueName("race");
    std::vector<std::unique_ptr<ChildProcess>> openers;
    for (int i = 0; i < kOpeners; ++i)
    {
        openers.push_back(std::make_unique<ChildProcess>("FileMappingChild.DISABLED_CountedOpener",
                                                         name + " " + std::to_string(kOpeners)));
        ASSERT_TRUE(openers.back()->Started());
    }
    int creators = 0;
    for (auto& opener : openers)
    {
        const int code = opener->Wait();
        ASSERT_TRUE(code == 0 || code == 1) << "exit code " << code;
        creators += code;
    }
    EXPECT_EQ(creators, 1);
}

// The 64-bit and the 32-bit deliverable share one segment: this program's build of the other
// width (VORLEX_PEER_TEST_PROGRAM) attaches to a segment this process created.
TEST_F(FileMapping, TheOtherWidthsProcessJoinsTheSameSegment)
{
    const char* peer = std::getenv("VORLEX_PEER_TEST_PROGRAM");
    if (peer == nullptr || *peer == '\0')
    {
        GTEST_SKIP() << "no program of the other width given (VORLEX_PEER_TEST_PROGRAM)";
    }
    const std::string name = UniqueName("width");
    Handle creator = Open(name);
    ASSERT_NE(creator, nullptr);
    for (std::size_t i = 0; i < kSize / 2; ++i)
    {
        Bytes(creator)[i] = Pattern(i);
    }
    ChildProcess child("FileMappingChild.DISABLED_AttachAndAnswer", name, peer);
    if (!child.Started())
    {
        // Only where the test runner knows 32-bit programs cannot run at all (cmake/wine-run.sh
        // gives the reason) is a failed start no fault.
        const char* reason = std::getenv("VORLEX_NO_32BIT_REASON");
        if (reason != nullptr && *reason != '\0')
        {
            GTEST_SKIP() << "this system cannot start " << peer << ": " << reason;
        }
        FAIL() << "could not start " << peer;
    }
    ASSERT_EQ(child.Wait(), kChildOk);
    for (std::size_t i = kSize / 2; i < kSize; ++i)
    {
        ASSERT_EQ(Bytes(creator)[i], static_cast<unsigned char>(~Pattern(i))) << "byte " << i;
    }
}

} // namespace
