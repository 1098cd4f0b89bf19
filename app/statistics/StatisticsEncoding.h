#pragma once

#include <string>
#include <string_view>

namespace zs::StatisticsEncoding {

/// Standard base64 ("+", "/", "=" padding), no line breaks.
std::string base64(std::string_view bytes);

/// Percent-encodes UTF-8 bytes with uppercase hexadecimal; ASCII letters, digits and the
/// characters of `literal` stay as they are.
std::string percentEncode(std::string_view bytes, std::string_view literal);

/// What stays literal in a raw base64 body: "+", "/" and "=" become "%2B", "%2F", "%3D".
inline constexpr std::string_view kBase64BodyLiteral = "-_.~";
/// What stays literal in form-encoded keys and values; a space becomes "%20".
inline constexpr std::string_view kFormLiteral = "-._~/?";

} // namespace zs::StatisticsEncoding
