#pragma once

// A private Xvfb for the benchmarks that need an X server of their own.

#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zs::bench {

inline void stopXvfb(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

/// Starts an Xvfb of the geometry ("WxHxD") and sets `display` to its name. The server picks a
/// free display itself and reports its number on a pipe once it accepts connections, so a
/// number taken by someone else is never measured instead of ours. Returns 0 on failure.
inline pid_t startXvfb(const std::string& geometry, std::string& display) {
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",           "-displayfd", fd.c_str(),  "-screen", "0",
                          geometry.c_str(), "-noreset",   "-nolisten", "tcp",     nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int spawned =
        posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return 0;
    }
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[16];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    const std::size_t end = number.find('\n');
    if (end == std::string::npos || end == 0) {
        stopXvfb(pid);
        return 0;
    }
    display = ":" + number.substr(0, end);
    return pid;
}

} // namespace zs::bench
