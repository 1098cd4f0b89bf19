#pragma once

#include "ParameterCommon.h"
#include "ParameterConvertible.h"

#include <map>
#include <string>
#include <vector>

namespace zs {

/// The usage report. Keys: the base keys, "lang", "system", "usr", "pd", "actv", "lcp",
/// "data". The user number is written under both "user" and "usr"; decoding reads "usr".
struct ParameterUsageActive : ParameterConvertible {
    ParameterCommon common;
    std::string pd;
    std::int64_t actv = 0;
    /// Raw text of UsageActiveLcpType, stored unchanged.
    std::string lcp;
    /// Usage event key to its counter texts.
    std::map<std::string, std::vector<std::string>> data;

    ParameterUsageActive() = default;
    ParameterUsageActive(ParameterCommon common, std::string pd, std::int64_t actv, std::string lcp,
                         std::map<std::string, std::vector<std::string>> data);

    nlohmann::ordered_json toJson() const override;
    /// Throws StatisticsDecodingError on a missing or mistyped key.
    static ParameterUsageActive decode(const nlohmann::json& value);

    bool operator==(const ParameterUsageActive&) const = default;
};

} // namespace zs
