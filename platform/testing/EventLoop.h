#pragma once

#include <chrono>
#include <functional>

namespace zs::testing {

/// Processes Qt events (and so main-queue work) until the condition holds or the timeout
/// passes; returns the condition's last value.
bool runEventsUntil(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace zs::testing
