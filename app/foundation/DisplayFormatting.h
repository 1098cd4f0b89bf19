#pragma once

#include <QString>
#include <filesystem>

namespace zs {

class DisplayFormatting {
public:
    /// The path as shown to the user: the home folder itself is "~", a path inside it starts
    /// with "~/"; any other path (also a sibling like /home/u12 of /home/u1) is unchanged.
    static QString abbreviatedPath(const std::filesystem::path& path);
    /// The same against a given home folder.
    static QString abbreviatedPath(const std::filesystem::path& path,
                                   const std::filesystem::path& home);
};

} // namespace zs
