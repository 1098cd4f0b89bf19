#include "AtomicFile.h"

#include "UniqueFd.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zs::AtomicFile {
namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, const std::string& what) {
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

constexpr std::string_view kTooLarge = "it is larger than the limit of ";

/// Where a write of the path lands: the path itself, or the file a link there points to, so
/// that a link kept by a dot-file manager stays a link. Empty when the link leads nowhere.
fs::path destinationOf(const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        fs::path target(resolved);
        free(resolved);
        return target;
    }
    // A link to a file not made yet (or just set aside): the file is made where it points,
    // when that folder is there.
    std::error_code error;
    fs::path target = fs::read_symlink(path, error);
    if (error || target.empty())
        return {};
    if (target.is_relative())
        target = path.parent_path() / target;
    struct stat there {};
    if (lstat(target.c_str(), &there) == 0 || errno != ENOENT)
        return {};
    if (char* folder = realpath(target.parent_path().c_str(), nullptr)) {
        fs::path resolved = fs::path(folder) / target.filename();
        free(folder);
        return resolved;
    }
    return {};
}

} // namespace

bool tooLarge(std::string_view error) {
    return error.substr(0, kTooLarge.size()) == kTooLarge;
}

bool write(const fs::path& linkOrPath, std::string_view bytes, std::string* error, unsigned mode) {
    const fs::path path = destinationOf(linkOrPath);
    if (path.empty()) {
        errno = ENOENT;
        return fail(error, linkOrPath.string() + " is a link to a missing file");
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Appending piecewise sidesteps a false -Wrestrict of GCC 12 on "literal" + string.
    std::string hidden(".");
    hidden += path.filename().string();
    hidden += ".XXXXXX";
    std::string tmpl = (path.parent_path() / hidden).string();
    UniqueFd fd(mkostemp(tmpl.data(), O_CLOEXEC));
    if (!fd)
        return fail(error, "cannot create a temporary file in " + path.parent_path().string());
    auto abandon = [&](const std::string& what) {
        int saved = errno;
        fd.reset();
        unlink(tmpl.c_str());
        errno = saved;
        return fail(error, what);
    };
    fchmod(fd.get(), mode);
    if (!writeAll(fd.get(), bytes))
        return abandon("cannot write " + tmpl);
    if (fsync(fd.get()) != 0)
        return abandon("cannot flush " + tmpl);
    if (!fd.close()) {
        int saved = errno;
        unlink(tmpl.c_str());
        errno = saved;
        return fail(error, "cannot close " + tmpl);
    }
    if (rename(tmpl.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(tmpl.c_str());
        errno = saved;
        return fail(error, "cannot replace " + path.string());
    }
    // The rename is durable only once the folder entry is on storage too.
    if (UniqueFd dir(open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        fsync(dir.get());
    return true;
}

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "it is a folder";
    if (S_ISFIFO(mode))
        return "it is a named pipe";
    if (S_ISSOCK(mode))
        return "it is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device";
    return "it is not a regular file";
}

bool refuse(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return false;
}

} // namespace

bool read(const fs::path& path, std::string& bytes, std::string* error, std::size_t limit) {
    // Non-blocking, so that opening a named pipe without a writer returns at once; the type
    // check below then refuses it before any read could wait.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        const int saved = errno;
        struct stat link {};
        if (saved == ENOENT && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return refuse(error, "it is a link to a missing file");
        return refuse(error, std::strerror(saved));
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        return refuse(error, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(error, kindOf(st.st_mode));
    const auto overLimit = [&] {
        const bool mebibytes = limit >= (1u << 20) && limit % (1u << 20) == 0;
        return refuse(error,
                      std::string(kTooLarge) + (mebibytes ? std::to_string(limit >> 20) + " MiB"
                                                          : std::to_string(limit) + " bytes"));
    };
    // The size is only a hint (files in /proc tell 0): the read itself stops past the limit.
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        return overLimit();
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = readSome(fd.get(), buffer, sizeof buffer);
        if (n < 0)
            return refuse(error, std::strerror(errno));
        if (n == 0)
            return true;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            bytes.clear();
            return overLimit();
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

fs::path setAside(const fs::path& linkOrPath) {
    // Through a link, so that the link stays and the next write lands where it points.
    const fs::path path = destinationOf(linkOrPath);
    if (path.empty())
        return {};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path base = path;
    base += std::string(".corrupt-") + stamp;
    fs::path target = base;
    for (int i = 1; i < 1000; ++i) {
        // link + unlink never replaces an earlier set-aside copy, unlike rename.
        if (link(path.c_str(), target.c_str()) == 0) {
            unlink(path.c_str());
            return target;
        }
        if (errno != EEXIST)
            break;
        target = base;
        target += "-";
        target += std::to_string(i);
    }
    return {};
}

std::vector<fs::path> removeStaleTemporaries(const fs::path& linkOrPath,
                                             std::chrono::seconds olderThan) {
    std::vector<fs::path> removed;
    const fs::path path = destinationOf(linkOrPath);
    if (path.empty())
        return removed;
    const std::string head = "." + path.filename().string() + ".";
    // mkostemp's six characters.
    constexpr size_t kSuffix = 6;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return removed;
    const int dirFd = dirfd(dir);
    const std::time_t cutoff = std::time(nullptr) - olderThan.count();
    while (struct dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != head.size() + kSuffix || name.substr(0, head.size()) != head)
            continue;
        bool pattern = true;
        for (char c : name.substr(head.size()))
            pattern = pattern &&
                      ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
        struct stat st {};
        if (!pattern || fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_mtime >= cutoff)
            continue;
        if (unlinkat(dirFd, entry->d_name, 0) == 0)
            removed.push_back(folder / std::string(name));
    }
    closedir(dir);
    return removed;
}

} // namespace zs::AtomicFile
