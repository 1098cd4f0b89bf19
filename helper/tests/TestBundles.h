#pragma once

// Bundles and packages for the helper's tests: an application bundle with an information list,
// signed with the build's development key (or another), zipped with the Unix modes of its files.

#include "CodeSignature.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zs::testing {

/// The development signing key of this build; empty with release trust anchors.
std::string devSigningKey();
/// The helper's trust anchors and team, as the installer checks new bundles.
CodeRequirement packageSigners();

inline constexpr std::string_view kAppIdentifier = "com.zento.screenshot";
inline constexpr std::string_view kTeam = "Q2W8RX4N6T";

/// `<folder>/Zento Screenshot.app` with Contents/Info.plist (the identifier),
/// Contents/MacOS/Zento Screenshot (a copy of `executable`, or a small text) and
/// Contents/Resources/version.txt holding `version`. Returns the bundle.
std::filesystem::path makeAppBundle(const std::filesystem::path& folder, const std::string& version,
                                    std::string_view identifier = kAppIdentifier,
                                    const std::filesystem::path& executable = {});
void signBundle(const std::filesystem::path& bundle, const std::string& key,
                std::string_view identifier = kAppIdentifier, std::string_view team = kTeam);

struct ZipEntry {
    std::string name;
    std::string content;
    /// Type and permission bits as stored in the archive (S_IFREG | 0644, S_IFLNK | 0777, ...).
    mode_t mode = 0100644;
    /// Deflated instead of stored.
    bool deflate = false;
};
/// Every folder and file below `folder`, named `prefix` + its relative path.
std::vector<ZipEntry> entriesOf(const std::filesystem::path& folder, const std::string& prefix);
void writeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries);

std::string readFile(const std::filesystem::path& file);
std::string sha256Hex(std::string_view bytes);
std::string md5Hex(std::string_view bytes);

} // namespace zs::testing
