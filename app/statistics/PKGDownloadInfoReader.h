#pragma once

// Reads where an installer package came from. The sources, in order: the freedesktop download
// attributes (user.xdg.origin.url, then user.xdg.referrer.url for the page); a quarantine
// attribute (user.zento.quarantine, "flags;time;agent;event identifier") looked up in a
// quarantine-events database the caller names (Linux has no default one); and the metadata
// index, which Linux does not have, so it never answers.

#include "PKGDownloadInfo.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zs {

struct PKGDownloadInfoReader {
    /// The quarantine-events database; without it defaultQuarantineDatabaseURL (none).
    std::optional<std::filesystem::path> quarantineDatabaseURL;

    /// The first source's answer; packageNotFound when nothing is at the path, sourceNotFound
    /// when no source answers. Synchronous.
    std::variant<PKGDownloadInfo, PKGDownloadInfoError>
    read(const std::filesystem::path& package) const;

    // The steps; each gives nothing instead of failing.
    std::optional<PKGDownloadInfo> readWhereFroms(const std::filesystem::path& package) const;
    std::optional<PKGDownloadInfo> readQuarantine(const std::filesystem::path& package) const;
    std::optional<PKGDownloadInfo> readSpotlight(const std::filesystem::path& package) const;

    struct QuarantineEvent {
        std::optional<std::string> dataURL;
        std::optional<std::string> originURL;
        std::optional<std::string> agentName;
    };
    /// The event's row of LSQuarantineEvent, read-only, the identifier bound as a parameter.
    static std::optional<QuarantineEvent>
    lookupQuarantineEvent(const std::filesystem::path& database, const std::string& identifier);
    /// Linux keeps no quarantine-events database of its own: always nothing.
    static std::optional<std::filesystem::path> defaultQuarantineDatabaseURL();

    /// Each name of the address's query with its values, percent-decoded; empty without a query
    /// and for an address that does not parse.
    static std::map<std::string, std::vector<std::string>> queryParameters(std::string_view url);
};

} // namespace zs
