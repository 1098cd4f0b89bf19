#pragma once

#include "ScreenSnapshotContentCache.h"
#include "ShareableContent.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zs {

/// One display to freeze.
struct ScreenSnapshotTarget {
    std::uint32_t displayID = 0;
    QRectF bounds;      ///< root-window pixels
    double scale = 1.0; ///< the display's device pixel ratio: the picture's pixels per point
};

/// One result of a snapshot run.
struct ScreenSnapshotEvent {
    enum class Kind { image, failure, finished };
    Kind kind = Kind::finished;
    std::uint32_t displayID = 0;
    QImage image;             ///< `image`: the display's picture at its pixel size
    std::exception_ptr error; ///< `failure`: why the display could not be captured

    static ScreenSnapshotEvent makeImage(std::uint32_t displayID, QImage image);
    static ScreenSnapshotEvent makeFailure(std::uint32_t displayID, std::exception_ptr error);
    static ScreenSnapshotEvent makeFinished();
};

/// Errors of the snapshot provider; `what()` is the fixed English description.
class ScreenSnapshotProviderError : public std::runtime_error {
public:
    enum class Case { invalidTarget, displayNotFound, excludedWindowsNotFound };

    static ScreenSnapshotProviderError invalidTarget(std::uint32_t displayID);
    static ScreenSnapshotProviderError displayNotFound(std::uint32_t displayID);
    static ScreenSnapshotProviderError excludedWindowsNotFound();

    Case errorCase() const { return m_case; }
    std::uint32_t displayID() const { return m_displayID; }

private:
    ScreenSnapshotProviderError(Case c, std::uint32_t displayID, const std::string& text)
        : std::runtime_error(text), m_case(c), m_displayID(displayID) {}
    Case m_case;
    std::uint32_t m_displayID;
};

/// The description of an error carried by an event or an outcome ("unknown error" when it is
/// not a std::exception).
std::string errorDescription(const std::exception_ptr& error);

/// The interface the capture session holds its snapshot source by.
class ScreenSnapshotProviding {
public:
    using EventHandler = std::function<void(const ScreenSnapshotEvent&)>;
    using Cancellation = std::function<void()>;

    virtual ~ScreenSnapshotProviding() = default;
    /// Main thread. Captures every target; events reach the handler on the main thread:
    /// one image or failure per target in completion order, then `finished`. The returned
    /// closure (main thread, repeatable, also from inside the handler) stops all further
    /// events, `finished` included.
    virtual Cancellation start(const std::vector<ScreenSnapshotTarget>& targets,
                               const std::set<std::uint32_t>& excludingWindowIDs,
                               EventHandler eventHandler) = 0;
};

/// The epoch the cache judges requests by. Nothing raises it yet, so it stays 0.
class ScreenSnapshotCacheEpoch {
public:
    std::int64_t value() const {
        std::lock_guard lock(m_lock);
        return m_value;
    }
    void setValue(std::int64_t value) {
        std::lock_guard lock(m_lock);
        m_value = value;
    }

private:
    mutable std::mutex m_lock;
    std::int64_t m_value = 0;
};

/// The only path from a run to its handler; events after cancellation are dropped.
class ScreenSnapshotEventDelivery {
public:
    /// The handler captures main-thread state: a delivery whose last reference goes elsewhere
    /// is freed on the main queue.
    static std::shared_ptr<ScreenSnapshotEventDelivery>
    make(ScreenSnapshotProviding::EventHandler handler);

    explicit ScreenSnapshotEventDelivery(ScreenSnapshotProviding::EventHandler handler);
    /// Main thread.
    void deliver(const ScreenSnapshotEvent& event);
    /// Marks the delivery cancelled and drops the handler; safe from inside the handler.
    void cancel();
    bool isCancelled() const;

private:
    mutable std::recursive_mutex m_lock;
    ScreenSnapshotProviding::EventHandler m_eventHandler;
    bool m_isCancelled = false;
};

/// Display snapshots through the capture service, with the shareable content cached across
/// runs. Main thread only.
class ScreenSnapshotProvider : public ScreenSnapshotProviding {
public:
    /// The process-wide provider over the X11 service, created on first use.
    static ScreenSnapshotProvider& shared();

    explicit ScreenSnapshotProvider(std::shared_ptr<ShareableContentSource> source);

    Cancellation start(const std::vector<ScreenSnapshotTarget>& targets,
                       const std::set<std::uint32_t>& excludingWindowIDs,
                       EventHandler eventHandler) override;

    /// The launch prefetch: loads the content in the background at utility priority; reports
    /// nothing, and leaves the cache as it was when the load fails. With window IDs, the cached
    /// content is loaded again unless it lists them (new overlay panels).
    void prefetchContent(const std::set<std::uint32_t>& windowIDs = {});

    /// Pixel size of a picture of bounds in points: each side times the scale, rounded up, at
    /// least 1. A target's bounds are pixels already: its picture is this at scale 1.
    static QSize makeStreamConfiguration(const QRectF& bounds, double scale);

    ScreenSnapshotContentCache& contentCache() { return *m_contentCache; }
    ScreenSnapshotCacheEpoch& cacheEpoch() { return m_cacheEpoch; }

private:
    std::shared_ptr<ShareableContentSource> m_source;
    std::shared_ptr<ScreenSnapshotContentCache> m_contentCache;
    ScreenSnapshotCacheEpoch m_cacheEpoch;
};

} // namespace zs
