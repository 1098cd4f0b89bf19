#include "StatisticsEnums.h"

#include "EnumTable.h"

namespace zs {

std::optional<InstallOperateType> installOperateTypeFromRaw(std::int64_t raw) {
    if (raw >= 1 && raw <= 3)
        return static_cast<InstallOperateType>(raw);
    return std::nullopt;
}

namespace {

constexpr EnumTable<UsageActiveLcpType, 2> kLcpTypes{{
    {UsageActiveLcpType::realTime, "0"},
    {UsageActiveLcpType::definiteTime, "1"},
}};

} // namespace

std::optional<UsageActiveLcpType> usageActiveLcpTypeFromRaw(std::string_view raw) {
    return fromText(kLcpTypes, raw);
}

std::string_view rawValue(UsageActiveLcpType type) {
    return toText(kLcpTypes, type, "1");
}

std::optional<ActiveUserStatus> activeUserStatusFromRaw(std::int64_t raw) {
    if (raw >= 0 && raw <= 2)
        return static_cast<ActiveUserStatus>(raw);
    return std::nullopt;
}

} // namespace zs
