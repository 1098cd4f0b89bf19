#pragma once

#include <QByteArray>
#include <filesystem>

namespace zs {

/// Writing a saved file without ever replacing one that exists.
class FileOutput {
public:
    /// Creates the target exclusively (O_CREAT | O_EXCL) and writes the data; when a file, a
    /// folder or a link of that name exists, tries base_1.ext, base_2.ext, ... in the same
    /// folder. Two writers racing for a name never share or replace a file. Returns the path
    /// written. Throws std::system_error for any other failure (no permission, no space,
    /// missing folder); a partly written file of ours is removed first.
    static std::filesystem::path writeWithoutOverwriting(const QByteArray& data,
                                                         const std::filesystem::path& target);
};

} // namespace zs
