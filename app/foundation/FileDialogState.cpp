#include "FileDialogState.h"

#include "AtomicFile.h"
#include "LoggerManger.h"

#include <QSettings>
#include <mutex>
#include <sys/stat.h>

namespace zs {

namespace {

std::mutex g_mutex;
std::filesystem::path& stateFile() {
    static auto* path = new std::filesystem::path();
    return *path;
}

} // namespace

void FileDialogState::install(const std::filesystem::path& settingsFolder) {
    const std::filesystem::path folder = settingsFolder / "dialogs";
    {
        std::lock_guard lock(g_mutex);
        // The dialogs' settings are of organisation "QtProject", in <folder>/QtProject.conf.
        stateFile() = folder / "QtProject.conf";
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder.string()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(folder.string()));
}

std::filesystem::path FileDialogState::file() {
    std::lock_guard lock(g_mutex);
    return stateFile();
}

void FileDialogState::prepare() {
    const std::filesystem::path path = file();
    struct stat st {};
    // Followed: a link to a small plain file is fine, one to a device is not.
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return;
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= AtomicFile::kReadLimit)
        return;
    const std::filesystem::path aside = AtomicFile::setAside(path);
    if (!aside.empty()) {
        logPrint("the file dialogs' settings " + path.string() +
                 " are not a small plain file; set aside as " + aside.string());
        return;
    }
    // A folder, or a link to a device, cannot be linked aside: renamed, nothing is lost.
    std::error_code error;
    std::filesystem::path moved = path;
    moved += ".unusable";
    std::filesystem::rename(path, moved, error);
    logPrint("the file dialogs' settings " + path.string() + " are not a small plain file; " +
             (error ? "cannot be moved (" + error.message() + ")" : "moved to " + moved.string()));
}

} // namespace zs
