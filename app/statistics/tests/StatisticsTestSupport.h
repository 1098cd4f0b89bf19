#pragma once

#include "ParameterCommon.h"
#include "ParameterInstaller.h"
#include "ParameterUsageActive.h"
#include "ParameterUserActiveDay.h"

#include <chrono>
#include <ctime>

namespace zs::statistics_test {

/// The common fields every table below starts from.
inline ParameterCommon fixedCommon(std::string ver = "1.2.3") {
    ParameterCommon c;
    c.app = "quorbix1";
    c.ver = std::move(ver);
    c.systemLanguage = "en-US";
    c.systemVersion = 140500;
    c.pr = "zento";
    c.type = 10;
    c.user = 1;
    c.insur = "other";
    return c;
}

inline ParameterUsageActive usageTemplate(std::string ver = "1.2.3") {
    return ParameterUsageActive(fixedCommon(std::move(ver)), "quorbix", 0, "1", {});
}

/// A moment of the local calendar, whatever the time zone the tests run in.
inline std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour = 12,
                                                       int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

} // namespace zs::statistics_test
