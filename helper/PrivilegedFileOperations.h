#pragma once

// The file operations the helper performs for its connected application. Inside the
// application's own bundle (the folder the peer validation found, its root included) they run
// as root; anywhere else with the peer's own file-system uid and gid, so root grants nothing
// there that the user could not do. Every path is resolved beneath an open folder with no link
// followed anywhere on the way, and the last component is never followed either: removing a
// link removes the link.

#include "PrivilegedAppBundleInstaller.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zs {

/// (success, text or nil), as the operations reply.
struct FileOperationReply {
    bool success = true;
    std::optional<std::string> message;

    bool operator==(const FileOperationReply&) const = default;
};

class PrivilegedFileOperations {
public:
    struct Caller {
        uid_t uid = static_cast<uid_t>(-1);
        gid_t gid = static_cast<gid_t>(-1);
    };

    /// `bundle` (resolved, absolute) and its identity at accept; without them every path counts
    /// as outside the bundle.
    PrivilegedFileOperations(std::filesystem::path bundle, std::optional<FolderIdentity> identity,
                             Caller caller);

    /// Absolute (so never "~" for a home folder), without NUL, with "." and ".." components and
    /// repeated or trailing slashes taken away; no value for anything else, and for "/".
    static std::optional<std::string> standardizedPath(std::string_view path);

    FileOperationReply removeItems(const std::vector<std::string>& paths) const;
    FileOperationReply createDirectory(const std::string& path, std::int32_t ownerUID,
                                       std::int32_t ownerGID) const;
    /// With overwrite the new item is put in place by one exchange, so a failure (or the end
    /// of the process) leaves the old destination or the new one, never none.
    FileOperationReply moveItem(const std::string& from, const std::string& to,
                                bool overwrite) const;
    /// Folders and regular files only; setuid and setgid bits are dropped.
    FileOperationReply copyItem(const std::string& from, const std::string& to,
                                bool overwrite) const;
    /// Removes what exists of each legal path and goes on past failures; one line
    /// ("<path>: <reason>") per path that could not be removed.
    std::vector<std::string> removeForUninstall(const std::vector<std::string>& paths) const;

private:
    enum class Verb { move, copy };
    FileOperationReply transfer(const std::string& from, const std::string& to, bool overwrite,
                                Verb verb) const;
    bool isInsideBundle(const std::string& standardized) const;

    std::string m_bundle;
    std::optional<FolderIdentity> m_identity;
    Caller m_caller;
};

} // namespace zs
