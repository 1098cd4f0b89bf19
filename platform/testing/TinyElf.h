#pragma once

// The smallest ELF image that carries a named section, for the tests that read one.

#include <cstddef>
#include <string>
#include <string_view>

namespace zs::testing {

struct TinyElf {
    std::string image;
    /// Where the header of the named section starts in the image.
    std::size_t contentHeader = 0;
};

/// A 64-bit little-endian x86-64 image with three sections: the null one, `sectionName` holding
/// `content` right after the file header, and the section names.
TinyElf tinyElf(std::string_view sectionName, std::string_view content);

} // namespace zs::testing
