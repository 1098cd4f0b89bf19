#include "HelperSettings.h"

#include "HelperInfo.h"
#include "UpdaterHelperConstants.h"

#ifndef ZS_HELPER_CA_FILE
#define ZS_HELPER_CA_FILE ""
#endif

namespace zs {

HelperSettings HelperSettings::standard() {
    HelperSettings settings;
    settings.runtimeDirectory =
        std::filesystem::path("/run") / std::string(UpdaterHelperConstants::helperMachServiceName);
    settings.download.caFile = ZS_HELPER_CA_FILE;
    settings.packageSigners = HelperInfo::clientRequirement();
    settings.packageSigners.identifier.clear();
    settings.authoriser = std::make_shared<PolkitAuthoriser>();
    return settings;
}

} // namespace zs
