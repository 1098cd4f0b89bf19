#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace zs {

/// Quality of service of a queue's work; maps to the scheduling priority of its threads.
enum class QoS { background, utility, defaultQoS, userInitiated, userInteractive };

/// Linux shows at most this many characters of a thread's name.
inline constexpr std::size_t kThreadNameLength = 15;

/// The name a queue's threads carry: the label's last dot-separated components that fit in
/// kThreadNameLength characters, or its last characters when even the last component is longer.
std::string threadNameForLabel(const std::string& label);

/// A block of work that can be cancelled before it starts. Cancelling a running item does not
/// interrupt it; the item can read isCancelled() to stop early.
class DispatchWorkItem {
public:
    explicit DispatchWorkItem(std::function<void()> block);

    /// Runs the block on the calling thread unless the item was cancelled. Runs at most once.
    void perform();
    void cancel();
    bool isCancelled() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

using WorkItemPtr = std::shared_ptr<DispatchWorkItem>;

/// A queue of work: serial (one item at a time, in submission order) or concurrent (several
/// worker threads). Copies are handles to the same queue. The main queue runs its work on the
/// program's main thread, through the executor installed with setMainExecutor() (the Qt event
/// loop in the application) or, without one, through runMainLoop()/drainMainQueue().
class DispatchQueue {
public:
    enum class Kind { serial, concurrent };

    /// A new serial queue. Its thread starts on first use and ends with the last handle.
    static DispatchQueue serial(std::string label, QoS qos = QoS::defaultQoS);
    /// A new concurrent queue with at most maxThreads workers (0: one per core).
    static DispatchQueue concurrent(std::string label, QoS qos = QoS::defaultQoS,
                                    unsigned maxThreads = 0);
    /// The process-wide concurrent queue of a quality of service.
    static DispatchQueue global(QoS qos = QoS::defaultQoS);
    static DispatchQueue main();

    /// Installs how work reaches the main thread (for example a queued call on the Qt event
    /// loop). Work submitted before it is installed waits in the fallback queue and is handed
    /// to the executor when it is installed.
    static void setMainExecutor(std::function<void(std::function<void()>)> executor);
    /// Without an executor: runs main-queue work on the calling (main) thread until
    /// stopMainLoop() is called.
    static void runMainLoop();
    static void stopMainLoop();
    /// Without an executor: runs the main-queue work pending now, returns how many ran.
    static int drainMainQueue();
    static bool isMainThread();

    void async(std::function<void()> block) const;
    void async(const WorkItemPtr& item) const;
    /// Runs the block after the delay (a one-shot timer); negative delays count as zero.
    void asyncAfter(std::chrono::nanoseconds delay, std::function<void()> block) const;
    void asyncAfter(std::chrono::nanoseconds delay, const WorkItemPtr& item) const;

    /// Runs the block on this queue and waits for it. Calling it from this serial queue
    /// itself deadlocks: ask isCurrent() first.
    template <typename F>
    auto sync(F&& block) const -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            syncImpl([&] { block(); });
        } else {
            std::optional<R> result;
            syncImpl([&] { result.emplace(block()); });
            return std::move(*result);
        }
    }

    /// Runs the block on the main thread and waits for its result: at once when called there
    /// (where main().sync would deadlock), else through the main queue.
    template <typename F>
    static auto onMainThread(F&& block) -> std::invoke_result_t<F> {
        if (isMainThread())
            return block();
        return main().sync(std::forward<F>(block));
    }

    /// Calls block(i) for every i below iterations, spread over the calling thread and
    /// workers of global(qos), and returns once all are done. The calling thread takes its
    /// share too, so a call from a busy pool (or a nested one) still finishes.
    static void concurrentPerform(std::size_t iterations,
                                  const std::function<void(std::size_t)>& block,
                                  QoS qos = QoS::userInitiated);

    /// True while the calling thread runs an item of this queue.
    bool isCurrent() const;
    const std::string& label() const;
    QoS qos() const;
    Kind kind() const;

    bool operator==(const DispatchQueue& other) const { return m_impl == other.m_impl; }

    struct Impl;

private:
    explicit DispatchQueue(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
    void syncImpl(const std::function<void()>& block) const;

    std::shared_ptr<Impl> m_impl;
};

} // namespace zs
