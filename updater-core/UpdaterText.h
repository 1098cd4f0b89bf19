#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs::updater_text {

/// Strips Unicode white space and line breaks (categories Zs, Zl, Zp, U+0009-U+000D, U+0085) from
/// both ends of UTF-8 text. Bytes that are not valid UTF-8 are never stripped.
std::string_view trimmed(std::string_view text);

/// ASCII letters lower-cased; every other byte is kept, so hexadecimal digests come out in the
/// canonical lower case and other text is never corrupted.
std::string lowercased(std::string_view text);

/// Trims, then lower-cases: the one normalisation of every expected digest.
std::string normalizedDigest(std::string_view text);

/// An optional "+" or "-" and one or more ASCII digits, nothing else, within the signed 64-bit
/// range. Anything else (blank, fraction, overflow, empty) gives no value.
std::optional<std::int64_t> decimalInteger(std::string_view text);

/// Splits at every occurrence of any of the separators (UTF-8 texts), keeping empty pieces.
std::vector<std::string_view> split(std::string_view text,
                                    const std::vector<std::string_view>& separators);

/// True when the text is a URI reference by the syntax of RFC 3986 (absolute or relative).
/// The empty text is not a URL.
bool isValidURL(std::string_view text);

} // namespace zs::updater_text
