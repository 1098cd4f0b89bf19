#pragma once

#include "Task.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace zs {

/// A task whose outcome other work can wait for: the body runs once on its executor with a
/// stop token that cancel() triggers; wait() blocks the caller until the outcome is in. Copies
/// are handles to the same task. Any thread.
template <typename T>
class AwaitableTask {
public:
    using Body = std::function<T(std::stop_token)>;

    /// Starts the body on the executor (the global user-initiated queue by default).
    static AwaitableTask start(Body body, Executor executor = {}) {
        AwaitableTask task(std::make_shared<State>());
        if (!executor)
            executor = queueExecutor(DispatchQueue::global(QoS::userInitiated));
        executor([state = task.m_state, body = std::move(body)] {
            Outcome<T> outcome = captureOutcome<T>([&] { return body(state->source.get_token()); });
            {
                std::lock_guard lock(state->mutex);
                state->outcome = std::move(outcome);
            }
            state->ready.notify_all();
        });
        return task;
    }

    /// A task already finished with that value.
    static AwaitableTask finished(T value) {
        AwaitableTask task(std::make_shared<State>());
        task.m_state->outcome = Outcome<T>::success(std::move(value));
        return task;
    }

    /// Asks the body to stop; harmless after it finished and when repeated.
    void cancel() const { m_state->source.request_stop(); }
    bool isCancelled() const { return m_state->source.stop_requested(); }
    bool isFinished() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->outcome.has_value();
    }
    /// True when both handles name the same task.
    bool isSameTask(const AwaitableTask& other) const { return m_state == other.m_state; }

    /// Blocks until the body's outcome is in and returns it; none when `waiter` is triggered
    /// first (the task itself goes on).
    std::optional<Outcome<T>> wait(std::stop_token waiter = {}) const {
        std::unique_lock lock(m_state->mutex);
        if (!m_state->ready.wait(lock, waiter, [&] { return m_state->outcome.has_value(); }))
            return std::nullopt;
        return m_state->outcome;
    }

private:
    struct State {
        std::stop_source source;
        std::mutex mutex;
        std::condition_variable_any ready;
        std::optional<Outcome<T>> outcome;
    };
    explicit AwaitableTask(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::shared_ptr<State> m_state;
};

} // namespace zs
