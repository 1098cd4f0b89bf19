/*
 * Finds the user's folders by checking the environment first and falling back to paths under
 * home(). The base folders go through xdg(), which accepts a variable by way of envPath(); the
 * desktop, documents and pictures folders go through userDir(), which scans a file in config().
 * temporary() stands apart: it can fail, and it hands out a folder only after isPrivateFolder()
 * has accepted it.
 */
#include "Folders.h"

#include "AtomicFile.h"

#include <cstdlib>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zs::Folders {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> envPath(const char* name) {
    const char* value = std::getenv(name);
    // The XDG rules ignore relative values.
    if (value && *value == '/')
        return fs::path(value);
    return std::nullopt;
}

fs::path xdg(const char* name, const char* fallback) {
    if (auto p = envPath(name))
        return *p;
    return home() / fallback;
}

// lstat() does not follow a symbolic link, so a link is refused even when its target would pass.
// The mask 077 covers group and other permissions: mode 0700 passes, 0750 does not.
bool isPrivateFolder(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

} // namespace

fs::path home() {
    if (auto p = envPath("HOME"))
        return *p;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

fs::path config() {
    return xdg("XDG_CONFIG_HOME", ".config");
}
fs::path applicationSupport() {
    return xdg("XDG_DATA_HOME", ".local/share");
}
fs::path library() {
    return xdg("XDG_STATE_HOME", ".local/state");
}
fs::path caches() {
    return xdg("XDG_CACHE_HOME", ".cache");
}

std::optional<fs::path> temporary() {
    if (auto runtime = envPath("XDG_RUNTIME_DIR"); runtime && isPrivateFolder(*runtime))
        return *runtime;
    fs::path fallback = "/tmp/zento-screenshot-" + std::to_string(getuid());
    // A folder left by an earlier run gives EEXIST, which is fine here because the ownership and
    // mode check below decides.
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!isPrivateFolder(fallback))
        return std::nullopt;
    return fallback;
}

std::optional<fs::path> userDir(const std::string& name) {
    // Through the bounded reader: a named pipe or a link to a device there must not hang or
    // flood the program; the folders then have their default names.
    std::string text;
    if (!AtomicFile::read(config() / "user-dirs.dirs", text))
        return std::nullopt;
    std::istringstream in(text);
    const std::string key = "XDG_" + name + "_DIR=";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // relative_path() drops the leading slash; joining home() with "/Desktop" would otherwise
        // yield "/Desktop" alone.
        if (value.rfind("$HOME", 0) == 0)
            return home() / fs::path(value.substr(5)).relative_path();
        if (!value.empty() && value.front() == '/')
            return fs::path(value);
        return std::nullopt;
    }
    return std::nullopt;
}

fs::path desktop() {
    return userDir("DESKTOP").value_or(home() / "Desktop");
}
fs::path documents() {
    return userDir("DOCUMENTS").value_or(home() / "Documents");
}
fs::path pictures() {
    return userDir("PICTURES").value_or(home() / "Pictures");
}

} // namespace zs::Folders
