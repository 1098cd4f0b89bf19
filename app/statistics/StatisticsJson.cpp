#include "StatisticsJson.h"

#include <limits>

namespace zs::StatisticsJson {

namespace {

[[noreturn]] void fail(std::string_view key, std::string_view problem) {
    throw StatisticsDecodingError("\"" + std::string(key) + "\": " + std::string(problem));
}

} // namespace

const nlohmann::json& object(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object())
        fail(what, "not an object");
    return value;
}

const nlohmann::json& required(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end())
        fail(key, "missing");
    return *it;
}

std::string asText(const nlohmann::json& value, std::string_view key) {
    if (!value.is_string())
        fail(key, "not a string");
    return value.get<std::string>();
}

std::int64_t asInteger(const nlohmann::json& value, std::string_view key) {
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(key, "integer out of range");
        return static_cast<std::int64_t>(u);
    }
    if (!value.is_number_integer())
        fail(key, "not an integer");
    return value.get<std::int64_t>();
}

double asNumber(const nlohmann::json& value, std::string_view key) {
    if (!value.is_number())
        fail(key, "not a number");
    return value.get<double>();
}

std::string text(const nlohmann::json& object, std::string_view key) {
    return asText(required(object, key), key);
}

std::int64_t integer(const nlohmann::json& object, std::string_view key) {
    return asInteger(required(object, key), key);
}

std::optional<std::string> optionalText(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return asText(*it, key);
}

std::optional<double> optionalNumber(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return asNumber(*it, key);
}

nlohmann::json sorted(const nlohmann::ordered_json& value) {
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, item] : value.items())
            out[key] = sorted(item);
        return out;
    }
    case nlohmann::ordered_json::value_t::array: {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : value)
            out.push_back(sorted(item));
        return out;
    }
    case nlohmann::ordered_json::value_t::string:
        return value.get<std::string>();
    case nlohmann::ordered_json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer:
        return value.get<std::int64_t>();
    case nlohmann::ordered_json::value_t::number_unsigned:
        return value.get<std::uint64_t>();
    case nlohmann::ordered_json::value_t::number_float:
        return value.get<double>();
    default:
        return nullptr;
    }
}

} // namespace zs::StatisticsJson
