#include "LogTime.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

namespace zs::LogTime {

namespace {

struct Split {
    std::time_t seconds;
    int millis;
};

Split split(LogTimePoint time) {
    auto ms = std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
    auto seconds = ms / 1000;
    auto millis = ms % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    return {static_cast<std::time_t>(seconds), static_cast<int>(millis)};
}

// What identifies the zone glibc loaded: tzset() swaps these whenever TZ or /etc/localtime
// changes, so an unchanged set means the broken-down second below is still valid.
struct ZoneSignature {
    long offset = 0;
    int dst = 0;
    const char* names[2] = {nullptr, nullptr};
    bool operator==(const ZoneSignature&) const = default;
};

ZoneSignature currentZone() {
    tzset();
    ZoneSignature z;
    z.offset = ::timezone;
    z.dst = ::daylight;
    z.names[0] = ::tzname[0];
    z.names[1] = ::tzname[1];
    return z;
}

// Per thread, the text of the last second formatted: a line costs a zone re-read and, within
// the same second, a copy.
struct SecondCache {
    bool valid = false;
    std::time_t seconds = 0;
    ZoneSignature zone;
    std::tm tm{};
    char text[32] = {};
    int length = 0;
};

const SecondCache& cachedSecond(std::time_t seconds) {
    thread_local SecondCache cache;
    ZoneSignature zone = currentZone();
    if (cache.valid && cache.seconds == seconds && cache.zone == zone)
        return cache;
    std::tm tm{};
    if (!localtime_r(&seconds, &tm))
        std::memset(&tm, 0, sizeof tm);
    cache.tm = tm;
    cache.length = std::snprintf(cache.text, sizeof cache.text, "%04d-%02d-%02d %02d:%02d:%02d",
                                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                 tm.tm_min, tm.tm_sec);
    if (cache.length < 0)
        cache.length = 0;
    cache.seconds = seconds;
    cache.zone = zone;
    cache.valid = true;
    return cache;
}

} // namespace

void appendTimestamp(std::string& out, LogTimePoint time) {
    Split s = split(time);
    const SecondCache& c = cachedSecond(s.seconds);
    char ms[4] = {char('0' + s.millis / 100), char('0' + s.millis / 10 % 10),
                  char('0' + s.millis % 10), 0};
    out.append(c.text, static_cast<std::size_t>(c.length));
    out += '.';
    out.append(ms, 3);
}

std::string dayText(LogTimePoint time) {
    Split s = split(time);
    const SecondCache& c = cachedSecond(s.seconds);
    // The second's text begins with the day, whatever the year's width.
    std::string text(c.text, static_cast<std::size_t>(c.length));
    return text.substr(0, text.find(' '));
}

std::string archiveTimeText(LogTimePoint time) {
    Split s = split(time);
    const SecondCache& c = cachedSecond(s.seconds);
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d_%03d", c.tm.tm_hour, c.tm.tm_min, c.tm.tm_sec,
                  s.millis);
    return text;
}

LogTimePoint subtractingDays(LogTimePoint time, std::int64_t days) {
    Split s = split(time);
    const SecondCache& c = cachedSecond(s.seconds);
    std::tm tm = c.tm;
    if (days > std::numeric_limits<int>::max() / 2)
        return LogTimePoint::min();
    tm.tm_mday -= static_cast<int>(days);
    tm.tm_isdst = -1;
    std::time_t shifted = mktime(&tm);
    if (shifted == static_cast<std::time_t>(-1))
        return LogTimePoint::min();
    auto sub = time - std::chrono::floor<std::chrono::seconds>(time);
    return std::chrono::time_point_cast<LogTimePoint::duration>(
        std::chrono::system_clock::from_time_t(shifted) + sub);
}

} // namespace zs::LogTime
