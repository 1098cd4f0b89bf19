#pragma once

// Starting a program the way systemd's socket activation does, for the process tests of the
// helper and of its client.

#include "UniqueFd.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace zs::testing {

/// Forks and execs argv[0] with `listener` as fd 3 and LISTEN_FDS=1 / LISTEN_PID=<child> in an
/// environment that is ours less any other LISTEN_ variable. Returns the child's pid, or -1.
pid_t spawnSocketActivated(std::vector<std::string> argv, const UniqueFd& listener);

} // namespace zs::testing
