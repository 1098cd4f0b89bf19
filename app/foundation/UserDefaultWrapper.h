#pragma once

#include "UserDefaults.h"

#include <concepts>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zs {

/// Specialise for an enumeration that is stored by its raw value:
///     template <> struct RawValueTraits<Mode> {
///         using Raw = std::string;                        // or std::int64_t
///         static Raw toRaw(Mode);
///         static std::optional<Mode> fromRaw(const Raw&); // nullopt: no such case
///     };
template <typename T>
struct RawValueTraits;

/// How a type maps onto a plain property-list object. Specialised below for the types the store
/// holds natively; a T with a specialisation is stored as a plain object, never as JSON.
template <typename T>
struct PlistObjectTraits;

template <>
struct PlistObjectTraits<std::string> {
    static std::optional<std::string> from(const PlistValue& v) {
        if (const auto* s = v.asString())
            return *s;
        return std::nullopt;
    }
    static PlistValue to(const std::string& v) { return v; }
};

template <>
struct PlistObjectTraits<bool> {
    static std::optional<bool> from(const PlistValue& v) {
        if (const auto* b = v.asBoolean())
            return *b;
        return std::nullopt;
    }
    static PlistValue to(bool v) { return v; }
};

template <>
struct PlistObjectTraits<std::int64_t> {
    static std::optional<std::int64_t> from(const PlistValue& v) {
        if (const auto* i = v.asInteger())
            return *i;
        return std::nullopt;
    }
    static PlistValue to(std::int64_t v) { return v; }
};

/// Other integer types: stored as 64-bit integers; a stored integer that does not fit is not a T.
template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, std::int64_t> &&
         !(std::is_unsigned_v<T> &&
           sizeof(T) >= sizeof(std::int64_t))) struct PlistObjectTraits<T> {
    static std::optional<T> from(const PlistValue& v) {
        const auto* i = v.asInteger();
        if (!i || !std::in_range<T>(*i))
            return std::nullopt;
        return static_cast<T>(*i);
    }
    static PlistValue to(T v) { return static_cast<std::int64_t>(v); }
};

template <>
struct PlistObjectTraits<double> {
    // An integer is a number too; a Boolean is not.
    static std::optional<double> from(const PlistValue& v) { return v.numberAsDouble(); }
    static PlistValue to(double v) { return v; }
};

template <>
struct PlistObjectTraits<std::vector<std::string>> {
    static std::optional<std::vector<std::string>> from(const PlistValue& v) {
        const auto* array = v.asArray();
        if (!array)
            return std::nullopt;
        std::vector<std::string> texts;
        for (const auto& item : *array) {
            const auto* s = item.asString();
            if (!s)
                return std::nullopt;
            texts.push_back(*s);
        }
        return texts;
    }
    static PlistValue to(const std::vector<std::string>& v) { return v; }
};

template <>
struct PlistObjectTraits<PlistData> {
    static std::optional<PlistData> from(const PlistValue& v) {
        if (const auto* d = v.asData())
            return *d;
        return std::nullopt;
    }
    static PlistValue to(const PlistData& v) { return v; }
};

template <>
struct PlistObjectTraits<PlistDate> {
    static std::optional<PlistDate> from(const PlistValue& v) {
        if (const auto* d = v.asDate())
            return *d;
        return std::nullopt;
    }
    static PlistValue to(PlistDate v) { return v; }
};

template <>
struct PlistObjectTraits<PlistArray> {
    static std::optional<PlistArray> from(const PlistValue& v) {
        if (const auto* a = v.asArray())
            return *a;
        return std::nullopt;
    }
    static PlistValue to(const PlistArray& v) { return v; }
};

template <>
struct PlistObjectTraits<PlistDictionary> {
    static std::optional<PlistDictionary> from(const PlistValue& v) {
        if (const auto* d = v.asDictionary())
            return *d;
        return std::nullopt;
    }
    static PlistValue to(const PlistDictionary& v) { return v; }
};

template <typename T>
concept RawValueType = requires(const T& value, const typename RawValueTraits<T>::Raw& raw) {
    { RawValueTraits<T>::toRaw(value) } -> std::convertible_to<typename RawValueTraits<T>::Raw>;
    { RawValueTraits<T>::fromRaw(raw) } -> std::same_as<std::optional<T>>;
};

template <typename T>
concept PlistObjectType = requires(const T& value, const PlistValue& object) {
    { PlistObjectTraits<T>::from(object) } -> std::same_as<std::optional<T>>;
    { PlistObjectTraits<T>::to(value) } -> std::same_as<PlistValue>;
};

/// A type that nlohmann-json can encode and decode (to_json/from_json or an adl_serializer).
template <typename T>
concept JsonCodable = std::is_constructible_v<nlohmann::json, const T&> &&
    std::default_initializable<T> && requires(const nlohmann::json& json, T& target) {
    json.get_to(target);
};

/// One setting: a key, a default and a store. Reading never fails and assigning never reports a
/// failure (the store's lastError() tells why a write did not reach the file). Nothing is kept
/// in memory here: every read goes to the store.
///
/// A raw-value enumeration is stored as its raw value, a plain property-list type (text,
/// Boolean, integers, double, list of texts, data, date, array, dictionary) as that object, any
/// other JSON-codable type as compact JSON data.
template <typename T>
class UserDefaultWrapper {
public:
    /// Touches nothing in the store. Without a store, the standard one.
    UserDefaultWrapper(std::string key, T defaultValue, UserDefaults* storage = nullptr)
        : m_key(std::move(key)), m_defaultValue(std::move(defaultValue)),
          m_storage(storage ? storage : &UserDefaults::standard()) {}

    const std::string& key() const { return m_key; }
    const T& defaultValue() const { return m_defaultValue; }
    UserDefaults& storage() const { return *m_storage; }

    /// The stored value when it is usable as a T, else the default.
    T value() const {
        std::optional<PlistValue> object = m_storage->object(m_key);
        if constexpr (RawValueType<T>) {
            using Raw = typename RawValueTraits<T>::Raw;
            if (object) {
                if (auto raw = PlistObjectTraits<Raw>::from(*object)) {
                    if (auto found = RawValueTraits<T>::fromRaw(*raw))
                        return *found;
                }
            }
        }
        if constexpr (PlistObjectType<T>) {
            if (object) {
                if (auto found = PlistObjectTraits<T>::from(*object))
                    return *found;
            }
        }
        if constexpr (JsonCodable<T>) {
            if (const auto* bytes = object ? object->asData() : nullptr) {
                if (auto decoded = decode(*bytes))
                    return *decoded;
            }
        }
        return m_defaultValue;
    }

    /// Writes the value; an encoding failure leaves the stored value as it was.
    void setValue(const T& value) {
        if constexpr (RawValueType<T>) {
            using Raw = typename RawValueTraits<T>::Raw;
            m_storage->set(m_key, PlistObjectTraits<Raw>::to(RawValueTraits<T>::toRaw(value)));
        } else if constexpr (PlistObjectType<T>) {
            m_storage->set(m_key, PlistObjectTraits<T>::to(value));
        } else if constexpr (JsonCodable<T>) {
            std::string text;
            try {
                // Keys are written in the type's own field order, as the stored forms expect.
                if constexpr (std::is_constructible_v<nlohmann::ordered_json, const T&>)
                    text = nlohmann::ordered_json(value).dump();
                else
                    text = nlohmann::json(value).dump();
            } catch (const std::exception&) {
                return;
            }
            m_storage->set(m_key, PlistData(text.begin(), text.end()));
        }
    }

private:
    static std::optional<T> decode(const PlistData& bytes) {
        nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (json.is_discarded())
            return std::nullopt;
        try {
            T decoded{};
            json.get_to(decoded);
            return decoded;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::string m_key;
    T m_defaultValue;
    UserDefaults* m_storage;
};

} // namespace zs
