#pragma once

// Where an installer package was downloaded from, as one of the readers' sources told it.

#include "EnumTable.h"

#include <QUrl>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

struct PKGDownloadInfo {
    enum class SourceMethod { extendedAttributes, quarantineEventsV2, spotlight };
    static constexpr EnumTable<SourceMethod, 3> sourceMethodTexts{{
        {SourceMethod::extendedAttributes, "ExtendedAttributes"},
        {SourceMethod::quarantineEventsV2, "QuarantineEventsV2"},
        {SourceMethod::spotlight, "Spotlight"},
    }};
    using Date = std::chrono::sys_time<std::chrono::milliseconds>;

    PKGDownloadInfo() = default;
    /// Builds queryParameters from the address.
    PKGDownloadInfo(std::string url, std::optional<std::string> originURL,
                    std::vector<std::string> whereFroms, SourceMethod sourceMethod,
                    std::optional<std::string> quarantineUUID, std::optional<std::string> agentName,
                    Date downloadDate);

    /// The download address; never empty in a reader's result.
    std::string url;
    /// The page the download came from.
    std::optional<std::string> originURL;
    /// The addresses as the source gave them (one for the quarantine source).
    std::vector<std::string> whereFroms;
    /// The query items of url, each name with its values in order (an item without "=" has an
    /// empty value).
    std::map<std::string, std::vector<std::string>> queryParameters;
    SourceMethod sourceMethod = SourceMethod::extendedAttributes;
    /// Only from the quarantine source.
    std::optional<std::string> quarantineUUID;
    std::optional<std::string> agentName;
    /// When the result was made, not a time the sources keep.
    Date downloadDate{};

    std::vector<std::string> queryValues(std::string_view name) const;
    /// Absent when the name is missing or has no value.
    std::optional<std::string> firstQueryValue(std::string_view name) const;
    /// url as a URL; absent when it does not parse.
    std::optional<QUrl> downloadURL() const;

    bool operator==(const PKGDownloadInfo&) const = default;
};

enum class PKGDownloadInfoError {
    packageNotFound,
    sourceNotFound,
    invalidPropertyList,
    writeFailed
};

std::string_view describe(PKGDownloadInfoError error);

} // namespace zs
