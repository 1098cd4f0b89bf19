#pragma once

#include "UpdaterError.h"

#include <optional>
#include <string>
#include <string_view>

namespace zs {

/// The application's updater settings; there are no defaults at this level.
struct UpdaterConfiguration {
    std::optional<std::string> updateURL;
    std::string notificationPrefix;
    std::string sessionID;
    std::string helperExecutableName;

    bool operator==(const UpdaterConfiguration&) const = default;

    /// notificationPrefix + "." + sessionID + ".updater.progress" (likewise install, cancel).
    std::string progressNotificationName() const;
    std::string installCommandNotificationName() const;
    std::string cancelCommandNotificationName() const;

    /// Compact JSON; "updateURL" is left out when absent.
    UpdaterResult<std::string> encode() const;
    /// Fails as a whole on a missing key, a wrong type or an updateURL that is not a URL.
    static UpdaterResult<UpdaterConfiguration> decode(std::string_view json);
};

} // namespace zs
