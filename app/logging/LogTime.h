#pragma once

#include "LogRecord.h"

#include <string>

namespace zs {

/// Local-time texts of the logging module: Gregorian calendar, ASCII digits, whatever the
/// user's locale, in the system's time zone as it is at the moment of each call (the zone is
/// re-read every time, so a change shows from the next text on).
namespace LogTime {

/// Appends "yyyy-MM-dd HH:mm:ss.SSS".
void appendTimestamp(std::string& out, LogTimePoint time);
/// "yyyy-MM-dd".
std::string dayText(LogTimePoint time);
/// "HHmmss_SSS".
std::string archiveTimeText(LogTimePoint time);
/// time minus the given number of calendar days in local time; the earliest representable
/// point when that date cannot be formed.
LogTimePoint subtractingDays(LogTimePoint time, std::int64_t days);

} // namespace LogTime
} // namespace zs
