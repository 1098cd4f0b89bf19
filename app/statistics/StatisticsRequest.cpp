#include "StatisticsRequest.h"

#include "ParameterConvertible.h"
#include "StatisticsEncoding.h"

#include <algorithm>

namespace zs {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

void setError(std::string* error, std::string what) {
    if (error)
        *error = std::move(what);
}

} // namespace

std::optional<std::string> StatisticsRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

std::optional<std::string> URLEncodedFormEncoder::query(const ParameterConvertible& parameters,
                                                        std::string* error) {
    using StatisticsEncoding::kFormLiteral;
    using StatisticsEncoding::percentEncode;
    nlohmann::ordered_json object;
    try {
        object = parameters.toJson();
        // The same check the JSON text would fail: texts must be valid UTF-8.
        (void)object.dump();
    } catch (const nlohmann::json::exception& e) {
        setError(error, std::string("cannot encode the parameters: ") + e.what());
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [key, value] : object.items()) {
        std::string text;
        if (value.is_string())
            text = percentEncode(value.get<std::string>(), kFormLiteral);
        else if (value.is_boolean())
            text = std::string(value.get<bool>() ? "1" : "0");
        else if (value.is_number_integer() || value.is_number_float())
            text = value.dump();
        else {
            setError(error, "cannot form-encode the nested value of \"" + key + "\"");
            return std::nullopt;
        }
        pairs.emplace_back(key, std::move(text));
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [key, text] : pairs) {
        if (!out.empty())
            out += '&';
        out += percentEncode(key, kFormLiteral) + "=" + text;
    }
    return out;
}

std::optional<StatisticsRequest>
URLEncodedFormEncoder::encode(const ParameterConvertible& parameters, StatisticsRequest request,
                              std::string* error) {
    std::optional<std::string> pairs = query(parameters, error);
    if (!pairs)
        return std::nullopt;
    if (!pairs->empty())
        request.url += (request.url.find('?') == std::string::npos ? "?" : "&") + *pairs;
    return request;
}

std::optional<StatisticsRequest>
RawURLEncodedBase64Encoder::encode(const ParameterConvertible* parameters,
                                   StatisticsRequest request, std::string* error) {
    if (!parameters)
        return request;
    std::optional<std::string> json = parameters->jsonText();
    if (!json) {
        setError(error, "cannot encode the parameters as JSON");
        return std::nullopt;
    }
    request.body = StatisticsEncoding::percentEncode(StatisticsEncoding::base64(*json),
                                                     StatisticsEncoding::kBase64BodyLiteral);
    if (!request.header("Content-Type"))
        request.headers.emplace_back("Content-Type",
                                     "application/x-www-form-urlencoded; charset=utf-8");
    return request;
}

std::optional<StatisticsRequest>
makeStatisticsRequest(const std::string& origin, const std::string& path, const std::string& method,
                      RequestEncodingMode mode, const ParameterConvertible& parameters,
                      const APIHeaders& headers, std::string* error) {
    StatisticsRequest request;
    request.method = method;
    request.url = origin + path;
    request.headers = headers.headers();
    if (mode == RequestEncodingMode::formURLEncoded)
        return URLEncodedFormEncoder::encode(parameters, std::move(request), error);
    return RawURLEncodedBase64Encoder::encode(&parameters, std::move(request), error);
}

} // namespace zs
