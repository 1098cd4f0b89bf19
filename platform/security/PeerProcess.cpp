/*
 * Ties a connected socket to one process and judges the program that process runs. The credentials
 * and a pidfd are taken once, at creation; later questions go through /proc by pid number, which
 * by itself could come to mean another process. So each of them opens its /proc entry first, then
 * asks the pidfd whether the process still lives, and asks again before a positive answer goes
 * out. Failures are returned as values: an empty optional, or a result with an error and a detail.
 */
#include "PeerProcess.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zs {

namespace {

namespace fs = std::filesystem;

// Gives -1 with errno set on failure; the kernel marks the new descriptor close-on-exec by itself.
int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Signal 0 delivers nothing, the kernel only checks that the target could be signalled. Failure of
// any kind reads as not alive.
bool pidfdAlive(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
}

CodeSignatureVerification failure(CodeSignatureError error, std::string detail) {
    CodeSignatureVerification result;
    result.error = error;
    result.detail = std::move(detail);
    return result;
}

} // namespace

std::optional<PeerProcess> PeerProcess::fromSocket(int socket, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<PeerProcess> {
        if (error)
            *error = why + ": " + std::strerror(errno);
        return std::nullopt;
    };
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel reports pid 0 for a peer that has no number in this pid namespace; such a peer
    // cannot be pinned.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials || credentials.pid <= 0)
        return fail("no peer credentials");
    PeerProcess peer;
    peer.m_pid = credentials.pid;
    peer.m_uid = credentials.uid;
    peer.m_gid = credentials.gid;
    // From here on the descriptor stands for the process, and m_pid serves only to build /proc
    // paths and to be reported.
    peer.m_pidfd.reset(openPidfd(credentials.pid));
    if (!peer.m_pidfd)
        return fail("cannot pin the peer process");
    return peer;
}

bool PeerProcess::isAlive() const {
    return m_pidfd && pidfdAlive(m_pidfd.get());
}

std::optional<unsigned long long> PeerProcess::startTime() const {
    const std::string path = "/proc/" + std::to_string(m_pid) + "/stat";
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // An open stat file stays bound to the process it was opened for, so liveness after the open
    // proves it is the peer's.
    if (!fd || !isAlive())
        return std::nullopt;
    char buffer[1024];
    const ssize_t n = readSome(fd.get(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::nullopt;
    const std::string_view text(buffer, static_cast<std::size_t>(n));
    // The command name in parentheses may hold spaces and parentheses of its own: the fields
    // are counted from the last closing one, which is field 2's end.
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::size_t at = close + 1;
    // For "7 (a) b) S 1 ..." the scan starts behind the second parenthesis: field 3 is "S", field
    // 4 is "1", and so on up to 22.
    for (int field = 3; field <= 22; ++field) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        // A last field without a space behind it ends where the text ends.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (field == 22) {
            unsigned long long value = 0;
            const auto [ptr, error] = std::from_chars(text.data() + at, text.data() + end, value);
            // The whole field must be one number; an empty, overflowing or partly numeric field
            // gives no value.
            if (error != std::errc() || ptr != text.data() + end || at == end)
                return std::nullopt;
            return isAlive() ? std::optional(value) : std::nullopt;
        }
        at = end;
    }
    return std::nullopt;
}

CodeSignatureVerification PeerProcess::verifyExecutable(const CodeRequirement& requirement,
                                                        const VerificationLimits& limits) const {
    const std::string proc = "/proc/" + std::to_string(m_pid);
    UniqueFd procDir(::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The folder is opened before the liveness check: if the pid was ours then, the folder is
    // bound to our process and reads fail once it goes, whoever takes the pid next.
    if (!procDir || !isAlive())
        return failure(CodeSignatureError::ioError, "the peer process is gone");
    UniqueFd executable(::openat(procDir.get(), "exe", O_RDONLY | O_CLOEXEC));
    if (!executable)
        return failure(CodeSignatureError::ioError, "cannot open the peer's executable");
    char target[4096];
    const ssize_t n = ::readlinkat(procDir.get(), "exe", target, sizeof target - 1);
    if (n <= 0)
        return failure(CodeSignatureError::ioError, "cannot read the peer's executable path");
    // readlinkat adds no terminating zero, so the length comes from its result.
    std::string path(target, static_cast<std::size_t>(n));
    // A replaced or deleted file is reported with this suffix; the descriptor still reads the
    // bytes that run, so the comparison with the seal below stays sound.
    static constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() &&
        path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        path.resize(path.size() - kDeleted.size());
    // For /opt/Z.app/Contents/MacOS/Z, macos is /opt/Z.app/Contents/MacOS, contents is
    // /opt/Z.app/Contents, the bundle is /opt/Z.app and the sealed name is Contents/MacOS/Z.
    const fs::path exePath(path);
    const fs::path macos = exePath.parent_path();
    const fs::path contents = macos.parent_path();
    if (!exePath.is_absolute() || macos.filename() != "MacOS" || contents.filename() != "Contents")
        return failure(CodeSignatureError::executableNotSealed, path);
    const std::string relative = "Contents/MacOS/" + exePath.filename().string();
    CodeSignatureVerification result = CodeSignature::verifyExecutable(
        contents.parent_path(), executable.get(), relative, requirement, limits);
    // Only a pass needs the second liveness check; a refusal is returned with its own reason.
    if (result.ok() && !isAlive())
        return failure(CodeSignatureError::ioError, "the peer process ended during the check");
    result.bundle = contents.parent_path();
    return result;
}

} // namespace zs
