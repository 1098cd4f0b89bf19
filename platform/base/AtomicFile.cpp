#include "AtomicFile.h"

#include "UniqueFd.h"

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

bool read(const fs::path& path, std::string& bytes) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    bytes.clear();
    return readAll(fd.get(), bytes);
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
