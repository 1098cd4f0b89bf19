/*
 * Parses a JSON object once and hands out typed fields while remembering the first thing that went
 * wrong. Each reader method goes through find, which returns nothing once an error is recorded, so
 * callers can read all their fields in a row and check ok() once at the end. Values read after or
 * during a failure are placeholders such as 0 or an empty string and must not be used before that
 * check. The free function dump covers the opposite direction and turns the library's exceptions
 * into error results.
 */
#include "JsonFields.h"

#include "UpdaterText.h"

#include <limits>

namespace zs::json_fields {

namespace {
enum Code { dataCorrupted = 1, keyNotFound = 2, typeMismatch = 3 };
}

Reader::Reader(std::string_view json) {
    // The last argument turns parse exceptions off; bad input yields a discarded value instead,
    // which the next line tests.
    m_document = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (m_document.is_discarded())
        fail(dataCorrupted, "the data is not valid JSON");
    else if (!m_document.is_object())
        fail(typeMismatch, "expected a JSON object");
}

// Only the first error is kept, so the report names the original cause and not a later
// consequence. Decoders also call this for checks of their own, such as an unknown enum text.
void Reader::fail(int code, std::string description) {
    if (!m_error)
        m_error = UpdaterError{std::string(kDecodingDomain), code, std::move(description)};
}

const nlohmann::json* Reader::find(const char* key, bool required) {
    if (!ok())
        return nullptr;
    const auto it = m_document.find(key);
    // A JSON null is treated like an absent key: an error for a required field, no value for an
    // optional one.
    if (it == m_document.end() || it->is_null()) {
        if (required)
            fail(keyNotFound, std::string("missing key \"") + key + "\"");
        return nullptr;
    }
    // Points into m_document, so it is valid only as long as the reader lives.
    return &*it;
}

std::string Reader::string(const char* key) {
    const nlohmann::json* value = find(key, true);
    if (!value)
        return {};
    if (!value->is_string()) {
        fail(typeMismatch, std::string("\"") + key + "\" is not a string");
        return {};
    }
    return value->get<std::string>();
}

std::optional<std::string> Reader::optionalString(const char* key) {
    const nlohmann::json* value = find(key, false);
    if (!value)
        return std::nullopt;
    if (!value->is_string()) {
        fail(typeMismatch, std::string("\"") + key + "\" is not a string");
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::int32_t Reader::int32(const char* key) {
    const nlohmann::json* value = find(key, true);
    if (!value)
        return 0;
    // The parser stores non-negative integers as unsigned and negative ones as signed, and
    // is_number_integer is true for both, so the unsigned case is tested first. 2147483647 passes
    // and 2147483648 fails here; -5 takes the second branch. A value written as 1.0 is a float and
    // fails.
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return static_cast<std::int32_t>(v);
    } else if (value->is_number_integer()) {
        const auto v = value->get<std::int64_t>();
        if (v >= std::numeric_limits<std::int32_t>::min() &&
            v <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(v);
    }
    fail(typeMismatch, std::string("\"") + key + "\" is not a 32-bit integer");
    return 0;
}

// Integers are accepted too, so a progress written as 1 reads as 1.0.
double Reader::number(const char* key) {
    const nlohmann::json* value = find(key, true);
    if (!value)
        return 0;
    if (!value->is_number()) {
        fail(typeMismatch, std::string("\"") + key + "\" is not a number");
        return 0;
    }
    return value->get<double>();
}

std::string Reader::url(const char* key) {
    std::string text = string(key);
    // The check is skipped after a failed read, when text is only the empty placeholder.
    if (ok() && !updater_text::isValidURL(text))
        fail(dataCorrupted, std::string("\"") + key + "\" is not a valid URL");
    return text;
}

std::optional<std::string> Reader::optionalURL(const char* key) {
    std::optional<std::string> text = optionalString(key);
    // An absent URL is fine; one that is present must be valid.
    if (ok() && text && !updater_text::isValidURL(*text))
        fail(dataCorrupted, std::string("\"") + key + "\" is not a valid URL");
    return text;
}

UpdaterResult<std::string> dump(const nlohmann::json& value) {
    try {
        // With its default settings the library throws here when a string holds invalid UTF-8.
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return UpdaterError{"EncodingError", 1, e.what()};
    }
}

} // namespace zs::json_fields
