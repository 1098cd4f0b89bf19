#pragma once

#include <string_view>

namespace zs::UpdaterHelperConstants {

/// The helper's service name, its unit and bundle identifier and its installed file name.
inline constexpr std::string_view helperMachServiceName = "com.zento.screenshot.helpertool";

} // namespace zs::UpdaterHelperConstants
