#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zs {

class StatisticsSystemFacts;

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

/// The headers of a statistics request.
struct APIHeaders {
    std::string requestOrigin;
    std::string requestApp;
    std::string bundleVersion;
    std::string requestLanguage;
    std::optional<std::string> authorization;
    std::optional<std::string> taskVersion;
    std::optional<std::string> fromPage;

    /// The headers this system sends: origin "mac" (what the server expects), the display name
    /// in lower case with spaces as "-", the short version, the preferred language and the
    /// configured token; no task version and no page.
    static APIHeaders make(const StatisticsSystemFacts& facts,
                           const std::optional<std::string>& authorization);

    /// The four fixed headers, always and in order, then "Authorization" (with "Bearer " in
    /// front unless the token already begins with exactly that), "X-TASK-VERSION" and
    /// "X-From-Page", each only when present and not empty.
    HTTPHeaders headers() const;
};

} // namespace zs
