/*
 * Starts a copy of a test program as a child with a gtest filter and a role passed through an
 * environment variable, then waits for it or kills it, and gives the child side its role back
 * through ChildRole. On Windows the role is set in this process's environment only around
 * CreateProcess, so the child inherits it. On POSIX, posix_spawn gets a fresh environment in which
 * the role replaces any inherited value. Wait does its work at most once and caches the exit code,
 * which the destructor and Kill reuse.
 */
#include "tests/support/ChildProcess.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace
{

// Finds the running executable's path; on Linux it reads the /proc/self/exe link and gives an
// empty string if that fails.
std::string OwnPath()
{
#if defined(_WIN32)
    char path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
#else
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
#endif
}

} // namespace

ChildProcess::ChildProcess(const std::string& gtestFilter, const std::string& role, const std::string& program)
{
    const std::string self = program.empty() ? OwnPath() : program;
    const std::string filterArgument = "--gtest_filter=" + gtestFilter;
    const std::string disabledArgument = "--gtest_also_run_disabled_tests";
#if defined(_WIN32)
    SetEnvironmentVariableA(kRoleVariable, role.c_str());
    std::string commandLine = "\"" + self + "\" " + filterArgument + " " + disabledArgument;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    started = CreateProcessA(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info)
              != 0;
    // Clears the variable again so this process itself never reads a role.
    SetEnvironmentVariableA(kRoleVariable, nullptr);
    if (started)
    {
        CloseHandle(info.hThread);
        processHandle = info.hProcess;
        processId = static_cast<long long>(info.dwProcessId);
    }
#else
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        // Drops every inherited entry that starts with the variable's name, so the child sees only
        // the role appended below.
        if (std::strncmp(*entry, kRoleVariable, std::strlen(kRoleVariable)) != 0)
        {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back(std::string(kRoleVariable) + "=" + role);
    // envp points into the strings of environment, which must stay alive until posix_spawn
    // returns.
    std::vector<char*> envp;
    for (std::string& entry : environment)
    {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string arg0 = self;
    std::string arg1 = filterArgument;
    std::string arg2 = disabledArgument;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    // The child's own test report would only clutter the parent's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    started = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    processId = pid;
#endif
}

ChildProcess::~ChildProcess()
{
    Wait();
}

int ChildProcess::Wait()
{
    if (!started || waited)
    {
        return exitCode;
    }
    waited = true;
#if defined(_WIN32)
    WaitForSingleObject(processHandle, INFINITE);
    DWORD code = 0;
    exitCode = GetExitCodeProcess(processHandle, &code) != 0 ? static_cast<int>(code) : -1;
    CloseHandle(processHandle);
    processHandle = nullptr;
#else
    int status = 0;
    // Only a normal exit sets the code; a child ended by a signal, as after Kill's SIGKILL, leaves
    // -1.
    if (waitpid(static_cast<pid_t>(processId), &status, 0) == static_cast<pid_t>(processId) && WIFEXITED(status))
    {
        exitCode = WEXITSTATUS(status);
    }
#endif
    return exitCode;
}

void ChildProcess::Kill()
{
    if (!started || waited)
    {
        return;
    }
#if defined(_WIN32)
    // The child's exit code here becomes 9, where POSIX reports -1.
    TerminateProcess(processHandle, 9);
#else
    kill(static_cast<pid_t>(processId), SIGKILL);
#endif
    Wait();
}

std::string ChildRole()
{
    const char* role = std::getenv(ChildProcess::kRoleVariable);
    return role != nullptr ? role : "";
}

long OwnProcessId()
{
#if defined(_WIN32)
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

void SetEnvironmentValue(const char* name, const char* value)
{
#if defined(_WIN32)
    // The C runtime keeps its own copy of the environment, which getenv reads.
    _putenv_s(name, value != nullptr ? value : "");
    SetEnvironmentVariableA(name, value);
#else
    if (value != nullptr)
    {
        setenv(name, value, 1);
    }
    else
    {
        unsetenv(name);
    }
#endif
}
