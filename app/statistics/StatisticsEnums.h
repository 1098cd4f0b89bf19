#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zs {

/// What an install report tells the server; stored as its raw integer.
enum class InstallOperateType : std::int64_t { install = 1, uninstall = 2, overwrite = 3 };
/// Whether a usage report was sent at once ("0") or counted and sent later ("1").
enum class UsageActiveLcpType { realTime, definiteTime };
/// The monthly activity status; stored as its raw integer.
enum class ActiveUserStatus : std::int64_t {
    cleanInstallFirstLaunch = 0,
    sameMonthAfter7Days = 1,
    nextMonthActive = 2
};

/// Only 1, 2 and 3 give a case.
std::optional<InstallOperateType> installOperateTypeFromRaw(std::int64_t raw);
/// Only "0" and "1" give a case.
std::optional<UsageActiveLcpType> usageActiveLcpTypeFromRaw(std::string_view raw);
std::string_view rawValue(UsageActiveLcpType type);
/// Only 0, 1 and 2 give a case.
std::optional<ActiveUserStatus> activeUserStatusFromRaw(std::int64_t raw);

} // namespace zs
