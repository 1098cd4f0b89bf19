#pragma once

// The file work of an update once the package is downloaded: the digest check, the unpacking
// into a work folder of the run, the check that the new bundle is the same application signed by
// one of the helper's trust anchors for the helper's own team, and the replacement of the
// installed bundle, which keeps the old bundle as a backup until the new one is in place and
// puts it back on any failure.

#include "CodeSignature.h"
#include "HelperWorkFolder.h"
#include "UpdateLifecycleManager.h"
#include "UpdaterError.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>

namespace zs {

using UpdaterStatus = UpdaterResult<std::monostate>;

/// A folder by device and inode, to tell whether a path still names the same folder.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

class PrivilegedAppBundleInstaller {
public:
    /// `signers`: the trust anchors and the team identifier every new bundle must be signed
    /// with; its identifier is ignored (the installed bundle's is required).
    PrivilegedAppBundleInstaller(std::shared_ptr<UpdateLifecycleManager> lifecycle,
                                 std::shared_ptr<const HelperWorkFolder> folder,
                                 CodeRequirement signers);

    /// Checks the SHA-256 digest when one is expected, else the MD5 digest; with neither the
    /// package is refused. Unpacks into a new work folder of the run (removed by its clean-up)
    /// and returns the first bundle ("*.app" folder, by name) at its top level.
    UpdaterResult<std::filesystem::path>
    verifyAndExtract(const std::filesystem::path& zipFile,
                     const std::filesystem::path& currentAppPath,
                     const std::optional<std::string>& expectedMD5,
                     const std::optional<std::string>& expectedSHA256);

    /// Lower-case hexadecimal MD5 or SHA-256 of a file, read in 1 MiB chunks.
    static UpdaterResult<std::string> computeDigest(const std::filesystem::path& file,
                                                    bool useSHA256);

    /// Both bundles carry the same CFBundleIdentifier, and the new one is sealed and signed by
    /// a trust anchor for that identifier and the helper's team.
    UpdaterStatus verifySameApplication(const std::filesystem::path& currentAppPath,
                                        const std::filesystem::path& newAppPath) const;

    /// Copies the new bundle beside the installed one (owned like the installed bundle), moves
    /// the installed bundle to a backup name, moves the copy into place and removes the backup.
    /// Every step works on the parent folder's descriptor, which is reached through no link;
    /// the installed bundle must be a folder (not a link) and, when `expected` is given, that
    /// very folder. On a failure the copy is removed and the backup moved back; the error of
    /// the failed step is returned.
    UpdaterStatus replaceBundleSilently(const std::filesystem::path& currentAppPath,
                                        const std::filesystem::path& newAppPath,
                                        std::optional<FolderIdentity> expected = std::nullopt);

    /// Steps of the replacement; a test's hook runs before each and makes it fail by answering
    /// true.
    enum class ReplaceStep { copyToStaging, moveToBackup, moveIntoPlace };
    using StepHook = std::function<bool(ReplaceStep)>;
    void setStepHookForTesting(StepHook hook) { m_stepHook = std::move(hook); }

private:
    std::shared_ptr<UpdateLifecycleManager> m_lifecycle;
    std::shared_ptr<const HelperWorkFolder> m_folder;
    CodeRequirement m_signers;
    StepHook m_stepHook;
};

} // namespace zs
