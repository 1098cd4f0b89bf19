/*
 * Finds the updater's resource folder by trying a short ordered list of places, and keeps the
 * answer for the rest of the process. The list is built afresh from the current main bundle path
 * on each call, while the cached lookup freezes its first result, so a main bundle path set later
 * no longer changes it.
 */
#include "UpdaterResourceBundle.h"

#include "Bundle.h"
#include "LoggerManger.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <system_error>

namespace zs {

namespace fs = std::filesystem;

namespace {

// The bundle whose executable holds this code: the updater is linked into the program, so
// this is the program's own bundle even when the main bundle was pointed elsewhere.
fs::path bundleOfThisCode() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&bundleOfThisCode), &info) == 0 ||
        info.dli_fname == nullptr)
        return {};
    std::error_code error;
    fs::path object = fs::canonical(info.dli_fname, error);
    // The loader's name can be relative and stop resolving after a change of working directory;
    // the kernel's link then names the running program.
    if (error)
        object = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : Bundle::bundleOfExecutable(object);
}

} // namespace

std::vector<fs::path> UpdaterResourceBundle::candidateFolders() {
    std::vector<fs::path> folders;
    const fs::path own = bundleOfThisCode();
    for (const fs::path& folder :
         {Bundle::resourcesPath(), own.empty() ? fs::path() : own / "Contents" / "Resources",
          Bundle::bundlePath()}) {
        std::error_code error;
        // With the error argument an unreadable place counts as absent instead of throwing.
        if (!folder.empty() && fs::is_directory(folder, error))
            folders.push_back(folder);
    }
    return folders;
}

std::optional<fs::path> UpdaterResourceBundle::find(const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        std::error_code error;
        const fs::path bundle = folder / folderName;
        if (fs::is_directory(bundle, error))
            return bundle;
    }
    return std::nullopt;
}

const fs::path& updaterResourceBundle() {
    static std::once_flag once;
    static fs::path bundle;
    std::call_once(once, [] {
        const auto found = UpdaterResourceBundle::find(UpdaterResourceBundle::candidateFolders());
        if (!found) {
            const char* message = "unable to find bundle named ZentoUpdaterKit_AppKitUpdater";
            logPrint(message);
            // abort flushes no streams and runs no destructors, so the logged line has to be
            // flushed by hand first.
            LoggerManger::shared().logger().flush();
            std::fprintf(stderr, "%s\n", message);
            std::abort();
        }
        bundle = *found;
    });
    return bundle;
}

} // namespace zs
