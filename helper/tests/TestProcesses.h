#pragma once

// Starting the helper the way systemd's socket activation does, and the test client as an
// unprivileged peer, for the helper's process tests.

#include "UniqueFd.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace zs::testing {

/// Forks and execs argv[0] with `listener` as fd 3 and LISTEN_FDS=1 / LISTEN_PID=<child> in an
/// environment that is ours less any other LISTEN_ variable. Returns the child's pid, or -1.
pid_t spawnSocketActivated(std::vector<std::string> argv, const UniqueFd& listener);

/// Forks and execs argv[0] as "nobody" when we are root, with a pipe from its stdout (outRead)
/// and one to its stdin (inWrite). Returns the child's pid, or -1.
pid_t spawnClient(std::vector<std::string> argv, UniqueFd& outRead, UniqueFd& inWrite);

} // namespace zs::testing
