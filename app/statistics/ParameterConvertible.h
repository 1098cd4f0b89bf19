#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zs {

/// A report model that travels as parameters: its one coding gives the form pairs of a GET
/// report, the body of a usage report and the record file's JSON.
class ParameterConvertible {
public:
    virtual ~ParameterConvertible() = default;

    /// The model's object, keys in the order the coding writes them.
    virtual nlohmann::ordered_json toJson() const = 0;

    /// The compact JSON text; absent when the model cannot be encoded (text that is not
    /// valid UTF-8).
    std::optional<std::string> jsonText() const;
    /// Standard base64 of the compact JSON; empty when the model cannot be encoded.
    std::string base64String() const;
    /// base64String() with everything but letters, digits and "-_.~" percent-encoded.
    std::string rawURLEncodedBase64String() const;

    bool operator==(const ParameterConvertible&) const = default;

protected:
    ParameterConvertible() = default;
    ParameterConvertible(const ParameterConvertible&) = default;
    ParameterConvertible& operator=(const ParameterConvertible&) = default;
};

} // namespace zs
