/*
 * Calls a handler at fixed deadlines by chaining one-shot blocks: once a tick's handler has
 * returned, the tick works out the next deadline and queues the block for it. The timer and the
 * queued block share one State, so a block may outlive the timer and then finds the cancelled flag
 * set. The lock guards the handler and that flag; the period and the clock are settled in the
 * constructor, and the start time before the first block is queued.
 */
#include "FrameStepTimer.h"

#include <algorithm>
#include <mutex>

namespace zs {

struct FrameStepTimer::State {
    DispatchQueue queue = DispatchQueue::main();
    std::chrono::nanoseconds period{1};
    Clock clock;
    std::chrono::nanoseconds start{0};
    std::mutex lock;
    std::function<void()> handler;
    bool cancelled = false;
};

FrameStepTimer::FrameStepTimer(DispatchQueue queue, std::chrono::nanoseconds period,
                               std::function<void()> handler, Clock clock)
    : m_state(std::make_shared<State>()) {
    m_state->queue = std::move(queue);
    // At least 1 ns, because nextTickIndex() divides by the period.
    m_state->period = std::max(period, std::chrono::nanoseconds(1));
    m_state->clock = std::move(clock);
    m_state->handler = std::move(handler);
    if (!m_state->clock.now)
        m_state->clock.now = [] { return std::chrono::steady_clock::now().time_since_epoch(); };
    if (!m_state->clock.schedule) {
        // Captures a copy of the queue rather than the state, which would then own a function that
        // owns it and never be freed.
        m_state->clock.schedule = [queue = m_state->queue](std::chrono::nanoseconds delay,
                                                           std::function<void()> block) {
            queue.asyncAfter(delay, std::move(block));
        };
    }
}

FrameStepTimer::~FrameStepTimer() {
    cancel();
}

void FrameStepTimer::start() {
    m_state->start = m_state->clock.now();
    schedule(m_state, 1);
}

void FrameStepTimer::setHandler(std::function<void()> handler) {
    std::lock_guard guard(m_state->lock);
    m_state->handler = std::move(handler);
}

void FrameStepTimer::cancel() {
    // Does not wait for a handler that is already running; the second check in schedule() then
    // ends the chain.
    std::lock_guard guard(m_state->lock);
    m_state->cancelled = true;
}

long long FrameStepTimer::nextTickIndex(std::chrono::nanoseconds start,
                                        std::chrono::nanoseconds period,
                                        std::chrono::nanoseconds now, long long last) {
    // With start 0, period 250 ms and last 1, a tick ending at 300 ms gives max(2, 1) = 2, due at
    // 500 ms. One ending at 1100 ms gives max(2, 4) = 4, due at 1000 ms and so run at once;
    // deadlines 2 and 3 are dropped.
    const long long passed = now < start ? 0 : (now - start) / period;
    return std::max(last + 1, passed);
}

void FrameStepTimer::schedule(const std::shared_ptr<State>& state, long long index) {
    const std::chrono::nanoseconds due = state->start + state->period * index;
    const auto delay = std::max(std::chrono::nanoseconds(0), due - state->clock.now());
    // The queued tick keeps the state, not the timer: a cancelled timer's tick ends there.
    state->clock.schedule(delay, [state, index] {
        // Copied under the lock but called outside it, so that the handler itself may call
        // cancel() or setHandler() without a deadlock.
        std::function<void()> handler;
        {
            std::lock_guard guard(state->lock);
            if (state->cancelled)
                return;
            handler = state->handler;
        }
        if (handler)
            handler();
        {
            std::lock_guard guard(state->lock);
            if (state->cancelled)
                return;
        }
        schedule(state, nextTickIndex(state->start, state->period, state->clock.now(), index));
    });
}

} // namespace zs
