#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace zs {

/// The updater's own resource bundle: the folder "ZentoUpdaterKit_AppKitUpdater.bundle" that
/// the build puts into the application bundle's Contents/Resources.
namespace UpdaterResourceBundle {

inline constexpr const char* folderName = "ZentoUpdaterKit_AppKitUpdater.bundle";

/// Where it may lie, in order: the main bundle's resources, the resources of the bundle whose
/// executable holds this code, the main bundle's own folder. Places that do not exist are
/// left out.
std::vector<std::filesystem::path> candidateFolders();
/// The first of the folders holding the resource bundle (a folder of that name).
std::optional<std::filesystem::path> find(const std::vector<std::filesystem::path>& folders);

} // namespace UpdaterResourceBundle

/// The resource bundle, looked up once per process (safe under concurrent first use). Without
/// one the application is not packaged as built: the process stops with "unable to find bundle
/// named ZentoUpdaterKit_AppKitUpdater".
const std::filesystem::path& updaterResourceBundle();

} // namespace zs
