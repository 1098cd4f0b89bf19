#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace zs {

class PlistValue;

/// The kinds of value a property list holds.
enum class PlistType { string, integer, real, boolean, data, date, array, dictionary };

using PlistData = std::vector<std::uint8_t>;
/// A point in time, kept to the millisecond (the XML form writes a fraction only when needed).
using PlistDate = std::chrono::sys_time<std::chrono::milliseconds>;
using PlistArray = std::vector<PlistValue>;
/// Keys sorted, so a serialised dictionary is stable; transparent lookup by string_view.
using PlistDictionary = std::map<std::string, PlistValue, std::less<>>;

/// One property-list value: text, 64-bit integer, double, Boolean, data, date, array or
/// dictionary. Default-constructed, it is an empty dictionary.
class PlistValue {
public:
    PlistValue() : m_value(PlistDictionary{}) {}
    PlistValue(std::string value) : m_value(std::move(value)) {}
    PlistValue(std::string_view value) : m_value(std::string(value)) {}
    PlistValue(const char* value) : m_value(std::string(value)) {}
    PlistValue(bool value) : m_value(value) {}
    PlistValue(double value) : m_value(value) {}
    PlistValue(float value) : m_value(static_cast<double>(value)) {}
    template <typename Int>
    requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool> && !std::is_same_v<Int, char> &&
             sizeof(Int) <= sizeof(std::int64_t) &&
             !(std::is_unsigned_v<Int> && sizeof(Int) == sizeof(std::int64_t)))
        PlistValue(Int value)
        : m_value(static_cast<std::int64_t>(value)) {}
    PlistValue(PlistData value) : m_value(std::move(value)) {}
    PlistValue(PlistDate value) : m_value(value) {}
    PlistValue(PlistArray value) : m_value(std::move(value)) {}
    PlistValue(PlistDictionary value) : m_value(std::move(value)) {}
    /// An array of texts, the most common list in the settings.
    PlistValue(const std::vector<std::string>& texts);

    PlistType type() const { return static_cast<PlistType>(m_value.index()); }
    bool isNumber() const { return type() == PlistType::integer || type() == PlistType::real; }

    /// Each returns the value when it is of that kind, else nullptr; never converts.
    const std::string* asString() const { return std::get_if<std::string>(&m_value); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&m_value); }
    const double* asReal() const { return std::get_if<double>(&m_value); }
    const bool* asBoolean() const { return std::get_if<bool>(&m_value); }
    const PlistData* asData() const { return std::get_if<PlistData>(&m_value); }
    const PlistDate* asDate() const { return std::get_if<PlistDate>(&m_value); }
    const PlistArray* asArray() const { return std::get_if<PlistArray>(&m_value); }
    const PlistDictionary* asDictionary() const { return std::get_if<PlistDictionary>(&m_value); }
    PlistArray* asArray() { return std::get_if<PlistArray>(&m_value); }
    PlistDictionary* asDictionary() { return std::get_if<PlistDictionary>(&m_value); }

    /// The value under a key of a dictionary; nullptr when this is no dictionary or the key is
    /// missing.
    const PlistValue* find(std::string_view key) const;

    /// The number as a double (an integer converted), for integers and reals; else nullopt.
    std::optional<double> numberAsDouble() const;

    friend bool operator==(const PlistValue& a, const PlistValue& b) {
        return a.m_value == b.m_value;
    }

private:
    // The order of the alternatives follows PlistType.
    std::variant<std::string, std::int64_t, double, bool, PlistData, PlistDate, PlistArray,
                 PlistDictionary>
        m_value;
};

/// The outcome of parsing: a value, or a readable error (with the line where it was found).
struct PlistParseResult {
    std::optional<PlistValue> value;
    std::string error;
    explicit operator bool() const { return value.has_value(); }
};

/// Parses an XML property list (`<plist>` root, or a bare value element). A document type
/// declaration is tolerated but never loaded; entity declarations, undeclared entities,
/// unknown elements, malformed numbers, dates or base64, and nesting deeper than 512 levels
/// are errors. Never throws for bad input and never crashes.
PlistParseResult parsePropertyList(std::string_view xml);

/// The number forms of the XML format, also used to convert settings stored as text: an
/// optional sign, decimal digits (and for reals a fraction and exponent, or "inf", "infinity",
/// "nan" in any case), with blanks around allowed. Independent of the C locale.
std::optional<std::int64_t> parsePlistInteger(std::string_view text);

/// The text without leading and trailing blanks, tabs, carriage returns and line feeds.
std::string_view trimmedAsciiSpace(std::string_view text);

/// True when the two texts are equal ignoring ASCII letter case (keywords such as "true", "inf").
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
std::optional<double> parsePlistReal(std::string_view text);
/// The shortest decimal text that reads back as the same double; "nan", "+infinity",
/// "-infinity" for the special values.
std::string formatPlistReal(double value);

/// True when the text can be written into XML and read back unchanged: valid UTF-8 without
/// the control characters and non-characters that XML 1.0 forbids.
bool isPlistSafeText(std::string_view text);

/// Serialises a value as an XML property-list document (UTF-8, tab-indented, keys sorted).
/// Fails (nullopt, with the reason in error) when a text or key is not isPlistSafeText, since
/// such a file could not be read back.
std::optional<std::string> serializePropertyList(const PlistValue& value,
                                                 std::string* error = nullptr);

} // namespace zs
