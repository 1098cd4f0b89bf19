#pragma once

#include "ParameterInstaller.h"
#include "ParameterUsageActive.h"
#include "ParameterUserActiveDay.h"
#include "ParameterUserActiveMonth.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

namespace zs {

/// A task whose report the server accepted.
struct CompletedTaskInfo {
    /// Seconds since 1970 from which the task no longer counts as completed; never when absent.
    std::optional<double> expireAt;

    bool operator==(const CompletedTaskInfo&) const = default;
};

/// The usage bookkeeping of one event key.
struct UsageEventMeta {
    std::int64_t pendingTotalCount = 0;
    std::optional<double> active7DayWindowStart;
    std::optional<double> reported7DayWindowStart;
    std::optional<std::string> reportedMajorVersion;
    std::set<std::string> reportedMinorVersions;

    bool operator==(const UsageEventMeta&) const = default;
};

/// The pending records of one app version, by task key.
struct VersionStatisticsBucket {
    std::map<std::string, ParameterInstaller> installer;
    std::map<std::string, ParameterUserActiveDay> userActiveDay;
    std::map<std::string, ParameterUserActiveMonth> userActiveMonth;
    std::optional<ParameterUsageActive> usageActive;

    /// Three empty dictionaries and no usage record.
    bool isEmpty() const;

    bool operator==(const VersionStatisticsBucket&) const = default;
};

/// The content of the record file.
struct LocalStatisticsStorage {
    std::string uuidIndentifer;
    std::optional<std::string> initialInstallVersion;
    std::map<std::string, CompletedTaskInfo> completedTasks;
    std::optional<double> firstLaunchTimestamp;
    std::map<std::string, VersionStatisticsBucket> buckets;
    std::map<std::string, UsageEventMeta> usageMetas;

    /// A new identifier (a random UUID without hyphens, 32 upper-case hexadecimal characters),
    /// nothing else.
    static LocalStatisticsStorage fresh();

    /// Every object with its keys in ascending order; absent optionals left out.
    nlohmann::json toJson() const;
    /// Requires every required key at every level; throws StatisticsDecodingError otherwise.
    static LocalStatisticsStorage decode(const nlohmann::json& value);

    bool operator==(const LocalStatisticsStorage&) const = default;
};

} // namespace zs
