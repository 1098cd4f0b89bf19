#pragma once

// The waiting caller of one privileged call, resumed exactly once: the helper's reply and the
// end of the connection race, and whichever comes first wins.

#include <functional>
#include <mutex>
#include <utility>

namespace zs {

template <typename Value>
class OnceContinuation {
public:
    explicit OnceContinuation(std::function<void(Value)> continuation)
        : m_continuation(std::move(continuation)) {}

    /// The first call resumes the caller (outside the lock); every later one does nothing.
    void resume(Value value) {
        std::function<void(Value)> continuation;
        {
            std::lock_guard lock(m_lock);
            continuation = std::exchange(m_continuation, nullptr);
        }
        if (continuation)
            continuation(std::move(value));
    }

private:
    std::mutex m_lock;
    std::function<void(Value)> m_continuation;
};

} // namespace zs
