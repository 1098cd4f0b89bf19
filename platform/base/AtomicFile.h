#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

/// Whole-file writes that never leave a half-written file behind: the bytes go to a temporary
/// file in the same folder, are flushed to storage, and then renamed over the destination.
namespace AtomicFile {

/// The most read() takes in: far above any file we store, far below what would hurt to hold.
constexpr std::size_t kReadLimit = 4u << 20;

/// Writes the bytes to the path atomically with the given mode; creates missing parent folders.
/// A symbolic link at the path stays: the file it points to is replaced, in its own folder, or
/// made there when missing (a link into a missing folder, or to another link that leads
/// nowhere, is refused). Returns false and sets error (errno text) when any step fails;
/// the old file is then intact.
bool write(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr,
           unsigned mode = 0600);

/// Reads a whole regular file; a link is followed. Never blocks on a named pipe or a device:
/// anything but a regular file is refused before a byte is read. Returns false when the file is
/// missing, not a regular file or unreadable, and then sets error to why ("Permission denied",
/// "it is a named pipe", ...). A file longer than limit bytes is refused too (tooLarge() then
/// tells it apart), without reading more of it than the limit.
bool read(const std::filesystem::path& path, std::string& bytes, std::string* error = nullptr,
          std::size_t limit = kReadLimit);

/// Whether the error of a failed read() means the file was over the limit: such a file is
/// there and readable, but not ours to load, so callers set it aside as a corrupt one.
bool tooLarge(std::string_view error);

/// Moves a file that could not be parsed aside as "<name>.corrupt-<yyyyMMdd-HHmmss>" so nothing
/// is lost; returns the new path, or an empty path when the move failed. For a link, the file
/// it points to is moved aside beside itself and the link stays.
std::filesystem::path setAside(const std::filesystem::path& path);

/// Removes what interrupted write() calls for the path left behind: regular files named
/// ".<name>.XXXXXX" in its folder, last modified longer ago than olderThan (a younger one may
/// belong to a write in progress). Links and folders are never touched; for a path that is a
/// link, the folder of the file it points to is cleaned. Returns the removed.
std::vector<std::filesystem::path>
removeStaleTemporaries(const std::filesystem::path& path,
                       std::chrono::seconds olderThan = std::chrono::minutes(1));

} // namespace AtomicFile
} // namespace zs
