/*
 * Supplies the defaults of a race, its executors and its timer queue, and converts a limit in
 * seconds into a timer delay.
 */
#include "AsyncDeadline.h"

#include <algorithm>
#include <cstdint>

namespace zs {

DispatchQueue AsyncDeadline::timerQueue() {
    static const DispatchQueue queue =
        DispatchQueue::concurrent("zento.screenshot.async-deadline", QoS::userInitiated);
    return queue;
}

AsyncDeadline::Environment AsyncDeadline::Environment::standard() {
    Environment environment;
    environment.worker = queueExecutor(DispatchQueue::global(QoS::userInitiated));
    environment.completion = queueExecutor(DispatchQueue::main());
    environment.timer = [](std::chrono::nanoseconds delay, const WorkItemPtr& item) {
        timerQueue().asyncAfter(delay, item);
    };
    return environment;
}

std::chrono::nanoseconds AsyncDeadline::delayFor(double seconds) {
    // Written as a negation so that not-a-number also lands here.
    if (!(seconds > 0))
        return std::chrono::nanoseconds(0);
    // A century is "never" for a screenshot; beyond it the nanosecond count would overflow.
    constexpr double cap = 100.0 * 365 * 24 * 3600;
    // 0.25 becomes 250,000,000 ns; the cap gives about 3.15e18, below the 64-bit maximum of about
    // 9.22e18.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(seconds, cap) * 1e9));
}

} // namespace zs
