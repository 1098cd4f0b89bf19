/*
 * Holds one time point behind a mutex, so a test thread can move time while other threads read it.
 */
#pragma once

#include <chrono>
#include <mutex>

namespace zs::testing {

/// A clock that moves only when told to; thread-safe.
class FakeClock {
public:
    using time_point = std::chrono::system_clock::time_point;

    explicit FakeClock(time_point start = time_point(std::chrono::seconds(1'700'000'000)))
        : m_now(start) {}

    time_point now() const {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard lock(m_mutex);
        // The cast truncates toward zero where the clock ticks more coarsely: 1500 ns becomes 1 µs
        // on a microsecond clock.
        m_now += std::chrono::duration_cast<time_point::duration>(by);
    }
    void set(time_point to) {
        std::lock_guard lock(m_mutex);
        m_now = to;
    }

private:
    mutable std::mutex m_mutex;
    time_point m_now;
};

} // namespace zs::testing
