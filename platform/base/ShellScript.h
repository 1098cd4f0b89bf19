#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zs {

/// Starts `/bin/sh -c script name arguments...`: the script sees the name as $0 and the
/// arguments as $1, $2, ..., so nothing given is ever spliced into its text. Its standard
/// input, output and error are the null device and it is not waited for. Returns the child's
/// process ID, or none when it could not be started. Any thread.
std::optional<pid_t> spawnShellScript(const std::string& script, const std::string& name,
                                      const std::vector<std::string>& arguments);

} // namespace zs
