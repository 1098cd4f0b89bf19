#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zs {

/// Where an installer package was downloaded from.
struct PKGDownloadInfo {
    std::optional<std::string> url;
    std::optional<std::string> originURL;
    /// The download addresses, the download itself first.
    std::vector<std::string> whereFroms;
    /// The query of url, each key with its values in order of appearance.
    std::map<std::string, std::vector<std::string>> queryParameters;
    /// Which source answered ("whereFroms").
    std::string sourceMethod;
    std::optional<std::string> quarantineUUID;
    std::optional<std::string> agentName;
    std::optional<double> downloadDate;
};

enum class PKGDownloadInfoError { packageNotFound, sourceNotFound };

std::string_view describe(PKGDownloadInfoError error);

/// Reads the download source of an installer package.
///
/// Only the freedesktop download attributes ("user.xdg.origin.url", then
/// "user.xdg.referrer.url") are read; the quarantine database is not consulted. The install
/// attribution's own work adds the other sources behind this interface.
struct PKGDownloadInfoReader {
    std::optional<std::filesystem::path> quarantineDatabaseURL;

    std::variant<PKGDownloadInfo, PKGDownloadInfoError>
    read(const std::filesystem::path& package) const;

    /// Each key of the address's query with its values, percent-decoded; empty without a query.
    static std::map<std::string, std::vector<std::string>> queryParameters(std::string_view url);
};

} // namespace zs
