#pragma once

#include "Dispatch.h"
#include "Task.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace zs {

/// Races one operation against a time limit. Exactly one outcome reaches the caller: the
/// operation's value, the operation's error, TimedOut when the limit passes first, or
/// CancellationError when the caller's stop token is triggered first. Later outcomes are
/// dropped; the loser is cancelled (the operation's stop token is triggered, the timer is
/// cancelled), and the operation itself is never waited for.
class AsyncDeadline {
public:
    /// The time limit passed before the operation finished.
    struct TimedOut : std::exception {
        const char* what() const noexcept override { return "AsyncDeadline.TimedOut"; }
    };

    /// Schedules a one-shot timer: performs the item after the delay unless it was cancelled.
    using TimerScheduler = std::function<void(std::chrono::nanoseconds, const WorkItemPtr&)>;

    /// Where the parts of a race run. Tests replace them to order every step themselves.
    struct Environment {
        /// Runs the operation (default: the global user-initiated queue).
        Executor worker;
        /// Delivers the outcome to the caller (default: the main queue).
        Executor completion;
        /// Fires the deadline (default: the shared timer queue).
        TimerScheduler timer;

        static Environment standard();
    };

    /// The process-wide concurrent queue "zento.screenshot.async-deadline" on which every
    /// race's timer fires; created on first use.
    static DispatchQueue timerQueue();

    /// Runs the operation against a limit in seconds (negative and not-a-number count as 0).
    /// The operation gets a stop token that is triggered when it loses; it may ignore it. The
    /// completion runs once, on the environment's completion executor. Never throws.
    template <typename T>
    static void run(double seconds, std::function<T(std::stop_token)> operation,
                    std::function<void(Outcome<T>)> completion, std::stop_token caller = {},
                    Environment environment = Environment::standard());

    /// The shared state of one race; every party holds it.
    template <typename T>
    class State : public std::enable_shared_from_this<State<T>> {
    public:
        using Continuation = std::function<void(Outcome<T>)>;

        /// Stores the waiting caller, or hands it the outcome at once when already decided.
        void installContinuation(Continuation continuation);
        /// Stores the worker and the timer, or cancels both at once when already decided.
        void registerWorkerAndTimer(Task<void> worker, WorkItemPtr timer);
        /// Offers an outcome; the first offer decides the race, later ones are dropped.
        void resumeOnce(Outcome<T> outcome);
        /// True once an outcome was accepted.
        bool isDecided() const {
            std::lock_guard lock(m_lock);
            return m_result.has_value();
        }

    private:
        mutable std::mutex m_lock;
        std::optional<Outcome<T>> m_result;
        Continuation m_continuation;
        std::optional<Task<void>> m_worker;
        WorkItemPtr m_timer;
    };

    template <typename T>
    static void failWithTimeout(State<T>& state) {
        state.resumeOnce(Outcome<T>::failure(std::make_exception_ptr(TimedOut())));
    }
    template <typename T>
    static void failWithCancellation(State<T>& state) {
        state.resumeOnce(Outcome<T>::failure(std::make_exception_ptr(CancellationError())));
    }

    /// The limit as a timer delay: negative and not-a-number give 0; very large limits are
    /// capped so the conversion cannot overflow.
    static std::chrono::nanoseconds delayFor(double seconds);
};

template <typename T>
void AsyncDeadline::State<T>::installContinuation(Continuation continuation) {
    std::unique_lock lock(m_lock);
    if (!m_result) {
        m_continuation = std::move(continuation);
        return;
    }
    Outcome<T> decided = *m_result;
    lock.unlock();
    continuation(std::move(decided));
}

template <typename T>
void AsyncDeadline::State<T>::registerWorkerAndTimer(Task<void> worker, WorkItemPtr timer) {
    std::unique_lock lock(m_lock);
    if (!m_result) {
        m_worker = std::move(worker);
        m_timer = std::move(timer);
        return;
    }
    lock.unlock();
    worker.cancel();
    if (timer)
        timer->cancel();
}

template <typename T>
void AsyncDeadline::State<T>::resumeOnce(Outcome<T> outcome) {
    std::unique_lock lock(m_lock);
    if (m_result)
        return;
    m_result = outcome;
    Continuation continuation = std::exchange(m_continuation, nullptr);
    std::optional<Task<void>> worker = std::exchange(m_worker, std::nullopt);
    WorkItemPtr timer = std::exchange(m_timer, nullptr);
    lock.unlock();
    // Foreign code (the caller's completion, cancellation) never runs under the lock.
    if (continuation)
        continuation(std::move(outcome));
    if (worker)
        worker->cancel();
    if (timer)
        timer->cancel();
}

template <typename T>
void AsyncDeadline::run(double seconds, std::function<T(std::stop_token)> operation,
                        std::function<void(Outcome<T>)> completion, std::stop_token caller,
                        Environment environment) {
    Environment standard = Environment::standard();
    if (!environment.worker)
        environment.worker = standard.worker;
    if (!environment.completion)
        environment.completion = standard.completion;
    if (!environment.timer)
        environment.timer = standard.timer;

    auto state = std::make_shared<State<T>>();

    // Holds the caller's completion and the cancellation handler until the outcome is handed
    // over; the handler is removed there, as the caller stops waiting.
    struct Caller {
        std::function<void(Outcome<T>)> completion;
        std::unique_ptr<std::stop_callback<std::function<void()>>> onCancel;
        std::mutex mutex;
    };
    auto waiting = std::make_shared<Caller>();
    waiting->completion = std::move(completion);

    // An already cancelled caller runs the handler right here, before anything is started.
    std::weak_ptr<State<T>> weakState = state;
    {
        std::function<void()> handler = [weakState] {
            if (auto s = weakState.lock())
                failWithCancellation(*s);
        };
        auto onCancel =
            std::make_unique<std::stop_callback<std::function<void()>>>(caller, std::move(handler));
        std::lock_guard lock(waiting->mutex);
        waiting->onCancel = std::move(onCancel);
    }

    Executor deliver = environment.completion;
    state->installContinuation([waiting, deliver](Outcome<T> outcome) {
        deliver([waiting, outcome = std::move(outcome)]() mutable {
            std::unique_ptr<std::stop_callback<std::function<void()>>> onCancel;
            {
                std::lock_guard lock(waiting->mutex);
                onCancel = std::move(waiting->onCancel);
            }
            // Destroying the handler waits for it if it runs right now on another thread; it
            // only offers an outcome that is dropped, so that wait is short.
            onCancel.reset();
            if (auto done = std::exchange(waiting->completion, nullptr))
                done(std::move(outcome));
        });
    });

    Task<void> worker = Task<void>::start(
        [state, operation = std::move(operation)](std::stop_token token) {
            state->resumeOnce(captureOutcome<T>([&] { return operation(token); }));
        },
        {}, environment.worker);

    // The timer holds the state weakly: while the race is open the worker holds it, and once it
    // is decided a pending timer has nothing left to do.
    auto timer = std::make_shared<DispatchWorkItem>([weakState] {
        if (auto s = weakState.lock())
            failWithTimeout(*s);
    });
    environment.timer(delayFor(seconds), timer);
    state->registerWorkerAndTimer(std::move(worker), std::move(timer));
}

} // namespace zs
