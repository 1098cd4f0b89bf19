#pragma once

#include "LogLevel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zs {

using LogTimePoint = std::chrono::system_clock::time_point;
/// Where the logging module reads the current time; injectable so tests control rotation names.
using LogClock = std::function<LogTimePoint()>;

/// One log call, as the formatter sees it.
struct LogRecord {
    LogTimePoint date;
    LogLevel level = LogLevel::debug;
    std::string message;
    std::string file;
    std::string function;
    std::int64_t line = 0;
};

} // namespace zs
