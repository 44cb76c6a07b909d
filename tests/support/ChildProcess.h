#pragma once

#include <string>
#include <vector>

/** Runs this test program again as a child process: the way tests reach a second process on every
    system, since Windows has no fork. The child runs only the tests `gtestFilter` names (disabled
    ones included, so a child role can be a disabled test that ctest never runs by itself) and finds
    `role` in the environment variable kRoleVariable. */
class ChildProcess
{
public:
    static constexpr const char* kRoleVariable = "VORLEX_TEST_CHILD_ROLE";

    /** Starts `program` (by default this test program) with the filter and the role. */
    ChildProcess(const std::string& gtestFilter, const std::string& role, const std::string& program = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /** False when the process could not be started. */
    bool Started() const { return started; }

    /** Waits for the child to end; its exit code, or -1 when it did not end normally. */
    int Wait();

    /** Ends the child at once, as a crash would (no clean-up of its own runs), and waits for it. */
    void Kill();

private:
    bool started = false;
    bool waited = false;
    int exitCode = -1;
    long long processId = 0;
    void* processHandle = nullptr;
};

/** The role this process was started with as a child; empty in a process ctest started. */
std::string ChildRole();

/** This process's id, on every system. */
long OwnProcessId();

/** Sets (or, with a null value, removes) an environment variable of this process. */
void SetEnvironmentValue(const char* name, const char* value);
