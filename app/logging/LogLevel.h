#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zs {

/// The five severities; ordered by raw value. Serialised as the raw value.
enum class LogLevel : int { debug = 0, info = 1, warning = 2, error = 3, fault = 4 };

/// All cases in raw-value order.
inline constexpr std::array<LogLevel, 5> kAllLogLevels = {
    LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error, LogLevel::fault};

inline constexpr int rawValue(LogLevel level) {
    return static_cast<int>(level);
}

/// A level only for 0 to 4; any other value gives none.
inline constexpr std::optional<LogLevel> logLevelFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<LogLevel>(raw);
}

/// The upper-case text form used in log lines.
inline constexpr std::string_view label(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "DEBUG";
    case LogLevel::info:
        return "INFO";
    case LogLevel::warning:
        return "WARNING";
    case LogLevel::error:
        return "ERROR";
    case LogLevel::fault:
        return "FAULT";
    }
    return "";
}

} // namespace zs
