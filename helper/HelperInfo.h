#pragma once

// What the helper knows about itself: the two property lists embedded in its executable, the
// version it reports, and the requirement every connecting client must satisfy.

#include "CodeSignature.h"

#include <optional>
#include <string>
#include <string_view>

namespace zs::HelperInfo {

inline constexpr std::string_view bundleVersion = "101";
inline constexpr std::string_view shortVersion = "1.0.1";
inline constexpr std::string_view bundleName = "ZentoUpdaterTool";
/// Where the installer puts the helper.
inline constexpr std::string_view installedPath =
    "/usr/local/libexec/com.zento.screenshot.helpertool";
/// Our own team identifier: a client is accepted only with exactly this one.
inline constexpr std::string_view teamIdentifier = "Q2W8RX4N6T";
inline constexpr std::string_view clientIdentifier = "com.zento.screenshot";
inline constexpr std::string_view clientRequirementText =
    "identifier \"com.zento.screenshot\" and anchor trusted and "
    "certificate leaf[subject.OU] = \"Q2W8RX4N6T\"";

/// The polkit actions (resources/polkit): starting an update of a bundle the user does not
/// own, and the privileged file operations.
inline constexpr std::string_view updateActionId = "com.zento.screenshot.helpertool.update";
inline constexpr std::string_view filesActionId = "com.zento.screenshot.helpertool.files";

/// The texts embedded in the sections ".zento_info_plist" and ".zento_launchd_plist".
std::string_view embeddedInfoPlist();
std::string_view embeddedLaunchdPlist();

/// CFBundleVersion of an information list, or "1" when there is no list, it does not parse,
/// or the key is missing or not a string.
std::string versionFromInfoList(const std::optional<std::string>& infoPlistXml);
/// The version read back from the running executable's own section (read once, then kept).
const std::string& helperVersion();

/// The trust anchors built into this helper (PEM text).
std::string_view trustAnchorsPem();
/// identifier "com.zento.screenshot", our team, signed by one of the built-in anchors. With no
/// usable anchor the list is empty, and then nothing is ever accepted.
const CodeRequirement& clientRequirement();

} // namespace zs::HelperInfo
