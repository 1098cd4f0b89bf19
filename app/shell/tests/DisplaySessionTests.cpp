/*
 * Checks two refusals decided from the environment: one for Wayland sessions, one for an X display
 * that is missing or does not answer. Both read variables through a lookup function, so a row's
 * map stands in for the process environment. The second also takes a probe whose text ends up in
 * the message. An empty optional means no objection.
 */
#include "DisplaySession.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace zs {
namespace {

TEST(DisplaySession, WaylandSessionsAreRefusedWithAMessage) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> environment;
        bool refused;
    };
    // A DISPLAY value does not rescue a session whose type is wayland, while an empty
    // WAYLAND_DISPLAY counts as not set.
    const std::vector<Row> rows = {
        {"x11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false},
        {"nothing known", {}, false},
        {"wayland session", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, true},
        {"wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {"empty wayland display", {{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "tty"}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Returns null for an absent variable and an empty string for one set to nothing, as
        // getenv does. The rows tell these two cases apart.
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

TEST(DisplaySession, AnUnusableDisplayIsRefusedWithOneLine) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> environment;
        std::optional<std::string> probed;
        const char* says;
    };
    // A null last field marks a row that must be accepted. With the offscreen platform a missing
    // DISPLAY is fine, whereas naming xcb still leads to the probe.
    const std::vector<Row> rows = {
        {"answering display", {{"DISPLAY", ":0"}}, std::nullopt, nullptr},
        {"no display", {}, std::nullopt, "DISPLAY is not set"},
        {"empty display", {{"DISPLAY", ""}}, std::nullopt, "DISPLAY is not set"},
        {"dead display", {{"DISPLAY", ":7"}}, "it does not answer", "\":7\": it does not answer"},
        {"explicit xcb",
         {{"DISPLAY", ":7"}, {"QT_QPA_PLATFORM", "xcb"}},
         "refused",
         "\":7\": refused"},
        {"another platform", {{"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> probedNames;
        const auto refusal = DisplaySession::unusableDisplay(
            [&](const char* key) -> const char* {
                auto it = row.environment.find(key);
                return it == row.environment.end() ? nullptr : it->second.c_str();
            },
            [&](const std::string& name) {
                probedNames.push_back(name);
                return row.probed;
            });
        EXPECT_EQ(refusal.has_value(), row.says != nullptr);
        if (refusal) {
            EXPECT_NE(refusal->find(row.says), std::string::npos) << *refusal;
            EXPECT_EQ(refusal->find('\n'), std::string::npos);
            // Searching backwards from position 0 can match only at the start, so this checks the
            // prefix.
            EXPECT_EQ(refusal->rfind("Zento Screenshot ", 0), 0u);
        }
    }
}

} // namespace
} // namespace zs
