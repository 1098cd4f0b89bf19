#pragma once

#include "ParameterCommon.h"
#include "ParameterConvertible.h"

namespace zs {

/// The monthly-active report. Keys: the base keys, "ln", "os", "actv", "uid".
struct ParameterUserActiveMonth : ParameterConvertible {
    ParameterCommon common;
    std::int64_t actv = 0;
    /// The installation identifier of the record store.
    std::string uid;

    ParameterUserActiveMonth() = default;
    /// actv is the raw value of the monthly ActiveUserStatus; stored unchanged.
    ParameterUserActiveMonth(ParameterCommon common, std::int64_t actv, std::string uid);

    nlohmann::ordered_json toJson() const override;
    /// Throws StatisticsDecodingError on a missing or mistyped key.
    static ParameterUserActiveMonth decode(const nlohmann::json& value);

    bool operator==(const ParameterUserActiveMonth&) const = default;
};

} // namespace zs
