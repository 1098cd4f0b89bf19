#pragma once

#include <QByteArray>
#include <filesystem>
#include <vector>

namespace zs {

/// Writing a saved file without ever replacing one that exists.
class FileOutput {
public:
    /// Writes the data to a hidden temporary file in the target's folder, flushes it to
    /// storage, and only then gives it the target's name, never replacing anything there: when
    /// a file, a folder or a link of that name exists, base_1.ext, base_2.ext, ... are tried.
    /// So the name holds the whole file or nothing, even when the program is killed halfway,
    /// and two writers racing for a name never share or replace a file. Returns the path
    /// written. Throws std::system_error for any other failure (no permission, no space,
    /// missing folder); the temporary file is removed first.
    static std::filesystem::path writeWithoutOverwriting(const QByteArray& data,
                                                         const std::filesystem::path& target);

    /// Removes the temporary files that writes cut short (a kill, a crash) left in the folder,
    /// once they are old enough not to belong to a write in progress. Returns the removed.
    static std::vector<std::filesystem::path>
    removeStaleTemporaries(const std::filesystem::path& folder);

private:
    static constexpr const char* kTemporaryName = "zento-screenshot-save";
    static std::filesystem::path temporaryPattern(const std::filesystem::path& folder);
};

} // namespace zs
