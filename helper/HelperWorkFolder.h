#pragma once

// The helper's private working folder: lock files, downloaded packages and unpacked bundles live
// here and nowhere else. It must be a real folder (not a link) owned by the helper's own user and
// closed to everyone else; every file in it is opened through the folder's descriptor without
// following links.

#include "UniqueFd.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zs {

class HelperWorkFolder {
public:
    /// Opens the folder, creating it with mode 0700 when it is missing. No value (and a reason)
    /// when it is a link, not a folder, owned by another user or open to group or others.
    static std::shared_ptr<HelperWorkFolder> open(const std::filesystem::path& path,
                                                  std::string* error = nullptr);

    int fd() const { return m_fd.get(); }
    const std::filesystem::path& path() const { return m_path; }

    /// openat() below the folder with O_NOFOLLOW | O_CLOEXEC added; errno is kept on failure.
    UniqueFd openFile(const std::string& name, int flags, unsigned mode = 0600) const;

    /// A random UUID in its standard upper-case text form (8-4-4-4-12 hexadecimal digits).
    static std::string newUUID();

private:
    HelperWorkFolder(UniqueFd fd, std::filesystem::path path)
        : m_fd(std::move(fd)), m_path(std::move(path)) {}

    UniqueFd m_fd;
    std::filesystem::path m_path;
};

} // namespace zs
