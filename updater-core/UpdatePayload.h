#pragma once

#include "UpdaterError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

/// The start request that the application sends to the helper.
class UpdatePayload {
public:
    /// Present digests are trimmed of white space and line breaks and lower-cased; everything
    /// else is stored as given.
    UpdatePayload(std::int32_t parentPID, std::string currentAppPath, std::string downloadURL,
                  std::optional<std::string> expectedMD5, std::optional<std::string> expectedSHA256,
                  std::string version, std::string notificationPrefix, std::string sessionID);

    std::int32_t parentPID() const { return m_parentPID; }
    const std::string& currentAppPath() const { return m_currentAppPath; }
    const std::string& downloadURL() const { return m_downloadURL; }
    const std::optional<std::string>& expectedMD5() const { return m_expectedMD5; }
    const std::optional<std::string>& expectedSHA256() const { return m_expectedSHA256; }
    const std::string& version() const { return m_version; }
    const std::string& notificationPrefix() const { return m_notificationPrefix; }
    const std::string& sessionID() const { return m_sessionID; }

    bool operator==(const UpdatePayload&) const = default;

    /// Compact JSON with the field names as keys; absent digests are left out. Fails only for
    /// text that is not UTF-8.
    UpdaterResult<std::string> encode() const;
    /// Fails as a whole (no partial value) on a missing key, a wrong JSON type, a parentPID out
    /// of the 32-bit range or a downloadURL that is not a URL. Decoded digests are kept exactly
    /// as sent; a JSON null leaves a digest absent; unknown keys are ignored.
    static UpdaterResult<UpdatePayload> decode(std::string_view json);

private:
    struct Raw {};
    UpdatePayload(Raw, std::int32_t parentPID, std::string currentAppPath, std::string downloadURL,
                  std::optional<std::string> expectedMD5, std::optional<std::string> expectedSHA256,
                  std::string version, std::string notificationPrefix, std::string sessionID);

    std::int32_t m_parentPID;
    std::string m_currentAppPath;
    std::string m_downloadURL;
    std::optional<std::string> m_expectedMD5;
    std::optional<std::string> m_expectedSHA256;
    std::string m_version;
    std::string m_notificationPrefix;
    std::string m_sessionID;
};

} // namespace zs
