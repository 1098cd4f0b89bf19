#pragma once

#include "ParameterCommon.h"
#include "ParameterConvertible.h"

namespace zs {

/// The daily-active report. Keys: the base keys, "ln", "os", "actv", "uid".
struct ParameterUserActiveDay : ParameterConvertible {
    ParameterCommon common;
    std::int64_t actv = 1;
    /// The installation identifier of the record store.
    std::string uid;

    ParameterUserActiveDay() = default;
    /// actv is always 1 in a daily report.
    ParameterUserActiveDay(ParameterCommon common, std::string uid);

    nlohmann::ordered_json toJson() const override;
    /// Throws StatisticsDecodingError on a missing or mistyped key.
    static ParameterUserActiveDay decode(const nlohmann::json& value);

    bool operator==(const ParameterUserActiveDay&) const = default;
};

} // namespace zs
