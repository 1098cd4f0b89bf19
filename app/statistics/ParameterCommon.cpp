#include "ParameterCommon.h"

#include "StatisticsJson.h"
#include "StatisticsSystemFacts.h"

namespace zs {

namespace J = StatisticsJson;

ParameterCommon::ParameterCommon(std::string app_, std::string pr_, std::int64_t type_,
                                 std::int64_t user_, std::string insur_,
                                 const StatisticsSystemFacts& facts)
    : app(std::move(app_)), ver(facts.appShortVersion()), systemLanguage(facts.preferredLanguage()),
      systemVersion(facts.systemVersionNumber()), pr(std::move(pr_)), type(type_), user(user_),
      insur(std::move(insur_)) {}

void ParameterCommon::encodeBase(nlohmann::ordered_json& object) const {
    object["app"] = app;
    object["ver"] = ver;
    object["pr"] = pr;
    object["type"] = type;
    object["user"] = user;
    object["insur"] = insur;
}

ParameterCommon ParameterCommon::fromBase(const nlohmann::json& object, std::string systemLanguage,
                                          std::int64_t systemVersion) {
    ParameterCommon common =
        fromBase(object, std::move(systemLanguage), systemVersion, J::integer(object, "user"));
    return common;
}

ParameterCommon ParameterCommon::fromBase(const nlohmann::json& object, std::string systemLanguage,
                                          std::int64_t systemVersion, std::int64_t user) {
    J::object(object, "parameters");
    ParameterCommon common;
    common.app = J::text(object, "app");
    common.ver = J::text(object, "ver");
    common.pr = J::text(object, "pr");
    common.type = J::integer(object, "type");
    common.user = user;
    common.insur = J::text(object, "insur");
    common.systemLanguage = std::move(systemLanguage);
    common.systemVersion = systemVersion;
    return common;
}

nlohmann::ordered_json ParameterCommon::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["app"] = app;
    object["ver"] = ver;
    object["systemLanguage"] = systemLanguage;
    object["systemVersion"] = systemVersion;
    object["pr"] = pr;
    object["type"] = type;
    object["user"] = user;
    object["insur"] = insur;
    return object;
}

ParameterCommon ParameterCommon::decode(const nlohmann::json& value) {
    J::object(value, "parameters");
    return fromBase(value, J::text(value, "systemLanguage"), J::integer(value, "systemVersion"));
}

} // namespace zs
