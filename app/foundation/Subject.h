#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zs {

/// Keeps a subscription alive; destroying or cancelling it ends the subscription. Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    /// Ends the subscription; a value being delivered right now on another thread may still
    /// reach the handler, none afterwards.
    void cancel() {
        if (auto c = std::exchange(m_cancel, {}))
            c();
    }

private:
    std::function<void()> m_cancel;
};

/// A publish-subscribe subject without replay: send() hands the value to every current
/// subscriber, synchronously, on the sending thread, in subscription order. Handlers may
/// subscribe, cancel or send again from inside a delivery. A subscription may outlive the
/// subject; it then does nothing.
template <typename T>
class Subject {
public:
    using Handler = std::function<void(const T&)>;

    Subject() : m_core(std::make_shared<Core>()) {}
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    [[nodiscard]] Subscription subscribe(Handler handler) {
        auto entry = std::make_shared<Entry>();
        entry->handler = std::move(handler);
        {
            std::lock_guard lock(m_core->mutex);
            m_core->entries.push_back(entry);
        }
        std::weak_ptr<Core> weakCore = m_core;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weakCore, weakEntry] {
            auto e = weakEntry.lock();
            if (e)
                e->active.store(false);
            if (auto core = weakCore.lock()) {
                std::lock_guard lock(core->mutex);
                std::erase_if(core->entries, [&](const auto& x) { return x == e; });
            }
        });
    }

    void send(const T& value) const {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(m_core->mutex);
            snapshot = m_core->entries;
        }
        for (const auto& entry : snapshot) {
            if (entry->active.load())
                entry->handler(value);
        }
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(m_core->mutex);
        return m_core->entries.size();
    }

private:
    struct Entry {
        Handler handler;
        std::atomic<bool> active{true};
    };
    struct Core {
        std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<Core> m_core;
};

} // namespace zs
