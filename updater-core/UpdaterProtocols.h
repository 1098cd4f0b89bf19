#pragma once

// The three interfaces between the application and the helper, declared once for both sides so
// that their signature strings agree. Selectors are listed in declaration order; the helper's
// protocol adopts the file-manageable one, whose methods come first.

#include "Ipc.h"

#include <string_view>

namespace zs::UpdaterProtocols {

namespace selectors {
inline constexpr std::string_view removeItemsAtPaths = "removeItemsAtPaths:withReply:";
inline constexpr std::string_view createDirectory =
    "createDirectoryAtPath:ownerUID:ownerGID:withReply:";
inline constexpr std::string_view moveItem = "moveItemFromPath:toPath:overwrite:withReply:";
inline constexpr std::string_view copyItem = "copyItemFromPath:toPath:overwrite:withReply:";
inline constexpr std::string_view uninstallMainApp =
    "uninstallMainAppWithPaths:shouldRemoveHelper:withReply:";
inline constexpr std::string_view getVersion = "getVersionWithReply:";
inline constexpr std::string_view startUpdate = "startUpdateWithPayloadData:withReply:";
inline constexpr std::string_view confirmInstall = "confirmInstallAndReplaceWithReply:";
inline constexpr std::string_view cancelCurrentUpdate = "cancelCurrentUpdateWithReply:";
inline constexpr std::string_view uninstallHelperTool = "uninstallHelperToolWithReply:";
inline constexpr std::string_view didReceiveStatusUpdate = "didReceiveStatusUpdate:";
} // namespace selectors

/// The five file operations; every reply is (BOOL success, NSString error or nil).
const IpcInterface& updaterHelperFileManageable();
/// The helper's exported interface: the file operations, then getVersion (reply NSString),
/// startUpdate (NSData payload), confirm, cancel (reply BOOL only) and uninstall.
const IpcInterface& updaterHelperProtocol();
/// The application's exported interface: the one-way status update (NSData).
const IpcInterface& updaterClientProgressProtocol();

} // namespace zs::UpdaterProtocols
