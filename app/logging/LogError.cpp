/*
 * Builds error values for three kinds of logging failure and renders them as text. Each factory
 * sets the fields that text() reads for its kind.
 */
#include "LogError.h"

#include <utility>

namespace zs {

LogError LogError::fromErrno(int error, std::filesystem::path path) {
    LogError e;
    e.kind = Kind::fileSystem;
    e.code = std::error_code(error, std::generic_category());
    e.path = std::move(path);
    return e;
}

LogError LogError::cannotCreateFile(std::filesystem::path path, int error) {
    LogError e;
    e.kind = Kind::cannotCreateFile;
    e.code = std::error_code(error, std::generic_category());
    e.path = std::move(path);
    return e;
}

LogError LogError::archiveFailed(int status, std::string detail) {
    LogError e;
    e.kind = Kind::archiveFailed;
    e.status = status;
    e.detail = std::move(detail);
    return e;
}

std::string LogError::text() const {
    switch (kind) {
    case Kind::cannotCreateFile:
        return "StoreError.cannotCreateFile(" + path.string() + "): " + code.message();
    // Status 2 with detail "x" gives "ExportError.archiveFailed(status: 2): x"; an empty detail
    // drops the colon too.
    case Kind::archiveFailed:
        return "ExportError.archiveFailed(status: " + std::to_string(status) + ")" +
               (detail.empty() ? std::string() : ": " + detail);
    // Leaves the switch for the shared return below, which puts the system's message before the
    // path.
    case Kind::fileSystem:
        break;
    }
    return code.message() + " (" + path.string() + ")";
}

} // namespace zs
