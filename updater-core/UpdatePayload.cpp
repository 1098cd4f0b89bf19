/*
 * Builds, encodes and decodes the request that starts an update. There are two ways to construct
 * it: the public constructor normalises the digests, while the private one, chosen by the Raw tag,
 * stores them untouched and is the one decode uses. Encoding writes the stored values, so a
 * payload with a valid download URL and UTF-8 text comes back equal after encode and decode.
 */
#include "UpdatePayload.h"

#include "JsonFields.h"
#include "UpdaterText.h"

namespace zs {

namespace {
// Keeps an absent digest absent, so that it is later left out of the JSON and not written as an
// empty string.
std::optional<std::string> normalized(const std::optional<std::string>& digest) {
    if (!digest)
        return std::nullopt;
    return updater_text::normalizedDigest(*digest);
}
} // namespace

// Delegates to the Raw constructor, so the members are initialised in one place. A digest given as
// " ABC " is stored as "abc".
UpdatePayload::UpdatePayload(std::int32_t parentPID, std::string currentAppPath,
                             std::string downloadURL, std::optional<std::string> expectedMD5,
                             std::optional<std::string> expectedSHA256, std::string version,
                             std::string notificationPrefix, std::string sessionID)
    : UpdatePayload(Raw{}, parentPID, std::move(currentAppPath), std::move(downloadURL),
                    normalized(expectedMD5), normalized(expectedSHA256), std::move(version),
                    std::move(notificationPrefix), std::move(sessionID)) {}

// The empty Raw tag only selects this overload; without it both constructors would have the same
// parameters. A new field has to be added to both, and to encode and decode.
UpdatePayload::UpdatePayload(Raw, std::int32_t parentPID, std::string currentAppPath,
                             std::string downloadURL, std::optional<std::string> expectedMD5,
                             std::optional<std::string> expectedSHA256, std::string version,
                             std::string notificationPrefix, std::string sessionID)
    : m_parentPID(parentPID), m_currentAppPath(std::move(currentAppPath)),
      m_downloadURL(std::move(downloadURL)), m_expectedMD5(std::move(expectedMD5)),
      m_expectedSHA256(std::move(expectedSHA256)), m_version(std::move(version)),
      m_notificationPrefix(std::move(notificationPrefix)), m_sessionID(std::move(sessionID)) {}

UpdaterResult<std::string> UpdatePayload::encode() const {
    nlohmann::json object = {{"parentPID", m_parentPID},
                             {"currentAppPath", m_currentAppPath},
                             {"downloadURL", m_downloadURL},
                             {"version", m_version},
                             {"notificationPrefix", m_notificationPrefix},
                             {"sessionID", m_sessionID}};
    // Leaving the key out is what decode reads back as an absent digest.
    if (m_expectedMD5)
        object["expectedMD5"] = *m_expectedMD5;
    if (m_expectedSHA256)
        object["expectedSHA256"] = *m_expectedSHA256;
    return json_fields::dump(object);
}

UpdaterResult<UpdatePayload> UpdatePayload::decode(std::string_view json) {
    json_fields::Reader reader(json);
    // The fields are read without a check in between, because the reader ignores further reads
    // after its first error. Their order therefore decides which problem is reported when there
    // are several.
    const std::int32_t parentPID = reader.int32("parentPID");
    std::string currentAppPath = reader.string("currentAppPath");
    // Reads through url, not string, so a malformed address fails the decoding here and not later
    // at download time.
    std::string downloadURL = reader.url("downloadURL");
    std::optional<std::string> md5 = reader.optionalString("expectedMD5");
    std::optional<std::string> sha256 = reader.optionalString("expectedSHA256");
    std::string version = reader.string("version");
    std::string prefix = reader.string("notificationPrefix");
    std::string sessionID = reader.string("sessionID");
    // Has to come before the construction: after an error the locals hold placeholders, such as a
    // parentPID of 0, that look like real values.
    if (!reader.ok())
        return reader.error();
    // A decoded payload keeps its digests as sent: only the building from values normalises.
    return UpdatePayload(Raw{}, parentPID, std::move(currentAppPath), std::move(downloadURL),
                         std::move(md5), std::move(sha256), std::move(version), std::move(prefix),
                         std::move(sessionID));
}

} // namespace zs
