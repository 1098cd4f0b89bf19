#pragma once

// Where the helper works, whom it trusts and what a peer may cost it. The installed helper
// always runs with standard(); the process tests build a test variant of the program that takes
// them from its arguments.

#include "CodeSignature.h"
#include "HelperAuthoriser.h"
#include "PrivilegedAppBundleInstaller.h"
#include "ResumablePackageDownloader.h"
#include "WorkFolderQuota.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace zs {

/// What one peer may hold of the helper. The connection caps and the validation counts are per
/// user id, so one user's flood never keeps another user out.
struct HelperLimits {
    /// A frame begun must be complete within this, or the connection is closed.
    std::chrono::milliseconds partialFrameTimeout = std::chrono::seconds(10);
    /// A connection with no run that sends nothing for this long is closed.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    /// With no connection and no run for this long the helper ends (0: never); systemd starts
    /// it again on the next connection.
    std::chrono::milliseconds idleExit = std::chrono::seconds(60);
    /// A run waiting in readyToInstall is cancelled after this.
    std::chrono::milliseconds confirmTimeout = std::chrono::minutes(30);
    /// One peer validation gives up after this.
    std::chrono::milliseconds validationBudget = std::chrono::seconds(5);
    /// Files of a bundle over this are refused unread.
    std::uint64_t maxSealedFileSize = std::uint64_t(512) << 20;
    /// Connections of one user, being validated or accepted.
    int maxConnectionsPerUser = 8;
    int maxConnections = 256;
    /// Validations of one user that run at the same time; the user's others wait.
    int validationsPerUser = 2;
    /// What all runs together may fill of the working folder's file system (it is /run, in
    /// memory), and what one user's runs may fill of that.
    double workFolderShare = 0.25;
    double userShare = 0.5;
};

struct HelperSettings {
    /// The private working folder (systemd's RuntimeDirectory of the service).
    std::filesystem::path runtimeDirectory;
    DownloadSettings download;
    PackageLimits package;
    /// Trust anchors and team identifier that every new bundle must be signed with.
    CodeRequirement packageSigners;
    /// Asked when the peer's user does not own the bundle it wants replaced.
    std::shared_ptr<const HelperAuthoriser> authoriser;
    HelperLimits limits;
    /// Shared by every run of the process; none: runs are bound by their caps only.
    std::shared_ptr<WorkFolderQuota> quota;
    /// The helper's installed files are below this root ("/" in production); the uninstall
    /// unloads the helper with this systemctl.
    std::filesystem::path installRoot = "/";
    std::filesystem::path systemctlProgram = "/usr/bin/systemctl";

    /// What the uninstall removes, in order: the socket's sockets.target.wants link, the socket
    /// and service units, the polkit policy and the executable; whatever the order stops at,
    /// nothing left can start the helper.
    std::vector<std::filesystem::path> installedHelperFiles() const;

    /// /run/com.zento.screenshot.helpertool, the CA file of the build setting
    /// ZS_HELPER_CA_FILE (empty: the system's authorities), the package cap of the build setting
    /// ZS_HELPER_MAX_PACKAGE_MIB, the built-in trust anchors and our own team, polkit through
    /// /usr/bin/pkcheck, the default limits and a quota of the working folder with them.
    static HelperSettings standard();
};

} // namespace zs
