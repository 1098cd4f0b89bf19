/*
 * Builds the notification names from the prefix and session ID, and converts the settings to and
 * from JSON. encode() and decode() share the same four key names, so a key changed in one must
 * change in the other.
 */
#include "UpdaterConfiguration.h"

#include "JsonFields.h"

namespace zs {

std::string UpdaterConfiguration::progressNotificationName() const {
    return notificationPrefix + "." + sessionID + ".updater.progress";
}

std::string UpdaterConfiguration::installCommandNotificationName() const {
    return notificationPrefix + "." + sessionID + ".updater.install";
}

std::string UpdaterConfiguration::cancelCommandNotificationName() const {
    return notificationPrefix + "." + sessionID + ".updater.cancel";
}

UpdaterResult<std::string> UpdaterConfiguration::encode() const {
    nlohmann::json object = {{"notificationPrefix", notificationPrefix},
                             {"sessionID", sessionID},
                             {"helperExecutableName", helperExecutableName}};
    if (updateURL)
        object["updateURL"] = *updateURL;
    return json_fields::dump(object);
}

UpdaterResult<UpdaterConfiguration> UpdaterConfiguration::decode(std::string_view json) {
    json_fields::Reader reader(json);
    UpdaterConfiguration configuration;
    configuration.updateURL = reader.optionalURL("updateURL");
    configuration.notificationPrefix = reader.string("notificationPrefix");
    configuration.sessionID = reader.string("sessionID");
    configuration.helperExecutableName = reader.string("helperExecutableName");
    // The reader is asked once, after the last field, so a failure in one field discards the whole
    // configuration instead of returning it half filled.
    if (!reader.ok())
        return reader.error();
    return configuration;
}

} // namespace zs
