#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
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

} // namespace

bool write(const fs::path& path, std::string_view bytes, std::string* error, unsigned mode) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Appending piecewise sidesteps a false -Wrestrict of GCC 12 on "literal" + string.
    std::string hidden(".");
    hidden += path.filename().string();
    hidden += ".XXXXXX";
    std::string tmpl = (path.parent_path() / hidden).string();
    int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, "cannot create a temporary file in " + path.parent_path().string());
    auto abandon = [&](const std::string& what) {
        int saved = errno;
        close(fd);
        unlink(tmpl.c_str());
        errno = saved;
        return fail(error, what);
    };
    fchmod(fd, mode);
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandon("cannot write " + tmpl);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (fsync(fd) != 0)
        return abandon("cannot flush " + tmpl);
    if (close(fd) != 0) {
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
    if (int dir = open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool read(const fs::path& path, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

fs::path setAside(const fs::path& path) {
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

} // namespace zs::AtomicFile
