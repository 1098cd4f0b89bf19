#pragma once

// One persisted setting of the updater over one key of a settings store. A read goes to the
// store every time and converts exactly: a stored number becomes an integer or a Boolean only
// when it is one without loss (1.0 is the integer 1, the integer 1 is true, 2 is no Boolean);
// anything else, or no value, reads as the default. A write stores a plain number and never
// removes the key.

#include "UserDefaults.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace zs {

template <typename T>
requires(std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>) class UserDefault {
public:
    UserDefault(std::string key, T defaultValue, UserDefaults& container)
        : m_key(std::move(key)), m_defaultValue(defaultValue), m_container(&container) {}

    const std::string& key() const { return m_key; }
    T defaultValue() const { return m_defaultValue; }

    T value() const {
        const std::optional<PlistValue> stored = m_container->object(m_key);
        if (!stored)
            return m_defaultValue;
        return convert(*stored).value_or(m_defaultValue);
    }
    void set(T value) { m_container->set(m_key, PlistValue(value)); }

private:
    static std::optional<T> convert(const PlistValue& stored) {
        std::optional<double> number;
        if (const bool* b = stored.asBoolean())
            number = *b ? 1.0 : 0.0;
        else if (const std::int64_t* i = stored.asInteger()) {
            if constexpr (std::is_same_v<T, std::int64_t>)
                return *i;
            number = static_cast<double>(*i);
        } else if (const double* d = stored.asReal())
            number = *d;
        if (!number || !std::isfinite(*number) || std::trunc(*number) != *number)
            return std::nullopt;
        if constexpr (std::is_same_v<T, bool>) {
            if (*number != 0.0 && *number != 1.0)
                return std::nullopt;
            return *number == 1.0;
        } else {
            if (*number < -9.2e18 || *number > 9.2e18)
                return std::nullopt;
            return static_cast<std::int64_t>(*number);
        }
    }

    std::string m_key;
    T m_defaultValue;
    UserDefaults* m_container;
};

} // namespace zs
