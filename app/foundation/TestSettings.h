#pragma once

// Settings that let the tests point the updater client at a loopback feed, a test helper socket
// and a temporary root, and the statistics client at a loopback server. They are read only in
// builds made with the CMake option ZS_TEST_HOOKS; an ordinary build never looks at the
// environment for them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

struct TestSettings {
    /// Replaces the feed URL that the shell hands to a check.
    std::optional<std::string> feedURL;
    /// The certificate authorities that feed requests trust.
    std::optional<std::string> caFile;
    /// The helper's socket.
    std::optional<std::string> helperSocket;
    /// The root below which the installed helper and its units are looked for.
    std::optional<std::filesystem::path> installRoot;
    std::optional<double> idleThresholdSeconds;
    /// Replaces the statistics server's origin ("https://127.0.0.1:<port>").
    std::optional<std::string> statisticsOrigin;
    /// The certificate authorities that statistics requests trust.
    std::optional<std::string> statisticsCaFile;

    /// The JSON object of the file that $ZS_TEST_SETTINGS names, in builds with test hooks;
    /// empty settings otherwise, and for a file that is missing or not such an object.
    static TestSettings load();
    /// Keys feedURL, caFile, helperSocket, installRoot, statisticsOrigin, statisticsCaFile
    /// (texts), idleThreshold (a number); a key of another type is ignored.
    static TestSettings parse(std::string_view json);
};

} // namespace zs
