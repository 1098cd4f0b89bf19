#include "PrivilegedFileOperations.h"

#include "UniqueFd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/openat2.h>
#include <random>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace zs {

namespace {

constexpr std::string_view kRemoveRefused = "拒绝删除非法或根目录路径: ";
constexpr std::string_view kRemoveFailed = "删除失败 [";
constexpr std::string_view kCreateRefused = "拒绝创建非法路径: ";
constexpr std::string_view kCreateFailed = "创建目录失败 [";
constexpr std::string_view kOwnerFailed = "修改目录属主失败 [";
constexpr std::string_view kTransferRefused = "非法的源路径或目标路径";
constexpr std::string_view kSourceMissing = "源文件或目录不存在: ";
constexpr std::string_view kDestinationExists = "目标路径已存在: ";
constexpr std::string_view kMoveFailed = "移动失败 [";
constexpr std::string_view kCopyFailed = "复制失败 [";

std::string describe(int error) {
    return std::generic_category().message(error);
}

FileOperationReply failed(std::string text) {
    return {false, std::move(text)};
}

// The credentials of the current thread only: the raw system calls, not the library's
// all-threads versions, so nothing else in the helper ever runs as the peer.
class PeerCredentials {
public:
    explicit PeerCredentials(PrivilegedFileOperations::Caller caller) {
        if (caller.uid == ::geteuid() && caller.gid == ::getegid())
            return;
        if (caller.uid == static_cast<uid_t>(-1) || caller.gid == static_cast<gid_t>(-1)) {
            m_error = EPERM;
            return;
        }
        const int count = ::getgroups(0, nullptr);
        if (count > 0) {
            m_groups.resize(static_cast<std::size_t>(count));
            m_groups.resize(static_cast<std::size_t>(::getgroups(count, m_groups.data())));
        }
        if (::syscall(SYS_setgroups, 0, nullptr) != 0) {
            m_error = errno;
            return;
        }
        m_switched = true;
        ::setfsgid(caller.gid);
        ::setfsuid(caller.uid);
        if (static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) != caller.gid ||
            static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != caller.uid)
            m_error = EPERM;
    }
    ~PeerCredentials() {
        if (!m_switched)
            return;
        ::setfsuid(::geteuid());
        ::setfsgid(::getegid());
        ::syscall(SYS_setgroups, m_groups.size(), m_groups.data());
    }
    PeerCredentials(const PeerCredentials&) = delete;
    PeerCredentials& operator=(const PeerCredentials&) = delete;

    int error() const { return m_error; }

private:
    std::vector<gid_t> m_groups;
    bool m_switched = false;
    int m_error = 0;
};

// Runs the body on a thread of its own, as root or with the peer's file-system identity; the
// failure body answers when the identity could not be taken.
template <typename Result>
Result onWorker(bool asRoot, PrivilegedFileOperations::Caller caller,
                const std::function<Result()>& body, const std::function<Result(int)>& refused) {
    std::optional<Result> result;
    std::thread worker([&] {
        if (asRoot) {
            result = body();
            return;
        }
        PeerCredentials credentials(caller);
        result = credentials.error() ? refused(credentials.error()) : body();
    });
    worker.join();
    return std::move(*result);
}

// Opens a path below a folder without following any link, and without leaving the folder.
UniqueFd openBeneath(int folder, const std::string& relative, int flags) {
    if (relative.empty())
        return UniqueFd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS)
        return UniqueFd(static_cast<int>(fd));
    // Older kernels: one component at a time, none of them a link.
    UniqueFd current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    std::size_t start = 0;
    while (current && start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string component = relative.substr(start, end - start);
        const bool last = end == relative.size();
        UniqueFd next(::openat(current.get(), component.c_str(),
                               (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (next && ::fstat(next.get(), &info) == 0 && S_ISLNK(info.st_mode)) {
            errno = ELOOP;
            return {};
        }
        current = std::move(next);
        start = end + 1;
    }
    return current;
}

enum class Status { ok, refused, missing, failed };

Status statusOf(int error) {
    switch (error) {
    case 0:
        return Status::ok;
    case ELOOP:
    case EXDEV:
        return Status::refused;
    case ENOENT:
    case ENOTDIR:
        return Status::missing;
    default:
        return Status::failed;
    }
}

// The folder a path lives in, opened, and the path's last component.
struct Location {
    Status status = Status::ok;
    int error = 0;
    UniqueFd parent;
    std::string name;
};

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string lastOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates the missing folders of `relative` below `folder`, none of them through a link.
Location makeFolders(int folder, const std::string& relative, UniqueFd& made) {
    Location outcome;
    UniqueFd current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    std::size_t start = 0;
    while (!relative.empty() && start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string component = relative.substr(start, end - start);
        if (::mkdirat(current.get(), component.c_str(), 0755) != 0 && errno != EEXIST) {
            outcome.status = Status::failed;
            outcome.error = errno;
            return outcome;
        }
        UniqueFd next = openBeneath(current.get(), component, O_PATH | O_DIRECTORY);
        if (!next) {
            outcome.error = errno;
            outcome.status = errno == ELOOP || errno == EXDEV ? Status::refused : Status::failed;
            return outcome;
        }
        current = std::move(next);
        start = end + 1;
    }
    made = std::move(current);
    return outcome;
}

int removeTree(int folder);

// Removes the entry itself, a folder with all it holds; 0, or the first error.
int removeAt(int parent, const std::string& name) {
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(info.st_mode)) {
        const UniqueFd folder(
            ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder)
            return errno;
        if (const int error = removeTree(folder.get()))
            return error;
        return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
    }
    return ::unlinkat(parent, name.c_str(), 0) == 0 ? 0 : errno;
}

std::optional<std::vector<std::string>> entriesOf(int folder, int& error) {
    DIR* listing = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!listing) {
        error = errno;
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    error = errno;
    ::closedir(listing);
    if (error)
        return std::nullopt;
    return names;
}

int removeTree(int folder) {
    int error = 0;
    const auto names = entriesOf(folder, error);
    if (!names)
        return error;
    for (const std::string& name : *names)
        if ((error = removeAt(folder, name)) != 0)
            return error;
    return 0;
}

int copyBytes(int from, int to) {
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t n = readSome(from, buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (!writeAll(to, buffer.data(), static_cast<std::size_t>(n)))
            return errno ? errno : EIO;
    }
}

constexpr mode_t kKeptModeBits = 07777 & ~(S_ISUID | S_ISGID);

// Copies a folder or regular file (with everything a folder holds) to a new entry.
int copyTree(int fromParent, const std::string& fromName, int toParent, const std::string& toName) {
    struct stat info {};
    if (::fstatat(fromParent, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (S_ISREG(info.st_mode)) {
        const UniqueFd in(
            ::openat(fromParent, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (!in || ::fstat(in.get(), &opened) != 0)
            return errno;
        if (!S_ISREG(opened.st_mode) || opened.st_ino != info.st_ino)
            return ENOTSUP;
        const UniqueFd out(::openat(toParent, toName.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out)
            return errno;
        if (const int error = copyBytes(in.get(), out.get()))
            return error;
        if (::fchmod(out.get(), opened.st_mode & kKeptModeBits) != 0 ||
            ::futimens(out.get(), times) != 0 || ::fsync(out.get()) != 0)
            return errno;
        return 0;
    }
    if (!S_ISDIR(info.st_mode))
        return ENOTSUP;
    const UniqueFd in(
        ::openat(fromParent, fromName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!in)
        return errno;
    if (::mkdirat(toParent, toName.c_str(), 0700) != 0)
        return errno;
    const UniqueFd out(
        ::openat(toParent, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out)
        return errno;
    int error = 0;
    const auto names = entriesOf(in.get(), error);
    if (!names)
        return error;
    for (const std::string& name : *names)
        if ((error = copyTree(in.get(), name, out.get(), name)) != 0)
            return error;
    if (::fchmod(out.get(), info.st_mode & kKeptModeBits) != 0 || ::futimens(out.get(), times))
        return errno;
    return 0;
}

std::string temporaryName() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string name = ".zs-";
    for (int i = 0; i < 16; ++i)
        name += kDigits[random() % 16];
    return name + ".tmp";
}

// Puts the finished temporary in the destination's place: exchanged with an existing one (which
// is then removed), or renamed where nothing may be.
int putInPlace(int parent, const std::string& temporary, const std::string& name, bool replace) {
    if (!replace)
        return ::renameat2(parent, temporary.c_str(), parent, name.c_str(), RENAME_NOREPLACE) == 0
                   ? 0
                   : errno;
    if (::renameat2(parent, temporary.c_str(), parent, name.c_str(), RENAME_EXCHANGE) != 0)
        return errno;
    removeAt(parent, temporary);
    return 0;
}

} // namespace

PrivilegedFileOperations::PrivilegedFileOperations(std::filesystem::path bundle,
                                                   std::optional<FolderIdentity> identity,
                                                   Caller caller)
    : m_identity(identity), m_caller(caller) {
    if (auto standardized = standardizedPath(bundle.string()); standardized && identity)
        m_bundle = *standardized;
}

std::optional<std::string> PrivilegedFileOperations::standardizedPath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component == "..") {
            if (!components.empty())
                components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    if (components.empty())
        return std::nullopt;
    std::string result;
    for (const std::string_view component : components) {
        result += '/';
        result += component;
    }
    return result;
}

bool PrivilegedFileOperations::isInsideBundle(const std::string& standardized) const {
    return !m_bundle.empty() &&
           (standardized == m_bundle || (standardized.size() > m_bundle.size() &&
                                         standardized.compare(0, m_bundle.size(), m_bundle) == 0 &&
                                         standardized[m_bundle.size()] == '/'));
}

namespace {

// Where a standardized path lives: inside the bundle below the bundle's folder (which must still
// be the one accepted), elsewhere below "/".
Location locate(const std::string& path, bool inside, const std::string& bundle,
                const std::optional<FolderIdentity>& identity, bool createParents) {
    Location location;
    auto fail = [&](int error) {
        location.status = statusOf(error);
        location.error = error;
        location.parent.reset();
        return std::move(location);
    };
    UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        return fail(errno);
    std::string relative = path.substr(1);
    UniqueFd base = std::move(root);
    if (inside && path != bundle) {
        base = openBeneath(base.get(), bundle.substr(1), O_PATH | O_DIRECTORY);
        struct stat info {};
        if (!base || ::fstat(base.get(), &info) != 0)
            return fail(errno == ENOENT ? ELOOP : errno);
        if (!identity || FolderIdentity{info.st_dev, info.st_ino} != *identity)
            return fail(EXDEV);
        relative = path.substr(bundle.size() + 1);
    }
    location.name = lastOf(relative);
    const std::string folder = parentOf(relative);
    if (createParents) {
        Location made = makeFolders(base.get(), folder, location.parent);
        if (made.status != Status::ok)
            return fail(made.error);
    } else {
        location.parent = openBeneath(base.get(), folder, O_PATH | O_DIRECTORY);
        if (!location.parent)
            return fail(errno);
    }
    if (inside && path == bundle) {
        struct stat info {};
        if (::fstatat(location.parent.get(), location.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
                0 ||
            !identity || FolderIdentity{info.st_dev, info.st_ino} != *identity)
            return fail(EXDEV);
    }
    return location;
}

} // namespace

FileOperationReply
PrivilegedFileOperations::removeItems(const std::vector<std::string>& paths) const {
    for (const std::string& original : paths) {
        const auto path = standardizedPath(original);
        if (!path)
            return failed(std::string(kRemoveRefused) + original);
        const bool inside = isInsideBundle(*path);
        const auto reply = onWorker<FileOperationReply>(
            inside, m_caller,
            [&]() -> FileOperationReply {
                const Location location = locate(*path, inside, m_bundle, m_identity, false);
                if (location.status == Status::refused)
                    return failed(std::string(kRemoveRefused) + original);
                if (location.status == Status::missing)
                    return {};
                int error = location.error;
                if (location.status == Status::ok) {
                    error = removeAt(location.parent.get(), location.name);
                    if (error == ENOENT)
                        error = 0;
                }
                if (error)
                    return failed(std::string(kRemoveFailed) + *path + "]: " + describe(error));
                return {};
            },
            [&](int error) {
                return failed(std::string(kRemoveFailed) + *path + "]: " + describe(error));
            });
        if (!reply.success)
            return reply;
    }
    return {};
}

std::vector<std::string>
PrivilegedFileOperations::removeForUninstall(const std::vector<std::string>& paths) const {
    std::vector<std::string> lines;
    for (const std::string& original : paths) {
        const auto path = standardizedPath(original);
        if (!path)
            continue;
        const bool inside = isInsideBundle(*path);
        const int error = onWorker<int>(
            inside, m_caller,
            [&] {
                const Location location = locate(*path, inside, m_bundle, m_identity, false);
                if (location.status == Status::refused || location.status == Status::missing)
                    return 0;
                if (location.status == Status::failed)
                    return location.error;
                const int removal = removeAt(location.parent.get(), location.name);
                return removal == ENOENT ? 0 : removal;
            },
            [](int failure) { return failure; });
        if (error)
            lines.push_back(*path + ": " + describe(error));
    }
    return lines;
}

FileOperationReply PrivilegedFileOperations::createDirectory(const std::string& original,
                                                             std::int32_t ownerUID,
                                                             std::int32_t ownerGID) const {
    const auto path = standardizedPath(original);
    if (!path)
        return failed(std::string(kCreateRefused) + original);
    const bool inside = isInsideBundle(*path);
    const auto creationFailed = [&](int error) {
        return failed(std::string(kCreateFailed) + *path + "]: " + describe(error));
    };
    return onWorker<FileOperationReply>(
        inside, m_caller,
        [&]() -> FileOperationReply {
            Location location = locate(*path, inside, m_bundle, m_identity, true);
            if (location.status == Status::refused)
                return failed(std::string(kCreateRefused) + original);
            if (location.status != Status::ok)
                return creationFailed(location.error);
            UniqueFd made;
            const Location last = makeFolders(location.parent.get(), location.name, made);
            if (last.status == Status::refused)
                return failed(std::string(kCreateRefused) + original);
            if (last.status != Status::ok)
                return creationFailed(last.error);
            const uid_t uid = ownerUID < 0 ? static_cast<uid_t>(-1) : static_cast<uid_t>(ownerUID);
            const gid_t gid = ownerGID < 0 ? static_cast<gid_t>(-1) : static_cast<gid_t>(ownerGID);
            if (uid == static_cast<uid_t>(-1) && gid == static_cast<gid_t>(-1))
                return {};
            // Only the caller's own ids: root gives nobody a folder of someone else.
            int error = 0;
            if ((uid != static_cast<uid_t>(-1) && uid != m_caller.uid) ||
                (gid != static_cast<gid_t>(-1) && gid != m_caller.gid))
                error = EPERM;
            else if (::fchownat(made.get(), "", uid, gid, AT_EMPTY_PATH) != 0)
                error = errno;
            if (error)
                return failed(std::string(kOwnerFailed) + *path + "]: " + describe(error));
            return {};
        },
        creationFailed);
}

FileOperationReply PrivilegedFileOperations::moveItem(const std::string& from,
                                                      const std::string& to, bool overwrite) const {
    return transfer(from, to, overwrite, Verb::move);
}

FileOperationReply PrivilegedFileOperations::copyItem(const std::string& from,
                                                      const std::string& to, bool overwrite) const {
    return transfer(from, to, overwrite, Verb::copy);
}

FileOperationReply PrivilegedFileOperations::transfer(const std::string& fromOriginal,
                                                      const std::string& toOriginal, bool overwrite,
                                                      Verb verb) const {
    const auto from = standardizedPath(fromOriginal);
    const auto to = standardizedPath(toOriginal);
    if (!from || !to)
        return failed(std::string(kTransferRefused));
    const bool inside = isInsideBundle(*from) && isInsideBundle(*to);
    const auto operationFailed = [&](int error) {
        return failed(std::string(verb == Verb::move ? kMoveFailed : kCopyFailed) + *from + " -> " +
                      *to + "]: " + describe(error));
    };
    return onWorker<FileOperationReply>(
        inside, m_caller,
        [&]() -> FileOperationReply {
            const Location source =
                locate(*from, isInsideBundle(*from) && inside, m_bundle, m_identity, false);
            if (source.status == Status::refused)
                return failed(std::string(kTransferRefused));
            if (source.status == Status::missing)
                return failed(std::string(kSourceMissing) + *from);
            if (source.status == Status::failed)
                return operationFailed(source.error);
            struct stat info {};
            if (::fstatat(source.parent.get(), source.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
                0) {
                if (errno == ENOENT)
                    return failed(std::string(kSourceMissing) + *from);
                return operationFailed(errno);
            }
            if (S_ISLNK(info.st_mode))
                return failed(std::string(kTransferRefused));
            Location destination =
                locate(*to, isInsideBundle(*to) && inside, m_bundle, m_identity, false);
            if (destination.status == Status::refused)
                return failed(std::string(kTransferRefused));
            bool exists = false;
            if (destination.status == Status::ok) {
                struct stat existing {};
                if (::fstatat(destination.parent.get(), destination.name.c_str(), &existing,
                              AT_SYMLINK_NOFOLLOW) == 0) {
                    if (S_ISLNK(existing.st_mode))
                        return failed(std::string(kTransferRefused));
                    if (!overwrite)
                        return failed(std::string(kDestinationExists) + *to);
                    exists = true;
                } else if (errno != ENOENT) {
                    return operationFailed(errno);
                }
            } else if (destination.status == Status::failed) {
                return operationFailed(destination.error);
            }
            // An item never goes into itself: a copy would not end.
            if (*to == *from || to->starts_with(*from + "/"))
                return operationFailed(EINVAL);
            if (destination.status == Status::missing) {
                destination =
                    locate(*to, isInsideBundle(*to) && inside, m_bundle, m_identity, true);
                if (destination.status == Status::refused)
                    return failed(std::string(kTransferRefused));
                if (destination.status != Status::ok)
                    return operationFailed(destination.error);
            }
            const int parent = destination.parent.get();
            const std::string temporary = temporaryName();
            bool moved = false;
            if (verb == Verb::move) {
                if (::renameat(source.parent.get(), source.name.c_str(), parent,
                               temporary.c_str()) == 0)
                    moved = true;
                else if (errno != EXDEV)
                    return operationFailed(errno);
            }
            if (!moved) {
                if (const int error =
                        copyTree(source.parent.get(), source.name, parent, temporary)) {
                    removeAt(parent, temporary);
                    return operationFailed(error);
                }
                const UniqueFd written(
                    ::openat(parent, temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                if (written)
                    ::fsync(written.get());
            }
            if (const int error = putInPlace(parent, temporary, destination.name, exists)) {
                if (moved)
                    ::renameat(parent, temporary.c_str(), source.parent.get(), source.name.c_str());
                else
                    removeAt(parent, temporary);
                return operationFailed(error);
            }
            if (const UniqueFd folder(::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                folder)
                ::fsync(folder.get());
            // A move across file systems ends with the source gone.
            if (verb == Verb::move && !moved) {
                if (const int error = removeAt(source.parent.get(), source.name);
                    error && error != ENOENT)
                    return operationFailed(error);
            }
            return {};
        },
        operationFailed);
}

} // namespace zs
