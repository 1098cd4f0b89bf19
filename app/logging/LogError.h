#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace zs {

/// A failure of the file store or the logger: a file-system error with the path it concerns,
/// the store's own "cannot create the active file", or the export's "archive failed".
struct LogError {
    enum class Kind {
        fileSystem,       ///< the file system's own error (code, path)
        cannotCreateFile, ///< StoreError.cannotCreateFile: the active file could not be created
        archiveFailed,    ///< ExportError.archiveFailed: the archive writer failed with status
    };

    Kind kind = Kind::fileSystem;
    std::error_code code;
    std::filesystem::path path;
    int status = 0;
    std::string detail;

    static LogError fromErrno(int error, std::filesystem::path path);
    static LogError cannotCreateFile(std::filesystem::path path, int error);
    static LogError archiveFailed(int status, std::string detail);

    /// The text form used in messages: names the case and the location or status.
    std::string text() const;
};

} // namespace zs
