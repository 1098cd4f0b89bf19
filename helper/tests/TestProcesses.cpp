/*
 * Forks and execs a child whose stdin and stdout are pipes held by the caller. The short overload
 * passes default options to the long one. The argument and environment arrays and the socket
 * address are built before the fork, so the child has nothing to allocate before it execs.
 * Failures before the fork return -1, while those in the child show up as exit codes: 125 for
 * dropping privileges, 124 for the early connection and 127 for the exec.
 */
#include "TestProcesses.h"

#include <algorithm>
#include <fcntl.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

extern char** environ;

namespace zs::testing {

pid_t spawnClient(std::vector<std::string> argv, UniqueFd& outRead, UniqueFd& inWrite) {
    return spawnClient(std::move(argv), outRead, inWrite, ClientOptions{});
}

pid_t spawnClient(std::vector<std::string> argv, UniqueFd& outRead, UniqueFd& inWrite,
                  const ClientOptions& options) {
    int outFds[2];
    int inFds[2];
    if (::pipe2(outFds, O_CLOEXEC) != 0)
        return -1;
    UniqueFd out[2] = {UniqueFd(outFds[0]), UniqueFd(outFds[1])};
    if (::pipe2(inFds, O_CLOEXEC) != 0)
        return -1;
    UniqueFd in[2] = {UniqueFd(inFds[0]), UniqueFd(inFds[1])};
    const bool dropPrivileges = ::geteuid() == 0;
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // An inherited entry is left out when an option has the same text before the '='. With
        // "HOME=/x" in the options, an inherited "HOME=/root" is skipped and the option is
        // appended below.
        const bool replaced =
            std::any_of(options.environment.begin(), options.environment.end(), [&](auto& added) {
                return entry.substr(0, entry.find('=')) == added.substr(0, added.find('='));
            });
        if (!replaced)
            env.emplace_back(entry);
    }
    env.insert(env.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is not written, so the path stays
    // NUL-terminated. An empty option leaves the first byte zero, which the child takes as "do not
    // connect".
    options.connectFirst.copy(address.sun_path, sizeof address.sun_path - 1);
    const long uid = options.uid;
    const long gid = options.gid;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1].get(), STDOUT_FILENO);
        ::dup2(in[0].get(), STDIN_FILENO);
        // Raw system calls: after fork only this thread exists, and the library's all-threads
        // versions need not run.
        if (dropPrivileges && (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                               ::syscall(SYS_setresgid, gid, gid, gid) != 0 ||
                               ::syscall(SYS_setresuid, uid, uid, uid) != 0))
            ::_exit(125);
        if (address.sun_path[0] != '\0') {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 ||
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::dup2(fd, 3) != 3)
                ::_exit(124);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    // The child's ends stay in the arrays and close on return, so the caller can see end of file
    // once the child has gone.
    outRead = std::move(out[0]);
    inWrite = std::move(in[1]);
    return child;
}

} // namespace zs::testing
