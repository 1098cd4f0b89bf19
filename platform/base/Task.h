#pragma once

#include "Dispatch.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

namespace zs {

/// Runs a block of work somewhere: a queue, a thread, or inline in tests.
using Executor = std::function<void(std::function<void()>)>;

/// An executor that submits to the queue with async().
inline Executor queueExecutor(DispatchQueue queue) {
    return
        [queue = std::move(queue)](std::function<void()> block) { queue.async(std::move(block)); };
}

/// Runs the block at once on the calling thread.
inline void inlineExecutor(std::function<void()> block) {
    block();
}

/// Thrown into (or handed to) a waiter whose work was cancelled.
struct CancellationError : std::exception {
    const char* what() const noexcept override { return "CancellationError"; }
};

/// The result of a piece of work: a value, or the error it threw.
template <typename T>
class Outcome {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    static Outcome success(Value value = {}) { return Outcome(std::move(value)); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

    bool hasValue() const { return m_storage.index() == 0; }
    /// The error; null when the outcome is a value.
    std::exception_ptr error() const { return hasValue() ? nullptr : std::get<1>(m_storage); }
    /// The value, or rethrows the error.
    const Value& get() const {
        if (!hasValue())
            std::rethrow_exception(std::get<1>(m_storage));
        return std::get<0>(m_storage);
    }
    /// True when the error is of type E.
    template <typename E>
    bool failedWith() const {
        if (hasValue())
            return false;
        try {
            std::rethrow_exception(std::get<1>(m_storage));
        } catch (const E&) {
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    explicit Outcome(Value value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    explicit Outcome(std::exception_ptr error)
        : m_storage(std::in_place_index<1>, std::move(error)) {}

    std::variant<Value, std::exception_ptr> m_storage;
};

/// Runs a body and turns what it returns or throws into an outcome.
template <typename T, typename F>
Outcome<T> captureOutcome(F&& body) {
    try {
        if constexpr (std::is_void_v<T>) {
            body();
            return Outcome<T>::success();
        } else {
            return Outcome<T>::success(body());
        }
    } catch (...) {
        return Outcome<T>::failure(std::current_exception());
    }
}

/// A unit of asynchronous work with cooperative cancellation. The body runs once on the given
/// executor and receives a stop token; cancel() only asks it to stop, it never interrupts it.
/// The completion, when given, receives the body's outcome on the completion executor (the main
/// queue by default), also when the body ended early because it was cancelled. Copies are
/// handles to the same task; the work goes on when every handle is gone.
template <typename T>
class Task {
public:
    using Body = std::function<T(std::stop_token)>;
    using Completion = std::function<void(Outcome<T>)>;

    /// Starts the body on the executor (the global queue of the given QoS by default).
    static Task start(Body body, Completion completion = {}, Executor executor = {},
                      Executor completionExecutor = {}) {
        auto state = std::make_shared<State>();
        Task task(state);
        if (!executor)
            executor = queueExecutor(DispatchQueue::global(QoS::userInitiated));
        if (!completionExecutor)
            completionExecutor = queueExecutor(DispatchQueue::main());
        executor([state, body = std::move(body), completion = std::move(completion),
                  completionExecutor = std::move(completionExecutor)]() mutable {
            Outcome<T> outcome = captureOutcome<T>([&] { return body(state->source.get_token()); });
            state->finished.store(true);
            if (completion) {
                completionExecutor(
                    [completion = std::move(completion), outcome = std::move(outcome)]() mutable {
                        completion(std::move(outcome));
                    });
            }
        });
        return task;
    }

    /// Asks the body to stop; harmless after it finished and when repeated.
    void cancel() const { m_state->source.request_stop(); }
    bool isCancelled() const { return m_state->source.stop_requested(); }
    /// True once the body has returned or thrown.
    bool isFinished() const { return m_state->finished.load(); }
    std::stop_token stopToken() const { return m_state->source.get_token(); }

private:
    struct State {
        std::stop_source source;
        std::atomic<bool> finished{false};
    };
    explicit Task(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::shared_ptr<State> m_state;
};

} // namespace zs
