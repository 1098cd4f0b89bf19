#include "DisplaySession.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace zs {
namespace {

TEST(DisplaySession, WaylandSessionsAreRefusedWithAMessage) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> environment;
        bool refused;
    };
    const std::vector<Row> rows = {
        {"x11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false},
        {"nothing known", {}, false},
        {"wayland session", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, true},
        {"wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {"empty wayland display", {{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "tty"}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto refusal = DisplaySession::refusal([&](const char* key) -> const char* {
            auto it = row.environment.find(key);
            return it == row.environment.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(refusal.has_value(), row.refused);
        if (refusal) {
            EXPECT_NE(refusal->find("X11"), std::string::npos);
        }
    }
}

} // namespace
} // namespace zs
