#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zs {

/// The application's login item: an XDG autostart entry
/// "<config>/autostart/com.zento.screenshot.desktop" that starts the running executable.
/// Main thread only; no stored state.
class LaunchAtLoginManager {
public:
    /// Writes the entry (atomically). False when it cannot be written; the reason goes to
    /// standard output and into why when given.
    static bool enable(std::string* why = nullptr);
    /// Removes the entry; an absent entry counts as success. False when it cannot be removed.
    static bool disable(std::string* why = nullptr);
    /// True when the entry exists, is not hidden, and starts the running executable.
    static bool isEnabled();

    /// "<Folders::config()>/autostart/com.zento.screenshot.desktop".
    static std::filesystem::path entryPath();
    /// The entry's text for an executable; none when the path cannot be written into an entry
    /// safely (a line break or other control character in it).
    static std::optional<std::string> desktopEntry(const std::filesystem::path& executable,
                                                   const std::string& name);
    /// The running executable (/proc/self/exe).
    static std::filesystem::path currentExecutable();
};

} // namespace zs
