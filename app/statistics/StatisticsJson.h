#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zs {

/// A stored or received document that lacks a required key or holds a value of the wrong
/// type. Thrown by the decode functions of the statistics models; never leaves the module.
class StatisticsDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Strict readers over one JSON object: a missing key or a mistyped value throws
/// StatisticsDecodingError naming the key. Optional readers take a missing key or null as
/// absent.
namespace StatisticsJson {

const nlohmann::json& object(const nlohmann::json& value, std::string_view what);
const nlohmann::json& required(const nlohmann::json& object, std::string_view key);
std::string text(const nlohmann::json& object, std::string_view key);
std::int64_t integer(const nlohmann::json& object, std::string_view key);
std::optional<std::string> optionalText(const nlohmann::json& object, std::string_view key);
std::optional<double> optionalNumber(const nlohmann::json& object, std::string_view key);

std::string asText(const nlohmann::json& value, std::string_view key);
std::int64_t asInteger(const nlohmann::json& value, std::string_view key);
double asNumber(const nlohmann::json& value, std::string_view key);

/// The same document with every object's keys in ascending order.
nlohmann::json sorted(const nlohmann::ordered_json& value);

} // namespace StatisticsJson
} // namespace zs
