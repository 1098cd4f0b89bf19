/*
 * Turns a list of displays into image, failure and finished events for a handler on the main
 * thread. A run is assembled by the caller's thread, then works on a background queue: it gets the
 * shareable content from the cache, matches the windows to leave out, and hands one capture per
 * target to a second queue. The captures put their results into a channel, from which the run
 * takes them in completion order and posts them to the main queue.
 */
#include "ScreenSnapshotProvider.h"

#include "Dispatch.h"
#include "OwnWindowRegistry.h"
#include "Task.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>

namespace zs {

ScreenSnapshotEvent ScreenSnapshotEvent::makeImage(std::uint32_t displayID, QImage image) {
    ScreenSnapshotEvent event;
    event.kind = Kind::image;
    event.displayID = displayID;
    event.image = std::move(image);
    return event;
}

ScreenSnapshotEvent ScreenSnapshotEvent::makeFailure(std::uint32_t displayID,
                                                     std::exception_ptr error) {
    ScreenSnapshotEvent event;
    event.kind = Kind::failure;
    event.displayID = displayID;
    event.error = std::move(error);
    return event;
}

ScreenSnapshotEvent ScreenSnapshotEvent::makeFinished() {
    return ScreenSnapshotEvent{};
}

ScreenSnapshotProviderError ScreenSnapshotProviderError::invalidTarget(std::uint32_t displayID) {
    return {Case::invalidTarget, displayID,
            "Invalid screen snapshot target for display " + std::to_string(displayID)};
}

ScreenSnapshotProviderError ScreenSnapshotProviderError::displayNotFound(std::uint32_t displayID) {
    return {Case::displayNotFound, displayID,
            "ScreenCaptureKit display " + std::to_string(displayID) + " was not found"};
}

ScreenSnapshotProviderError ScreenSnapshotProviderError::excludedWindowsNotFound() {
    return {Case::excludedWindowsNotFound, 0,
            "ScreenCaptureKit selection overlay windows were not found"};
}

// An exception_ptr cannot be looked into directly, so the error is thrown again and sorted by the
// catch clauses. Null is tested first because rethrowing it is undefined.
std::string errorDescription(const std::exception_ptr& error) {
    if (!error)
        return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

ScreenSnapshotEventDelivery::ScreenSnapshotEventDelivery(
    ScreenSnapshotProviding::EventHandler handler)
    : m_eventHandler(std::move(handler)) {}

// The lock is held while the handler runs. A cancel from another thread therefore waits until the
// handler returns, and one from inside the handler gets through because the mutex is recursive.
void ScreenSnapshotEventDelivery::deliver(const ScreenSnapshotEvent& event) {
    std::lock_guard lock(m_lock);
    if (m_isCancelled || !m_eventHandler)
        return;
    // A copy: the handler may cancel, which drops the stored one while this call runs.
    auto handler = m_eventHandler;
    handler(event);
}

void ScreenSnapshotEventDelivery::cancel() {
    std::lock_guard lock(m_lock);
    m_isCancelled = true;
    m_eventHandler = nullptr;
}

std::shared_ptr<ScreenSnapshotEventDelivery>
ScreenSnapshotEventDelivery::make(ScreenSnapshotProviding::EventHandler handler) {
    return std::shared_ptr<ScreenSnapshotEventDelivery>(
        new ScreenSnapshotEventDelivery(std::move(handler)), [](ScreenSnapshotEventDelivery* d) {
            if (DispatchQueue::isMainThread()) {
                delete d;
                return;
            }
            // The block owns it: a program that ends before the block runs still frees it.
            DispatchQueue::main().async(
                [owned = std::shared_ptr<ScreenSnapshotEventDelivery>(d)] {});
        });
}

bool ScreenSnapshotEventDelivery::isCancelled() const {
    std::lock_guard lock(m_lock);
    return m_isCancelled;
}

namespace {

// Children and the runs that wait for them use separate pools, so that waiting runs can never
// take every thread their children need.
DispatchQueue captureQueue() {
    static DispatchQueue queue =
        DispatchQueue::concurrent("zento.screenshot.snapshot-capture", QoS::userInitiated);
    return queue;
}

DispatchQueue runQueue() {
    static DispatchQueue queue =
        DispatchQueue::concurrent("zento.screenshot.snapshot-run", QoS::userInitiated);
    return queue;
}

// Queue between the captures, which push, and the one run that takes. The plain condition_variable
// has no wait that accepts a stop_token, hence condition_variable_any.
struct EventChannel {
    std::mutex mutex;
    std::condition_variable_any ready;
    std::deque<ScreenSnapshotEvent> events;

    void push(ScreenSnapshotEvent event) {
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
        }
        ready.notify_one();
    }
    std::optional<ScreenSnapshotEvent> take(const std::stop_token& stop) {
        std::unique_lock lock(mutex);
        // The wait yields the predicate's value, so false means a stop with an empty queue. An
        // event already queued is still handed out after a stop, which is why the caller checks
        // the token again.
        if (!ready.wait(lock, stop, [this] { return !events.empty(); }))
            return std::nullopt;
        auto event = std::move(events.front());
        events.pop_front();
        return event;
    }
};

struct Run {
    std::vector<ScreenSnapshotTarget> targets;
    std::set<std::uint32_t> displayIDs;
    std::set<std::uint32_t> excludedIDs;
    std::int64_t epoch = 0;
    std::shared_ptr<ScreenSnapshotContentCache> cache;
    std::shared_ptr<ShareableContentSource> source;
    std::shared_ptr<ScreenSnapshotEventDelivery> delivery;
    /// Let go once the last picture is taken, before it is posted: our windows waiting for
    /// the grab then come up with it, not a turn after it.
    mutable OwnWindowRegistry::GrabToken grab;

    // The block holds its own reference to the delivery, so the event can arrive after the run has
    // ended. A cancel made while it is queued still takes effect, because deliver() checks the
    // flag on arrival.
    void post(ScreenSnapshotEvent event) const {
        DispatchQueue::main().async(
            [delivery = delivery, event = std::move(event)] { delivery->deliver(event); });
    }

    // Gives each target the same error, then finishes, so a run that fails early still yields one
    // event per target. A stopped run posts nothing.
    void failAll(const std::exception_ptr& error, const std::stop_token& stop) const {
        if (stop.stop_requested())
            return;
        for (const auto& target : targets)
            post(ScreenSnapshotEvent::makeFailure(target.displayID, error));
        post(ScreenSnapshotEvent::makeFinished());
    }

    // Reports a failed capture as an event instead of throwing, because the run waits for one
    // event per target and an exception escaping here would leave it one short.
    static ScreenSnapshotEvent captureOne(const ScreenSnapshotTarget& target,
                                          const ShareableContent& content,
                                          const std::vector<WindowInfo>& excluded,
                                          ShareableContentSource& source) {
        // The tests below use !(x > 0) rather than x <= 0 so that NaN is refused as well. The
        // upper limit equals the clamp in makeStreamConfiguration(), so an accepted size is not
        // cut there: 65535 passes, 65535.5 is refused.
        const double w = target.bounds.width();
        const double h = target.bounds.height();
        // Beyond the size test, an infinite or absurd size is refused too: it has no pixel
        // size to ask for.
        if (!(target.bounds.width() > 0) || !(target.bounds.height() > 0) || !(target.scale > 0) ||
            !std::isfinite(w) || !std::isfinite(h) || w > 65535 || h > 65535) {
            return ScreenSnapshotEvent::makeFailure(
                target.displayID,
                std::make_exception_ptr(
                    ScreenSnapshotProviderError::invalidTarget(target.displayID)));
        }
        const MonitorInfo* display = content.display(target.displayID);
        if (display == nullptr) {
            return ScreenSnapshotEvent::makeFailure(
                target.displayID,
                std::make_exception_ptr(
                    ScreenSnapshotProviderError::displayNotFound(target.displayID)));
        }
        // The display's own pixels, never resampled.
        const QSize size = ScreenSnapshotProvider::makeStreamConfiguration(target.bounds, 1.0);
        try {
            return ScreenSnapshotEvent::makeImage(target.displayID,
                                                  source.captureDisplay(*display, size, excluded));
        } catch (...) {
            return ScreenSnapshotEvent::makeFailure(target.displayID, std::current_exception());
        }
    }

    void operator()(const std::stop_token& stop) const {
        if (stop.stop_requested())
            return;
        ShareableContent content;
        try {
            // The cache rejects a stale epoch, so it is brought up to this run's epoch before
            // being asked. The epoch is read again afterwards because content() can block
            // meanwhile; a mismatch lands in the catch below and becomes a failure for each
            // target.
            cache->advanceEpoch(epoch);
            content = cache->content(displayIDs, excludedIDs, epoch, stop);
            if (cache->activeEpoch() != epoch)
                throw CancellationError();
        } catch (...) {
            failAll(std::current_exception(), stop);
            return;
        }
        if (stop.stop_requested())
            return;

        auto excluded = std::make_shared<std::vector<WindowInfo>>();
        std::set<std::uint32_t> found;
        for (const auto& window : content.windows) {
            // A window may be requested by either of its two IDs. The insert into `found` keeps
            // one ID from adding a window twice: with windowID and clientWindow both 7, the second
            // pass finds 7 present and adds nothing.
            for (std::uint32_t id : {window.windowID, window.clientWindow}) {
                if (excludedIDs.count(id) != 0 && found.insert(id).second)
                    excluded->push_back(window);
            }
        }
        // `found` holds nothing but requested IDs, so a difference means at least one is missing.
        // The whole run then fails instead of taking pictures that could show that window. With no
        // exclusions both sets are empty.
        if (found != excludedIDs) {
            failAll(std::make_exception_ptr(ScreenSnapshotProviderError::excludedWindowsNotFound()),
                    stop);
            return;
        }

        auto shared = std::make_shared<const ShareableContent>(std::move(content));
        auto channel = std::make_shared<EventChannel>();
        for (const auto& target : targets) {
            // Each capture has its own grab token and shared ownership of the data, since the run
            // may return on a stop while captures are still going.
            captureQueue().async(
                [target, shared, excluded, channel, source = source, grab = grab, stop]() mutable {
                    if (stop.stop_requested())
                        return;
                    ScreenSnapshotEvent event = captureOne(target, *shared, *excluded, *source);
                    // Dropped before the push, so that once the run has taken the last event no
                    // capture still holds a token.
                    grab.reset();
                    channel->push(std::move(event));
                });
        }
        // Counts targets, not displays, so two targets for one display give two results. With no
        // targets just `finished` is posted.
        for (std::size_t i = 0; i < targets.size(); ++i) {
            auto event = channel->take(stop);
            if (!event || stop.stop_requested())
                return;
            if (i + 1 == targets.size())
                grab.reset();
            post(std::move(*event));
        }
        if (!stop.stop_requested())
            post(ScreenSnapshotEvent::makeFinished());
    }
};

} // namespace

ScreenSnapshotProvider& ScreenSnapshotProvider::shared() {
    static auto* provider = new ScreenSnapshotProvider(ShareableContentSource::x11());
    return *provider;
}

ScreenSnapshotProvider::ScreenSnapshotProvider(std::shared_ptr<ShareableContentSource> source)
    : m_source(source), m_contentCache(std::make_shared<ScreenSnapshotContentCache>(source)) {}

// Rounds up so that a partly covered pixel is included: 100.2 points at scale 1.5 is 150.3, giving
// 151. The clamp comes before the cast to keep large values within int, and it turns a zero side
// into 1.
QSize ScreenSnapshotProvider::makeStreamConfiguration(const QRectF& bounds, double scale) {
    auto side = [scale](double points) {
        const double pixels = std::ceil(points * scale);
        return static_cast<int>(std::clamp(pixels, 1.0, 65535.0));
    };
    return QSize(side(bounds.width()), side(bounds.height()));
}

ScreenSnapshotProviding::Cancellation
ScreenSnapshotProvider::start(const std::vector<ScreenSnapshotTarget>& targets,
                              const std::set<std::uint32_t>& excludingWindowIDs,
                              EventHandler eventHandler) {
    Run run;
    run.targets = targets;
    for (const auto& target : targets)
        run.displayIDs.insert(target.displayID);
    run.excludedIDs = excludingWindowIDs;
    run.epoch = m_cacheEpoch.value();
    run.cache = m_contentCache;
    run.source = m_source;
    run.delivery = ScreenSnapshotEventDelivery::make(std::move(eventHandler));
    // Our transient windows stay hidden until every child's grab is over.
    run.grab = OwnWindowRegistry::shared().hideForGrab();
    auto delivery = run.delivery;
    Task<void> task = Task<void>::start([run = std::move(run)](std::stop_token stop) { run(stop); },
                                        {}, queueExecutor(runQueue()));
    // The delivery is cancelled first, so events already on the main queue are dropped even if the
    // task is past its last stop check. A capture in progress is not interrupted, as
    // captureDisplay() gets no token.
    return [delivery, task] {
        delivery->cancel();
        task.cancel();
    };
}

// The content that comes back is ignored; what counts is the copy the cache keeps for a later run.
void ScreenSnapshotProvider::prefetchContent(const std::set<std::uint32_t>& windowIDs) {
    const std::int64_t epoch = m_cacheEpoch.value();
    auto cache = m_contentCache;
    Task<void>::start(
        [cache, epoch, windowIDs](std::stop_token) {
            cache->advanceEpoch(epoch);
            try {
                cache->content({}, windowIDs, epoch);
            } catch (...) {
                // The prefetch reports nothing; a later run loads for itself.
            }
        },
        {}, queueExecutor(DispatchQueue::global(QoS::utility)));
}

} // namespace zs
