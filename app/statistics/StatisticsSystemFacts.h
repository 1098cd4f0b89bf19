#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

/// The facts about the application and the system that statistics reports carry, computed
/// anew on every call. Every source is injectable; the defaults read the process and the
/// environment.
class StatisticsSystemFacts {
public:
    struct Sources {
        /// A text value of the main bundle's information ("CFBundleDisplayName", "CFBundleName",
        /// "CFBundleShortVersionString"); absent when missing or not text. Default: none.
        std::function<std::optional<std::string>(std::string_view key)> bundleInfo;
        /// Default: the process name.
        std::function<std::string()> processName;
        /// Best first. Default: zs::preferredLanguages().
        std::function<std::vector<std::string>()> preferredLanguages;
        /// Used for the locale code when there is no preferred language. Default: empty.
        std::function<std::string()> currentLocaleIdentifier;
        /// Where VERSION_ID is read from.
        std::filesystem::path osReleasePath = "/etc/os-release";
    };

    StatisticsSystemFacts();
    explicit StatisticsSystemFacts(Sources sources);

    /// "CFBundleDisplayName", else "CFBundleName", else the process name.
    std::string appDisplayName() const;
    /// "CFBundleShortVersionString", else "1.0.0".
    std::string appShortVersion() const;
    /// major * 10000 + minor * 100 + patch of the running system; 0 when unknown.
    std::int64_t systemVersionNumber() const;
    /// The Windows locale code of the preferred language as decimal text; "1033" when the
    /// language has no code.
    std::string windowsLocaleCode() const;
    /// The first preferred language, else "en-us".
    std::string preferredLanguage() const;

    struct OperatingSystemVersion {
        std::int64_t major = 0;
        std::int64_t minor = 0;
        std::int64_t patch = 0;
    };
    /// VERSION_ID of an os-release text ("12", "22.04", "\"15.0.1\""); missing parts are 0.
    static OperatingSystemVersion parseOsRelease(std::string_view text);
    /// Decimal major, then minor and patch each as two zero-padded digits (only the first two
    /// kept), read as one integer; 0 when that text is not one.
    static std::int64_t versionNumber(const OperatingSystemVersion& version);

private:
    Sources m_sources;
};

} // namespace zs
