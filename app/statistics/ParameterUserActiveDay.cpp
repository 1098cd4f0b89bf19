#include "ParameterUserActiveDay.h"

#include "ParameterUserActiveMonth.h"
#include "StatisticsJson.h"

namespace zs {

namespace J = StatisticsJson;

namespace {

nlohmann::ordered_json encodeActive(const ParameterCommon& common, std::int64_t actv,
                                    const std::string& uid) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    common.encodeBase(object);
    object["ln"] = common.systemLanguage;
    object["os"] = common.systemVersion;
    object["actv"] = actv;
    object["uid"] = uid;
    return object;
}

template <typename Model>
Model decodeActive(const nlohmann::json& value) {
    J::object(value, "active report");
    std::string ln = J::text(value, "ln");
    std::int64_t os = J::integer(value, "os");
    Model model;
    model.common = ParameterCommon::fromBase(value, std::move(ln), os);
    model.actv = J::integer(value, "actv");
    model.uid = J::text(value, "uid");
    return model;
}

} // namespace

ParameterUserActiveDay::ParameterUserActiveDay(ParameterCommon common_, std::string uid_)
    : common(std::move(common_)), actv(1), uid(std::move(uid_)) {}

nlohmann::ordered_json ParameterUserActiveDay::toJson() const {
    return encodeActive(common, actv, uid);
}

ParameterUserActiveDay ParameterUserActiveDay::decode(const nlohmann::json& value) {
    return decodeActive<ParameterUserActiveDay>(value);
}

ParameterUserActiveMonth::ParameterUserActiveMonth(ParameterCommon common_, std::int64_t actv_,
                                                   std::string uid_)
    : common(std::move(common_)), actv(actv_), uid(std::move(uid_)) {}

nlohmann::ordered_json ParameterUserActiveMonth::toJson() const {
    return encodeActive(common, actv, uid);
}

ParameterUserActiveMonth ParameterUserActiveMonth::decode(const nlohmann::json& value) {
    return decodeActive<ParameterUserActiveMonth>(value);
}

} // namespace zs
