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
#include <string_view>
#include <sys/types.h>
#include <variant>

namespace zs {

using UpdaterStatus = UpdaterResult<std::monostate>;

/// What unpacking one package may cost: the larger of `factor` times the package's size and
/// `floor`, never above `ceiling`, in bytes written, and at most `maxEntries` entries.
struct PackageLimits {
    std::uint64_t floor = std::uint64_t(1) << 30;
    std::uint64_t ceiling = std::uint64_t(8) << 30;
    std::uint64_t factor = 4;
    std::uint64_t maxEntries = 100000;

    std::uint64_t maxUnpackedBytes(std::uint64_t packageSize) const;
};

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
                                 CodeRequirement signers, PackageLimits limits = {});

    /// Checks the SHA-256 digest when one is expected, else the MD5 digest; with neither the
    /// package is refused. Unpacks into a new work folder of the run (removed by its clean-up)
    /// within the package limits and returns the first bundle ("*.app" folder, by name) at its
    /// top level, once it is the same application as the installed one and a newer version.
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

    /// No downgrade, whoever asks: the new bundle's CFBundleVersion must be greater than the
    /// installed one's and its CFBundleShortVersionString, when the installed bundle has one,
    /// not lower. Versions compare as dot-separated decimal numbers ("1.10" > "1.9", "2" ==
    /// "2.0"); a missing or non-numeric build number refuses.
    UpdaterStatus verifyNewerVersion(const std::filesystem::path& currentAppPath,
                                     const std::filesystem::path& newAppPath) const;
    /// -1, 0 or 1; no value when either text is not dot-separated decimal numbers.
    static std::optional<int> compareVersions(std::string_view a, std::string_view b);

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
    PackageLimits m_limits;
    StepHook m_stepHook;
};

} // namespace zs
