/*
 * Turns raw bytes into hexadecimal digits by table lookup, appending to the caller's string so
 * that what it already holds stays in front.
 */
#include "Hex.h"

namespace zs {

void appendHex(std::string& out, const void* bytes, std::size_t size, HexCase letters) {
    const char* digits = letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(bytes);
    out.reserve(out.size() + size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
}

} // namespace zs
