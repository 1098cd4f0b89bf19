/*
 * Checks which callbacks a capture session lets through and when its polling timer ticks. A
 * callback carries the session's handle together with a capturer or a finishing phase, and it
 * counts only while the session still holds that same capturer or is in that same phase. The timer
 * tests first check the deadline arithmetic alone, then drive a timer by hand with a fake clock,
 * and last let a real one poll a capturer, which must end with stop() and must not keep the
 * capturer alive.
 */
#include "ScrollCaptureSession.h"

#include "EventLoop.h"
#include "FakeRawInputMonitor.h"
#include "ScrollTestSupport.h"
#include "SyntheticPage.h"

#include <atomic>
#include <gtest/gtest.h>

namespace zs {
namespace {

using namespace std::chrono_literals;
using Phase = ScrollCaptureSession::Phase;
using testing::CapturerRig;
using testing::SyntheticPage;
using testing::viewportFrame;

TEST(ScrollCaptureSessionTest, PhasesCompareByCaseAndStopID) {
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    EXPECT_EQ(Phase::idle(), Phase::idle());
    EXPECT_EQ(Phase::capturing(), Phase::capturing());
    EXPECT_EQ(Phase::finishing(a), Phase::finishing(a));
    // Each stop has its own ID, so a result that belongs to an earlier stop can be told from one
    // that belongs to the present stop.
    EXPECT_FALSE(Phase::finishing(a) == Phase::finishing(b));
    EXPECT_FALSE(Phase::idle() == Phase::capturing());

    ScrollCaptureSession session;
    struct Case {
        Phase phase;
        bool capturing;
        bool active;
    } cases[] = {{Phase::idle(), false, false},
                 {Phase::capturing(), true, true},
                 {Phase::finishing(a), false, true}};
    // One session goes through all the phases: finishing still counts as active although it no
    // longer captures.
    for (const auto& c : cases) {
        session.setPhase(c.phase);
        EXPECT_EQ(session.isCapturing(), c.capturing);
        EXPECT_EQ(session.isActive(), c.active);
    }
}

TEST(ScrollCaptureSessionTest, CallbacksCountOnlyForTheHeldCapturerAndStop) {
    CapturerRig rig;
    const QImage page = SyntheticPage{200, 800}.render();
    rig.source->settle(viewportFrame(page, 0, 200));
    auto capturer = ScrollCapturer::create(rig.dependencies());
    // Built from the same rig but never given to the session, so only the identity of the capturer
    // can tell its callbacks apart.
    auto older = ScrollCapturer::create(rig.dependencies());
    auto session = std::make_unique<ScrollCaptureSession>();
    session->setPhase(Phase::capturing());
    session->setCapturer(capturer);
    // The handle is used again after the session is destroyed further down, so it must not keep
    // the session alive.
    const auto handle = session->handle();

    int previews = 0;
    int finishes = 0;
    const auto preview = [&](const Image&) { ++previews; };
    const auto finish = [&] { ++finishes; };
    ScrollCaptureSession::forwardPreviewIfCurrent(Image(), handle, capturer, preview);
    ScrollCaptureSession::forwardPreviewIfCurrent(Image(), handle, older, preview);
    ScrollCaptureSession::finishIfCurrent(handle, capturer, finish);
    ScrollCaptureSession::finishIfCurrent(handle, older, finish);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(finishes, 1);

    // While finishing a key press changes nothing; a late result of another stop is dropped.
    const Phase stopping = Phase::finishing(QUuid::createUuid());
    session->setPhase(stopping);
    ScrollCaptureSession::finishIfCurrent(handle, capturer, finish);
    EXPECT_EQ(finishes, 1);
    int results = 0;
    const auto result = [&](std::optional<Image>) { ++results; };
    // A fresh ID matches no stop of this session: the result is dropped and the phase stays as it
    // was, so the real result can still complete it.
    ScrollCaptureSession::completeFinishing(Image(), handle, Phase::finishing(QUuid::createUuid()),
                                            result);
    EXPECT_EQ(results, 0);
    EXPECT_EQ(session->phase(), stopping);
    ScrollCaptureSession::completeFinishing(Image(), handle, stopping, result);
    EXPECT_EQ(results, 1);
    EXPECT_EQ(session->phase(), Phase::idle());
    // The preview close while finishing: idle, the stitched image arriving later is dropped.
    session->setPhase(stopping);
    session->setPhase(Phase::idle());
    ScrollCaptureSession::completeFinishing(Image(), handle, stopping, result);
    EXPECT_EQ(results, 1);

    // Stop lets the capturer go: its previews no longer count.
    zs::testing::FakeRawInputMonitor keys;
    // The session takes over the subscription. That stop() releases it shows in the subscription
    // count falling to 0.
    session->setKeyMonitor(keys.subscribe(kindBit(RawInputKind::keyDown), [](auto&) {}));
    EXPECT_EQ(keys.selectedKinds(), kindBit(RawInputKind::keyDown));
    capturer->onPreviewUpdated = preview;
    session->stop();
    EXPECT_EQ(keys.subscriptionCount(), 0u);
    EXPECT_FALSE(session->capturer());
    EXPECT_FALSE(capturer->onPreviewUpdated);
    ScrollCaptureSession::forwardPreviewIfCurrent(Image(), handle, capturer, preview);
    EXPECT_EQ(previews, 1);

    // A gone session or capturer: nothing.
    session->setCapturer(capturer);
    // Back to capturing, so that the phase cannot be the reason why the calls below are dropped.
    session->setPhase(Phase::capturing());
    std::weak_ptr<ScrollCapturer> weak = older;
    older.reset();
    ScrollCaptureSession::finishIfCurrent(handle, weak, finish);
    session.reset();
    ScrollCaptureSession::finishIfCurrent(handle, capturer, finish);
    ScrollCaptureSession::forwardPreviewIfCurrent(Image(), handle, capturer, preview);
    ScrollCaptureSession::completeFinishing(Image(), handle, stopping, result);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(results, 1);
    // The condition is never true, so this runs the event loop for the full 20 ms and lets work
    // already posted finish while the rig still exists.
    zs::testing::runEventsUntil([] { return false; }, 20ms);
}

TEST(FrameStepTimerTest, NextDeadlineMergesMissedTicks) {
    const auto p = 250ms;
    // `last` is the index of the deadline served last, and deadline n is due at n * 250 ms. The
    // expected index is the larger of last + 1 and the whole periods elapsed: at 760 ms these are
    // 2 and 3, so 3; at 300 ms they are 2 and 1, so 2.
    struct Case {
        std::chrono::nanoseconds now;
        long long last;
        long long next;
    } cases[] = {
        {250ms, 1, 2},  // on time
        {300ms, 1, 2},  // a little late: the next deadline is still 500 ms
        {760ms, 1, 3},  // deadline 2 (500) and 3 (750) missed: one tick at once for both
        {1000ms, 1, 4}, // exactly on deadline 4
        {0ms, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameStepTimer::nextTickIndex(0ns, p, c.now, c.last), c.next) << c.now.count();
}

TEST(FrameStepTimerTest, TicksAtFixedDeadlinesUntilCancelled) {
    // A fake clock and a scheduler that records the delays and runs the block at once.
    std::chrono::nanoseconds now = 1s;
    std::vector<std::chrono::nanoseconds> delays;
    std::vector<std::function<void()>> pending;
    FrameStepTimer::Clock clock;
    clock.now = [&] { return now; };
    clock.schedule = [&](std::chrono::nanoseconds delay, std::function<void()> block) {
        delays.push_back(delay);
        pending.push_back(std::move(block));
    };
    int ticks = 0;
    // Each tick moves the fake clock on by its own cost, as a slow grab would. There is one entry
    // for each of the four ticks the loop below fires.
    const std::vector<std::chrono::nanoseconds> tickCosts{0ms, 100ms, 600ms, 0ms};
    FrameStepTimer timer(
        DispatchQueue::main(), 250ms, [&] { now += tickCosts[static_cast<std::size_t>(ticks++)]; },
        clock);
    timer.start();
    for (int i = 0; i < 4; ++i) {
        now += delays.back(); // the scheduler fires on time
        // The block is moved out before it runs because running it schedules the next one, and
        // that push may reallocate `pending` under a function still executing.
        auto block = std::move(pending.back());
        block();
    }
    EXPECT_EQ(ticks, 4);
    // Late ticks do not shift the grid; the two deadlines missed by the slow tick make one.
    EXPECT_EQ(delays, (std::vector<std::chrono::nanoseconds>{250ms, 250ms, 150ms, 0ms, 150ms}));
    // Counted from the start, the ticks run at 250, 500, 750 and 1350 ms. The second ends at 600,
    // 150 ms before deadline 750. The third ends at 1350, past 1000 and 1250, hence the delay of
    // 0, and the next deadline, 1500, is again 150 ms away.
    timer.cancel();
    // The block scheduled before the cancel still fires, but it must neither tick nor schedule
    // another one.
    pending.back()();
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(delays.size(), 5u);
}

TEST(FrameStepTimerTest, RealTicksStopWithTheSessionAndHoldTheCapturerWeakly) {
    CapturerRig rig;
    const QImage page = SyntheticPage{200, 800}.render();
    rig.source->settle(viewportFrame(page, 0, 200));
    auto capturer = ScrollCapturer::create(rig.dependencies());
    ScrollCaptureSession session;
    session.setPhase(Phase::capturing());
    session.setCapturer(capturer);
    session.startManualPolling(capturer);
    const int before = rig.source->grabs;
    ASSERT_TRUE(zs::testing::runEventsUntil([&] {
        // The grabs happen on another thread while this condition runs on the main one, so the
        // counter is read under the source's lock.
        std::lock_guard guard(rig.source->lock);
        return rig.source->grabs >= before + 4;
    }));
    session.stop();
    EXPECT_FALSE(session.hasTimer());
    // The capturer outlives the session's hold only through this test's pointer.
    std::weak_ptr<ScrollCapturer> weak = capturer;
    capturer.reset();
    // The wait leaves time for a frame step that was still under way when the session stopped.
    zs::testing::runEventsUntil([&] { return weak.expired(); }, 2s);
    EXPECT_TRUE(weak.expired());
    int grabs = 0;
    {
        std::lock_guard guard(rig.source->lock);
        grabs = rig.source->grabs;
    }
    // Another 600 ms of event loop without a new grab shows that the polling has ended for good.
    zs::testing::runEventsUntil([] { return false; }, 600ms);
    std::lock_guard guard(rig.source->lock);
    EXPECT_EQ(rig.source->grabs, grabs);
}

} // namespace
} // namespace zs
