/*
 * Puts the bundle's helper, units and policy below a root folder and then has systemd load them.
 * install() first checks the program it runs from, then sends one file after another through
 * installOne() and stops at the first problem; files already renamed into place stay there. The
 * systemctl steps come last, since the units must be on disk before a reload can see them. A
 * failed file is reported under the step that stepOf() derives from its destination.
 */
#include "HelperInstaller.h"

#include "ElfSectionReader.h"
#include "HelperInfo.h"
#include "PrivilegedAppBundleInstaller.h"
#include "UniqueFd.h"
#include "UpdaterHelperConstants.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zs::HelperInstaller {

namespace fs = std::filesystem;
using Step = HelperInstallerSteps::Step;

namespace {

const std::string kLabel(UpdaterHelperConstants::helperMachServiceName);

// Reads by position, so the offset of the source descriptor neither matters nor moves. A file of
// 100 KiB normally takes a read of 65536 bytes, one of 36864 and a last one that returns 0 and
// ends the loop.
bool copyAll(int from, int to) {
    char buffer[64 * 1024];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        offset += n;
        // write() may take fewer bytes than offered, so the rest of the block is offered again
        // from where it stopped.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

Outcome failure(Step step, std::string detail) {
    return Outcome{step, std::move(detail)};
}

// Goes by the suffix of the destination. A name with none of the three suffixes counts as the
// helper, and that is also what makes installOne() compare builds.
Step stepOf(const InstalledFile& file) {
    if (file.destination.ends_with(".socket"))
        return Step::installSocketUnit;
    if (file.destination.ends_with(".service"))
        return Step::installServiceUnit;
    if (file.destination.ends_with(".policy"))
        return Step::installPolicy;
    return Step::installHelper;
}

struct Problem {
    std::string detail;
    /// Refused on purpose (a newer helper is installed), not failed.
    bool keptNewer = false;
};

// The installed helper's build when it is newer than the one of the verified copy: an older
// bundle must not put back a helper that a newer one has replaced, fixes and all. A helper
// whose build cannot be read counts as build 1.
std::optional<std::string> newerInstalledHelper(const fs::path& installed, int verifiedCopy) {
    const UniqueFd current(::open(installed.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!current)
        return std::nullopt;
    const std::string theirs = HelperInfo::versionFromInfoList(
        ElfSectionReader::read(current.get(), ElfSectionReader::infoPlistSection));
    const std::string ours = HelperInfo::versionFromInfoList(
        ElfSectionReader::read(verifiedCopy, ElfSectionReader::infoPlistSection));
    const auto order = PrivilegedAppBundleInstaller::compareVersions(theirs, ours);
    // Only a strictly newer build blocks the installation: 102 installed against 101 in the bundle
    // does, 101 against 101 does not, and neither does a pair that cannot be compared.
    if (!order || *order <= 0)
        return std::nullopt;
    return "the installed helper is build " + theirs + ", newer than this bundle's build " + ours +
           "; it is left as it is";
}

std::optional<Problem> installOne(const Options& options, const InstalledFile& file) {
    const fs::path source = options.bundle / file.source;
    const fs::path destination = options.root / file.destination;
    const UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in)
        return Problem{source.string() + ": " + std::strerror(errno)};
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error)
        return Problem{destination.parent_path().string() + ": " + error.message()};
    // The copy is made in the destination's own folder because rename() works only within one file
    // system. The process id keeps the names of two installers running at once apart, and a
    // leftover of the same name is removed first because O_EXCL would fail on it.
    const fs::path temporary =
        destination.parent_path() /
        ("." + destination.filename().string() + ".install-" + std::to_string(::getpid()));
    ::unlink(temporary.c_str());
    // O_EXCL guarantees a new file that nobody else has open, and mode 0600 keeps it closed to
    // other users until it has been verified. The verification reads the copy back through this
    // same descriptor, hence O_RDWR.
    UniqueFd out(
        ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return Problem{temporary.string() + ": " + std::strerror(errno)};
    // Deletes the temporary file on every early return below. After the rename the name is gone,
    // so keep is set.
    struct Remove {
        const fs::path& path;
        bool keep = false;
        ~Remove() {
            if (!keep)
                ::unlink(path.c_str());
        }
    } remove{temporary};
    if (!copyAll(in.get(), out.get()))
        return Problem{temporary.string() + ": " + std::strerror(errno)};
    // The copy is ours alone now; its bytes are what the seal must vouch for.
    const CodeSignatureVerification verification = CodeSignature::verifyExecutable(
        options.bundle, out.get(), file.source, options.requirement);
    if (!verification.ok())
        return Problem{std::string(describe(*verification.error)) + ": " + verification.detail};
    // This comes after the seal check, so the build read from the copy is one that the signature
    // covers.
    if (stepOf(file) == Step::installHelper) {
        if (auto newer = newerInstalledHelper(destination, out.get()))
            return Problem{*newer, true};
    }
    // Owner, mode and content are settled on the descriptor before the rename, so the destination
    // name never shows an unfinished file. Without the fsync() a crash soon after the rename could
    // leave the new name with missing content.
    if (options.chownToRoot && ::fchown(out.get(), 0, 0) != 0)
        return Problem{temporary.string() + ": " + std::strerror(errno)};
    if (::fchmod(out.get(), file.mode) != 0 || ::fsync(out.get()) != 0)
        return Problem{temporary.string() + ": " + std::strerror(errno)};
    if (::rename(temporary.c_str(), destination.c_str()) != 0)
        return Problem{destination.string() + ": " + std::strerror(errno)};
    remove.keep = true;
    // The rename is a change to the folder and needs an fsync() of its own to survive a crash. A
    // failure here is not reported, as the file is already in place.
    const UniqueFd folder(::open(destination.parent_path().c_str(), O_RDONLY | O_DIRECTORY));
    if (folder)
        ::fsync(folder.get());
    return std::nullopt;
}

} // namespace

// The paths have no leading slash, because operator/ would let an absolute one replace the root.
// The order counts as well: install() follows it forwards and the uninstall list backwards.
const std::vector<InstalledFile>& installedFiles() {
    static const std::vector<InstalledFile> files = {
        {"Contents/Library/LaunchServices/" + kLabel, "usr/local/libexec/" + kLabel, 0755},
        {"Contents/Resources/systemd/" + kLabel + ".socket",
         "etc/systemd/system/" + kLabel + ".socket", 0644},
        {"Contents/Resources/systemd/" + kLabel + ".service",
         "etc/systemd/system/" + kLabel + ".service", 0644},
        {"Contents/Resources/polkit/" + kLabel + ".policy",
         "usr/share/polkit-1/actions/" + kLabel + ".policy", 0644},
    };
    return files;
}

Outcome install(const Options& options) {
    const CodeSignatureVerification self = CodeSignature::verifyExecutable(
        options.bundle, options.selfFd, options.selfRelativePath, options.requirement);
    if (!self.ok())
        return failure(Step::verifyBundle, std::string(describe(*self.error)) + ": " + self.detail);
    // The helper comes first, so a refusal of it leaves every file as it was.
    for (const InstalledFile& file : installedFiles()) {
        if (auto problem = installOne(options, file))
            return failure(problem->keptNewer ? Step::keepNewerHelper : stepOf(file),
                           std::move(problem->detail));
    }
    if (!options.systemctl)
        return {};
    // An older helper may still run from the file just replaced.
    options.systemctl({"stop", kLabel + ".service"});
    // The result of the stop is ignored, since on a first installation there is no such service to
    // stop. The reload has to precede the enable, so that systemd starts the socket from the new
    // unit files.
    if (!options.systemctl({"daemon-reload"}))
        return failure(Step::reloadUnits, "systemctl daemon-reload");
    if (!options.systemctl({"enable", "--now", kLabel + ".socket"}))
        return failure(Step::enableSocket, "systemctl enable --now " + kLabel + ".socket");
    return {};
}

bool runSystemctl(const std::vector<std::string>& arguments) {
    return runProgram(::access("/usr/bin/systemctl", X_OK) == 0 ? "/usr/bin/systemctl"
                                                                : "/bin/systemctl",
                      arguments);
}

bool runProgram(const fs::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> storage = {"systemctl"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of storage, so it must not grow or shrink from here until
    // the spawn.
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* envp[] = {path, nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp) != 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // A child ended by a signal counts as failed, just like one with a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace zs::HelperInstaller
