#include "DisplaySession.h"

#include <cstdlib>
#include <string_view>

namespace zs::DisplaySession {

std::optional<std::string> refusal(const Environment& environment) {
    const auto read = [&](const char* name) -> std::string_view {
        const char* value = environment ? environment(name) : std::getenv(name);
        return value ? std::string_view(value) : std::string_view();
    };
    const auto sessionType = read("XDG_SESSION_TYPE");
    if (sessionType != "wayland" && read("WAYLAND_DISPLAY").empty())
        return std::nullopt;
    return std::string("Zento Screenshot needs an X11 session: global shortcuts, screen capture "
                       "and its overlays do not work under Wayland. Please log in with an X11 "
                       "(Xorg) session and start it again.");
}

} // namespace zs::DisplaySession
