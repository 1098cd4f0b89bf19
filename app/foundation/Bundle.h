#pragma once

#include "PropertyList.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace zs {

/// The application's directory bundle ("Zento Screenshot.app") and its information list
/// Contents/Info.plist. The main bundle is the one that holds the running executable
/// (Contents/MacOS/<executable>); tests point it elsewhere with setMainBundlePath().
class Bundle {
public:
    /// "CFBundleDisplayName", else "CFBundleName", else empty.
    static std::string displayName();
    /// "CFBundleShortVersionString", or empty.
    static std::string shortVersion();
    /// "CFBundleVersion", or empty.
    static std::string buildVersion();

    /// The text under a key of the information list; empty when it is missing or not text.
    static std::string infoString(std::string_view key);
    /// The whole information list; an empty dictionary when the file is missing or unreadable.
    static PlistValue infoDictionary();

    /// The bundle folder; empty when the executable does not sit inside a bundle.
    static std::filesystem::path bundlePath();
    /// Contents/Resources of the bundle.
    static std::filesystem::path resourcesPath();

    /// Uses another bundle folder from now on (an empty path goes back to the executable's);
    /// the information list is read again on next use.
    static void setMainBundlePath(const std::filesystem::path& bundle);

    /// The bundle folder that holds an executable at bundle/Contents/MacOS/<name>, or empty.
    static std::filesystem::path bundleOfExecutable(const std::filesystem::path& executable);
};

} // namespace zs
