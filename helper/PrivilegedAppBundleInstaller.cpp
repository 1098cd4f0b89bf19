#include "PrivilegedAppBundleInstaller.h"

#include "HelperErrors.h"
#include "Hex.h"
#include "PackageArchive.h"
#include "PropertyList.h"
#include "UniqueFd.h"
#include "UpdaterText.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace zs {

namespace {

namespace fs = std::filesystem;

constexpr int kDigestMD5Mismatch = -10;
constexpr int kDigestSHA256Mismatch = -11;
constexpr int kUnpackFailed = -12;
constexpr int kNoDigest = -13;
constexpr int kIdentifierMismatch = -21;
constexpr int kTeamMismatch = -22;
constexpr int kSignatureUnreadable = -23;
constexpr int kSignatureInvalid = -24;
constexpr int kNotNewer = -25;

constexpr std::size_t kMaxInfoPlistSize = 1u << 20;

UniqueFd openat2Fd(int dirFd, const char* path, int flags, std::uint64_t resolve) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = resolve;
    return UniqueFd(static_cast<int>(::syscall(SYS_openat2, dirFd, path, &how, sizeof how)));
}

// A folder opened by a path in which no component may be a link.
UniqueFd openFolder(const fs::path& path) {
    return openat2Fd(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY, RESOLVE_NO_SYMLINKS);
}

std::optional<PlistValue> infoList(const fs::path& bundle) {
    UniqueFd root = openFolder(bundle);
    if (!root)
        return std::nullopt;
    UniqueFd file = openat2Fd(root.get(), "Contents/Info.plist", O_RDONLY | O_NONBLOCK,
                              RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > kMaxInfoPlistSize)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    const ssize_t done = readFully(file.get(), text.data(), text.size());
    text.resize(done < 0 ? 0 : static_cast<std::size_t>(done));
    PlistParseResult parsed = parsePropertyList(text);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed.value);
}

std::optional<std::string> infoString(const std::optional<PlistValue>& list, const char* key) {
    const PlistValue* value = list ? list->find(key) : nullptr;
    if (!value || !value->asString() || value->asString()->empty())
        return std::nullopt;
    return *value->asString();
}

std::optional<std::string> bundleIdentifier(const fs::path& bundle) {
    return infoString(infoList(bundle), "CFBundleIdentifier");
}

// The signed decimal status of a failed check, in the text of -24.
int signatureStatus(CodeSignatureError error) {
    return -1 - static_cast<int>(error);
}

void removeTreeAt(int dirFd, const std::string& name, int depth = 0) {
    struct stat info {};
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(info.st_mode) || depth > 64) {
        ::unlinkat(dirFd, name.c_str(), 0);
        return;
    }
    UniqueFd folder(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) {
        std::vector<std::string> names;
        if (DIR* dir = ::fdopendir(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0))) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string child = entry->d_name;
                if (child != "." && child != "..")
                    names.push_back(child);
            }
            ::closedir(dir);
        }
        for (const auto& child : names)
            removeTreeAt(folder.get(), child, depth + 1);
    }
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

bool existsAt(int dirFd, const std::string& name) {
    struct stat info {};
    return ::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

struct Owner {
    uid_t uid;
    gid_t gid;
};

// Copies a folder of folders and regular files; everything it makes gets the owner before it
// gets its final mode, so no file is ever open to another user on the way.
int copyTree(int sourceFd, int parentFd, const std::string& name, const Owner& owner,
             int depth = 0) {
    if (depth > 64)
        return ELOOP;
    struct stat info {};
    if (::fstat(sourceFd, &info) != 0)
        return errno;
    if (::mkdirat(parentFd, name.c_str(), 0700) != 0)
        return errno;
    UniqueFd target(
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target)
        return errno;
    DIR* dir = ::fdopendir(::fcntl(sourceFd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return errno;
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    std::vector<char> buffer(1 << 20);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child == "." || child == "..")
            continue;
        struct stat childInfo {};
        if (::fstatat(sourceFd, child.c_str(), &childInfo, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (S_ISDIR(childInfo.st_mode)) {
            UniqueFd sub(
                ::openat(sourceFd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub)
                return errno;
            if (const int error = copyTree(sub.get(), target.get(), child, owner, depth + 1))
                return error;
            continue;
        }
        if (!S_ISREG(childInfo.st_mode))
            return EINVAL;
        UniqueFd in(::openat(sourceFd, child.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        UniqueFd out(::openat(target.get(), child.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!in || !out)
            return errno;
        for (;;) {
            const ssize_t n = readSome(in.get(), buffer.data(), buffer.size());
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            if (!writeAll(out.get(), buffer.data(), static_cast<std::size_t>(n)))
                return errno;
        }
        if (::fchown(out.get(), owner.uid, owner.gid) != 0 ||
            ::fchmod(out.get(), childInfo.st_mode & 0777) != 0)
            return errno;
    }
    if (::fchown(target.get(), owner.uid, owner.gid) != 0 ||
        ::fchmod(target.get(), info.st_mode & 0777) != 0)
        return errno;
    return 0;
}

} // namespace

PrivilegedAppBundleInstaller::PrivilegedAppBundleInstaller(
    std::shared_ptr<UpdateLifecycleManager> lifecycle,
    std::shared_ptr<const HelperWorkFolder> folder, CodeRequirement signers, PackageLimits limits)
    : m_lifecycle(std::move(lifecycle)), m_folder(std::move(folder)), m_signers(std::move(signers)),
      m_limits(limits) {}

std::uint64_t PackageLimits::maxUnpackedBytes(std::uint64_t packageSize) const {
    const std::uint64_t scaled =
        packageSize > ceiling / std::max<std::uint64_t>(factor, 1) ? ceiling : packageSize * factor;
    return std::min(std::max(scaled, floor), ceiling);
}

UpdaterResult<std::string> PrivilegedAppBundleInstaller::computeDigest(const fs::path& file,
                                                                       bool useSHA256) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return HelperErrors::posix(errno);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), useSHA256 ? EVP_sha256() : EVP_md5(), nullptr) != 1)
        return HelperErrors::posix(ENOMEM);
    std::vector<char> chunk(1 << 20);
    for (;;) {
        const ssize_t n = readSome(fd.get(), chunk.data(), chunk.size());
        if (n < 0)
            return HelperErrors::posix(errno);
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<std::size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return hexEncode(digest, length);
}

UpdaterResult<fs::path>
PrivilegedAppBundleInstaller::verifyAndExtract(const fs::path& zipFile,
                                               const fs::path& currentAppPath,
                                               const std::optional<std::string>& expectedMD5,
                                               const std::optional<std::string>& expectedSHA256) {
    if (m_lifecycle->isCancelled())
        return HelperErrors::cancellation();

    // The stronger digest wins when both are given; a package with neither is never trusted.
    const bool useSHA256 = expectedSHA256 && !expectedSHA256->empty();
    const bool useMD5 = !useSHA256 && expectedMD5 && !expectedMD5->empty();
    if (!useSHA256 && !useMD5)
        return HelperErrors::updater(kNoDigest, "安装包缺少 MD5 或 SHA256 校验值");
    const auto digest = computeDigest(zipFile, useSHA256);
    if (!digest)
        return digest.error();
    const std::string expected =
        updater_text::lowercased(useSHA256 ? *expectedSHA256 : *expectedMD5);
    if (*digest != expected)
        return useSHA256 ? HelperErrors::updater(kDigestSHA256Mismatch, "安装包 SHA256 校验失败")
                         : HelperErrors::updater(kDigestMD5Mismatch, "安装包 MD5 校验失败");

    if (m_lifecycle->isCancelled())
        return HelperErrors::cancellation();

    const std::string workName = "Work_" + HelperWorkFolder::newUUID();
    if (::mkdirat(m_folder->fd(), workName.c_str(), 0700) != 0)
        return HelperErrors::posix(errno);
    const fs::path work = m_folder->path() / workName;
    m_lifecycle->trackTempFile(work);
    UniqueFd workFd = m_folder->openFile(workName, O_RDONLY | O_DIRECTORY);
    UniqueFd archiveFd(::open(zipFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat archiveInfo {};
    if (!workFd || !archiveFd || ::fstat(archiveFd.get(), &archiveInfo) != 0)
        return HelperErrors::posix(errno);
    PackageArchive::ExtractLimits limits{
        m_limits.maxUnpackedBytes(static_cast<std::uint64_t>(archiveInfo.st_size)),
        m_limits.maxEntries, nullptr};
    if (WorkFolderQuota::Account* space = m_lifecycle->space())
        limits.charge = [space](std::uint64_t total) {
            return space->charge(WorkFolderQuota::Account::Part::unpacked, total);
        };
    const PackageArchive::ExtractResult unpacked =
        PackageArchive::extract(archiveFd.release(), workFd.get(), limits);
    if (!unpacked.ok) {
        if (unpacked.errorNumber == ENOSPC || unpacked.errorNumber == EDQUOT)
            return HelperErrors::posix(unpacked.errorNumber);
        return HelperErrors::updater(kUnpackFailed, "安装包解压或查找 .app 失败");
    }

    std::vector<std::string> bundles;
    if (DIR* dir = ::fdopendir(::fcntl(workFd.get(), F_DUPFD_CLOEXEC, 0))) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat info {};
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0 &&
                ::fstatat(workFd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode))
                bundles.push_back(name);
        }
        ::closedir(dir);
    } else {
        return HelperErrors::posix(errno);
    }
    if (bundles.empty())
        return HelperErrors::updater(kUnpackFailed, "安装包解压或查找 .app 失败");
    const fs::path found = work / *std::min_element(bundles.begin(), bundles.end());
    if (auto same = verifySameApplication(currentAppPath, found); !same)
        return same.error();
    if (auto newer = verifyNewerVersion(currentAppPath, found); !newer)
        return newer.error();
    return found;
}

std::optional<int> PrivilegedAppBundleInstaller::compareVersions(std::string_view a,
                                                                 std::string_view b) {
    auto parts = [](std::string_view text) -> std::optional<std::vector<std::uint64_t>> {
        std::vector<std::uint64_t> numbers;
        std::size_t start = 0;
        for (;;) {
            const std::size_t dot = std::min(text.find('.', start), text.size());
            const std::string_view part = text.substr(start, dot - start);
            if (part.empty() || part.size() > 18 ||
                part.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
            numbers.push_back(std::stoull(std::string(part)));
            if (dot == text.size())
                return numbers;
            start = dot + 1;
        }
    };
    auto left = parts(a);
    auto right = parts(b);
    if (!left || !right)
        return std::nullopt;
    const std::size_t length = std::max(left->size(), right->size());
    left->resize(length, 0);
    right->resize(length, 0);
    if (*left == *right)
        return 0;
    return *left < *right ? -1 : 1;
}

UpdaterStatus PrivilegedAppBundleInstaller::verifyNewerVersion(const fs::path& currentAppPath,
                                                               const fs::path& newAppPath) const {
    const auto refused = [] {
        return HelperErrors::updater(kNotNewer, "新版本号不高于已安装版本，拒绝降级安装");
    };
    const auto installed = infoList(currentAppPath);
    const auto incoming = infoList(newAppPath);
    const auto installedBuild = infoString(installed, "CFBundleVersion");
    const auto newBuild = infoString(incoming, "CFBundleVersion");
    if (!installedBuild || !newBuild)
        return refused();
    const auto build = compareVersions(*newBuild, *installedBuild);
    if (!build || *build <= 0)
        return refused();
    if (const auto installedShort = infoString(installed, "CFBundleShortVersionString")) {
        const auto newShort = infoString(incoming, "CFBundleShortVersionString");
        const auto order = newShort ? compareVersions(*newShort, *installedShort) : std::nullopt;
        if (!order || *order < 0)
            return refused();
    }
    return std::monostate{};
}

UpdaterStatus
PrivilegedAppBundleInstaller::verifySameApplication(const fs::path& currentAppPath,
                                                    const fs::path& newAppPath) const {
    const auto currentIdentifier = bundleIdentifier(currentAppPath);
    const auto newIdentifier = bundleIdentifier(newAppPath);
    if (!currentIdentifier || !newIdentifier || *currentIdentifier != *newIdentifier)
        return HelperErrors::updater(kIdentifierMismatch, "应用 Bundle Identifier 不匹配");
    // The team is always the helper's own, whatever the installed bundle carries.
    const CodeRequirement requirement{*currentIdentifier, m_signers.teamIdentifier,
                                      m_signers.anchors};
    const CodeSignatureVerification verification =
        CodeSignature::verifyBundle(newAppPath, requirement);
    if (verification.ok())
        return std::monostate{};
    switch (*verification.error) {
    case CodeSignatureError::identifierMismatch:
        return HelperErrors::updater(kIdentifierMismatch, "应用 Bundle Identifier 不匹配");
    case CodeSignatureError::teamMismatch:
        return HelperErrors::updater(kTeamMismatch, "开发者签名团队不一致");
    case CodeSignatureError::ioError:
        return HelperErrors::updater(kSignatureUnreadable, "无法读取应用签名信息");
    default:
        return HelperErrors::updater(
            kSignatureInvalid,
            "新版代码签名校验失败 (" + std::to_string(signatureStatus(*verification.error)) + ")");
    }
}

UpdaterStatus
PrivilegedAppBundleInstaller::replaceBundleSilently(const fs::path& currentAppPath,
                                                    const fs::path& newAppPath,
                                                    std::optional<FolderIdentity> expected) {
    const std::string name = currentAppPath.filename().string();
    UniqueFd parent = openFolder(currentAppPath.parent_path());
    if (!parent || name.empty() || name == "." || name == "..")
        return HelperErrors::posix(parent ? EINVAL : errno);
    struct stat installed {};
    if (::fstatat(parent.get(), name.c_str(), &installed, AT_SYMLINK_NOFOLLOW) != 0)
        return HelperErrors::posix(errno);
    if (!S_ISDIR(installed.st_mode))
        return HelperErrors::posix(ENOTDIR);
    if (expected && (installed.st_dev != expected->device || installed.st_ino != expected->inode))
        return HelperErrors::posix(ESTALE);
    const Owner owner{installed.st_uid, installed.st_gid};

    const std::string staging = ".ZentoUpdate_Staging_" + HelperWorkFolder::newUUID() + ".app";
    const std::string backup = ".ZentoUpdate_Backup_" + HelperWorkFolder::newUUID() + ".app";
    removeTreeAt(parent.get(), staging);
    removeTreeAt(parent.get(), backup);

    auto recover = [&] {
        removeTreeAt(parent.get(), staging);
        if (!existsAt(parent.get(), name) && existsAt(parent.get(), backup))
            ::renameat(parent.get(), backup.c_str(), parent.get(), name.c_str());
    };
    // A test's hook runs before each step and may make it fail as the system would.
    auto failed = [&](ReplaceStep step) { return m_stepHook && m_stepHook(step); };

    int error = failed(ReplaceStep::copyToStaging) ? EIO : 0;
    if (!error) {
        UniqueFd source = openFolder(newAppPath);
        error = source ? copyTree(source.get(), parent.get(), staging, owner) : errno;
    }
    if (error) {
        removeTreeAt(parent.get(), staging);
        return HelperErrors::posix(error);
    }
    ::syncfs(parent.get());

    error = failed(ReplaceStep::moveToBackup) ? EIO : 0;
    if (!error && ::renameat(parent.get(), name.c_str(), parent.get(), backup.c_str()) != 0)
        error = errno;
    if (!error) {
        error = failed(ReplaceStep::moveIntoPlace) ? EIO : 0;
        if (!error && ::renameat(parent.get(), staging.c_str(), parent.get(), name.c_str()) != 0)
            error = errno;
    }
    if (error) {
        recover();
        return HelperErrors::posix(error);
    }
    removeTreeAt(parent.get(), backup);
    ::fsync(parent.get());
    return std::monostate{};
}

} // namespace zs
