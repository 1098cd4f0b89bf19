#include "HelperSettings.h"

#include "HelperInfo.h"
#include "HelperInstaller.h"
#include "UpdaterHelperConstants.h"

#include <unistd.h>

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
    if (::access(settings.systemctlProgram.c_str(), X_OK) != 0)
        settings.systemctlProgram = "/bin/systemctl";
    return settings;
}

std::vector<std::filesystem::path> HelperSettings::installedHelperFiles() const {
    std::vector<std::filesystem::path> files;
    for (const HelperInstaller::InstalledFile& file : HelperInstaller::installedFiles())
        files.push_back(installRoot / file.destination);
    files.push_back(installRoot / "etc/systemd/system/sockets.target.wants" /
                    (std::string(UpdaterHelperConstants::helperMachServiceName) + ".socket"));
    return files;
}

} // namespace zs
