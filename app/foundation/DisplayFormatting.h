#pragma once

#include <QString>
#include <cstdint>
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

    /// The editor bindings' modifier text for a compact modifier mask: "⌃" (0x1000), "⌥"
    /// (0x800), "⇧" (0x200), "⌘" (0x100) in this order; other bits add nothing.
    static QString modifierSymbols(std::uint32_t carbonModifiers);
    /// The editor bindings' name of a key ("A", "F5", "Fwd Del", "←"); "Key " and the decimal
    /// code for a key without a name.
    static QString keyName(std::uint32_t keyCode);
};

} // namespace zs
