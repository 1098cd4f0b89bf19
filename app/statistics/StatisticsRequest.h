#pragma once

#include "APIHeaders.h"

#include <optional>
#include <string>

namespace zs {

class ParameterConvertible;

/// How a report's parameters travel.
enum class RequestEncodingMode { formURLEncoded, rawBase64URLEncoded };

/// What is handed to the HTTP client for one report.
struct StatisticsRequest {
    std::string method; // "GET" or "POST"
    std::string url;
    HTTPHeaders headers;
    std::optional<std::string> body;

    /// The value of a header, matched without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

/// Form encoding of a model: its keys and values as key=value pairs sorted by key and joined
/// with "&"; keys and texts percent-encoded (letters, digits and "-._~/?" literal), integers
/// in decimal, booleans as 1 and 0. The pairs are appended to the URL after "?" (or "&" when
/// it has a query already) and there is no body: only GET reports use this encoding. Absent
/// when the model cannot be encoded or holds a nested value.
struct URLEncodedFormEncoder {
    static std::optional<StatisticsRequest> encode(const ParameterConvertible& parameters,
                                                   StatisticsRequest request,
                                                   std::string* error = nullptr);
    static std::optional<std::string> query(const ParameterConvertible& parameters,
                                            std::string* error = nullptr);
};

/// The usage body: the model's raw URL-encoded base64 text as the whole body, and
/// "application/x-www-form-urlencoded; charset=utf-8" unless a Content-Type is already set.
/// Without parameters the request is returned unchanged. A model that cannot be encoded is a
/// failure (absent), never an empty body.
struct RawURLEncodedBase64Encoder {
    static std::optional<StatisticsRequest> encode(const ParameterConvertible* parameters,
                                                   StatisticsRequest request,
                                                   std::string* error = nullptr);
};

/// Builds a report's request: origin + path, the method, the model encoded by the mode and
/// the headers. Absent (with the reason in error) when the model cannot be encoded.
std::optional<StatisticsRequest>
makeStatisticsRequest(const std::string& origin, const std::string& path, const std::string& method,
                      RequestEncodingMode mode, const ParameterConvertible& parameters,
                      const APIHeaders& headers, std::string* error = nullptr);

} // namespace zs
