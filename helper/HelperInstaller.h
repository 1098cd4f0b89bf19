#pragma once

// The helper's installer, run as root through pkexec from the signed application bundle that
// carries it. It trusts nothing it has not checked: its own bundle must be signed for the
// application, and each file it installs is first copied into a root-owned temporary file whose
// bytes are then verified against the bundle's seal, so what lands is exactly what was signed.

#include "CodeSignature.h"
#include "HelperInstallerSteps.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zs::HelperInstaller {

struct InstalledFile {
    /// Inside the bundle.
    std::string source;
    /// Below the root.
    std::string destination;
    unsigned mode;
};

/// The helper, its two units and its polkit policy.
const std::vector<InstalledFile>& installedFiles();

struct Options {
    std::filesystem::path bundle;
    std::filesystem::path root = "/";
    /// The open file the installer runs from, and its path inside the bundle.
    int selfFd = -1;
    std::string selfRelativePath;
    CodeRequirement requirement;
    /// Runs one systemctl command (arguments after "systemctl"); true on success. Empty: the
    /// service steps are left out (tests on a temporary root).
    std::function<bool(const std::vector<std::string>& arguments)> systemctl;
    /// Owner given to the installed files (root in production).
    bool chownToRoot = true;
};

struct Outcome {
    std::optional<HelperInstallerSteps::Step> failedStep;
    std::string detail;

    bool ok() const { return !failedStep; }
};

/// Refused at keepNewerHelper, with nothing changed, when the installed helper is a newer build
/// than the bundle's (the same rule as for bundles; the same build is installed again).
Outcome install(const Options& options);

/// posix_spawn of /usr/bin/systemctl (or /bin/systemctl) with the arguments and a fixed PATH as
/// its only environment; true when it exits 0.
bool runSystemctl(const std::vector<std::string>& arguments);
/// The same with a given systemctl program.
bool runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace zs::HelperInstaller
