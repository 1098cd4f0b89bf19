#pragma once

#include <optional>
#include <string_view>

namespace zs {

/// How the application treats an available update.
enum class UpdateMode { normal, mandatory, silent };

/// Exact, case-sensitive: "normal", "mandatory", "silent"; no value for any other text.
std::optional<UpdateMode> updateModeFromText(std::string_view text);
std::string_view text(UpdateMode mode);

} // namespace zs
