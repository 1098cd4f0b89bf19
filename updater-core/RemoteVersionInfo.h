#pragma once

#include "UpdateMode.h"
#include "UpdaterError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

/// One entry of the update feed.
class RemoteVersionInfo {
public:
    /// Stores the values as given, except that a present md5 is trimmed and lower-cased.
    RemoteVersionInfo(std::optional<std::string> name, std::string version, std::int64_t build,
                      std::int64_t nextUpdate, std::optional<std::vector<std::string>> targetBuild,
                      std::string downloadURL, std::optional<std::string> md5,
                      std::optional<std::string> pubDate, UpdateMode updateMode);

    const std::optional<std::string>& name() const { return m_name; }
    const std::string& version() const { return m_version; }
    std::int64_t build() const { return m_build; }
    std::int64_t nextUpdate() const { return m_nextUpdate; }
    const std::optional<std::vector<std::string>>& targetBuild() const { return m_targetBuild; }
    const std::string& downloadURL() const { return m_downloadURL; }
    const std::optional<std::string>& md5() const { return m_md5; }
    const std::optional<std::string>& pubDate() const { return m_pubDate; }
    UpdateMode updateMode() const { return m_updateMode; }

    bool operator==(const RemoteVersionInfo&) const = default;

    /// True when the running build (its CFBundleVersion text) is one the update applies to:
    /// a target equal to the trimmed text, a target range "a-b" (either order, bounds included;
    /// "-", "－", "–", "—") holding the build, or a target number above the build. No target
    /// list, or an empty one, never applies. Never fails.
    bool isNeedUpdate(std::string_view appBuildStr) const;

    /// JSON with the field names as keys; absent optionals are left out.
    UpdaterResult<std::string> encode() const;

private:
    std::optional<std::string> m_name;
    std::string m_version;
    std::int64_t m_build;
    std::int64_t m_nextUpdate;
    std::optional<std::vector<std::string>> m_targetBuild;
    std::string m_downloadURL;
    std::optional<std::string> m_md5;
    std::optional<std::string> m_pubDate;
    UpdateMode m_updateMode;
};

} // namespace zs
