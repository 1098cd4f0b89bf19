#pragma once

// Starting the helper the way systemd's socket activation does, and the test client as an
// unprivileged peer, for the helper's process tests.

#include "SocketActivation.h"
#include "UniqueFd.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace zs::testing {

/// Forks and execs argv[0] as "nobody" when we are root, with a pipe from its stdout (outRead)
/// and one to its stdin (inWrite). Returns the child's pid, or -1.
pid_t spawnClient(std::vector<std::string> argv, UniqueFd& outRead, UniqueFd& inWrite);

struct ClientOptions {
    /// The user and group the client runs as when we are root.
    uid_t uid = 65534;
    gid_t gid = 65534;
    /// Added to (or replacing in) the environment, "NAME=value".
    std::vector<std::string> environment;
    /// When not empty, the child connects to this socket before it execs, as the user above,
    /// and passes the connection on as descriptor 3 (so argv names "fd:3").
    std::string connectFirst;
};
pid_t spawnClient(std::vector<std::string> argv, UniqueFd& outRead, UniqueFd& inWrite,
                  const ClientOptions& options);

} // namespace zs::testing
