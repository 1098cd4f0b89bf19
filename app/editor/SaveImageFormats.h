#pragma once

#include "EnumTable.h"

#include <array>
#include <optional>
#include <string_view>

namespace zs {

/// The formats a screenshot is saved in; the name doubles as the file extension and as the
/// title in the save panel's format list.
enum class SaveImageFormats { png, jpg, bmp, webp };

namespace SaveImageFormat {

inline constexpr EnumTable<SaveImageFormats, 4> kNames{{{SaveImageFormats::png, "png"},
                                                        {SaveImageFormats::jpg, "jpg"},
                                                        {SaveImageFormats::bmp, "bmp"},
                                                        {SaveImageFormats::webp, "webp"}}};

/// Every format, png first.
inline constexpr std::array<SaveImageFormats, 4> allCases{
    SaveImageFormats::png, SaveImageFormats::jpg, SaveImageFormats::bmp, SaveImageFormats::webp};

inline std::string_view rawValue(SaveImageFormats format) {
    return toText(kNames, format);
}

/// Exactly the four lower-case names; none for any other text.
inline std::optional<SaveImageFormats> fromRawValue(std::string_view text) {
    return fromText(kNames, text);
}

} // namespace SaveImageFormat

} // namespace zs
