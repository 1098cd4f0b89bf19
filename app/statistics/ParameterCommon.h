#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zs {

class StatisticsSystemFacts;

/// The fields every statistics report carries.
struct ParameterCommon {
    std::string app;
    std::string ver;
    std::string systemLanguage;
    std::int64_t systemVersion = 0;
    std::string pr;
    std::int64_t type = 0;
    std::int64_t user = 0;
    std::string insur;

    /// The eight keys of the object ParameterCommon encodes to on its own, in order.
    static constexpr std::array<std::string_view, 8> kCodingKeys = {
        "app", "ver", "systemLanguage", "systemVersion", "pr", "type", "user", "insur"};
    /// The six keys the report models write flat into their own objects, in order.
    static constexpr std::array<std::string_view, 6> kBaseCodingKeys = {"app",  "ver",  "pr",
                                                                        "type", "user", "insur"};

    ParameterCommon() = default;
    /// ver, systemLanguage and systemVersion come from the facts at the moment of the call.
    ParameterCommon(std::string app, std::string pr, std::int64_t type, std::int64_t user,
                    std::string insur, const StatisticsSystemFacts& facts);

    /// Writes the six base keys, in order, into a model's object.
    void encodeBase(nlohmann::ordered_json& object) const;
    /// Reads the six base keys; throws StatisticsDecodingError on a missing or mistyped one.
    static ParameterCommon fromBase(const nlohmann::json& object, std::string systemLanguage,
                                    std::int64_t systemVersion);
    /// Reads the base keys except "user", which the caller supplies.
    static ParameterCommon fromBase(const nlohmann::json& object, std::string systemLanguage,
                                    std::int64_t systemVersion, std::int64_t user);

    /// The object of the eight coding keys.
    nlohmann::ordered_json toJson() const;
    /// Throws StatisticsDecodingError on a missing or mistyped key.
    static ParameterCommon decode(const nlohmann::json& value);

    bool operator==(const ParameterCommon&) const = default;
};

} // namespace zs
