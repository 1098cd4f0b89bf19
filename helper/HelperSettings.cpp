/*
 * Assembles the installed helper's settings from constants, build settings and the default limits,
 * and lists what an uninstall removes. That list is derived from the installer's own table, so a
 * file added there is removed as well.
 */
#include "HelperSettings.h"

#include "HelperInfo.h"
#include "HelperInstaller.h"
#include "UpdaterHelperConstants.h"

#include <unistd.h>

#ifndef ZS_HELPER_CA_FILE
#define ZS_HELPER_CA_FILE ""
#endif
#ifndef ZS_HELPER_MAX_PACKAGE_MIB
#define ZS_HELPER_MAX_PACKAGE_MIB 512
#endif

namespace zs {

HelperSettings HelperSettings::standard() {
    HelperSettings settings;
    settings.runtimeDirectory =
        std::filesystem::path("/run") / std::string(UpdaterHelperConstants::helperMachServiceName);
    settings.download.caFile = ZS_HELPER_CA_FILE;
    // Turns mebibytes into bytes: 512 << 20 is 536870912. The cast comes first because a plain int
    // would overflow from 2048 on.
    settings.download.maxPackageSize = std::uint64_t(ZS_HELPER_MAX_PACKAGE_MIB) << 20;
    settings.quota = std::make_shared<WorkFolderQuota>(settings.limits.workFolderShare,
                                                       settings.limits.userShare);
    settings.packageSigners = HelperInfo::clientRequirement();
    // clientRequirement() returns a shared constant; only this copy loses its identifier, while
    // the anchors and the team stay.
    settings.packageSigners.identifier.clear();
    settings.authoriser = std::make_shared<PolkitAuthoriser>();
    if (::access(settings.systemctlProgram.c_str(), X_OK) != 0)
        settings.systemctlProgram = "/bin/systemctl";
    return settings;
}

std::vector<std::filesystem::path> HelperSettings::installedHelperFiles() const {
    std::vector<std::filesystem::path> files;
    // Enabling the socket makes this link; the installer does not copy it, so installedFiles()
    // lacks it.
    files.push_back(installRoot / "etc/systemd/system/sockets.target.wants" /
                    (std::string(UpdaterHelperConstants::helperMachServiceName) + ".socket"));
    // The installer's order backwards: the executable, which the rest starts, goes last.
    const auto& installed = HelperInstaller::installedFiles();
    for (auto it = installed.rbegin(); it != installed.rend(); ++it)
        files.push_back(installRoot / it->destination);
    return files;
}

} // namespace zs
