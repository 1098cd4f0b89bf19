/*
 * Keeps the latest listing of displays and windows for one epoch and lets concurrent requests
 * share a single load of it. content() answers from the cache or waits in loadLocked for the
 * running load, starting one if there is none. The load runs on a queue of its own and reports
 * through a mutex and condition shared with the callers; advanceEpoch drops both cache and load,
 * and content() ends in CancellationError for any other epoch.
 */
#include "ScreenSnapshotContentCache.h"

#include <algorithm>

namespace zs {

namespace {

// Its own pool: the requests waiting for a load run on the shared queues.
DispatchQueue loadQueue() {
    static DispatchQueue queue =
        DispatchQueue::concurrent("zento.screenshot.shareable-content", QoS::userInitiated);
    return queue;
}

} // namespace

ScreenSnapshotContentCache::ScreenSnapshotContentCache(
    std::shared_ptr<ShareableContentSource> source)
    : m_source(std::move(source)) {}

bool ScreenSnapshotContentCache::covers(const ShareableContent& content,
                                        const std::set<std::uint32_t>& requiredDisplayIDs,
                                        const std::set<std::uint32_t>& requiredWindowIDs) {
    const bool displays = std::all_of(requiredDisplayIDs.begin(), requiredDisplayIDs.end(),
                                      [&](std::uint32_t id) { return content.display(id); });
    const bool windows = std::all_of(requiredWindowIDs.begin(), requiredWindowIDs.end(),
                                     [&](std::uint32_t id) { return content.window(id); });
    return displays && windows;
}

ShareableContent
ScreenSnapshotContentCache::content(const std::set<std::uint32_t>& requiredDisplayIDs,
                                    const std::set<std::uint32_t>& requiredWindowIDs,
                                    std::int64_t epoch, std::stop_token stop) {
    std::unique_lock lock(m_sync->mutex);
    if (m_activeEpoch != epoch)
        throw CancellationError();
    if (m_cachedContent && covers(*m_cachedContent, requiredDisplayIDs, requiredWindowIDs))
        return *m_cachedContent;
    ShareableContent loaded = loadLocked(lock, stop);
    // Waiting gave up the lock, so the epoch may have advanced meanwhile and the listing be
    // outdated.
    if (m_activeEpoch != epoch)
        throw CancellationError();
    if (covers(loaded, requiredDisplayIDs, requiredWindowIDs)) {
        m_cachedContent = loaded;
        return loaded;
    }
    // A display or window appeared after the last load: one more, never a third.
    m_cachedContent.reset();
    ShareableContent again = loadLocked(lock, stop);
    if (m_activeEpoch != epoch)
        throw CancellationError();
    // Kept and returned without another covers check: an ID may still be absent, and the caller
    // has to allow for that.
    m_cachedContent = again;
    return again;
}

ShareableContent ScreenSnapshotContentCache::loadSharedContent(std::stop_token stop) {
    std::unique_lock lock(m_sync->mutex);
    return loadLocked(lock, stop);
}

ShareableContent ScreenSnapshotContentCache::loadLocked(std::unique_lock<std::mutex>& lock,
                                                        const std::stop_token& stop) {
    // This reference keeps the load alive after m_loading is cleared by another waiter or by
    // advanceEpoch.
    std::shared_ptr<ContentLoad> load = m_loading;
    if (!load) {
        load = std::make_shared<ContentLoad>();
        load->id = m_nextLoadID++;
        m_loading = load;
        // Weak because the load owns its task: a strong reference in the body would tie the two
        // into a cycle.
        std::weak_ptr<ContentLoad> weak = load;
        auto source = m_source;
        // The body runs on another thread and only takes the lock to hand over its outcome,
        // so starting it under the lock is safe.
        load->task = Task<void>::start(
            [sync = m_sync, weak, source](std::stop_token) {
                auto outcome =
                    captureOutcome<ShareableContent>([&] { return source->loadContent(); });
                std::lock_guard done(sync->mutex);
                if (auto l = weak.lock())
                    l->outcome = std::move(outcome);
                sync->loaded.notify_all();
            },
            {}, queueExecutor(loadQueue()));
    }
    // The wait releases the lock and comes back false only if a stop was requested before the
    // outcome arrived; the load then goes on for the others.
    const bool ready = m_sync->loaded.wait(lock, stop, [&] { return load->outcome.has_value(); });
    // Whoever finishes while this load is still the current one clears it, success or not.
    if (ready && m_loading && m_loading->id == load->id)
        m_loading.reset();
    if (!ready)
        throw CancellationError();
    return load->outcome->get();
}

void ScreenSnapshotContentCache::advanceEpoch(std::int64_t epoch) {
    std::lock_guard lock(m_sync->mutex);
    // Epochs only grow: with 5 active, 4 and 5 change nothing and 6 clears.
    if (m_activeEpoch >= epoch)
        return;
    m_activeEpoch = epoch;
    m_cachedContent.reset();
    if (m_loading && m_loading->task)
        m_loading->task->cancel();
    // The next request starts a fresh load instead of joining one from the old epoch.
    m_loading.reset();
}

std::int64_t ScreenSnapshotContentCache::activeEpoch() const {
    std::lock_guard lock(m_sync->mutex);
    return m_activeEpoch;
}

bool ScreenSnapshotContentCache::hasCachedContent() const {
    std::lock_guard lock(m_sync->mutex);
    return m_cachedContent.has_value();
}

bool ScreenSnapshotContentCache::isLoading() const {
    std::lock_guard lock(m_sync->mutex);
    // Stays true after the load has finished, until a waiter or advanceEpoch clears it.
    return m_loading != nullptr;
}

} // namespace zs
