#pragma once

#include "ParameterCommon.h"
#include "ParameterConvertible.h"
#include "StatisticsEnums.h"

namespace zs {

/// The install report. Keys: the base keys, "lang", "system", "operate", "geo".
struct ParameterInstaller : ParameterConvertible {
    ParameterCommon common;
    std::int64_t operate = 0;
    /// The Windows locale code of the user's language when the model was built; a decoded
    /// model keeps the stored one.
    std::string geo;

    ParameterInstaller() = default;
    ParameterInstaller(ParameterCommon common, InstallOperateType operate, std::string geo);

    nlohmann::ordered_json toJson() const override;
    /// Throws StatisticsDecodingError on a missing or mistyped key.
    static ParameterInstaller decode(const nlohmann::json& value);

    bool operator==(const ParameterInstaller&) const = default;
};

} // namespace zs
