#pragma once

// The information list that an executable carries in its ".zento_info_plist" section, as the
// application reads it from an installed or embedded helper.

#include "PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zs::EmbeddedInfoList {

/// The parsed list; no value when the file has no such section or the section is not a
/// property list.
std::optional<PlistValue> read(const std::filesystem::path& executable);
/// The dictionary's "CFBundleVersion" when it is a text; no value otherwise.
std::optional<std::string> bundleVersion(const std::optional<PlistValue>& infoList);
std::optional<std::string> bundleVersion(const std::filesystem::path& executable);
/// The same from the XML text itself.
std::optional<std::string> bundleVersionFromXML(std::string_view infoPlistXml);

} // namespace zs::EmbeddedInfoList
