/*
 * Starts one Xvfb server on demand and shares it with the processes this one starts. StartServer
 * spawns Xvfb with -displayfd set to a pipe's write end and waits for the display number. It
 * returns a Server that owns the process, and the Server's destructor terminates and reaps it.
 * StartTestDisplay computes its answer once: it reuses DISPLAY when the marker variable matches
 * it, and otherwise starts a server kept until exit and exports both variables.
 */
#include "tests/support/XvfbDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

extern char** environ;

namespace
{

// Marks DISPLAY as a server that an ancestor test process started.
constexpr const char* kTestDisplayVariable = "VORLEX_TEST_DISPLAY";

// How long Xvfb may take to announce its display.
constexpr int kStartTimeoutMs = 10000;

struct Server
{
    pid_t pid = 0;
    std::string display;

    Server() = default;
    // The source is left with pid 0 so that only one destructor kills and reaps the process.
    Server(Server&& other) noexcept : pid(other.pid), display(std::move(other.display)) { other.pid = 0; }
    Server& operator=(Server&&) = delete;

    ~Server()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
};

Server StartServer()
{
    Server server;
    int fds[2];
    if (pipe(fds) != 0)
    {
        return server;
    }
    // Only the read end is close-on-exec: Xvfb must inherit the write end, whose number it is
    // given.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fdText = std::to_string(fds[1]);
    std::string args[] = {"Xvfb", "-displayfd", fdText, "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"};
    char* argv[std::size(args) + 1];
    for (std::size_t i = 0; i < std::size(args); ++i)
    {
        argv[i] = args[i].data();
    }
    argv[std::size(args)] = nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, a dead Xvfb shows as end of file, so the loop stops early
    // instead of waiting out the timeout.
    close(fds[1]);
    if (!spawned)
    {
        close(fds[0]);
        return server;
    }
    server.pid = pid;
    // The server writes its display number and a newline once it accepts connections.
    std::string number;
    pollfd waitFor{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&waitFor, 1, kStartTimeoutMs) > 0)
    {
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
        {
            break;
        }
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
    {
        // The pid stays set, so the destructor still stops the server, while the empty display
        // tells the caller it failed.
        return server;
    }
    // For example, "42\n" becomes ":42".
    number.erase(number.find('\n'));
    server.display = ":" + number;
    return server;
}

} // namespace

std::string StartTestDisplay()
{
    static const std::string display = [] {
        const char* inherited = std::getenv(kTestDisplayVariable);
        const char* current = std::getenv("DISPLAY");
        // Both must match; if DISPLAY was changed after the mark was set, a new server is started.
        if (inherited != nullptr && current != nullptr && std::string(inherited) == current)
        {
            return std::string(current);
        }
        static Server server = StartServer();
        if (!server.display.empty())
        {
            setenv("DISPLAY", server.display.c_str(), 1);
            setenv(kTestDisplayVariable, server.display.c_str(), 1);
        }
        return server.display;
    }();
    return display;
}
