/*
 * Prints the value in scientific form first to read its decimal exponent, then keeps that text or
 * prints again in fixed form.
 */
#include "DoubleDescription.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zs {

std::string doubleDescription(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // Shortest round-trip digits; decimal notation for exponents from -4 to 15, as the
    // platform's own description does.
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string scientific(buffer, end);
    const auto e = scientific.find('e');
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    // Leaving here also keeps the fixed form within the buffer: 1e300 would need 301 digits, while
    // exponent 15 needs 16 before the point.
    if (value != 0 && (exponent < -4 || exponent >= 16))
        return scientific;
    auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, fixed.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

} // namespace zs
