#include "LogTime.h"

#include "UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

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

// Re-reading the zone is what glibc's tzset() does: compare TZ with the last value, and when TZ
// is unset stat /etc/localtime. That stat on every line would be the costliest step of a log
// line, so a watcher thread learns of changes to /etc/localtime (and the zone file it names)
// from inotify and bumps a generation; a line then re-reads the zone only when TZ or that
// generation changed. Without inotify every call re-reads the zone.
class ZoneWatcher {
public:
    static ZoneWatcher& instance() {
        static auto* watcher = new ZoneWatcher; // never destroyed: its thread runs to the end
        return *watcher;
    }
    bool watching() const { return m_watching; }
    unsigned generation() const { return m_generation.load(std::memory_order_acquire); }

private:
    static constexpr const char* kFolder = "/etc";
    static constexpr const char* kName = "localtime";

    ZoneWatcher() {
        m_fd.reset(inotify_init1(IN_CLOEXEC));
        if (!m_fd)
            return;
        const unsigned folderMask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                    IN_CLOSE_WRITE | IN_ATTRIB | IN_MODIFY;
        if (inotify_add_watch(m_fd.get(), kFolder, folderMask) < 0) {
            m_fd.reset();
            return;
        }
        watchTarget();
        try {
            std::thread([this] { run(); }).detach();
        } catch (...) {
            m_fd.reset();
            return;
        }
        m_watching = true;
    }

    void watchTarget() {
        if (m_targetWatch >= 0)
            inotify_rm_watch(m_fd.get(), m_targetWatch);
        m_targetWatch = -1;
        char resolved[PATH_MAX];
        if (::realpath("/etc/localtime", resolved))
            m_targetWatch = inotify_add_watch(m_fd.get(), resolved,
                                              IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                                  IN_DELETE_SELF | IN_MOVE_SELF);
    }

    void run() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = readSome(m_fd.get(), buffer, sizeof buffer);
            if (n <= 0)
                return;
            bool changed = false;
            for (char* at = buffer; at < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->wd == m_targetWatch ||
                    (event->len && std::strcmp(event->name, kName) == 0))
                    changed = true;
                at += sizeof(inotify_event) + event->len;
            }
            if (changed) {
                watchTarget();
                m_generation.fetch_add(1, std::memory_order_release);
            }
        }
    }

    UniqueFd m_fd;
    int m_targetWatch = -1;
    bool m_watching = false;
    std::atomic<unsigned> m_generation{0};
};

// Re-reads the zone when it may have changed since this thread last read it; returns whether
// it did, so cached texts are made again.
bool refreshZone() {
    struct Seen {
        bool valid = false;
        bool hadTz = false;
        std::string tz;
        unsigned generation = 0;
    };
    thread_local Seen seen;
    ZoneWatcher& watcher = ZoneWatcher::instance();
    const char* tz = std::getenv("TZ");
    if (!watcher.watching()) {
        tzset();
        return true;
    }
    unsigned generation = watcher.generation();
    if (seen.valid && seen.generation == generation && seen.hadTz == (tz != nullptr) &&
        (!tz || seen.tz == tz))
        return false;
    tzset();
    seen.valid = true;
    seen.generation = generation;
    seen.hadTz = tz != nullptr;
    seen.tz = tz ? tz : "";
    return true;
}

// Per thread, the text of the last second formatted: a line costs a zone re-read and, within
// the same second, a copy.
struct SecondCache {
    bool valid = false;
    std::time_t seconds = 0;
    std::tm tm{};
    char text[32] = {};
    int length = 0;
};

const SecondCache& cachedSecond(std::time_t seconds) {
    thread_local SecondCache cache;
    if (refreshZone())
        cache.valid = false;
    if (cache.valid && cache.seconds == seconds)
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
    const void* space = std::memchr(c.text, ' ', static_cast<std::size_t>(c.length));
    auto length = space ? static_cast<const char*>(space) - c.text : c.length;
    return std::string(c.text, static_cast<std::size_t>(length));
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
