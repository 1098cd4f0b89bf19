#pragma once

// The process at the other end of a Unix socket, pinned at accept time. Its credentials come
// from SO_PEERCRED and a pidfd is taken at once, so the identity cannot silently move to another
// process that reuses the pid: every check of the process ends by asking the pidfd whether the
// process it was taken for still lives.

#include "CodeSignature.h"
#include "UniqueFd.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace zs {

class PeerProcess {
public:
    /// Reads the peer of a connected socket. No value (and a reason) when the kernel gives no
    /// credentials or the process has already gone.
    static std::optional<PeerProcess> fromSocket(int socket, std::string* error = nullptr);

    pid_t pid() const { return m_pid; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }
    int pidfd() const { return m_pidfd.get(); }

    /// True while the process that the pidfd was taken for has not been reaped.
    bool isAlive() const;

    /// The peer's executable, opened through /proc/<pid>/exe, must be the sealed file
    /// Contents/MacOS/<name> of the bundle it was started from, and the bundle must satisfy the
    /// requirement; the pidfd is checked afterwards, so a verdict is never about a reused pid.
    /// The result names the bundle that was checked. The limits bound what the check may cost.
    CodeSignatureVerification verifyExecutable(const CodeRequirement& requirement,
                                               const VerificationLimits& limits = {}) const;
    /// The process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat), which
    /// with the pid names the process for the system's authorisation service; no value once the
    /// process has gone.
    std::optional<unsigned long long> startTime() const;

private:
    PeerProcess() = default;

    pid_t m_pid = 0;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    UniqueFd m_pidfd;
};

} // namespace zs
