#pragma once

#include <optional>
#include <string>

namespace zs::HostAppInfo {

/// Each read afresh from the main bundle's information list.
/// "CFBundleDisplayName", else "CFBundleName" (each only when a text), else the process name.
std::string displayName();
/// "CFBundleShortVersionString", else "1.0.0".
std::string shortVersion();
/// "CFBundleVersion", else "1": the build the feed's update rule compares.
std::string build();
/// "CFBundleIdentifier"; no value when the bundle has none.
std::optional<std::string> bundleIdentifier();

} // namespace zs::HostAppInfo
