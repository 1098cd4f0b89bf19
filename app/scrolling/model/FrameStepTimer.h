#pragma once

#include "Dispatch.h"

#include <chrono>
#include <functional>
#include <memory>

namespace zs {

/// A repeating timer on a serial queue, built on one-shot asyncAfter calls at fixed deadlines
/// (start + k x period). A tick that runs late does not shift the later ones; deadlines that
/// passed while a tick ran are merged into one tick at once.
class FrameStepTimer {
public:
    struct Clock {
        std::function<std::chrono::nanoseconds()> now;
        /// Runs the block on the timer's queue after the delay; queue.asyncAfter by default.
        std::function<void(std::chrono::nanoseconds, std::function<void()>)> schedule;
    };

    /// The first tick falls one period after start().
    FrameStepTimer(DispatchQueue queue, std::chrono::nanoseconds period,
                   std::function<void()> handler, Clock clock = {});
    /// Cancels.
    ~FrameStepTimer();
    FrameStepTimer(const FrameStepTimer&) = delete;
    FrameStepTimer& operator=(const FrameStepTimer&) = delete;

    void start();
    /// Replaces the handler; a tick already running finishes with the old one.
    void setHandler(std::function<void()> handler);
    /// No tick starts afterwards.
    void cancel();

    /// The index of the deadline to wait for after tick `last` has run at `now`: the next one
    /// when it is still ahead, else the latest one that has passed (all missed ones merged).
    static long long nextTickIndex(std::chrono::nanoseconds start, std::chrono::nanoseconds period,
                                   std::chrono::nanoseconds now, long long last);

private:
    struct State;
    static void schedule(const std::shared_ptr<State>& state, long long index);

    std::shared_ptr<State> m_state;
};

} // namespace zs
