#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zs::testing {

/// Points HOME and the XDG folders at a fresh temporary folder for the fixture's lifetime, and
/// restores the environment afterwards. The folder is removed at the end.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::map<std::string, std::optional<std::string>> m_saved;
};

/// Writes text to a file, creating parent folders; for fixtures.
void writeFile(const std::filesystem::path& path, const std::string& text);
/// Reads a whole file; empty when missing.
std::string readFile(const std::filesystem::path& path);

} // namespace zs::testing
