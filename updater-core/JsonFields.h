#pragma once

// Strict field readers shared by the updater's JSON decoders: every reader either yields the
// value or records why the document does not decode, so that decoding fails as a whole.

#include "UpdaterError.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zs::json_fields {

inline constexpr std::string_view kDecodingDomain = "DecodingError";

class Reader {
public:
    /// Parses the text; a document that is not a JSON object is a decoding error.
    explicit Reader(std::string_view json);

    bool ok() const { return !m_error.has_value(); }
    const UpdaterError& error() const { return *m_error; }

    std::string string(const char* key);
    std::optional<std::string> optionalString(const char* key);
    std::int32_t int32(const char* key);
    double number(const char* key);
    /// A string that is a valid URL.
    std::string url(const char* key);
    std::optional<std::string> optionalURL(const char* key);

    void fail(int code, std::string description);

private:
    const nlohmann::json* find(const char* key, bool required);

    nlohmann::json m_document;
    std::optional<UpdaterError> m_error;
};

/// Compact JSON; fails (instead of throwing) for text that is not UTF-8.
UpdaterResult<std::string> dump(const nlohmann::json& value);

} // namespace zs::json_fields
