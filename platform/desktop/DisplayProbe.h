#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zs::DisplayProbe {

/// Why the X display of the name (a DISPLAY value) cannot be used: it cannot be opened, or its
/// server did not finish the connection set-up within the timeout (a hung server, or something
/// else listening at its address). nullopt when it answered. Connects once and disconnects;
/// never blocks longer than the timeout.
std::optional<std::string> problem(const std::string& name, std::chrono::milliseconds timeout);

} // namespace zs::DisplayProbe
