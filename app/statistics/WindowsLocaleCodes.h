#pragma once

#include <cstdint>
#include <string_view>

namespace zs {

/// Windows locale code (LCID) of a language tag such as "en-US", "pt_BR" or "zh-Hant";
/// case and "_"/"-" do not matter. An unknown region falls back to the code of its language
/// (and script, for Chinese); 0 when the language is not in the table.
std::uint32_t windowsLocaleCodeForTag(std::string_view tag);

} // namespace zs
