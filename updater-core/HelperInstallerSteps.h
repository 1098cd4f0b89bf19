#pragma once

// The steps of the helper's installer and the exit status that names each, shared by the
// installer (which exits with the status of the step that failed) and the application (which
// names that step in its error). 126 and 127 are left to pkexec.

#include <optional>
#include <string_view>

namespace zs::HelperInstallerSteps {

/// The installer's file name beside the embedded helper.
inline constexpr std::string_view installerName = "com.zento.screenshot.helpertool-installer";

enum class Step {
    verifyBundle,
    installHelper,
    installSocketUnit,
    installServiceUnit,
    installPolicy,
    stopOldHelper,
    reloadUnits,
    enableSocket,
    /// The installed helper is a newer build than the one in the bundle: nothing is replaced.
    keepNewerHelper,
};

int exitStatus(Step step);
std::optional<Step> stepForExitStatus(int status);
/// A short English name for logs and error texts.
std::string_view name(Step step);

} // namespace zs::HelperInstallerSteps
