#include "ParameterInstaller.h"

#include "StatisticsJson.h"

namespace zs {

namespace J = StatisticsJson;

ParameterInstaller::ParameterInstaller(ParameterCommon common_, InstallOperateType operate_,
                                       std::string geo_)
    : common(std::move(common_)), operate(static_cast<std::int64_t>(operate_)),
      geo(std::move(geo_)) {}

nlohmann::ordered_json ParameterInstaller::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    common.encodeBase(object);
    object["lang"] = common.systemLanguage;
    object["system"] = common.systemVersion;
    object["operate"] = operate;
    object["geo"] = geo;
    return object;
}

ParameterInstaller ParameterInstaller::decode(const nlohmann::json& value) {
    J::object(value, "installer");
    std::string lang = J::text(value, "lang");
    std::int64_t system = J::integer(value, "system");
    ParameterInstaller model;
    model.common = ParameterCommon::fromBase(value, std::move(lang), system);
    model.operate = J::integer(value, "operate");
    model.geo = J::text(value, "geo");
    return model;
}

} // namespace zs
