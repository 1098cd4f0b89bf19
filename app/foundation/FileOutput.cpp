#include "FileOutput.h"

#include "UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace zs {

namespace {

std::system_error systemError(int code, const std::filesystem::path& path) {
    return std::system_error(code, std::generic_category(), path.string());
}

} // namespace

std::filesystem::path FileOutput::writeWithoutOverwriting(const QByteArray& data,
                                                          const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    const std::string base = target.stem().string();
    const std::string extension =
        target.has_extension() ? target.extension().string().substr(1) : std::string();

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
            if (error != EEXIST) {
                throw systemError(error, candidate);
            }
            std::string name = base + "_" + std::to_string(counter);
            if (!extension.empty()) {
                name += "." + extension;
            }
            candidate = folder / name;
            continue;
        }
        int error = 0;
        bool ok = writeAll(fd.get(), data.constData(), std::size_t(data.size()));
        if (!ok)
            error = errno;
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

} // namespace zs
