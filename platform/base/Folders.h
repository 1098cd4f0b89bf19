#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zs {

/// The user's folders as the application sees them, from the XDG base-directory and user-dirs
/// conventions. Every function reads the environment anew, so tests can point it elsewhere.
namespace Folders {

/// $HOME, else the password database's home folder.
std::filesystem::path home();
/// $XDG_CONFIG_HOME, default ~/.config. Home of the preferences files.
std::filesystem::path config();
/// "Application Support": $XDG_DATA_HOME, default ~/.local/share.
std::filesystem::path applicationSupport();
/// "Library" (where logs go by default): $XDG_STATE_HOME, default ~/.local/state.
std::filesystem::path library();
/// "Caches": $XDG_CACHE_HOME, default ~/.cache.
std::filesystem::path caches();
/// The private per-user temporary folder: $XDG_RUNTIME_DIR when it is set and ours, else
/// /tmp/zento-screenshot-<uid>, created with mode 0700 and refused (empty) when it is a link,
/// not a folder, or not owned by us.
std::optional<std::filesystem::path> temporary();
/// XDG user folders from ~/.config/user-dirs.dirs, falling back to the English name under home.
std::filesystem::path desktop();
std::filesystem::path documents();
std::filesystem::path pictures();

/// Reads one XDG_<NAME>_DIR entry of user-dirs.dirs ("DESKTOP", "DOCUMENTS", "PICTURES").
std::optional<std::filesystem::path> userDir(const std::string& name);

} // namespace Folders
} // namespace zs
