#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zs::DisplaySession {

using Environment = std::function<const char*(const char* name)>;

/// The message a start is refused with in a Wayland session (XDG_SESSION_TYPE "wayland" or a
/// WAYLAND_DISPLAY set): global hot keys, screen grabs and overlays need an X11 session.
/// None in an X11 session. Reads the process environment unless one is given.
std::optional<std::string> refusal(const Environment& environment = {});

} // namespace zs::DisplaySession
