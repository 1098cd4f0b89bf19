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

/// Why a display cannot be used, as the probe finds it; nullopt when it can.
using Probe = std::function<std::optional<std::string>(const std::string& display)>;

/// The one-line message a start is refused with when there is no usable X11 display: DISPLAY
/// is unset, or the probe (by default DisplayProbe::problem, at most 2 s) finds it unusable.
/// None when Qt is asked for another platform than xcb (QT_QPA_PLATFORM).
std::optional<std::string> unusableDisplay(const Environment& environment = {},
                                           const Probe& probe = {});

} // namespace zs::DisplaySession
