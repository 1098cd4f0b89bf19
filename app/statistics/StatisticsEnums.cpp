#include "StatisticsEnums.h"

namespace zs {

std::optional<InstallOperateType> installOperateTypeFromRaw(std::int64_t raw) {
    if (raw >= 1 && raw <= 3)
        return static_cast<InstallOperateType>(raw);
    return std::nullopt;
}

std::optional<UsageActiveLcpType> usageActiveLcpTypeFromRaw(std::string_view raw) {
    if (raw == "0")
        return UsageActiveLcpType::realTime;
    if (raw == "1")
        return UsageActiveLcpType::definiteTime;
    return std::nullopt;
}

std::string_view rawValue(UsageActiveLcpType type) {
    return type == UsageActiveLcpType::realTime ? "0" : "1";
}

std::optional<ActiveUserStatus> activeUserStatusFromRaw(std::int64_t raw) {
    if (raw >= 0 && raw <= 2)
        return static_cast<ActiveUserStatus>(raw);
    return std::nullopt;
}

} // namespace zs
