#pragma once

#include <cstdint>

namespace zs {

/// Asks the window manager to activate a window of another application (a
/// _NET_ACTIVE_WINDOW request sent as a pager would, since the request speaks for the user's
/// earlier choice). False when no display could be opened or the request was not sent; a
/// window manager may still refuse it, and without one nothing happens.
bool requestWindowActivation(std::uint32_t windowID);

} // namespace zs
