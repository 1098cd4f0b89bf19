/*
 * Starts a program with a listening socket already open as descriptor 3, building the arguments
 * and most of the environment before fork and completing LISTEN_PID in the child.
 */
#include "SocketActivation.h"

#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

extern char** environ;

namespace zs::testing {

pid_t spawnSocketActivated(std::vector<std::string> argv, const UniqueFd& listener) {
    // Everything the child needs is prepared before fork: only exec-safe calls after it.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 7) != "LISTEN_")
            env.emplace_back(*e);
    env.emplace_back("LISTEN_FDS=1");
    // Left without a value, since the child's pid exists only after fork; pidEntry remembers which
    // entry to complete.
    env.emplace_back("LISTEN_PID=");
    const std::size_t pidEntry = env.size() - 1;
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    char pidText[32];
    const int n = std::snprintf(pidText, sizeof pidText, "%d", ::getpid());
    env[pidEntry].append(pidText, static_cast<std::size_t>(n));
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // dup2 clears close-on-exec on the copy, but does nothing when both numbers are equal, so a
    // listener already at 3 has the flag cleared by hand.
    if (listener.get() == 3)
        ::fcntl(3, F_SETFD, 0);
    else if (::dup2(listener.get(), 3) < 0)
        ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
}

} // namespace zs::testing
