#pragma once

// Where the helper works and whom it trusts. The installed helper always runs with standard();
// the process tests build a test variant of the program that takes them from its arguments.

#include "CodeSignature.h"
#include "ResumablePackageDownloader.h"

#include <filesystem>

namespace zs {

struct HelperSettings {
    /// The private working folder (systemd's RuntimeDirectory of the service).
    std::filesystem::path runtimeDirectory;
    DownloadSettings download;
    /// Trust anchors and team identifier that every new bundle must be signed with.
    CodeRequirement packageSigners;

    /// /run/com.zento.screenshot.helpertool, the CA file of the build setting
    /// ZS_HELPER_CA_FILE (empty: the system's authorities), the built-in trust anchors and our
    /// own team.
    static HelperSettings standard();
};

} // namespace zs
