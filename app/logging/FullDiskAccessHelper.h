#pragma once

#include <optional>
#include <string>

namespace zs {

/// Creates the application's own folders under Application Support ($XDG_DATA_HOME).
class FullDiskAccessHelper {
public:
    /// The application's identifier, the name of its folder under Application Support.
    static constexpr const char* kBundleIdentifier = "com.zento.screenshot";

    /// Application Support + the identifier, made with its parents when nothing is there yet.
    /// Returns nothing (and prints why to standard output) when it cannot be made.
    static std::optional<std::string> createConfigRoot();
    /// The configuration root + "Log", made the same way.
    static std::optional<std::string> createLogRoot();
};

} // namespace zs
