/*
 * Helpers that make time and file state repeatable in the logging tests: a scoped TZ override,
 * instants built from UTC fields, sorted folder listings and settable modification times. TZ
 * belongs to the whole process, so a scope affects other threads too.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zs::testing {

/// Sets TZ for the scope and restores it afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The old text is copied before setenv, which may invalidate the pointer from getenv.
        if (const char* old = std::getenv("TZ"))
            m_saved = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        // An empty m_saved means TZ was not set at all; it is then removed, since an empty TZ is a
        // different setting.
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_saved;
};

/// A UTC point in time from its calendar fields.
inline std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute,
                                                 int second, int millis = 0) {
    using namespace std::chrono;
    auto days = sys_days(std::chrono::year(year) / month / day);
    return time_point_cast<system_clock::duration>(days + hours(hour) + minutes(minute) +
                                                   seconds(second) + milliseconds(millis));
}

/// Names of a folder's entries, sorted.
inline std::vector<std::string> entryNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads do not throw: a missing folder gives an empty list.
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// Sets a file's modification time without following a link.
inline void setModified(const std::filesystem::path& path,
                        std::chrono::system_clock::time_point when) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    struct timespec times[2];
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    times[0].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    times[0].tv_nsec = static_cast<long>(ns % 1'000'000'000);
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace zs::testing
