/*
 * Decides from environment variables whether the application can start on this display, and
 * returns a message for the user when it cannot. One check looks for signs of Wayland; the other
 * tests DISPLAY and then probes it.
 */
#include "DisplaySession.h"

#include "DisplayProbe.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace zs::DisplaySession {

namespace {

// A variable that is unset and one that is empty give the same empty view. The view refers to the
// environment's own text and does not copy it.
std::string_view read(const Environment& environment, const char* name) {
    const char* value = environment ? environment(name) : std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

constexpr std::chrono::seconds kProbeTimeout(2);

} // namespace

std::optional<std::string> unusableDisplay(const Environment& environment, const Probe& probe) {
    const auto platform = read(environment, "QT_QPA_PLATFORM");
    // Comparing only the start lets "xcb" with further options through to the display check.
    if (!platform.empty() && platform.substr(0, 3) != "xcb")
        return std::nullopt;
    constexpr std::string_view advice =
        ". Start it in an X11 desktop session, or set DISPLAY to a running X server.";
    const std::string display(read(environment, "DISPLAY"));
    if (display.empty())
        return "Zento Screenshot needs an X11 display, but DISPLAY is not set" +
               std::string(advice);
    const auto problem = probe ? probe(display) : DisplayProbe::problem(display, kProbeTimeout);
    if (!problem)
        return std::nullopt;
    return "Zento Screenshot cannot use the X11 display \"" + display + "\": " + *problem +
           std::string(advice);
}

std::optional<std::string> refusal(const Environment& environment) {
    const auto sessionType = read(environment, "XDG_SESSION_TYPE");
    // Either sign is enough: a session type of "x11" with WAYLAND_DISPLAY set is refused too.
    if (sessionType != "wayland" && read(environment, "WAYLAND_DISPLAY").empty())
        return std::nullopt;
    return std::string("Zento Screenshot needs an X11 session: global shortcuts, screen capture "
                       "and its overlays do not work under Wayland. Please log in with an X11 "
                       "(Xorg) session and start it again.");
}

} // namespace zs::DisplaySession
