#include "PackageArchive.h"

#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace zs::PackageArchive {

namespace {

constexpr std::size_t kMaxLinkTarget = 4096;
// What the folder spends on an entry besides its data's pages.
constexpr std::uint64_t kEntryCost = 512;

std::uint64_t pages(std::uint64_t bytes) {
    return (bytes + 4095) / 4096 * 4096;
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

ExtractResult refused(std::string reason) {
    return {false, 0, std::move(reason), 0};
}

ExtractResult systemError(int errorNumber, const std::string& name) {
    return {false, errorNumber, name + ": " + std::strerror(errorNumber), 0};
}

// The components of a name; no value when one of them is empty, "." or "..", or the name is
// absolute. A trailing "/" (a folder entry) is allowed.
std::optional<std::vector<std::string>> components(std::string_view name) {
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    if (name.back() == '/')
        name.remove_suffix(1);
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        parts.emplace_back(part);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

bool linkTargetStaysInside(std::string_view target) {
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = target.find('/', start);
        if (target.substr(start, slash - start) == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

// Opens (creating when missing) every folder of the path below the root, never through a link.
UniqueFd openParent(int rootFd, const std::vector<std::string>& parts, std::size_t count,
                    int& errorNumber) {
    UniqueFd current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; i < count && current; ++i) {
        const char* name = parts[i].c_str();
        if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST) {
            errorNumber = errno;
            return UniqueFd();
        }
        UniqueFd next(
            ::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            errorNumber = errno;
            return UniqueFd();
        }
        current = std::move(next);
    }
    if (!current)
        errorNumber = errno;
    return current;
}

} // namespace

ExtractResult extract(int archiveFd, int destinationFd, const ExtractLimits& limits) {
    int zipError = 0;
    UniqueFd owned(archiveFd);
    std::unique_ptr<zip_t, ZipCloser> archive(zip_fdopen(owned.get(), ZIP_RDONLY, &zipError));
    if (!archive)
        return refused("not a zip archive");
    owned.release(); // the archive closes it now
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries)
        return refused("too many entries");
    // What the entries claim is checked first, so an honest oversized archive writes nothing;
    // what is really written is counted below, so a lying one stops at the limit too.
    std::uint64_t declared = 0;
    std::uint64_t claimed = 0;
    std::uint64_t charged = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) == 0 &&
            (stat.valid & ZIP_STAT_SIZE)) {
            if (stat.size > limits.maxBytes - declared)
                return refused("unpacked size over the limit");
            declared += stat.size;
            claimed += pages(stat.size);
        }
        claimed += kEntryCost;
    }
    if (limits.charge && !limits.charge(claimed))
        return systemError(ENOSPC, "the archive's claimed size");
    // Charged: whole pages of the entries done, and of the one being written.
    std::uint64_t done = 0;
    std::uint64_t current = 0;
    auto chargeNow = [&] {
        charged = done + pages(current);
        return !limits.charge || limits.charge(std::max(charged, claimed));
    };
    std::uint64_t written = 0;
    auto within = [&](std::size_t more) {
        if (more > limits.maxBytes - written)
            return false;
        written += more;
        current += more;
        return true;
    };
    auto nextEntry = [&] {
        done += pages(current) + kEntryCost;
        current = 0;
    };
    std::vector<char> buffer(1 << 20);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            return refused("unreadable entry");
        if (i > 0)
            nextEntry();
        const std::string name = stat.name;
        const auto parts = components(name);
        if (!parts)
            return refused("unsafe name " + name);

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes);
        mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
        if (mode & (S_ISUID | S_ISGID))
            return refused("setuid or setgid entry " + name);
        const mode_t type = mode & S_IFMT;
        const bool folder = name.back() == '/' || type == S_IFDIR;
        if (type != 0 && type != S_IFREG && type != S_IFDIR && type != S_IFLNK)
            return refused("special file " + name);
        if (folder && type != 0 && type != S_IFDIR)
            return refused("folder entry of another type " + name);
        const mode_t permissions = mode & 0777;

        int errorNumber = 0;
        const std::size_t parents = parts->size() - 1;
        UniqueFd parent = openParent(destinationFd, *parts, parents, errorNumber);
        if (!parent)
            return errorNumber == ENOSPC || errorNumber == EDQUOT
                       ? systemError(errorNumber, name)
                       : refused("cannot make the folders of " + name);
        const char* leaf = parts->back().c_str();

        if (folder) {
            if (::mkdirat(parent.get(), leaf, permissions ? permissions : 0755) != 0) {
                if (errno != EEXIST)
                    return systemError(errno, name);
                UniqueFd existing(
                    ::openat(parent.get(), leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!existing)
                    return refused("folder over another entry " + name);
            }
            continue;
        }

        std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive.get(), index, 0));
        if (!entry)
            return refused("cannot read entry " + name);

        if (type == S_IFLNK) {
            std::string target;
            for (;;) {
                const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
                if (n < 0)
                    return refused("damaged entry " + name);
                if (n == 0)
                    break;
                if (!within(static_cast<std::size_t>(n)))
                    return refused("unpacked size over the limit");
                if (!chargeNow())
                    return systemError(ENOSPC, name);
                target.append(buffer.data(), static_cast<std::size_t>(n));
                if (target.size() > kMaxLinkTarget)
                    return refused("link target too long " + name);
            }
            if (!linkTargetStaysInside(target))
                return refused("link leaving the folder " + name);
            if (::symlinkat(target.c_str(), parent.get(), leaf) != 0)
                return errno == EEXIST ? refused("duplicate entry " + name)
                                       : systemError(errno, name);
            continue;
        }

        UniqueFd file(::openat(parent.get(), leaf,
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file)
            return errno == EEXIST || errno == ELOOP ? refused("duplicate entry " + name)
                                                     : systemError(errno, name);
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (n < 0)
                return refused("damaged entry " + name);
            if (n == 0)
                break;
            if (!within(static_cast<std::size_t>(n)))
                return refused("unpacked size over the limit");
            if (!chargeNow())
                return systemError(ENOSPC, name);
            if (!writeAll(file.get(), buffer.data(), static_cast<std::size_t>(n)))
                return systemError(errno, name);
        }
        if (::fchmod(file.get(), permissions ? permissions : 0644) != 0)
            return systemError(errno, name);
    }
    if (count > 0)
        nextEntry();
    charged = done;
    if (limits.charge)
        limits.charge(charged);
    return {true, 0, {}, charged};
}

} // namespace zs::PackageArchive
