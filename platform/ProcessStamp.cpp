#include "platform/ProcessStamp.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace
{

constexpr ProcessStamp Stamp(uint32_t processId, uint32_t startTag)
{
    return (static_cast<ProcessStamp>(startTag) << 32) | processId;
}

constexpr uint32_t ProcessIdOf(ProcessStamp stamp)
{
    return static_cast<uint32_t>(stamp & 0xFFFFFFFFu);
}

constexpr uint32_t StartTagOf(ProcessStamp stamp)
{
    return static_cast<uint32_t>(stamp >> 32);
}

#if defined(_WIN32)

// The creation time in milliseconds, low 32 bits; false when the process cannot be asked.
bool StartTag(HANDLE process, uint32_t& tag)
{
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user) == 0)
    {
        return false;
    }
    const uint64_t ticks = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    tag = static_cast<uint32_t>(ticks / 10000);
    return true;
}

#else

// Field 22 of /proc/<pid>/stat, the start time in clock ticks after boot, low 32 bits; false when
// the file cannot be read. The command name (field 2) may hold spaces and parentheses, so the
// fields are counted from its last ')'.
bool StartTag(const char* statPath, uint32_t& tag)
{
    std::FILE* file = std::fopen(statPath, "r");
    if (file == nullptr)
    {
        return false;
    }
    char text[1024];
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    const char* field = std::strrchr(text, ')');
    if (field == nullptr)
    {
        return false;
    }
    // After ')' come field 3 onwards; field 22 is the 20th of them.
    unsigned long long start = 0;
    int fieldNumber = 2;
    for (const char* p = field + 1; *p != '\0'; ++p)
    {
        if (*p == ' ')
        {
            ++fieldNumber;
            if (fieldNumber == 22)
            {
                if (std::sscanf(p + 1, "%llu", &start) != 1)
                {
                    return false;
                }
                tag = static_cast<uint32_t>(start);
                return true;
            }
        }
    }
    return false;
}

#endif

} // namespace

ProcessStamp OwnProcessStamp()
{
    uint32_t tag = 0;
#if defined(_WIN32)
    StartTag(GetCurrentProcess(), tag);
    return Stamp(static_cast<uint32_t>(GetCurrentProcessId()), tag);
#else
    StartTag("/proc/self/stat", tag);
    return Stamp(static_cast<uint32_t>(getpid()), tag);
#endif
}

bool ProcessHasEnded(ProcessStamp stamp)
{
    const uint32_t processId = ProcessIdOf(stamp);
    if (processId == 0 || stamp == OwnProcessStamp())
    {
        return false;
    }
#if defined(_WIN32)
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
    {
        // No such process; any other refusal (another user's process) leaves it in doubt.
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    DWORD exitCode = 0;
    uint32_t tag = 0;
    bool ended = GetExitCodeProcess(process, &exitCode) != 0 && exitCode != STILL_ACTIVE;
    if (!ended && StartTag(process, tag))
    {
        ended = tag != StartTagOf(stamp);
    }
    CloseHandle(process);
    return ended;
#else
    if (kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH)
    {
        return true;
    }
    char statPath[64];
    std::snprintf(statPath, sizeof statPath, "/proc/%u/stat", processId);
    uint32_t tag = 0;
    return StartTag(statPath, tag) && tag != StartTagOf(stamp);
#endif
}
