#include "ParameterConvertible.h"

#include "StatisticsEncoding.h"

namespace zs {

std::optional<std::string> ParameterConvertible::jsonText() const {
    try {
        return toJson().dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string ParameterConvertible::base64String() const {
    std::optional<std::string> json = jsonText();
    return json ? StatisticsEncoding::base64(*json) : std::string();
}

std::string ParameterConvertible::rawURLEncodedBase64String() const {
    return StatisticsEncoding::percentEncode(base64String(),
                                             StatisticsEncoding::kBase64BodyLiteral);
}

} // namespace zs
