#pragma once

// Keeps a PKGDownloadInfo as an XML property list, written atomically.

#include "PKGDownloadInfo.h"
#include "PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace zs {

/// A failure of the file system or of the decoding, with its description.
struct PKGDownloadInfoStorageError {
    std::string description;
    bool operator==(const PKGDownloadInfoStorageError&) const = default;
};

namespace PKGDownloadInfoStorage {

/// /var/lib/<folder name>/PKGDownloadInfo.plist (the machine's application data).
std::filesystem::path fileURL(const std::string& folderName);

std::variant<PKGDownloadInfo, PKGDownloadInfoStorageError> load(const std::filesystem::path& file);
std::variant<PKGDownloadInfo, PKGDownloadInfoStorageError>
loadFromFolder(const std::string& folderName);
/// Creates the folder, then replaces the file in one step.
std::optional<PKGDownloadInfoStorageError> save(const PKGDownloadInfo& info,
                                                const std::filesystem::path& file);
/// Reads with a reader of that database and saves to fileURL(folder name); nothing is written
/// when the read fails, and the result is dropped when the save fails.
std::variant<PKGDownloadInfo, PKGDownloadInfoError, PKGDownloadInfoStorageError>
readAndSave(const std::filesystem::path& package, const std::string& folderName,
            const std::optional<std::filesystem::path>& quarantineDatabase = std::nullopt);

/// The property list of an info, and back (the three optional keys may be missing; the others
/// are required).
PlistValue encode(const PKGDownloadInfo& info);
std::optional<PKGDownloadInfo> decode(const PlistValue& value);

} // namespace PKGDownloadInfoStorage

} // namespace zs
