#include "FileOutput.h"

#include "AtomicFile.h"
#include "UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace zs {

namespace {

std::system_error systemError(int code, const std::filesystem::path& path) {
    return std::system_error(code, std::generic_category(), path.string());
}

/// The process's umask, read without changing it (umask() would, for every thread).
mode_t currentUmask() {
    std::string status;
    if (AtomicFile::read("/proc/self/status", status)) {
        const auto at = status.find("\nUmask:");
        if (at != std::string::npos)
            return static_cast<mode_t>(std::strtoul(status.c_str() + at + 7, nullptr, 8)) & 0777;
    }
    return 022;
}

/// The name after a taken one: base_1.ext, base_2.ext, ...
std::filesystem::path numbered(const std::filesystem::path& target, unsigned long long counter) {
    std::string name = target.stem().string() + "_" + std::to_string(counter);
    if (target.has_extension())
        name += target.extension().string();
    return target.parent_path() / name;
}

/// Moves the finished temporary file to the name unless something is there. 0 when moved,
/// EEXIST when the name is taken, EXDEV when the file system can do neither a non-replacing
/// rename nor a hard link, another errno for any other failure.
int placeWithoutReplacing(const std::filesystem::path& temporary,
                          const std::filesystem::path& name) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    if (::link(temporary.c_str(), name.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return 0;
    }
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS)
        return EXDEV;
    return errno;
}

/// The plain way for file systems without either: the name is created exclusively and
/// written in place.
std::filesystem::path writeInPlace(const QByteArray& data, const std::filesystem::path& target) {
    std::filesystem::path candidate = target;
    for (unsigned long long counter = 1;; ++counter) {
        // O_NOFOLLOW is implied by O_EXCL: a link at the name counts as an existing file.
        UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd) {
            const int error = errno;
            if (error == EINTR) {
                --counter;
                continue;
            }
            if (error != EEXIST)
                throw systemError(error, candidate);
            candidate = numbered(target, counter);
            continue;
        }
        int error = 0;
        bool ok = writeAll(fd.get(), data.constData(), std::size_t(data.size()));
        if (!ok)
            error = errno;
        if (ok && ::fsync(fd.get()) != 0 && errno != EINVAL) {
            error = errno;
            ok = false;
        }
        if (!fd.close() && ok && errno != EINTR) {
            error = errno;
            ok = false;
        }
        if (!ok) {
            ::unlink(candidate.c_str());
            throw systemError(error, candidate);
        }
        return candidate;
    }
}

} // namespace

std::filesystem::path FileOutput::temporaryPattern(const std::filesystem::path& folder) {
    return folder / kTemporaryName;
}

std::vector<std::filesystem::path>
FileOutput::removeStaleTemporaries(const std::filesystem::path& folder) {
    return AtomicFile::removeStaleTemporaries(temporaryPattern(folder));
}

std::filesystem::path FileOutput::writeWithoutOverwriting(const QByteArray& data,
                                                          const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    // Hidden, and named as the atomic writes name theirs, so that what a kill left behind is
    // found and removed by the same sweep.
    std::string pattern = (folder / ("." + std::string(kTemporaryName) + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) {
        throw systemError(errno, target);
    }
    const std::filesystem::path temporary = pattern;
    auto abandon = [&](int error, const std::filesystem::path& what) {
        fd.reset();
        ::unlink(temporary.c_str());
        return systemError(error, what);
    };
    // As an ordinary create would have made it: mkostemp's file is private.
    ::fchmod(fd.get(), 0666 & ~currentUmask());
    if (!writeAll(fd.get(), data.constData(), std::size_t(data.size())))
        throw abandon(errno, target);
    // On storage before it has its name: a crash then leaves the whole picture or none.
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        throw abandon(errno, target);
    if (!fd.close() && errno != EINTR)
        throw abandon(errno, target);

    std::filesystem::path candidate = target;
    for (unsigned long long counter = 1;; ++counter) {
        const int error = placeWithoutReplacing(temporary, candidate);
        if (error == 0)
            break;
        if (error == EEXIST) {
            candidate = numbered(target, counter);
            continue;
        }
        ::unlink(temporary.c_str());
        if (error == EXDEV)
            return writeInPlace(data, target);
        throw systemError(error, candidate);
    }
    // The new name is durable only once the folder is on storage too.
    if (UniqueFd dir(
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        dir)
        ::fsync(dir.get());
    return candidate;
}

} // namespace zs
