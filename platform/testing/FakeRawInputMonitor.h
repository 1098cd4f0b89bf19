/*
 * Keeps a kind mask and a handler per subscription and delivers posted events synchronously, in
 * order of subscription. Each Subscription carries a clean-up function that removes its entry,
 * guarded by a token that expires with the monitor.
 */
#pragma once

#include "RawInputMonitor.h"

#include <map>
#include <memory>
#include <vector>

namespace zs::testing {

/// An in-memory raw-input monitor, installed as the shared one for its lifetime. post() plays
/// the part of the devices; selectedKinds() is what the X11 one would select on the root.
class FakeRawInputMonitor final : public RawInputMonitor {
public:
    FakeRawInputMonitor() { RawInputMonitor::setSharedForTesting(this); }
    ~FakeRawInputMonitor() override {
        *m_alive = false;
        RawInputMonitor::setSharedForTesting(nullptr);
    }
    FakeRawInputMonitor(const FakeRawInputMonitor&) = delete;
    FakeRawInputMonitor& operator=(const FakeRawInputMonitor&) = delete;

    Subscription subscribe(KindMask kinds, Handler handler) override {
        const int id = m_nextID++;
        m_entries[id] = {kinds, std::make_shared<Handler>(std::move(handler))};
        std::weak_ptr<bool> alive = m_alive;
        return Subscription(this, [this, id, alive](void*) {
            if (alive.lock())
                m_entries.erase(id);
        });
    }

    void post(RawInputEvent event) {
        // Collected first, so handlers can add or drop subscriptions without disturbing the loop
        // over m_entries; one dropped by an earlier handler has expired and is skipped.
        std::vector<std::weak_ptr<Handler>> receivers;
        for (const auto& [id, entry] : m_entries) {
            if (entry.kinds & kindBit(event.kind))
                receivers.push_back(entry.handler);
        }
        for (const auto& weak : receivers) {
            // The locked pointer keeps a handler alive even if it ends its own subscription while
            // running.
            if (auto handler = weak.lock())
                (*handler)(event);
        }
    }

    KindMask selectedKinds() const {
        KindMask kinds = 0;
        for (const auto& [id, entry] : m_entries)
            kinds |= entry.kinds;
        return kinds;
    }
    std::size_t subscriptionCount() const { return m_entries.size(); }

private:
    struct Entry {
        KindMask kinds = 0;
        std::shared_ptr<Handler> handler;
    };
    std::map<int, Entry> m_entries;
    int m_nextID = 1;
    // Declared last, so it goes before m_entries and clean-ups run by dying handlers leave the map
    // alone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zs::testing
