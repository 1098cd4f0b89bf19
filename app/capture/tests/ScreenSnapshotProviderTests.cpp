/*
 * Tests the snapshot provider, its event delivery and its content cache against a fake source. A
 * run takes targets and overlay window numbers, gets the list of displays and windows through the
 * cache, and reports an image or a failure for each target and then a finished event, unless it is
 * cancelled. Events arrive through the main event loop, so tests keep it running until the
 * recorder has what they wait for. Promises hold a load or a capture at a chosen point, which
 * makes overlap and order repeatable. Cache requests carry an epoch, and one that is out of date
 * ends in a CancellationError.
 */
#include "EventLoop.h"
#include "FakeContentSource.h"
#include "ScreenSnapshotProvider.h"

#include <QCoreApplication>
#include <QEvent>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace zs {
namespace {

using testing::FakeContentSource;
using testing::monitor;
using testing::windowInfo;

ShareableContent contentOf(std::vector<MonitorInfo> displays,
                           std::vector<WindowInfo> windows = {}) {
    return ShareableContent{std::move(displays), std::move(windows)};
}

ScreenSnapshotTarget target(std::uint32_t id, QRectF bounds = QRectF(0, 0, 200, 100),
                            double scale = 1.0) {
    return ScreenSnapshotTarget{id, bounds, scale};
}

/// Records a run's events as short texts ("image 1 200x100", "failure 2: ...", "finished").
struct Recorder {
    std::vector<std::string> events;
    std::vector<QImage> images;

    // The handler points back at this recorder, so the recorder must stay alive until the run has
    // finished or been cancelled.
    ScreenSnapshotProviding::EventHandler handler() {
        return [this](const ScreenSnapshotEvent& e) { record(e); };
    }
    // Only image events add to images, so an index into it counts delivered pictures and need not
    // match the index in events.
    void record(const ScreenSnapshotEvent& e) {
        switch (e.kind) {
        case ScreenSnapshotEvent::Kind::image:
            events.push_back("image " + std::to_string(e.displayID) + " " +
                             std::to_string(e.image.width()) + "x" +
                             std::to_string(e.image.height()));
            images.push_back(e.image);
            break;
        case ScreenSnapshotEvent::Kind::failure:
            events.push_back("failure " + std::to_string(e.displayID) + ": " +
                             errorDescription(e.error));
            break;
        case ScreenSnapshotEvent::Kind::finished:
            events.push_back("finished");
            break;
        }
    }
    // Looks at the last event only, so anything delivered after "finished" makes this false again.
    bool finished() const { return !events.empty() && events.back() == "finished"; }
    bool waitFinished() {
        return zs::testing::runEventsUntil([this] { return finished(); });
    }
};

// Lets queued work that should not exist show up before a test says "nothing came".
void settle() {
    // The condition is never true, so events run for the full 150 ms.
    zs::testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(150));
}

TEST(ScreenSnapshotProvider, RunWithoutTargetsOnlyFinishes) {
    auto source = std::make_shared<FakeContentSource>();
    source->contents = {contentOf({monitor(1, QRect(0, 0, 200, 100))})};
    ScreenSnapshotProvider provider(source);
    Recorder recorder;
    // Even without work the handler must hear that the run is over, or a caller waiting for the
    // end would wait forever.
    provider.start({}, {}, recorder.handler());
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_EQ(recorder.events, std::vector<std::string>{"finished"});
    EXPECT_EQ(source->captures, 0);
}

TEST(ScreenSnapshotProvider, DeliversInCompletionOrderThenFinished) {
    auto source = std::make_shared<FakeContentSource>();
    source->contents = {
        contentOf({monitor(1, QRect(0, 0, 200, 100)), monitor(2, QRect(200, 0, 150, 100), 2.0)})};
    Recorder recorder;
    std::promise<void> secondDelivered;
    auto released = secondDelivered.get_future().share();
    // The first display answers only after the second one's picture reached the handler.
    source->onCapture = [released](const MonitorInfo& m) {
        // Display 1 is first in the target list but is held until display 2 was delivered. If
        // captures ran one after the other in that order, display 2 could not overtake it: the
        // wait would end after five seconds and the order check would fail.
        if (m.displayID == 1)
            released.wait_for(std::chrono::seconds(5));
    };
    bool signalled = false;
    ScreenSnapshotProvider provider(source);
    // Root pixels: the 2x display's 150 x 100 points are 300 x 200 pixels.
    provider.start({target(1), target(2, QRectF(200, 0, 300, 200), 2.0)}, {},
                   [&](const ScreenSnapshotEvent& e) {
                       recorder.record(e);
                       // A promise can be fulfilled only once and throws on a second attempt, so
                       // the flag guards it.
                       if (e.displayID == 2 && !signalled) {
                           signalled = true;
                           secondDelivered.set_value();
                       }
                   });
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"image 2 300x200", "image 1 200x100", "finished"}));
    // The first recorded picture has to show display 2's colour, which ties the pixels and not
    // only the number to the right display.
    EXPECT_EQ(recorder.images[0].pixel(0, 0), testing::colourOf(2).rgb());
}

TEST(ScreenSnapshotProvider, CancellingInsideTheHandlerStopsEverythingWithoutDeadlock) {
    auto source = std::make_shared<FakeContentSource>();
    source->contents = {
        contentOf({monitor(1, QRect(0, 0, 200, 100)), monitor(2, QRect(200, 0, 200, 100))})};
    ScreenSnapshotProvider provider(source);
    Recorder recorder;
    // Declared ahead of the call so that the handler can refer to it. It is assigned before the
    // event loop runs, and so before the handler uses it.
    ScreenSnapshotProviding::Cancellation cancel;
    cancel = provider.start({target(1), target(2)}, {}, [&](const ScreenSnapshotEvent& e) {
        recorder.record(e);
        // Called while an event is being delivered, so the cancellation must not wait for that
        // same delivery to end.
        cancel();
        cancel(); // repeatable
    });
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return !recorder.events.empty(); }));
    settle();
    // One event in total: neither the other display's picture nor "finished" may follow a
    // cancellation.
    EXPECT_EQ(recorder.events.size(), 1u);
}

TEST(ScreenSnapshotProvider, CancellingRightAwayDeliversNothing) {
    auto source = std::make_shared<FakeContentSource>();
    source->contents = {contentOf({monitor(1, QRect(0, 0, 200, 100))})};
    ScreenSnapshotProvider provider(source);
    Recorder recorder;
    // The last pair of parentheses calls the returned cancellation at once, before the event loop
    // had a chance to deliver anything.
    provider.start({target(1)}, {}, recorder.handler())();
    settle();
    EXPECT_TRUE(recorder.events.empty());
}

TEST(ScreenSnapshotEventDelivery, LetGoOffTheMainThreadItDiesOnTheMainQueueEvenIfTheProgramEnds) {
    // Runs what earlier tests left queued, because the removal below discards every posted
    // MetaCall event of the application object, not just this test's.
    settle();
    auto witness = std::make_shared<int>(0);
    // Once the local pointer is reset, the handler's capture is the only owner of the number. This
    // weak pointer therefore expires exactly when the handler is destroyed.
    const std::weak_ptr<int> handlerState = witness;
    auto delivery = ScreenSnapshotEventDelivery::make([witness](const ScreenSnapshotEvent&) {});
    witness.reset();
    // Drops the last reference on another thread. The join makes sure this has happened before the
    // check.
    std::thread([last = std::move(delivery)]() mutable { last.reset(); }).join();
    EXPECT_FALSE(handlerState.expired()) << "the handler is not freed off the main thread";

    // The program ends (its application object goes) before the main queue runs the block.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    // The queued block was discarded without running, and what it owned, including the handler,
    // must have gone with it.
    EXPECT_TRUE(handlerState.expired());
}

TEST(ScreenSnapshotProvider, PerDisplayFailuresLeaveTheOtherDisplaysCaptured) {
    auto source = std::make_shared<FakeContentSource>();
    source->contents = {
        contentOf({monitor(1, QRect(0, 0, 200, 100)), monitor(3, QRect(400, 0, 200, 100))})};
    ScreenSnapshotProvider provider(source);
    Recorder recorder;
    // Target 1 has no width, 4 has a scale of zero and 5 is infinitely wide, so they are invalid
    // in themselves. Target 2 is well formed but not among the listed displays. Only 3 can be
    // captured.
    provider.start({target(1, QRectF(0, 0, 0, 100)), target(2), target(3),
                    target(4, QRectF(0, 0, 10, 10), 0.0),
                    target(5, QRectF(0, 0, std::numeric_limits<double>::infinity(), 10))},
                   {}, recorder.handler());
    ASSERT_TRUE(recorder.waitFinished());
    // Leaves out the closing "finished" and sorts the rest, so the check does not depend on the
    // order in which displays are done.
    std::vector<std::string> events(recorder.events.begin(), recorder.events.end() - 1);
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events,
              (std::vector<std::string>{"failure 1: Invalid screen snapshot target for display 1",
                                        "failure 2: ScreenCaptureKit display 2 was not found",
                                        "failure 4: Invalid screen snapshot target for display 4",
                                        "failure 5: Invalid screen snapshot target for display 5",
                                        "image 3 200x100"}));
}

TEST(ScreenSnapshotProvider, ContentFailureFailsEveryTargetWithTheSameError) {
    auto source = std::make_shared<FakeContentSource>();
    source->loadError = std::make_exception_ptr(
        ScreenCaptureServiceError(ScreenCaptureError::noConnection, "no X display"));
    ScreenSnapshotProvider provider(source);
    Recorder recorder;
    provider.start({target(1), target(2)}, {}, recorder.handler());
    ASSERT_TRUE(recorder.waitFinished());
    // The source's own message is repeated for each target, in target order, and the run still
    // closes with "finished".
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"failure 1: no X display",
                                                         "failure 2: no X display", "finished"}));
}

TEST(ScreenSnapshotProvider, MissingOverlayWindowReloadsOnceThenFailsEveryTarget) {
    auto source = std::make_shared<FakeContentSource>();
    // Window 10 is listed but 11 is not. One missing number is enough to cause a reload, and when
    // the second load lacks it too, the run fails without capturing, since the overlay could not
    // be left out of the picture.
    source->contents = {contentOf({monitor(1, QRect(0, 0, 200, 100))}, {windowInfo(10)})};
    ScreenSnapshotProvider provider(source);
    Recorder recorder;
    provider.start({target(1)}, {10, 11}, recorder.handler());
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_EQ(
        recorder.events,
        (std::vector<std::string>{
            "failure 1: ScreenCaptureKit selection overlay windows were not found", "finished"}));
    EXPECT_EQ(source->loads, 2);
    EXPECT_EQ(source->captures, 0);
}

TEST(ScreenSnapshotProvider, OverlayWindowsAreFoundByFrameOrClientNumber) {
    auto source = std::make_shared<FakeContentSource>();
    auto managed = windowInfo(20);
    managed.clientWindow = 21; // reparented under a frame by a window manager
    source->contents = {contentOf({monitor(1, QRect(0, 0, 200, 100))}, {windowInfo(10), managed})};
    ScreenSnapshotProvider provider(source);
    Recorder recorder;
    // 10 matches a window's own number and 21 matches only a client number. The single load below
    // shows that both were found without a reload.
    provider.start({target(1)}, {10, 21}, recorder.handler());
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"image 1 200x100", "finished"}));
    EXPECT_EQ(source->loads, 1);
}

TEST(ScreenSnapshotProvider, CachedContentIsReusedUntilARunNeedsMore) {
    auto source = std::make_shared<FakeContentSource>();
    const auto one = contentOf({monitor(1, QRect(0, 0, 200, 100))});
    const auto two =
        contentOf({monitor(1, QRect(0, 0, 200, 100)), monitor(2, QRect(200, 0, 200, 100))});
    // The prefetch sees one display; the display attached later needs two fresh loads.
    source->contents = {one, one, two};
    ScreenSnapshotProvider provider(source);
    provider.prefetchContent();
    // Waits for the prefetch to land in the cache; otherwise the first run could start while the
    // load is still going on.
    ASSERT_TRUE(
        zs::testing::runEventsUntil([&] { return provider.contentCache().hasCachedContent(); }));

    Recorder first;
    provider.start({target(1)}, {}, first.handler());
    ASSERT_TRUE(first.waitFinished());
    // Still the prefetch's load: the first run found display 1 in the cache.
    EXPECT_EQ(source->loads, 1);

    Recorder second;
    provider.start({target(1), target(2)}, {}, second.handler());
    ASSERT_TRUE(second.waitFinished());
    // Display 2 is not in the cache, so the run loads afresh, gets the one-display list again, and
    // loads once more to find it. That makes one plus two.
    EXPECT_EQ(source->loads, 3);
    EXPECT_EQ(second.events.size(), 3u);
    EXPECT_EQ(std::count(second.events.begin(), second.events.end(), "image 2 200x100"), 1);

    Recorder third;
    provider.start({target(2)}, {}, third.handler());
    ASSERT_TRUE(third.waitFinished());
    // The cache now holds the two-display list, so a run for display 2 alone needs no load.
    EXPECT_EQ(source->loads, 3);
}

TEST(ScreenSnapshotProvider, ConcurrentRunsShareOneLoad) {
    auto source = std::make_shared<FakeContentSource>();
    source->contents = {contentOf({monitor(1, QRect(0, 0, 200, 100))})};
    std::promise<void> release;
    auto released = release.get_future().share();
    auto loadStarted = std::make_shared<std::promise<void>>();
    auto started = loadStarted->get_future();
    source->onLoad = [released, loadStarted](int n) {
        // Signals on the first load only, because a promise cannot be set twice; a second load
        // would throw here instead of merely being counted.
        if (n == 0)
            loadStarted->set_value();
        released.wait_for(std::chrono::seconds(5));
    };
    ScreenSnapshotProvider provider(source);
    Recorder a;
    Recorder b;
    provider.start({target(1)}, {}, a.handler());
    provider.start({target(1)}, {}, b.handler());
    // Waits without running the event loop, so the load has to start on another thread.
    ASSERT_EQ(started.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(provider.contentCache().isLoading());
    release.set_value();
    ASSERT_TRUE(a.waitFinished());
    ASSERT_TRUE(b.waitFinished());
    // The load was held until both runs had been started, so one load means that the second run
    // did not make its own.
    EXPECT_EQ(source->loads, 1);
    EXPECT_FALSE(provider.contentCache().isLoading());
}

TEST(ScreenSnapshotProvider, PixelSizeRoundsUpToWholePixels) {
    struct Row {
        const char* name;
        QRectF bounds;
        double scale;
        QSize pixels;
    };
    // The size in points is multiplied by the scale and then rounded up: 1001 at 1.5 is 1501.5 and
    // becomes 1502, and 0.3 becomes 1, so a tiny display never ends up with zero pixels.
    const Row rows[] = {
        {"retinaLaptop", QRectF(0, 0, 1512, 982), 2.0, QSize(3024, 1964)},
        {"fractionOfAPoint", QRectF(0, 0, 0.3, 0.3), 1.0, QSize(1, 1)},
        {"fractionalScale", QRectF(0, 0, 1001, 10), 1.5, QSize(1502, 15)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScreenSnapshotProvider::makeStreamConfiguration(row.bounds, row.scale),
                  row.pixels);
    }
}

TEST(ScreenSnapshotContentCache, StaleEpochsAreRefusedAndAdvancingDropsTheCache) {
    auto source = std::make_shared<FakeContentSource>();
    source->contents = {contentOf({monitor(1, QRect(0, 0, 200, 100))})};
    ScreenSnapshotContentCache cache(source);
    cache.content({1}, {}, 0);
    EXPECT_TRUE(cache.hasCachedContent());
    // Skips an epoch on purpose, so that 1 can be tried below as a number that is newer than the
    // start but older than the current one.
    cache.advanceEpoch(2);
    EXPECT_FALSE(cache.hasCachedContent());
    EXPECT_THROW(cache.content({1}, {}, 0), CancellationError);
    cache.advanceEpoch(1); // older: ignored
    EXPECT_EQ(cache.activeEpoch(), 2);
    EXPECT_EQ(cache.content({1}, {}, 2).displays.size(), 1u);
    // One load before the advance and one after it. The refused request did not reach the source.
    EXPECT_EQ(source->loads, 2);
}

TEST(ScreenSnapshotContentCache, AdvancingDuringALoadMakesItsWaitersStale) {
    auto source = std::make_shared<FakeContentSource>();
    source->contents = {contentOf({monitor(1, QRect(0, 0, 200, 100))})};
    std::promise<void> release;
    auto released = release.get_future().share();
    source->onLoad = [released](int) { released.wait_for(std::chrono::seconds(5)); };
    auto cache = std::make_shared<ScreenSnapshotContentCache>(source);
    // The request blocks until the load is done, so it runs on its own thread while this one
    // advances the epoch.
    auto waiter = std::async(std::launch::async, [cache] { return cache->content({1}, {}, 0); });
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return cache->isLoading(); }));
    cache->advanceEpoch(1);
    // The cache forgets the load as soon as the epoch moves on, although the source is still held
    // and has not returned.
    EXPECT_FALSE(cache->isLoading());
    release.set_value();
    EXPECT_THROW(waiter.get(), CancellationError);
    // The outdated load ran to its end, but its result must not be stored under the new epoch.
    EXPECT_FALSE(cache->hasCachedContent());
}

TEST(ScreenSnapshotContentCache, AWaitEndsWhenItsRunIsCancelled) {
    auto source = std::make_shared<FakeContentSource>();
    std::promise<void> release;
    auto released = release.get_future().share();
    source->onLoad = [released](int) { released.wait_for(std::chrono::seconds(5)); };
    auto cache = std::make_shared<ScreenSnapshotContentCache>(source);
    std::stop_source stop;
    auto waiter = std::async(std::launch::async, [cache, token = stop.get_token()] {
        return cache->content({}, {}, 0, token);
    });
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return cache->isLoading(); }));
    stop.request_stop();
    // The load is still held at this point, so the waiter has to be woken by the stop request
    // itself. The release comes afterwards for that reason; done earlier, the wait could end
    // normally and prove nothing.
    EXPECT_THROW(waiter.get(), CancellationError);
    release.set_value();
}

} // namespace
} // namespace zs
