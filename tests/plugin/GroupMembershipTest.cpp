#include "framework/core/ByteChunk.h"
#include "framework/core/PluginHost.h"
#include "framework/editor/IGraphics.h"
#include "groups/GroupSync.h"
#include "plugin/EditorLayout.h"
#include "plugin/VorlexColmeridian.h"
#include "tests/support/ScopedPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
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


constexpr double kRate = 44100.0;
constexpr int kBlock = 64;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A fresh instance's plain values, index order (the saved default state).
constexpr double kDefaults[kNumParams] = {0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 18.0};

// ---------------------------------------------------------------------------------------------
// Segment layout, written out here from the format so the bytes are checked without the code's
// own structs.

constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kPayloadBytes = 34336;
constexpr std::size_t kSegmentBytes = kHeaderBytes + kPayloadBytes;
constexpr int kFlagCount = 32;
constexpr int kSlotCount = 128;
constexpr int kRowCount = 32;
constexpr int kRowLength = 128;
constexpr int kOfferedGroups = 8; // "group 1" to "group 8"
constexpr int kOwnerRow = 31;     // word s: the process holding slot s, 0 while unknown

constexpr std::size_t FlagAt(int g)
{
    return kHeaderBytes + static_cast<std::size_t>(g);
}

constexpr std::size_t SlotAt(int s)
{
    return kHeaderBytes + 32 + 12 * static_cast<std::size_t>(s);
}

constexpr std::size_t ValueAt(int g, int i)
{
    return kHeaderBytes + 1568 + 1024 * static_cast<std::size_t>(g) + 8 * static_cast<std::size_t>(i);
}

// Typed access at raw byte offsets of a whole segment (header included).
class Raw
{
public:
    explicit Raw(unsigned char* base) : base(base) {}

    std::string Tag() const { return std::string(reinterpret_cast<const char*>(base), 4); }
    uint64_t SizeField() const { return Load<uint64_t>(8); }
    unsigned char Byte(std::size_t offset) const { return base[offset]; }

    unsigned char Flag(int g) const { return base[FlagAt(g)]; }
    int32_t SlotId(int s) const { return Load<int32_t>(SlotAt(s)); }
    unsigned char Changed(int s) const { return base[SlotAt(s) + 4]; }
    int32_t SlotGroup(int s) const { return Load<int32_t>(SlotAt(s) + 8); }
    double Value(int g, int i) const { return Load<double>(ValueAt(g, i)); }

    void SetTag(const char* tag) { std::memcpy(base, tag, 4); }
    void SetSizeField(uint64_t size) { Store(8, size); }
    void SetFlag(int g, unsigned char v) { base[FlagAt(g)] = v; }
    void SetSlotId(int s, int32_t id) { Store(SlotAt(s), id); }
    void SetChanged(int s, unsigned char v) { base[SlotAt(s) + 4] = v; }
    void SetPadding(int s, unsigned char v) { std::memset(base + SlotAt(s) + 5, v, 3); }
    void SetSlotGroup(int s, int32_t group) { Store(SlotAt(s) + 8, group); }
    void SetValue(int g, int i, double v) { Store(ValueAt(g, i), v); }

private:
    template <class T>
    T Load(std::size_t offset) const
    {
        T value;
        std::memcpy(&value, base + offset, sizeof value);
        return value;
    }

    template <class T>
    void Store(std::size_t offset, T value)
    {
        std::memcpy(base + offset, &value, sizeof value);
    }

    unsigned char* base;
};

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A segment as its creator leaves it: header stamped, every slot free but slot 0, all values -1.
std::vector<unsigned char> CreatorSegment()
{
    std::vector<unsigned char> bytes(kSegmentBytes, 0);
    Raw raw(bytes.data());
    raw.SetTag("SMEM");
    raw.SetSizeField(kPayloadBytes);
    for (int s = 0; s < kSlotCount; ++s)
    {
        raw.SetSlotId(s, s == 0 ? 0 : -1);
        raw.SetSlotGroup(s, -1);
    }
    for (int g = 0; g < kRowCount; ++g)
    {
        for (int i = 0; i < kRowLength; ++i)
        {
            raw.SetValue(g, i, -1.0);
        }
    }
    return bytes;
}

std::string PosixPath(const std::string& name)
{
    return "/" + name;
}

bool NameExists(const std::string& name)
{
    const int fd = shm_open(PosixPath(name).c_str(), O_RDONLY, 0);
    if (fd < 0)
    {
        return false;
    }
    close(fd);
    return true;
}

// The segment mapped by the test itself, read and written at raw offsets.
class SegmentView
{
public:
    explicit SegmentView(const std::string& name)
    {
        const int fd = shm_open(PosixPath(name).c_str(), O_RDWR, 0);
        if (fd < 0)
        {
            return;
        }
        struct stat status;
        if (fstat(fd, &status) == 0)
        {
            objectSize = status.st_size;
        }
        if (objectSize >= static_cast<off_t>(kSegmentBytes))
        {
            void* mapping = mmap(nullptr, kSegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapping != MAP_FAILED)
            {
                base = static_cast<unsigned char*>(mapping);
            }
        }
        close(fd);
    }

    ~SegmentView()
    {
        if (base != nullptr)
        {
            munmap(base, kSegmentBytes);
        }
    }

    SegmentView(const SegmentView&) = delete;
    SegmentView& operator=(const SegmentView&) = delete;

    bool Mapped() const { return base != nullptr; }
    off_t ObjectSize() const { return objectSize; }
    Raw raw() const { return Raw(base); }
    std::vector<unsigned char> Bytes() const
    {
        return std::vector<unsigned char>(base, base + kSegmentBytes);
    }

private:
    unsigned char* base = nullptr;
    off_t objectSize = -1;
};

// An object put at the segment's name by the test, as a foreign or broken program would leave it.
// It keeps its own descriptor, so it can be inspected whatever happens to the name.
class HandMadeSegment
{
public:
    HandMadeSegment(const std::string& name, const std::vector<unsigned char>& contents,
                    std::size_t objectBytes, mode_t mode, uid_t owner)
        : path(PosixPath(name)), objectBytes(objectBytes)
    {
        fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(objectBytes)) != 0)
        {
            return;
        }
        void* mapping = mmap(nullptr, objectBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapping == MAP_FAILED)
        {
            return;
        }
        std::memcpy(mapping, contents.data(), std::min(objectBytes, contents.size()));
        munmap(mapping, objectBytes);
        made = fchmod(fd, mode) == 0 && (owner == geteuid() || fchown(fd, owner, owner) == 0);
    }

    ~HandMadeSegment()
    {
        if (fd >= 0)
        {
            close(fd);
        }
    }

    HandMadeSegment(const HandMadeSegment&) = delete;
    HandMadeSegment& operator=(const HandMadeSegment&) = delete;

    bool Made() const { return made; }

    off_t ObjectSize() const
    {
        struct stat status;
        return fstat(fd, &status) == 0 ? status.st_size : -1;
    }

    std::vector<unsigned char> Contents() const
    {
        std::vector<unsigned char> contents;
        void* mapping = mmap(nullptr, objectBytes, PROT_READ, MAP_SHARED, fd, 0);
        if (mapping != MAP_FAILED)
        {
            const auto* p = static_cast<const unsigned char*>(mapping);
            contents.assign(p, p + objectBytes);
            munmap(mapping, objectBytes);
        }
        return contents;
    }

    bool NameStillLeadsHere() const
    {
        const int other = shm_open(path.c_str(), O_RDONLY, 0);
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
    std::string path;
    std::size_t objectBytes;
    int fd = -1;
    bool made = false;
};

// How often process `pid` still refers to the segment: mappings plus open descriptors.
int SegmentReferences(pid_t pid, const std::string& name)
{
    const std::string path = "/dev/shm/" + name;
    const std::string deleted = path + " (deleted)";
    auto endsWith = [](const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    int count = 0;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
    {
        if (endsWith(line, " " + path) || endsWith(line, " " + deleted))
        {
            ++count;
        }
    }
    std::error_code error;
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, error))
    {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && (target == path || target == deleted))
        {
            ++count;
        }
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// Normalised editor and host values, from each parameter's range.

double GroupNumber(int n) // 0 "No group", 1..8 "group 1".."group 8"
{
    return n / 8.0;
}

double AgeYears(double years)
{
    return years / 30.0;
}

double GainDb(double db)
{
    return (db + 18.0) / 36.0;
}

double LevelDb(double db)
{
    return (db + 3.0) / 6.0;
}

constexpr double kOn = 1.0;
constexpr double kOff = 0.0;

// ---------------------------------------------------------------------------------------------
// An instance as a host holds it, with its change hook's calls counted per source.

class RecordingPlug : public VorlexColmeridian
{
public:
    void OnParameterChange(int paramIdx, ParamChangeSource source) override
    {
        if (paramIdx >= 0 && paramIdx < kNumParams && source >= 1 && source <= 4)
        {
            calls[source][paramIdx].fetch_add(1);
        }
        if (probeMutex.load() && source == kSourceGroup)
        {
            // Another thread tries the instance mutex before the hook takes it itself: it fails
            // only when the caller already holds it.
            std::thread probe([this] {
                if (Mutex().try_lock())
                {
                    Mutex().unlock();
                    probesFree.fetch_add(1);
                }
                else
                {
                    probesHeld.fetch_add(1);
                }
            });
            probe.join();
        }
        VorlexColmeridian::OnParameterChange(paramIdx, source);
    }

    int Calls(int paramIdx, int source) const { return calls[source][paramIdx].load(); }

    int GroupCallsTotal() const
    {
        int total = 0;
        for (int i = 0; i < kNumParams; ++i)
        {
            total += Calls(i, kSourceGroup);
        }
        return total;
    }

    std::atomic<bool> probeMutex{false};
    std::atomic<int> probesHeld{0};
    std::atomic<int> probesFree{0};

private:
    std::atomic<int> calls[5][kNumParams]{};
};

struct Instance
{
    std::unique_ptr<RecordingPlug> plug;
    std::unique_ptr<PluginHost> host;

    void Create()
    {
        plug = std::make_unique<RecordingPlug>();
        host = std::make_unique<PluginHost>(*plug);
        host->SetupProcessing(kRate, kBlock);
        host->Initialize();
    }

    void Destroy()
    {
        host.reset();
        plug.reset();
    }

    void Process(int frames, const PluginHost::ParamChange* changes = nullptr, int nChanges = 0)
    {
        static double inputs[2][kBlock] = {};
        double outputs[2][kBlock] = {};
        const double* in[2] = {inputs[0], inputs[1]};
        double* out[2] = {outputs[0], outputs[1]};
        host->Process(in, out, std::min(frames, kBlock), changes, nChanges);
    }

    void Automate(int idx, double normalized)
    {
        const PluginHost::ParamChange change{idx, normalized};
        Process(0, &change, 1);
    }

    double Value(int idx) const { return plug->GetParam(idx)->Value(); }
};

// ---------------------------------------------------------------------------------------------
// An instance living in a child process of its own, driven over pipes one command at a time.

enum class Op : int32_t
{
    Create,
    Destroy,
    Edit,
    Automate,
    Process,
    Idle,
    EditorOpen,
    Value,
    Reports,
    Reported,
    GroupHooks,
    Slot,
    Joined,
    Restore,
    Quit,
};

struct Command
{
    Op op;
    int32_t index;
    double a;
    double b;
};

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes; with a timeout, gives up when nothing arrives in time.
bool ReadAll(int fd, void* data, std::size_t size, int timeoutMs = -1)
{
    auto* p = static_cast<char*>(data);
    while (size > 0)
    {
        if (timeoutMs >= 0)
        {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, timeoutMs) <= 0)
            {
                return false;
            }
        }
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The parent's pipe ends of every live remote, closed in each new child so that a child's death
// is seen at once.
std::vector<int>& ParentPipeEnds()
{
    static std::vector<int> ends;
    return ends;
}

// The saved-state layout: a reserved 32-bit word, then the ten plain values. Kept out of line:
// inlined into a fresh chunk, g++ 12 misreads the vector insert as an overflow.
[[gnu::noinline]] void AppendState(ByteChunk& chunk, const double (&values)[kNumParams])
{
    const int32_t reserved = 0;
    chunk.Put(&reserved);
    for (double v : values)
    {
        chunk.Put(&v);
    }
}

double Serve(Instance& instance, const Command& c)
{
    const bool live = instance.plug != nullptr;
    switch (c.op)
    {
    case Op::Create:
        instance.Create();
        return instance.plug->Group().IsJoined() ? instance.plug->Group().OwnSlot() : -1;
    case Op::Destroy:
        instance.Destroy();
        return 0.0;
    case Op::Edit:
        if (live)
        {
            instance.plug->SetParameterFromGUI(c.index, c.a);
        }
        return 0.0;
    case Op::Automate:
        if (live)
        {
            instance.Automate(c.index, c.a);
        }
        return 0.0;
    case Op::Process:
        if (live)
        {
            instance.Process(c.index);
        }
        return 0.0;
    case Op::Idle:
        if (live)
        {
            instance.plug->OnIdleTick();
        }
        return 0.0;
    case Op::EditorOpen:
        if (live)
        {
            instance.plug->OnEditorOpen();
        }
        return 0.0;
    case Op::Value:
        return live ? instance.Value(c.index) : kNaN;
    case Op::Reports:
        return live ? instance.plug->Reports().Count(c.index) : kNaN;
    case Op::Reported:
        return live ? instance.plug->Reports().LastValue(c.index) : kNaN;
    case Op::GroupHooks:
        return live ? instance.plug->Calls(c.index, kSourceGroup) : kNaN;
    case Op::Slot:
        return live && instance.plug->Group().IsJoined() ? instance.plug->Group().OwnSlot() : -1;
    case Op::Joined:
        return live && instance.plug->Group().IsJoined() ? 1.0 : 0.0;
    case Op::Restore:
        if (live)
        {
            // A saved state: reserved word, then the ten plain values with the Group, Age and
            // Auto gain given.
            double values[kNumParams];
            std::copy(std::begin(kDefaults), std::end(kDefaults), values);
            values[kGroup] = c.index;
            values[kAge] = c.a;
            values[kAutoGain] = c.b;
            ByteChunk chunk;
            AppendState(chunk, values);
            instance.plug->LoadState(&chunk, 0);
        }
        return 0.0;
    case Op::Quit:
        break;
    }
    return 0.0;
}

[[noreturn]] void ServeForever(int commandFd, int replyFd)
{
    // A child that loses its parent or hangs ends by itself.
    alarm(60);
    Instance instance;
    for (;;)
    {
        Command c;
        if (!ReadAll(commandFd, &c, sizeof c))
        {
            break;
        }
        const double reply = Serve(instance, c);
        if (!WriteAll(replyFd, &reply, sizeof reply) || c.op == Op::Quit)
        {
            break;
        }
    }
    instance.Destroy();
    _exit(0);
}

class Remote
{
public:
    Remote()
    {
        std::signal(SIGPIPE, SIG_IGN);
        int commands[2];
        int replies[2];
        if (pipe(commands) != 0)
        {
            return;
        }
        if (pipe(replies) != 0)
        {
            close(commands[0]);
            close(commands[1]);
            return;
        }
        pid = fork();
        if (pid == 0)
        {
            for (int fd : ParentPipeEnds())
            {
                close(fd);
            }
            close(commands[1]);
            close(replies[0]);
            ServeForever(commands[0], replies[1]);
        }
        close(commands[0]);
        close(replies[1]);
        commandFd = commands[1];
        replyFd = replies[0];
        ParentPipeEnds().push_back(commandFd);
        ParentPipeEnds().push_back(replyFd);
    }

    ~Remote()
    {
        if (pid > 0 && Send(Op::Quit))
        {
            double ignored;
            ReadAll(replyFd, &ignored, sizeof ignored, kReplyTimeoutMs);
        }
        auto& ends = ParentPipeEnds();
        for (int fd : {commandFd, replyFd})
        {
            if (fd >= 0)
            {
                ends.erase(std::remove(ends.begin(), ends.end(), fd), ends.end());
                close(fd);
            }
        }
        if (pid > 0)
        {
            Reap();
        }
    }

    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    pid_t Pid() const { return pid; }

    bool Send(Op op, int32_t index = 0, double a = 0.0, double b = 0.0)
    {
        const Command c{op, index, a, b};
        return commandFd >= 0 && WriteAll(commandFd, &c, sizeof c);
    }

    double Receive()
    {
        double reply = kNaN;
        if (replyFd < 0 || !ReadAll(replyFd, &reply, sizeof reply, kReplyTimeoutMs))
        {
            ADD_FAILURE() << "the instance's process did not answer (pid " << pid << ")";
            return kNaN;
        }
        return reply;
    }

    double Call(Op op, int32_t index = 0, double a = 0.0, double b = 0.0)
    {
        if (!Send(op, index, a, b))
        {
            ADD_FAILURE() << "the instance's process is gone (pid " << pid << ")";
            return kNaN;
        }
        return Receive();
    }

    // The slot the new instance took, or -1 when it runs without groups.
    int Create() { return static_cast<int>(Call(Op::Create)); }
    void Destroy() { Call(Op::Destroy); }
    void Edit(int idx, double normalized) { Call(Op::Edit, idx, normalized); }
    void Automate(int idx, double normalized) { Call(Op::Automate, idx, normalized); }
    void Process(int frames = 0) { Call(Op::Process, frames); }
    void Idle() { Call(Op::Idle); }
    void EditorOpen() { Call(Op::EditorOpen); }
    double Value(int idx) { return Call(Op::Value, idx); }
    double Reports(int idx) { return Call(Op::Reports, idx); }
    double Reported(int idx) { return Call(Op::Reported, idx); }
    double GroupHooks(int idx) { return Call(Op::GroupHooks, idx); }
    bool Joined() { return Call(Op::Joined) == 1.0; }
    void Restore(int group, double age, double autoGain) { Call(Op::Restore, group, age, autoGain); }

private:
    static constexpr int kReplyTimeoutMs = 20000;

    // Bounded: a child that does not end in time is ended by its own id.
    void Reap()
    {
        for (int i = 0; i < 5000; ++i)
        {
            int status;
            if (waitpid(pid, &status, WNOHANG) != 0)
            {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
    }

    pid_t pid = -1;
    int commandFd = -1;
    int replyFd = -1;
};

// ---------------------------------------------------------------------------------------------
// Every test meets segments of its own names and removes them at the end.

class GroupSyncFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        platform.emplace(ProfileUnderTest());
        name = UseNewSegment();
    }

    void TearDown() override
    {
        const std::string windowsPrefix = "/vorlex-win-" + std::to_string(geteuid()) + "-";
        for (const std::string& used : names)
        {
            shm_unlink(PosixPath(used).c_str());
            shm_unlink((windowsPrefix + used).c_str());
        }
        platform.reset();
    }

    virtual Platform ProfileUnderTest() const { return Platform::MacOS; }

    // A fresh segment name for the instances made from now on (children inherit it).
    std::string UseNewSegment()
    {
        static int counter = 0;
        std::string fresh = "vorlex-gs-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        setenv(GroupSync::kSegmentNameVariable, fresh.c_str(), 1);
        names.push_back(fresh);
        return fresh;
    }

    std::string name;

private:
    std::optional<ScopedPlatform> platform;
    std::vector<std::string> names;
};

// Brings every given member up to date: each polls once.
void Settle(std::initializer_list<Remote*> members)
{
    for (Remote* member : members)
    {
        member->Process(0);
    }
}

// ---------------------------------------------------------------------------------------------

using GroupSyncLayout = GroupSyncFixture;

TEST_F(GroupSyncLayout, SegmentBytesFollowTheFormatFromCreationThroughPublishAndPoll)
{
    Remote a, b, c;
    ASSERT_EQ(a.Create(), 0);

    SegmentView view(name);
    ASSERT_TRUE(view.Mapped());
    Raw raw = view.raw();
    EXPECT_EQ(view.ObjectSize(), static_cast<off_t>(kSegmentBytes));
    EXPECT_EQ(raw.Tag(), "SMEM");
    EXPECT_EQ(raw.SizeField(), kPayloadBytes);
    for (std::size_t i : {4, 5, 6, 7})
    {
        EXPECT_EQ(raw.Byte(i), 0) << "header byte " << i;
    }
    for (std::size_t i = 16; i < kHeaderBytes; ++i)
    {
        EXPECT_EQ(raw.Byte(i), 0) << "header byte " << i;
    }

    // The creator's payload.
    for (int g = 0; g < kFlagCount; ++g)
    {
        EXPECT_EQ(raw.Flag(g), 0) << "flag " << g;
    }
    for (int s = 0; s < kSlotCount; ++s)
    {
        EXPECT_EQ(raw.SlotId(s), s == 0 ? 0 : -1) << "slot " << s;
        EXPECT_EQ(raw.Changed(s), 0) << "slot " << s;
        EXPECT_EQ(raw.SlotGroup(s), -1) << "slot " << s;
        for (std::size_t p = 5; p < 8; ++p)
        {
            EXPECT_EQ(raw.Byte(SlotAt(s) + p), 0) << "slot " << s << " padding";
        }
    }
    // The last row holds the slots' owners, not values: its words are checked apart.
    auto valuesNotMinusOne = [&raw] {
        int count = 0;
        for (int g = 0; g < kOwnerRow; ++g)
        {
            for (int i = 0; i < kRowLength; ++i)
            {
                count += SameBits(raw.Value(g, i), -1.0) ? 0 : 1;
            }
        }
        return count;
    };
    EXPECT_EQ(valuesNotMinusOne(), 0);
    // The process id is the low half of a slot's owner word.
    auto ownerProcess = [&raw](int s) {
        return static_cast<uint32_t>(std::bit_cast<uint64_t>(raw.Value(kOwnerRow, s)));
    };
    EXPECT_NE(ownerProcess(0), 0u) << "the creator's process owns slot 0";
    for (int s = 1; s < kSlotCount; ++s)
    {
        EXPECT_EQ(ownerProcess(s), 0u) << "slot " << s;
    }

    // Later instances take the next slots, each named after its own process.
    EXPECT_EQ(b.Create(), 1);
    EXPECT_EQ(c.Create(), 2);
    EXPECT_EQ(raw.SlotId(1), 1);
    EXPECT_EQ(raw.SlotId(2), 2);
    EXPECT_NE(ownerProcess(1), 0u);
    EXPECT_NE(ownerProcess(2), 0u);
    EXPECT_NE(ownerProcess(1), ownerProcess(2));

    // Joining by host automation marks the own slot and publishes nothing.
    b.Automate(kGroup, GroupNumber(3));
    c.Automate(kGroup, GroupNumber(5));
    EXPECT_EQ(raw.SlotGroup(1), 2);
    EXPECT_EQ(raw.Changed(1), 1);
    EXPECT_EQ(raw.SlotGroup(2), 4);
    EXPECT_EQ(raw.Changed(2), 1);
    raw.SetChanged(2, 0); // so that a publish to another group can be seen not to touch it

    // An editor change outside any group writes nothing.
    a.Edit(kAge, AgeYears(12));
    EXPECT_EQ(valuesNotMinusOne(), 0);
    for (int g = 0; g < kFlagCount; ++g)
    {
        EXPECT_EQ(raw.Flag(g), 0) << "flag " << g;
    }
    const std::vector<unsigned char> beforeJoin = view.Bytes();

    // Joining group 3 from the editor publishes the whole row.
    a.Edit(kGroup, GroupNumber(3));
    EXPECT_EQ(raw.SlotGroup(0), 2);
    EXPECT_EQ(raw.Changed(0), 1);
    EXPECT_EQ(raw.Changed(1), 1);
    EXPECT_EQ(raw.Changed(2), 0);
    for (int s = 3; s < kSlotCount; ++s)
    {
        EXPECT_EQ(raw.Changed(s), 0) << "slot " << s;
    }
    for (int g = 0; g < kFlagCount; ++g)
    {
        EXPECT_EQ(raw.Flag(g), g == 2 ? 1 : 0) << "flag " << g;
    }
    const double published[kNumParams] = {0.0, 0.0, 1.0, 12.0, 0.0, 0.0, 1.0, 3.0, 0.0, 18.0};
    for (int i = 0; i < kNumParams; ++i)
    {
        EXPECT_NEAR(raw.Value(2, i), published[i], 1e-9) << "parameter " << i;
        EXPECT_TRUE(SameBits(raw.Value(2, i), a.Value(i))) << "parameter " << i;
    }
    // Nothing else of the values moved.
    const std::vector<unsigned char> afterJoin = view.Bytes();
    for (std::size_t offset = ValueAt(0, 0); offset < kSegmentBytes; ++offset)
    {
        const bool inPublishedRow = offset >= ValueAt(2, 0) && offset < ValueAt(2, kNumParams);
        if (!inPublishedRow && afterJoin[offset] != beforeJoin[offset])
        {
            ADD_FAILURE() << "value byte at " << offset << " changed";
            break;
        }
    }

    // A member's poll clears only its own mark; the group's flag waits for the last member.
    b.Process(0);
    EXPECT_EQ(b.Value(kAge), 12.0);
    EXPECT_EQ(raw.Changed(1), 0);
    EXPECT_EQ(raw.Flag(2), 1);
    a.Process(0);
    EXPECT_EQ(raw.Changed(0), 0);
    EXPECT_EQ(raw.Flag(2), 0);

    // A publisher marks the other members only, never its own slot.
    a.Edit(kHiss, kOff);
    EXPECT_EQ(raw.Changed(0), 0);
    EXPECT_EQ(raw.Changed(1), 1);
    EXPECT_EQ(raw.Value(2, kHiss), 0.0);
}

// ---------------------------------------------------------------------------------------------

using GroupSyncSharing = GroupSyncFixture;

TEST_F(GroupSyncSharing, MembersTakeOverAnEditorChangeAtTheirNextBlockOrIdleTick)
{
    Remote a, b, b2, other, loner;
    ASSERT_EQ(a.Create(), 0);
    ASSERT_EQ(b.Create(), 1);
    ASSERT_EQ(b2.Create(), 2);
    ASSERT_EQ(other.Create(), 3);
    ASSERT_EQ(loner.Create(), 4);
    a.Edit(kGroup, GroupNumber(3));
    b.Edit(kGroup, GroupNumber(3));
    b2.Edit(kGroup, GroupNumber(3));
    other.Edit(kGroup, GroupNumber(5));
    Settle({&a, &b, &b2, &other, &loner});

    // Gain is never taken over, so a Gain edit in A stays A's own.
    a.Edit(kGain, GainDb(6.0));
    Settle({&b, &b2});
    EXPECT_EQ(b.Value(kGain), 0.0);
    EXPECT_EQ(b.GroupHooks(kGain), 0.0);

    Remote* takers[] = {&b, &b2};
    Remote* bystanders[] = {&other, &loner};
    double takerReports[2];
    double takerHooks[2];
    double bystanderReports[2];
    for (int k = 0; k < 2; ++k)
    {
        takerReports[k] = takers[k]->Reports(kAge);
        takerHooks[k] = takers[k]->GroupHooks(kAge);
        bystanderReports[k] = bystanders[k]->Reports(kAge);
    }

    a.Edit(kAge, AgeYears(12));
    b.Process(kBlock); // its next block
    b2.Idle();         // its editor's idle tick
    for (Remote* bystander : bystanders)
    {
        bystander->Process(kBlock);
        bystander->Idle();
    }

    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k == 0 ? "taken at a block" : "taken at an idle tick");
        EXPECT_EQ(takers[k]->Value(kAge), 12.0);
        EXPECT_EQ(takers[k]->Reports(kAge), takerReports[k] + 1);
        EXPECT_DOUBLE_EQ(takers[k]->Reported(kAge), AgeYears(12));
        EXPECT_EQ(takers[k]->GroupHooks(kAge), takerHooks[k] + 1);
        EXPECT_EQ(takers[k]->Value(kGain), 0.0);
        EXPECT_EQ(takers[k]->GroupHooks(kGain), 0.0);
        EXPECT_NEAR(takers[k]->Value(kGroup), 3.0, 1e-9);
        EXPECT_EQ(takers[k]->GroupHooks(kGroup), 0.0);
    }
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k == 0 ? "member of another group" : "in no group");
        EXPECT_EQ(bystanders[k]->Value(kAge), 0.0);
        EXPECT_EQ(bystanders[k]->Reports(kAge), bystanderReports[k]);
        EXPECT_EQ(bystanders[k]->GroupHooks(kAge), 0.0);
    }
    EXPECT_NEAR(other.Value(kGroup), 5.0, 1e-9);

    // Values taken over are never published again: the publisher takes nothing back.
    a.Process(0);
    a.Idle();
    EXPECT_EQ(a.Value(kGain), 6.0);
    EXPECT_EQ(a.Value(kAge), 12.0);
    for (int i = 0; i < kNumParams; ++i)
    {
        EXPECT_EQ(a.GroupHooks(i), 0.0) << "parameter " << i;
    }
}

TEST_F(GroupSyncSharing, AutoGainFollowsOnlyWhileTheLinkSwitchIsOn)
{
    Remote a, b;
    ASSERT_EQ(a.Create(), 0);
    ASSERT_EQ(b.Create(), 1);
    a.Edit(kGroup, GroupNumber(3));
    b.Edit(kGroup, GroupNumber(3));
    Settle({&a, &b});
    ASSERT_EQ(b.Value(kAutoGainLink), 0.0);

    a.Edit(kAutoGain, kOn);
    a.Edit(kAutoGainLevel, LevelDb(2.0));
    a.Edit(kHiss, kOff);
    b.Process(0);
    EXPECT_EQ(b.Value(kHiss), 0.0); // the poll did run
    EXPECT_EQ(b.Value(kAutoGain), 0.0);
    EXPECT_EQ(b.Value(kAutoGainLevel), 0.0);
    EXPECT_EQ(b.GroupHooks(kAutoGain), 0.0);
    EXPECT_EQ(b.GroupHooks(kAutoGainLevel), 0.0);

    // The switch comes after both in index order, yet one poll takes all three.
    a.Edit(kAutoGainLink, kOn);
    b.Process(0);
    EXPECT_EQ(b.Value(kAutoGainLink), 1.0);
    EXPECT_EQ(b.Value(kAutoGain), 1.0);
    EXPECT_EQ(b.Value(kAutoGainLevel), 2.0);
    EXPECT_EQ(b.GroupHooks(kAutoGainLink), 1.0);
    EXPECT_EQ(b.GroupHooks(kAutoGain), 1.0);
    EXPECT_EQ(b.GroupHooks(kAutoGainLevel), 1.0);
}

TEST_F(GroupSyncSharing, PublishedValueEqualToTheCurrentOneIsNotAppliedAgain)
{
    Remote a, b;
    ASSERT_EQ(a.Create(), 0);
    ASSERT_EQ(b.Create(), 1);
    a.Edit(kGroup, GroupNumber(3));
    b.Edit(kGroup, GroupNumber(3));
    Settle({&a, &b});

    a.Edit(kAge, AgeYears(12));
    b.Process(0);
    ASSERT_EQ(b.Value(kAge), 12.0);
    const double ageReports = b.Reports(kAge);
    const double ageHooks = b.GroupHooks(kAge);
    const double hissReports = b.Reports(kHiss);

    // The next publish carries Age 12 again: only Hiss is new to B.
    a.Edit(kHiss, kOff);
    b.Process(0);
    EXPECT_EQ(b.Value(kHiss), 0.0);
    EXPECT_EQ(b.Reports(kHiss), hissReports + 1);
    EXPECT_EQ(b.GroupHooks(kHiss), 1.0);
    EXPECT_EQ(b.Reports(kAge), ageReports);
    EXPECT_EQ(b.GroupHooks(kAge), ageHooks);

    // What counts is B's own value: after B moved away by automation, Age is applied again.
    b.Automate(kAge, AgeYears(20));
    a.Edit(kHiss, kOn);
    b.Process(0);
    EXPECT_EQ(b.Value(kAge), 12.0);
    EXPECT_EQ(b.GroupHooks(kAge), ageHooks + 1);
}

// ---------------------------------------------------------------------------------------------

using GroupSyncMembership = GroupSyncFixture;

TEST_F(GroupSyncMembership, LeavingStopsTakingOverAndRejoiningMarksTheOwnSlot)
{
    Remote a, b;
    ASSERT_EQ(a.Create(), 0);
    ASSERT_EQ(b.Create(), 1);
    a.Edit(kGroup, GroupNumber(3));
    b.Edit(kGroup, GroupNumber(3));
    Settle({&a, &b});
    SegmentView view(name);
    ASSERT_TRUE(view.Mapped());
    Raw raw = view.raw();

    // "No group": the slot leaves the group, and later publishes pass it by.
    b.Edit(kGroup, GroupNumber(0));
    EXPECT_EQ(raw.SlotGroup(1), -1);
    a.Edit(kAge, AgeYears(12));
    EXPECT_EQ(raw.Changed(1), 0);
    b.Process(kBlock);
    b.Idle();
    EXPECT_EQ(b.Value(kAge), 0.0);
    EXPECT_EQ(b.GroupHooks(kAge), 0.0);

    // Rejoining from the editor publishes B's values, which A then adopts.
    b.Edit(kGroup, GroupNumber(3));
    EXPECT_EQ(raw.SlotGroup(1), 2);
    EXPECT_EQ(raw.Changed(1), 1);
    EXPECT_EQ(raw.Changed(0), 1);
    EXPECT_EQ(raw.Value(2, kAge), 0.0);
    a.Process(0);
    EXPECT_EQ(a.Value(kAge), 0.0);
    b.Process(0);
    EXPECT_EQ(raw.Changed(1), 0);
    EXPECT_EQ(raw.Flag(2), 0);

    // Joining the group it is already in marks the own slot again, from the editor as from the
    // host.
    b.Edit(kGroup, GroupNumber(3));
    EXPECT_EQ(raw.Changed(1), 1);
    Settle({&a, &b});
    ASSERT_EQ(raw.Changed(1), 0);
    ASSERT_EQ(raw.Flag(2), 0);

    // With the group's flag set but B's own mark clear, B takes nothing; the same group again
    // (host automation, which publishes nothing) makes it take the row in that very block.
    raw.SetValue(2, kAge, 20.0);
    raw.SetFlag(2, 1);
    b.Process(0);
    EXPECT_EQ(b.Value(kAge), 0.0);
    b.Automate(kGroup, GroupNumber(3));
    EXPECT_EQ(b.Value(kAge), 20.0);
    EXPECT_EQ(raw.Changed(1), 0);
}

struct RestoreCase
{
    const char* name;
    bool publisherPollsFirst; // the group's flag is clear when B restores
    double autoGainInState;
    double expectedAgeB;
    double expectedAgeA;
};

void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupSyncRestore : public GroupSyncFixture, public testing::WithParamInterface<RestoreCase>
{
};

TEST_P(GroupSyncRestore, RestoreRejoinsTheSavedGroup)
{
    const RestoreCase& c = GetParam();
    Remote a, b;
    ASSERT_EQ(a.Create(), 0);
    ASSERT_EQ(b.Create(), 1);
    a.Edit(kGroup, GroupNumber(3));
    a.Edit(kAge, AgeYears(12));
    if (c.publisherPollsFirst)
    {
        a.Process(0);
    }

    b.Restore(3, 5.0, c.autoGainInState);
    EXPECT_NEAR(b.Value(kGroup), 3.0, 1e-9);
    EXPECT_EQ(b.Value(kAutoGain), 0.0);
    b.Process(0);
    a.Process(0);
    EXPECT_EQ(b.Value(kAge), c.expectedAgeB);
    EXPECT_EQ(a.Value(kAge), c.expectedAgeA);
}

INSTANTIATE_TEST_SUITE_P(
    States, GroupSyncRestore,
    testing::Values(RestoreCase{"PendingValuesAreAdopted", false, 0.0, 12.0, 12.0},
                    RestoreCase{"SettledGroupLeavesOwnValues", true, 0.0, 5.0, 12.0},
                    RestoreCase{"AutoGainSwitchedOffPublishes", true, 1.0, 5.0, 5.0}),
    [](const testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct LeavingCase
{
    const char* name;
    Platform platform;
    bool newcomerMeetsOldMembers;
};

void PrintTo(const LeavingCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupSyncLeaving : public GroupSyncFixture, public testing::WithParamInterface<LeavingCase>
{
protected:
    Platform ProfileUnderTest() const override { return GetParam().platform; }
};

TEST_P(GroupSyncLeaving, FirstInstanceLeavingDecidesWhomANewcomerMeets)
{
    const LeavingCase& c = GetParam();
    const bool macOS = c.platform == Platform::MacOS;
    Remote a, b, cc, newcomer;
    ASSERT_EQ(a.Create(), 0);
    ASSERT_EQ(b.Create(), 1);
    ASSERT_EQ(cc.Create(), 2);
    for (Remote* member : {&a, &b, &cc})
    {
        member->Edit(kGroup, GroupNumber(3));
    }
    Settle({&a, &b, &cc});

    a.Destroy();
    if (macOS)
    {
        errno = 0;
        const int fd = shm_open(PosixPath(name).c_str(), O_RDWR, 0);
        EXPECT_LT(fd, 0);
        EXPECT_EQ(errno, ENOENT);
        if (fd >= 0)
        {
            close(fd);
        }
    }

    // The remaining members go on sharing.
    b.Edit(kAge, AgeYears(12));
    cc.Process(0);
    EXPECT_EQ(cc.Value(kAge), 12.0);

    // The newcomer takes slot 0: of a new segment on macOS, the freed one on Windows.
    EXPECT_EQ(newcomer.Create(), 0);
    if (macOS)
    {
        SegmentView fresh(name);
        ASSERT_TRUE(fresh.Mapped());
        EXPECT_EQ(fresh.raw().SlotId(0), 0);
        EXPECT_EQ(fresh.raw().SlotId(1), -1);
        EXPECT_EQ(fresh.raw().SlotId(2), -1);
    }
    newcomer.Automate(kGroup, GroupNumber(3));
    Settle({&b, &cc});

    b.Edit(kAge, AgeYears(20));
    newcomer.Process(0);
    EXPECT_EQ(newcomer.Value(kAge), c.newcomerMeetsOldMembers ? 20.0 : 0.0);

    newcomer.Edit(kHiss, kOff);
    b.Process(0);
    cc.Idle();
    EXPECT_EQ(b.Value(kHiss), c.newcomerMeetsOldMembers ? 0.0 : 1.0);
    EXPECT_EQ(cc.Value(kHiss), c.newcomerMeetsOldMembers ? 0.0 : 1.0);
    EXPECT_EQ(cc.Value(kAge), 20.0);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, GroupSyncLeaving,
    testing::Values(LeavingCase{"MacOS", Platform::MacOS, false},
                    LeavingCase{"Windows", Platform::Windows, true}),
    [](const testing::TestParamInfo<LeavingCase>& info) { return std::string(info.param.name); });

using GroupSyncRelease = GroupSyncFixture;

TEST_F(GroupSyncRelease, EveryInstanceUnmapsAndClosesOnlySlotZeroRemovesTheName)
{
    Remote a, b, later;
    ASSERT_EQ(a.Create(), 0);
    ASSERT_EQ(b.Create(), 1);
    EXPECT_GT(SegmentReferences(a.Pid(), name), 0);
    EXPECT_GT(SegmentReferences(b.Pid(), name), 0);
    a.Edit(kGroup, GroupNumber(3));
    b.Edit(kGroup, GroupNumber(3));
    Settle({&a, &b});

    SegmentView view(name); // mapped only now, so no child inherits it
    ASSERT_TRUE(view.Mapped());
    Raw raw = view.raw();

    b.Destroy();
    EXPECT_EQ(SegmentReferences(b.Pid(), name), 0);
    EXPECT_TRUE(NameExists(name));
    EXPECT_EQ(raw.SlotId(1), -1);
    EXPECT_EQ(raw.SlotGroup(1), 2); // a freed slot keeps its group and mark
    EXPECT_EQ(raw.Changed(1), 0);

    // Publishes still mark the freed slot, so the group's flag stays set after A has polled
    // (A marks its own slot by joining again, so that its next block does poll).
    a.Edit(kAge, AgeYears(12));
    EXPECT_EQ(raw.Changed(1), 1);
    a.Automate(kGroup, GroupNumber(3));
    EXPECT_EQ(raw.Changed(0), 0);
    EXPECT_EQ(raw.Flag(2), 1);

    // The lowest free slot goes to the next instance.
    EXPECT_EQ(later.Create(), 1);
    EXPECT_EQ(raw.SlotId(1), 1);

    a.Destroy();
    EXPECT_EQ(SegmentReferences(a.Pid(), name), 0);
    EXPECT_FALSE(NameExists(name));
    EXPECT_GT(SegmentReferences(later.Pid(), name), 0);
}

// ---------------------------------------------------------------------------------------------

enum class Fault
{
    BadTag,
    OtherSize,
    ObjectTooSmall,
    ForeignOwner,
    OpenToGroup,
    OpenToAll,
};

struct RefusedCase
{
    const char* name;
    Fault fault;
    bool leftInPlace;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupSyncRefusedSegment : public GroupSyncFixture, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(GroupSyncRefusedSegment, InstanceRunsWithoutGroups)
{
    const RefusedCase& c = GetParam();
    if (c.fault == Fault::ForeignOwner && geteuid() != 0)
    {
        GTEST_SKIP() << "giving an object to another user needs root";
    }
    std::vector<unsigned char> contents = CreatorSegment();
    Raw raw(contents.data());
    std::size_t objectBytes = kSegmentBytes;
    mode_t mode = 0600;
    uid_t owner = geteuid();
    switch (c.fault)
    {
    case Fault::BadTag:
        raw.SetTag("SMEX");
        break;
    case Fault::OtherSize:
        raw.SetSizeField(kPayloadBytes - 8);
        break;
    case Fault::ObjectTooSmall:
        objectBytes = kHeaderBytes + 1000;
        break;
    case Fault::ForeignOwner:
        owner = 65534;
        break;
    case Fault::OpenToGroup:
        mode = 0660;
        break;
    case Fault::OpenToAll:
        mode = 0666;
        break;
    }

    Remote instance, next;
    HandMadeSegment segment(name, contents, objectBytes, mode, owner);
    ASSERT_TRUE(segment.Made());
    const std::vector<unsigned char> before = segment.Contents();

    EXPECT_EQ(instance.Create(), -1);
    EXPECT_FALSE(instance.Joined());

    // The Group parameter and the link switch only change the instance's own values.
    instance.Edit(kGroup, GroupNumber(3));
    instance.Edit(kAutoGainLink, kOn);
    instance.Edit(kAge, AgeYears(7));
    instance.Process(kBlock);
    instance.Idle();
    EXPECT_NEAR(instance.Value(kGroup), 3.0, 1e-9);
    EXPECT_EQ(instance.Value(kAutoGainLink), 1.0);
    EXPECT_EQ(instance.Value(kAge), 7.0);
    for (int i : {kGain, kStageType, kHiss, kAutoGain, kAutoGainLevel, kSaturation, kHeadroom})
    {
        EXPECT_EQ(instance.Value(i), kDefaults[i]) << "parameter " << i;
        EXPECT_EQ(instance.GroupHooks(i), 0.0) << "parameter " << i;
    }
    instance.Destroy();

    // Never resized nor written; a foreign or shared object also keeps its name.
    EXPECT_EQ(segment.ObjectSize(), static_cast<off_t>(objectBytes));
    EXPECT_TRUE(segment.Contents() == before);
    EXPECT_EQ(segment.NameStillLeadsHere(), c.leftInPlace);

    // A broken segment gives way to a fresh one; a foreign one keeps refusing.
    EXPECT_EQ(next.Create(), c.leftInPlace ? -1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GroupSyncRefusedSegment,
    testing::Values(RefusedCase{"BadTag", Fault::BadTag, false},
                    RefusedCase{"OtherSize", Fault::OtherSize, false},
                    RefusedCase{"ObjectTooSmall", Fault::ObjectTooSmall, false},
                    RefusedCase{"ForeignOwner", Fault::ForeignOwner, true},
                    RefusedCase{"OpenToGroup", Fault::OpenToGroup, true},
                    RefusedCase{"OpenToAll", Fault::OpenToAll, true}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

using GroupSyncSlots = GroupSyncFixture;

TEST_F(GroupSyncSlots, AllSlotsTakenLeavesTheSegmentUntouched)
{
    std::vector<unsigned char> contents = CreatorSegment();
    Raw raw(contents.data());
    for (int s = 0; s < kSlotCount; ++s)
    {
        raw.SetSlotId(s, s);
        raw.SetSlotGroup(s, 2);
    }
    raw.SetFlag(2, 1);
    raw.SetValue(2, kAge, 25.0);

    Remote instance;
    HandMadeSegment segment(name, contents, kSegmentBytes, 0600, geteuid());
    ASSERT_TRUE(segment.Made());

    EXPECT_EQ(instance.Create(), -1);
    EXPECT_FALSE(instance.Joined());
    instance.Edit(kGroup, GroupNumber(3));
    instance.Edit(kHiss, kOff);
    instance.Process(kBlock);
    instance.EditorOpen();
    instance.Idle();
    EXPECT_EQ(instance.Value(kAge), 0.0);
    EXPECT_EQ(instance.Value(kHiss), 0.0);
    instance.Destroy();

    EXPECT_TRUE(segment.Contents() == contents);
    EXPECT_TRUE(segment.NameStillLeadsHere());
}

TEST_F(GroupSyncSlots, GarbageInOtherSlotsIsIgnored)
{
    std::vector<unsigned char> contents = CreatorSegment();
    Raw raw(contents.data());
    const int32_t garbageIds[] = {7777, -7, 0, std::numeric_limits<int32_t>::max(), 42};
    const int32_t garbageGroups[] = {1000, -9, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max(), 8, 31, 255};
    for (int s = 0; s < kSlotCount; ++s)
    {
        raw.SetSlotId(s, garbageIds[s % 5]);
        raw.SetSlotGroup(s, garbageGroups[s % 7]);
        raw.SetChanged(s, s % 3 == 0 ? 0x5A : 0);
        raw.SetPadding(s, 0xEE);
    }
    for (int g = kOfferedGroups; g < kFlagCount; ++g)
    {
        raw.SetFlag(g, 0xAB);
    }
    for (int g = 0; g < kRowCount; ++g)
    {
        for (int i = 0; i < kRowLength; ++i)
        {
            if (g != 2)
            {
                raw.SetValue(g, i, kNaN);
            }
        }
    }
    constexpr int kFree = 77;
    raw.SetSlotId(kFree, -1);
    raw.SetSlotGroup(kFree, 5); // left by a former occupant
    raw.SetChanged(kFree, 1);
    raw.SetSlotId(9, 9); // a member of group 3
    raw.SetSlotGroup(9, 2);
    raw.SetChanged(9, 0);
    raw.SetSlotId(10, 5555); // garbage id, but group 3: flagged all the same
    raw.SetSlotGroup(10, 2);
    raw.SetChanged(10, 0);

    Remote instance;
    HandMadeSegment segment(name, contents, kSegmentBytes, 0600, geteuid());
    ASSERT_TRUE(segment.Made());

    EXPECT_EQ(instance.Create(), kFree);
    instance.Edit(kGroup, GroupNumber(3));
    instance.Process(kBlock);
    instance.Idle();
    double values[kNumParams];
    for (int i = 0; i < kNumParams; ++i)
    {
        values[i] = instance.Value(i);
        if (i != kGroup)
        {
            EXPECT_EQ(values[i], kDefaults[i]) << "parameter " << i;
        }
    }
    instance.Destroy();

    // Exactly the expected bytes moved.
    std::vector<unsigned char> expected = contents;
    Raw want(expected.data());
    want.SetSlotId(kFree, -1);
    want.SetSlotGroup(kFree, 2);
    want.SetChanged(kFree, 0);
    want.SetChanged(9, 1);
    want.SetChanged(10, 1);
    want.SetFlag(2, 1); // slots 9 and 10 have not polled
    want.SetValue(kOwnerRow, kFree, 0.0); // the owner word is cleared as the slot is freed
    for (int i = 0; i < kNumParams; ++i)
    {
        want.SetValue(2, i, values[i]);
    }
    const std::vector<unsigned char> actual = segment.Contents();
    ASSERT_EQ(actual.size(), expected.size());
    int differences = 0;
    for (std::size_t offset = 0; offset < expected.size(); ++offset)
    {
        if (actual[offset] != expected[offset] && ++differences <= 5)
        {
            ADD_FAILURE() << "byte " << offset << ": " << int(actual[offset]) << ", expected "
                          << int(expected[offset]);
        }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_TRUE(segment.NameStillLeadsHere());
}

struct StartCase
{
    const char* name;
    bool segmentExists;
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupSyncStart : public GroupSyncFixture, public testing::WithParamInterface<StartCase>
{
};

TEST_P(GroupSyncStart, EightProcessesStartingAtOnceTakeDistinctSlots)
{
    constexpr int kStarters = 8;
    std::optional<Remote> first;
    int lowest = 0;
    if (GetParam().segmentExists)
    {
        first.emplace();
        ASSERT_EQ(first->Create(), 0);
        lowest = 1;
    }
    std::vector<std::unique_ptr<Remote>> starters;
    for (int k = 0; k < kStarters; ++k)
    {
        starters.push_back(std::make_unique<Remote>());
    }
    for (auto& starter : starters)
    {
        ASSERT_TRUE(starter->Send(Op::Create));
    }
    std::vector<int> slots;
    for (auto& starter : starters)
    {
        slots.push_back(static_cast<int>(starter->Receive()));
    }
    std::sort(slots.begin(), slots.end());
    std::vector<int> expected;
    for (int k = 0; k < kStarters; ++k)
    {
        expected.push_back(lowest + k);
    }
    EXPECT_EQ(slots, expected);

    SegmentView view(name);
    ASSERT_TRUE(view.Mapped());
    for (int s = 0; s < kSlotCount; ++s)
    {
        EXPECT_EQ(view.raw().SlotId(s), s < lowest + kStarters ? s : -1) << "slot " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, GroupSyncStart,
    testing::Values(StartCase{"NoSegmentYet", false}, StartCase{"SegmentExists", true}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct RowCase
{
    const char* name;
    int param;
    double written;
    double expected;
    bool applied; // hook run with kSourceGroup and host told
};

void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupSyncRowValues : public GroupSyncFixture, public testing::WithParamInterface<RowCase>
{
};

// Values the row may hold (another build, another version, a broken writer) meet the ranges and
// the shared list before they reach the instance: a value outside the range is refused, not
// limited to it.
TEST_P(GroupSyncRowValues, TakenOverOnlyWithinRangeAndList)
{
    const RowCase& c = GetParam();
    Instance b;
    b.Create();
    ASSERT_TRUE(b.plug->Group().IsJoined());
    b.plug->SetParameterFromGUI(kGroup, GroupNumber(3));
    b.Process(0);
    SegmentView view(name);
    ASSERT_TRUE(view.Mapped());
    Raw raw = view.raw();
    const int slot = b.plug->Group().OwnSlot();
    ASSERT_EQ(raw.Flag(2), 0);

    const double before = b.Value(c.param);
    const uint32_t reports = b.plug->Reports().Count(c.param);
    raw.SetValue(2, c.param, c.written);
    raw.SetValue(2, kStageType, 2.0); // a sure change, to show the poll ran
    raw.SetChanged(slot, 1);
    raw.SetFlag(2, 1);
    b.Process(kBlock);

    EXPECT_EQ(b.Value(kStageType), 2.0);
    const double expected = std::isnan(c.expected) ? before : c.expected;
    EXPECT_EQ(b.Value(c.param), expected);
    EXPECT_EQ(b.plug->Calls(c.param, kSourceGroup), c.applied ? 1 : 0);
    EXPECT_EQ(b.plug->Reports().Count(c.param), reports + (c.applied ? 1u : 0u));
    if (c.applied)
    {
        const IParam* param = b.plug->GetParam(c.param);
        EXPECT_DOUBLE_EQ(b.plug->Reports().LastValue(c.param),
                         (expected - param->GetMin()) / (param->GetMax() - param->GetMin()));
    }
    EXPECT_EQ(raw.Changed(slot), 0);
    EXPECT_EQ(raw.Flag(2), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GroupSyncRowValues,
    testing::Values(RowCase{"AgeInRange", kAge, 12.0, 12.0, true},
                    RowCase{"AgeAboveRangeRefused", kAge, 99.0, kNaN, false},
                    RowCase{"AgeNaNRefused", kAge, kNaN, kNaN, false},
                    RowCase{"HeadroomBelowRangeRefused", kHeadroom, -5.0, kNaN, false},
                    RowCase{"HeadroomMinusInfinityRefused", kHeadroom, -kInf, kNaN, false},
                    RowCase{"HissNaNRefused", kHiss, kNaN, kNaN, false},
                    RowCase{"SaturationOff", kSaturation, 0.0, 0.0, true},
                    RowCase{"GainNeverShared", kGain, 7.0, 0.0, false},
                    RowCase{"GroupNeverShared", kGroup, 6.0, kNaN, false},
                    RowCase{"AutoGainNotSharedWhileUnlinked", kAutoGain, 1.0, 0.0, false},
                    RowCase{"LevelNotSharedWhileUnlinked", kAutoGainLevel, 2.0, 0.0, false}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

using GroupSyncPlantedRow = GroupSyncFixture;

// Any process of the user may write the segment. A value planted there that no host could set
// (outside the range, between the steps the host's values take, not finite) is refused as it
// stands: not limited, not rounded, no change hook, no report to the host, nothing saved. Values
// a host could set, planted beside them, are taken over in the same poll.
TEST_F(GroupSyncPlantedRow, ValuesNoHostCouldSetAreRefusedAndNeverSaved)
{
    Instance b;
    b.Create();
    ASSERT_TRUE(b.plug->Group().IsJoined());
    b.plug->SetParameterFromGUI(kGroup, GroupNumber(3));
    b.Process(0);
    SegmentView view(name);
    ASSERT_TRUE(view.Mapped());
    Raw raw = view.raw();
    const int slot = b.plug->Group().OwnSlot();
    const int g = 2;
    double own[kNumParams];
    for (int i = 0; i < kNumParams; ++i)
    {
        own[i] = b.Value(i);
    }
    auto plantAndPoll = [&](const double (&row)[kNumParams]) {
        for (int i = 0; i < kNumParams; ++i)
        {
            raw.SetValue(g, i, row[i]);
        }
        raw.SetChanged(slot, 1);
        raw.SetFlag(g, 1);
        b.Process(kBlock);
        EXPECT_EQ(raw.Changed(slot), 0) << "the poll ran";
    };

    struct Planted
    {
        int param;
        double value;
    };
    // The decimals 0.3 and 0.6 are not the values a host reaches on those steps (3 x 0.1 and
    // 6 x 0.1 lie an ulp away); only a foreign writer puts them there.
    const Planted refused[] = {
        {kStageType, 0.35},  {kStageType, 0.3},    {kStageType, 2.5},     {kStageType, -1.0},  {kStageType, kNaN},
        {kHiss, 0.55},       {kHiss, 0.6},         {kHiss, 1.5},          {kHiss, kInf},       {kAge, 12.5},
        {kAge, 30.5},        {kAge, 1e300},        {kAge, -kInf},         {kHeadroom, 17.999}, {kHeadroom, -1.0},
        {kSaturation, 0.05}, {kSaturation, -0.1},  {kAutoGainLink, 0.5},  {kAutoGainLink, 2.0},
        {kAutoGainLink, kNaN}, {kAutoGainLink, 0.1},
    };
    const int groupCallsBefore = b.plug->GroupCallsTotal();
    uint32_t reportsBefore[kNumParams];
    for (int i = 0; i < kNumParams; ++i)
    {
        reportsBefore[i] = b.plug->Reports().Count(i);
    }
    for (const Planted& p : refused)
    {
        SCOPED_TRACE(testing::Message() << "parameter " << p.param << " planted " << p.value);
        double row[kNumParams];
        std::copy(std::begin(own), std::end(own), row);
        row[p.param] = p.value;
        plantAndPoll(row);
        EXPECT_TRUE(SameBits(b.Value(p.param), own[p.param])) << b.Value(p.param);
        EXPECT_EQ(b.plug->GroupCallsTotal(), groupCallsBefore);
        EXPECT_EQ(b.plug->Reports().Count(p.param), reportsBefore[p.param]);
    }
    // All of them at once, the link switch's refusal keeping the auto-gain pair out of the list.
    double row[kNumParams];
    std::copy(std::begin(own), std::end(own), row);
    row[kStageType] = 1.45;
    row[kHiss] = 0.25;
    row[kAge] = 7.5;
    row[kHeadroom] = 40.0;
    row[kSaturation] = kNaN;
    row[kAutoGainLink] = 0.75;
    plantAndPoll(row);
    EXPECT_EQ(b.plug->GroupCallsTotal(), groupCallsBefore);

    ByteChunk saved;
    ASSERT_TRUE(b.plug->SaveState(&saved));
    ByteChunk expected;
    AppendState(expected, own);
    EXPECT_EQ(std::vector<uint8_t>(saved.GetBytes(), saved.GetBytes() + saved.Size()),
              std::vector<uint8_t>(expected.GetBytes(), expected.GetBytes() + expected.Size()));

    // Values a host could set: whole list entries, the tenth steps a host's normalised value
    // reaches between them (the model at 0.15 gives 3 x 0.1), whole years and decibels, the ends
    // of the ranges, and the link switch, which brings the auto-gain pair along.
    const double taken[kNumParams] = {own[kGain], 3 * 0.1, 0.0, 30.0, 1.0, -3.0, 0.0, own[kGroup], 1.0, 0.0};
    plantAndPoll(taken);
    for (int i = kStageType; i < kNumParams; ++i) // Gain is auto gain's now
    {
        SCOPED_TRACE(testing::Message() << "parameter " << i);
        EXPECT_TRUE(SameBits(b.Value(i), taken[i])) << b.Value(i);
    }
    EXPECT_EQ(b.plug->Calls(kStageType, kSourceGroup), 1);
    EXPECT_EQ(b.plug->Calls(kAutoGainLevel, kSourceGroup), 1);
    b.plug->SetParameterFromGUI(kStageType, 0.15);
    EXPECT_TRUE(SameBits(b.Value(kStageType), 3 * 0.1)) << "the editor's and host's mapping reaches the same value";
}

// ---------------------------------------------------------------------------------------------

struct EditorHookCase
{
    const char* name;
    void (*hook)(VorlexColmeridian&);
};

void PrintTo(const EditorHookCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupSyncEditorPoll : public GroupSyncFixture, public testing::WithParamInterface<EditorHookCase>
{
};

TEST_P(GroupSyncEditorPoll, AppliesUnderTheInstanceMutex)
{
    Instance a, b;
    a.Create();
    b.Create();
    a.plug->SetParameterFromGUI(kGroup, GroupNumber(3));
    b.plug->SetParameterFromGUI(kGroup, GroupNumber(3));
    a.Process(0);
    b.Process(0);

    a.plug->SetParameterFromGUI(kAge, AgeYears(12));
    a.plug->SetParameterFromGUI(kHeadroom, 0.5);
    b.plug->probeMutex = true;
    GetParam().hook(*b.plug); // the user-interface thread holds no lock of its own
    b.plug->probeMutex = false;

    EXPECT_EQ(b.Value(kAge), 12.0);
    EXPECT_EQ(b.Value(kHeadroom), 9.0);
    EXPECT_EQ(b.plug->probesHeld.load(), 2);
    EXPECT_EQ(b.plug->probesFree.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, GroupSyncEditorPoll,
    testing::Values(EditorHookCase{"OnEditorOpen", [](VorlexColmeridian& p) { p.OnEditorOpen(); }},
                    EditorHookCase{"OnIdleTick", [](VorlexColmeridian& p) { p.OnIdleTick(); }}),
    [](const testing::TestParamInfo<EditorHookCase>& info) { return std::string(info.param.name); });

using GroupSyncThreads = GroupSyncFixture;

TEST_F(GroupSyncThreads, IdleTicksOnTheEditorThreadRunAlongsideBlocks)
{
    Instance a, b;
    a.Create();
    b.Create();
    a.plug->SetParameterFromGUI(kGroup, GroupNumber(3));
    b.plug->SetParameterFromGUI(kGroup, GroupNumber(3));
    a.Process(0);
    b.Process(0);
    const uint32_t reportsBefore = b.plug->Reports().Count(kAge);
    const int hooksBefore = b.plug->Calls(kAge, kSourceGroup);

    std::atomic<bool> done{false};
    std::thread editor([&] {
        // Bounded by the audio loop; the cap only guards against a stalled main thread.
        for (long i = 0; !done.load() && i < 2000000; ++i)
        {
            b.plug->OnIdleTick();
        }
    });
    for (int k = 1; k <= 300; ++k)
    {
        a.plug->SetParameterFromGUI(kAge, AgeYears(k % 31));
        if (k % 7 == 0)
        {
            a.plug->SetParameterFromGUI(kHiss, (k / 7) % 2 == 0 ? kOn : kOff);
        }
        b.Process(kBlock);
    }
    done = true;
    editor.join();

    a.plug->SetParameterFromGUI(kAge, AgeYears(17));
    b.Process(0);
    EXPECT_EQ(b.Value(kAge), 17.0);
    EXPECT_EQ(b.Value(kHiss), a.Value(kHiss));
    EXPECT_EQ(b.Value(kGain), 0.0);
    const int applied = b.plug->Calls(kAge, kSourceGroup) - hooksBefore;
    EXPECT_GE(applied, 1);
    EXPECT_EQ(b.plug->Reports().Count(kAge) - reportsBefore, static_cast<uint32_t>(applied));
}

// With no audio running, what an idle tick takes over from the group shows on the editor's
// controls, also for the parameters whose change hook shows nothing itself (the model).
TEST_F(GroupSyncSharing, ValuesTakenOverAtAnIdleTickShowOnTheEditor)
{
    Instance a, b;
    a.Create();
    b.Create();
    a.plug->SetParameterFromGUI(kGroup, GroupNumber(2));
    b.plug->SetParameterFromGUI(kGroup, GroupNumber(2));
    a.Process(0);
    b.Process(0);

    a.plug->SetParameterFromGUI(kStageType, 1.0); // "Tube"
    a.plug->SetParameterFromGUI(kAge, 0.4);       // 12 years
    b.plug->OnIdleTick();
    ASSERT_EQ(b.Value(kStageType), 2.0);
    ASSERT_EQ(b.Value(kAge), 12.0);

    const struct
    {
        int paramIdx;
        double normalized;
    } shown[] = {{kStageType, 1.0}, {kAge, 0.4}};
    for (const auto& expected : shown)
    {
        int bound = 0;
        for (int i = 0; i < GetGraphics(*b.plug)->NControls(); ++i)
        {
            const IControl* control = GetGraphics(*b.plug)->GetControl(i);
            if (control->ParamIdx() == expected.paramIdx)
            {
                ++bound;
                EXPECT_DOUBLE_EQ(control->GetValue(), expected.normalized) << "parameter " << expected.paramIdx;
            }
        }
        EXPECT_GT(bound, 0) << "parameter " << expected.paramIdx;
    }
}

// Values between the group steps, from a host or a saved state: the group joined is always the
// one the Group parameter shows.
TEST(GroupMembershipDisplay, TheGroupJoinedIsTheGroupShown)
{
    for (const double v : {0.0, 0.05, 0.5, 0.99, 1.0, 1.5, 2.999, 7.5, 8.0})
    {
        SCOPED_TRACE(v);
        auto plug = std::make_unique<VorlexColmeridian>();
        ASSERT_TRUE(plug->Group().IsJoined());
        plug->GetParam(kGroup)->Set(v);
        plug->OnParameterChange(kGroup, kSourceRestore);
        const std::string shown = plug->GetParam(kGroup)->GetDisplayForHost();
        if (shown == "No group")
        {
            EXPECT_FALSE(plug->Group().IsInGroup());
        }
        else
        {
            ASSERT_TRUE(plug->Group().IsInGroup()) << shown;
            EXPECT_EQ(shown, "group " + std::to_string(plug->Group().GroupIndex() + 1));
        }
    }
}

// An instance that could not join the groups says so under the Group caption; one that joined
// shows nothing there.
TEST(GroupMembershipEditor, AnInstanceWithoutGroupsSaysSoUnderTheGroupCaption)
{
    auto noticesIn = [](VorlexColmeridian& plug) {
        int notices = 0;
        for (int i = 0; i < GetGraphics(plug)->NControls(); ++i)
        {
            const auto* text = dynamic_cast<const ITextControl*>(GetGraphics(plug)->GetControl(i));
            notices += text != nullptr && text->GetText() == kGroupsUnavailableText ? 1 : 0;
        }
        return notices;
    };
    const std::string usual = std::getenv(GroupSync::kSegmentNameVariable);
    setenv(GroupSync::kSegmentNameVariable, "no/such/segment", 1); // a name no segment may have
    auto alone = std::make_unique<VorlexColmeridian>();
    setenv(GroupSync::kSegmentNameVariable, usual.c_str(), 1);
    EXPECT_FALSE(alone->Group().IsJoined());
    EXPECT_EQ(noticesIn(*alone), 1);

    auto joined = std::make_unique<VorlexColmeridian>();
    EXPECT_TRUE(joined->Group().IsJoined());
    EXPECT_EQ(noticesIn(*joined), 0);
    EXPECT_EQ(GetGraphics(*joined)->NControls() + 1, GetGraphics(*alone)->NControls());
}

} // namespace

