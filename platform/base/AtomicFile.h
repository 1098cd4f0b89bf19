#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zs {

/// Whole-file writes that never leave a half-written file behind: the bytes go to a temporary
/// file in the same folder, are flushed to storage, and then renamed over the destination.
namespace AtomicFile {

/// Writes the bytes to the path atomically with the given mode; creates missing parent folders.
/// Returns false and sets error (errno text) when any step fails; the old file is then intact.
bool write(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr,
           unsigned mode = 0600);

/// Reads a whole regular file. Returns false when it is missing or unreadable.
bool read(const std::filesystem::path& path, std::string& bytes);

/// Moves an unreadable file aside as "<name>.corrupt-<yyyyMMdd-HHmmss>" so nothing is lost;
/// returns the new path, or an empty path when the move failed.
std::filesystem::path setAside(const std::filesystem::path& path);

} // namespace AtomicFile
} // namespace zs
