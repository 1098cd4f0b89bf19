#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zs {

enum class HexCase { lower, upper };

/// Appends two hexadecimal digits per byte, most significant digit first.
void appendHex(std::string& out, const void* bytes, std::size_t size,
               HexCase letters = HexCase::lower);

/// Two hexadecimal digits per byte; an empty text for no bytes.
inline std::string hexEncode(const void* bytes, std::size_t size,
                             HexCase letters = HexCase::lower) {
    std::string out;
    appendHex(out, bytes, size, letters);
    return out;
}
inline std::string hexEncode(std::string_view bytes, HexCase letters = HexCase::lower) {
    return hexEncode(bytes.data(), bytes.size(), letters);
}

} // namespace zs
