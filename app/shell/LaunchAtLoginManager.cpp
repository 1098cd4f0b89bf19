/*
 * Manages the login item purely through one desktop file: enabling writes it, disabling deletes
 * it, and the state is read back from the file each time. Writing and checking build the Exec
 * value with the same function, so the check can compare whole lines without parsing the quoting.
 * Any change to that format makes entries written earlier read as disabled.
 */
#include "LaunchAtLoginManager.h"

#include "AtomicFile.h"
#include "Bundle.h"
#include "Folders.h"

#include <cstdio>
#include <sstream>
#include <system_error>

namespace zs {

namespace {

std::string applicationName() {
    auto name = Bundle::displayName();
    return name.empty() ? "Zento Screenshot" : name;
}

bool hasControlCharacter(const std::string& text) {
    // Unsigned, so that the bytes of UTF-8 letters, 0x80 and above, are not taken for negative
    // values below 0x20.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// The Exec key's own quoting: the path becomes one double-quoted argument, then the value is
// escaped as a desktop-entry string (so a backslash ends up doubled twice).
std::string execValue(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // For /opt/a$b the first pass gives "/opt/a\$b" and this one "/opt/a\\$b". A percent sign is
    // doubled because a single one starts a field code in Exec.
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

void report(const char* prefix, const std::string& reason, std::string* why) {
    if (why)
        *why = reason;
    std::printf("%s%s\n", prefix, reason.c_str());
    std::fflush(stdout);
}

} // namespace

std::filesystem::path LaunchAtLoginManager::entryPath() {
    return Folders::config() / "autostart" / "com.zento.screenshot.desktop";
}

std::filesystem::path LaunchAtLoginManager::currentExecutable() {
    std::error_code error;
    // The error_code overload does not throw; a failure becomes an empty path, which desktopEntry
    // and isEnabled both refuse.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::optional<std::string>
LaunchAtLoginManager::desktopEntry(const std::filesystem::path& executable,
                                   const std::string& name) {
    const std::string path = executable.string();
    // A line break in either text would end its line and let the rest be read as further keys.
    if (path.empty() || hasControlCharacter(path) || hasControlCharacter(name))
        return std::nullopt;
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n";
    entry += "Name=" + name + "\n";
    entry += "Exec=" + execValue(path) + "\n";
    entry += "Terminal=false\n"
             "NoDisplay=true\n"
             "X-GNOME-Autostart-enabled=true\n";
    return entry;
}

bool LaunchAtLoginManager::enable(std::string* why) {
    const auto entry = desktopEntry(currentExecutable(), applicationName());
    if (!entry) {
        report("开启开机启动失败: ", "the program's location cannot be written into an entry", why);
        return false;
    }
    std::string error;
    if (!AtomicFile::write(entryPath(), *entry, &error, 0644)) {
        report("开启开机启动失败: ", error, why);
        return false;
    }
    return true;
}

bool LaunchAtLoginManager::disable(std::string* why) {
    std::error_code error;
    // An absent file makes remove return false without setting the error, which is why only the
    // error is tested.
    std::filesystem::remove(entryPath(), error);
    if (error) {
        report("关闭开机启动失败: ", error.message(), why);
        return false;
    }
    return true;
}

bool LaunchAtLoginManager::isEnabled() {
    std::string text;
    if (!AtomicFile::read(entryPath(), text))
        return false;
    const auto executable = currentExecutable().string();
    if (executable.empty() || hasControlCharacter(executable))
        return false;
    // The path is part of the comparison, so an entry left by a copy of the program in another
    // place does not count.
    const std::string execLine = "Exec=" + execValue(executable);
    bool startsUs = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Returns at once, while a matching Exec line only sets a flag: a disabling line wins
        // whether it comes before or after Exec.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
        if (line == execLine)
            startsUs = true;
    }
    return startsUs;
}

} // namespace zs
