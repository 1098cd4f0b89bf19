#pragma once

#include "ShareableContent.h"
#include "Task.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

namespace zs {

/// The last accepted shareable content, and the one load in flight that concurrent requests
/// share. Its operations are serialised; they block the calling (background) thread while a
/// load runs.
class ScreenSnapshotContentCache {
public:
    explicit ScreenSnapshotContentCache(std::shared_ptr<ShareableContentSource> source);

    /// Content that, as far as one reload can manage, lists every required display and window.
    /// Throws CancellationError when the epoch is stale or the token is triggered while
    /// waiting, or the load's error.
    ShareableContent content(const std::set<std::uint32_t>& requiredDisplayIDs,
                             const std::set<std::uint32_t>& requiredWindowIDs, std::int64_t epoch,
                             std::stop_token stop = {});
    /// A freshly loaded content; concurrent callers share one load. Throws its error, or
    /// CancellationError when the token is triggered while waiting.
    ShareableContent loadSharedContent(std::stop_token stop = {});
    /// Moves to a newer epoch: drops the cached content and cancels the load in flight.
    void advanceEpoch(std::int64_t epoch);

    std::int64_t activeEpoch() const;
    bool hasCachedContent() const;
    bool isLoading() const;

    /// Covering: every required display and window ID is listed. Empty sets are covered.
    static bool covers(const ShareableContent& content,
                       const std::set<std::uint32_t>& requiredDisplayIDs,
                       const std::set<std::uint32_t>& requiredWindowIDs);

    struct ContentLoad {
        std::uint64_t id = 0;
        std::optional<Task<void>> task;
        std::optional<Outcome<ShareableContent>> outcome;
    };

private:
    ShareableContent loadLocked(std::unique_lock<std::mutex>& lock, const std::stop_token& stop);

    std::shared_ptr<ShareableContentSource> m_source;
    // Shared with running loads, which may finish after the cache is gone.
    struct Sync {
        std::mutex mutex;
        std::condition_variable_any loaded;
    };
    std::shared_ptr<Sync> m_sync = std::make_shared<Sync>();
    std::optional<ShareableContent> m_cachedContent;
    std::shared_ptr<ContentLoad> m_loading;
    std::int64_t m_activeEpoch = 0;
    std::uint64_t m_nextLoadID = 1;
};

} // namespace zs
