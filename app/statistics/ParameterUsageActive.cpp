#include "ParameterUsageActive.h"

#include "StatisticsJson.h"

namespace zs {

namespace J = StatisticsJson;

ParameterUsageActive::ParameterUsageActive(ParameterCommon common_, std::string pd_,
                                           std::int64_t actv_, std::string lcp_,
                                           std::map<std::string, std::vector<std::string>> data_)
    : common(std::move(common_)), pd(std::move(pd_)), actv(actv_), lcp(std::move(lcp_)),
      data(std::move(data_)) {}

nlohmann::ordered_json ParameterUsageActive::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    common.encodeBase(object);
    object["lang"] = common.systemLanguage;
    object["system"] = common.systemVersion;
    object["usr"] = common.user;
    object["pd"] = pd;
    object["actv"] = actv;
    object["lcp"] = lcp;
    nlohmann::ordered_json counters = nlohmann::ordered_json::object();
    for (const auto& [key, texts] : data)
        counters[key] = texts;
    object["data"] = std::move(counters);
    return object;
}

ParameterUsageActive ParameterUsageActive::decode(const nlohmann::json& value) {
    J::object(value, "usage report");
    std::string lang = J::text(value, "lang");
    std::int64_t system = J::integer(value, "system");
    std::int64_t usr = J::integer(value, "usr");
    ParameterUsageActive model;
    model.common = ParameterCommon::fromBase(value, std::move(lang), system, usr);
    model.pd = J::text(value, "pd");
    model.actv = J::integer(value, "actv");
    model.lcp = J::text(value, "lcp");
    const nlohmann::json& counters = J::object(J::required(value, "data"), "data");
    for (const auto& [key, texts] : counters.items()) {
        if (!texts.is_array())
            throw StatisticsDecodingError("\"data\": \"" + key + "\" is not a list");
        std::vector<std::string> list;
        for (const auto& text : texts)
            list.push_back(J::asText(text, key));
        model.data.emplace(key, std::move(list));
    }
    return model;
}

} // namespace zs
