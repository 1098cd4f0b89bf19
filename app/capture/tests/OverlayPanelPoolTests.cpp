/*
 * Checks the life of pooled overlay panels: warmed per display, made ready by a first frame or a
 * timeout, leased, returned, and replaced once idle after a session. The fixture gives the pool an
 * environment of lambdas that store posted blocks and timers, so a test decides when a frame
 * arrives or a delay runs out. Panels are closed through deferred deletion, so tests flush that
 * before they look at a QPointer. The X11 tests at the end use a pool with its default environment
 * and ask the window server what is really on screen.
 */
#include "CursorChipWindow.h"
#include "EventLoop.h"
#include "OverlayPanelPool.h"
#include "OwnWindowRegistry.h"
#include "ScreenCapture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

namespace zs {
namespace {

OverlayScreen screen(std::optional<std::uint32_t> id, QRectF frame, double scale = 1) {
    return OverlayScreen{id, frame, scale, nullptr};
}

// Two displays side by side, the second starting where the first ends, with different sizes so
// that a panel fitted to the wrong one is noticed.
const QRectF kLeft(0, 0, 1920, 1080);
const QRectF kRight(1920, 0, 1280, 1024);

/// A pool over fake screens whose posted first frames and timeouts run only when told to.
class OverlayPanelPoolTest : public ::testing::Test {
protected:
    OverlayPanelPoolTest()
        : pool(OverlayPanelPool::Environment{
              [this] { return screens; },
              [this](std::function<void()> block) { posted.push_back(std::move(block)); },
              [this](const WorkItemPtr& item, double seconds) {
                  timeouts.push_back(item);
                  delays.push_back(seconds);
              },
              [this] { ++trims; },
              [this](const std::set<std::uint32_t>& numbers) { replaced.push_back(numbers); }}) {}

    // Deletes what the test leased and the pool has not closed yet. A QPointer to a closed panel
    // is null, and deleting null does nothing. A panel leased twice is listed twice, but the first
    // delete clears both entries.
    ~OverlayPanelPoolTest() override {
        for (auto& panel : lent)
            delete panel.data();
        flushDeletes();
    }

    void runPosted() {
        // The list is moved out first because a block may post another one. That one lands in the
        // emptied `posted` and waits for the next call.
        auto blocks = std::move(posted);
        posted.clear();
        for (auto& block : blocks)
            block();
    }
    static void flushDeletes() {
        // Without a running event loop, objects given to deleteLater would stay alive, so their
        // delete events are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    OverlayPanel* lease(const OverlayScreen& s) {
        OverlayPanel* panel = pool.leasePanel(s);
        lent.push_back(panel);
        return panel;
    }

    std::vector<OverlayScreen> screens{screen(1, kLeft), screen(2, kRight)};
    std::vector<std::function<void()>> posted;
    // `timeouts` and `delays` grow together: the same index is the same scheduled item.
    std::vector<WorkItemPtr> timeouts;
    std::vector<double> delays;
    int trims = 0;
    std::vector<std::set<std::uint32_t>> replaced;
    std::vector<QPointer<OverlayPanel>> lent;
    // Declared last on purpose: the lambdas given to it use the members above, which must exist
    // before the pool is built and outlive it.
    OverlayPanelPool pool;
};

// Warming gives a panel its native window, geometry and a temporary content view without showing
// it. The first frame then cancels the 5 second timeout, drops that view and records the surface
// as presented, which is what lets the second prewarm skip it.
TEST_F(OverlayPanelPoolTest, PrewarmWarmsEveryDisplayUnmappedAndEachTurnsReadyAtItsFirstFrame) {
    pool.prewarm(screens);
    OverlayPanel* left = pool.warmingPanel(1);
    OverlayPanel* right = pool.warmingPanel(2);
    ASSERT_TRUE(left && right);
    EXPECT_NE(left, right);
    EXPECT_EQ(delays, (std::vector<double>{5.0, 5.0}));
    EXPECT_TRUE(pool.hasWarmupTimeout(1) && pool.hasWarmupTimeout(2));
    for (OverlayPanel* panel : {left, right}) {
        EXPECT_FALSE(panel->isVisible()) << "a warm-up never maps a panel";
        EXPECT_NE(panel->windowNumber(), 0u) << "its native window exists";
        EXPECT_NE(panel->contentView(), nullptr);
        EXPECT_TRUE(panel->ignoresMouseEvents());
    }
    EXPECT_EQ(left->geometry(), kLeft.toRect());
    EXPECT_EQ(right->geometry(), kRight.toRect());

    runPosted();
    EXPECT_EQ(pool.readyPanel(1), left);
    EXPECT_EQ(pool.readyPanel(2), right);
    EXPECT_EQ(pool.warmingPanel(1), nullptr);
    EXPECT_FALSE(pool.hasWarmupTimeout(1) || pool.hasWarmupTimeout(2));
    EXPECT_TRUE(timeouts[0]->isCancelled() && timeouts[1]->isCancelled());
    EXPECT_EQ(left->presentedSurface, OverlayPanel::signatureOf(screens[0]));
    EXPECT_EQ(left->contentView(), nullptr);

    // A second pre-warm finds everything presented and changes nothing.
    pool.prewarm(screens);
    EXPECT_EQ(pool.readyPanel(1), left);
    EXPECT_TRUE(posted.empty());
}

TEST_F(OverlayPanelPoolTest, PrewarmLeavesADisplayInUseAloneAndPrunesVanishedDisplays) {
    pool.prewarm(screens);
    runPosted();
    OverlayPanel* leased = lease(screens[0]);
    // The new scale would normally call for another warm-up, but display 1 is leased and so must
    // be left alone.
    screens[0].scale = 2;
    pool.prewarm(screens);
    EXPECT_EQ(pool.warmingPanel(1), nullptr);
    EXPECT_EQ(pool.readyPanel(1), nullptr);
    EXPECT_EQ(pool.leaseCount(1), 1);

    // Display 2 unplugged while its panel warms again, display 3 plugged in.
    QPointer<OverlayPanel> right = pool.readyPanel(2);
    // Moving the frame makes the ready panel outdated, so the same panel goes back to warming and
    // its timeout is pending when the display vanishes.
    screens[1].frame = kRight.translated(0, 100);
    pool.prewarm(screens);
    ASSERT_EQ(pool.warmingPanel(2), right.data());
    screens = {screens[0], screen(3, kRight)};
    pool.prewarm(screens);
    flushDeletes();
    EXPECT_TRUE(right.isNull()) << "the vanished display's warming panel is closed";
    EXPECT_FALSE(pool.hasWarmupTimeout(2));
    EXPECT_NE(pool.warmingPanel(3), nullptr);

    // The leased panel of a display that is gone is closed when it comes back.
    screens = {screen(3, kRight)};
    QPointer<OverlayPanel> weakLeased = leased;
    pool.returnPanel(leased);
    flushDeletes();
    EXPECT_TRUE(weakLeased.isNull());
    // The lease count entry is removed and not left at zero, so a vanished display leaves nothing
    // behind.
    EXPECT_FALSE(pool.hasLeaseCountEntry(1));
}

// A panel is ready only for the surface it was presented on, that is its frame and scale. On a
// mismatch the pool fits the same panel again and does not make another.
TEST_F(OverlayPanelPoolTest, AChangedScaleWarmsAgainOnPrewarmAndOnReturn) {
    pool.prewarm(screens);
    runPosted();
    OverlayPanel* ready = pool.readyPanel(1);
    screens[0].scale = 2;
    pool.prewarm(screens);
    EXPECT_EQ(pool.warmingPanel(1), ready) << "the same panel, fitted again";
    EXPECT_EQ(pool.readyPanel(1), nullptr);
    EXPECT_FALSE(ready->presentedSurface);
    runPosted();
    ASSERT_EQ(pool.readyPanel(1), ready);

    OverlayPanel* leased = lease(screens[0]);
    EXPECT_EQ(leased, ready);
    EXPECT_TRUE(leased->markSurfacePresented(screens[0], leased->surfacePresentationToken));
    // The frame was marked at scale 2, so at its return the panel no longer matches the display's
    // current scale of 1.
    screens[0].scale = 1;
    pool.returnPanel(leased);
    EXPECT_EQ(pool.warmingPanel(1), leased) << "returned after the change: warmed again";
    EXPECT_EQ(pool.readyPanel(1), nullptr);
}

// Leasing a warming panel ends its warm-up: the timeout is cancelled, the view removed, and the
// first frame still in the queue must not make a leased panel ready. With nothing warming or ready
// left, the next lease creates a panel, so one display can have two leases.
TEST_F(OverlayPanelPoolTest, LeasesTakeTheWarmingPanelThenTheReadyOneThenANewOne) {
    pool.prewarm(screens);
    OverlayPanel* warming = pool.warmingPanel(1);
    OverlayPanel* first = lease(screens[0]);
    EXPECT_EQ(first, warming);
    EXPECT_FALSE(pool.hasWarmupTimeout(1));
    EXPECT_TRUE(timeouts[0]->isCancelled());
    EXPECT_EQ(first->contentView(), nullptr) << "its warm-up view is gone";
    runPosted(); // the abandoned warm-up's first frame changes nothing
    EXPECT_EQ(pool.readyPanel(1), nullptr);
    EXPECT_TRUE(pool.isLeased(first));

    OverlayPanel* second = lease(screens[0]);
    EXPECT_NE(second, first);
    EXPECT_EQ(pool.leaseCount(1), 2);
    EXPECT_EQ(second->configuredSurface, OverlayPanel::signatureOf(screens[0]));

    // The first back without a presented frame warms again; the second, presented, becomes
    // ready and closes the panel warming for its display.
    pool.returnPanel(first);
    EXPECT_EQ(pool.warmingPanel(1), first);
    EXPECT_EQ(pool.leaseCount(1), 1);
    ASSERT_TRUE(second->markSurfacePresented(screens[0], second->surfacePresentationToken));
    QPointer<OverlayPanel> weakFirst = first;
    pool.returnPanel(second);
    flushDeletes();
    EXPECT_TRUE(weakFirst.isNull());
    EXPECT_EQ(pool.readyPanel(1), second);
    EXPECT_EQ(pool.warmingPanel(1), nullptr);
    EXPECT_FALSE(pool.hasLeaseCountEntry(1));
    EXPECT_FALSE(pool.isLeased(second));
    EXPECT_FALSE(second->isVisible());
}

TEST_F(OverlayPanelPoolTest, AFirstFrameOfAnOlderFitIsIgnoredAndATimeoutStillMakesThePanelReady) {
    pool.prewarm(screens);
    OverlayPanel* panel = pool.warmingPanel(1);
    // Holds the first-frame blocks of both displays. The one for display 1 belongs to the fit that
    // the next prewarm replaces.
    const auto staleFrames = std::move(posted);
    posted.clear();
    screens[0].frame = QRectF(0, 0, 2560, 1440);
    pool.prewarm(screens);
    ASSERT_EQ(pool.warmingPanel(1), panel);
    for (const auto& block : staleFrames)
        block();
    EXPECT_EQ(pool.warmingPanel(1), panel) << "the first fit's frame does not count";

    // No frame at all: the timeout (the newest one for the display) makes it ready unpresented.
    ASSERT_EQ(timeouts.size(), 3u);
    EXPECT_TRUE(timeouts[0]->isCancelled());
    timeouts[2]->perform();
    EXPECT_EQ(pool.readyPanel(1), panel);
    EXPECT_FALSE(panel->presentedSurface);
    // Throws away the second fit's frame, which never ran, so the panel is ready but has no
    // presented surface.
    posted.clear();
    pool.prewarm(screens);
    EXPECT_EQ(pool.warmingPanel(1), panel) << "an unpresented ready panel is warmed again";
}

// Pooling goes by display ID. Without one, a prewarm does nothing and a leased panel is not
// tracked, so its return closes it. A plain widget is the caller's own, here on the stack, so the
// pool must hide it and not delete it.
TEST_F(OverlayPanelPoolTest, APlainWindowIsOnlyHiddenAndAScreenWithoutDisplayIDIsNotPooled) {
    pool.prewarm({screen(std::nullopt, kLeft)});
    EXPECT_TRUE(posted.empty());

    QWidget plain;
    plain.show();
    pool.returnPanel(&plain);
    EXPECT_FALSE(plain.isVisible());

    QPointer<OverlayPanel> loose = pool.leasePanel(screen(std::nullopt, kLeft));
    ASSERT_TRUE(loose);
    EXPECT_FALSE(pool.isLeased(loose));
    pool.returnPanel(loose);
    flushDeletes();
    EXPECT_TRUE(loose.isNull());
}

/// The pool's idle drop: the newest work item scheduled with the idle delay.
WorkItemPtr idleDrop(const std::vector<WorkItemPtr>& timeouts, const std::vector<double>& delays) {
    // Searches backwards, and the test before the decrement ends the loop at index 0 and on an
    // empty list. The item found may already be cancelled or done, so callers check that
    // themselves; null means no drop was scheduled.
    for (std::size_t i = timeouts.size(); i-- > 0;) {
        if (delays[i] == OverlayPanelPool::idleDropDelay)
            return timeouts[i];
    }
    return nullptr;
}

// The idle drop is scheduled when the last lease comes back, not by a warm-up and not while
// another panel is still out. Running it closes the used panels and starts fresh ones, whose
// window numbers are reported in a single set. The trim waits for the posted blocks, by which time
// the old panels have been deleted.
TEST_F(OverlayPanelPoolTest, AfterASessionTheUsedPanelsGoOnceIdleAndFreshOnesWarm) {
    pool.prewarm(screens);
    runPosted();
    EXPECT_FALSE(pool.hasPendingIdleDrop()) << "the launch warm-up holds no window buffer";
    OverlayPanel* left = lease(screens[0]);
    OverlayPanel* right = lease(screens[1]);
    for (auto [panel, s] : {std::pair{left, screens[0]}, std::pair{right, screens[1]}})
        ASSERT_TRUE(panel->markSurfacePresented(s, panel->surfacePresentationToken));

    // Still in the session while one panel is out.
    pool.returnPanel(left);
    EXPECT_FALSE(pool.hasPendingIdleDrop());
    EXPECT_EQ(idleDrop(timeouts, delays), nullptr);
    pool.returnPanel(right);
    ASSERT_TRUE(pool.hasPendingIdleDrop());
    const WorkItemPtr drop = idleDrop(timeouts, delays);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(pool.readyPanel(1), left);
    EXPECT_EQ(pool.readyPanel(2), right);

    QPointer<OverlayPanel> weakLeft = left;
    QPointer<OverlayPanel> weakRight = right;
    // Stands in for the idle delay running out.
    drop->perform();
    EXPECT_FALSE(pool.hasPendingIdleDrop());
    EXPECT_EQ(trims, 0) << "the pages are returned once the panels are gone";
    flushDeletes();
    EXPECT_TRUE(weakLeft.isNull() && weakRight.isNull());
    std::set<std::uint32_t> freshNumbers;
    for (std::uint32_t id : {1u, 2u}) {
        OverlayPanel* fresh = pool.warmingPanel(id);
        ASSERT_NE(fresh, nullptr) << "display " << id;
        EXPECT_FALSE(fresh->isVisible());
        EXPECT_NE(fresh->windowNumber(), 0u) << "its native window is ready";
        freshNumbers.insert(fresh->windowNumber());
    }
    EXPECT_EQ(replaced, std::vector<std::set<std::uint32_t>>{freshNumbers})
        << "the snapshot content is told the fresh panels' windows";
    runPosted();
    EXPECT_EQ(trims, 1);
    EXPECT_NE(pool.readyPanel(1), nullptr);
    EXPECT_NE(pool.readyPanel(2), nullptr);
    EXPECT_FALSE(pool.hasPendingIdleDrop()) << "nothing more to drop until the next session";
}

// A new lease within the idle time cancels the drop and gets the same panel back. The cancelled
// item does nothing even when performed, and the next return schedules a new item, so the delay
// starts again.
TEST_F(OverlayPanelPoolTest, ASessionBeforeTheIdleDropGetsTheWarmPanelAndPutsTheDropOff) {
    pool.prewarm(screens);
    runPosted();
    OverlayPanel* first = lease(screens[0]);
    ASSERT_TRUE(first->markSurfacePresented(screens[0], first->surfacePresentationToken));
    pool.returnPanel(first);
    const WorkItemPtr drop = idleDrop(timeouts, delays);
    ASSERT_NE(drop, nullptr);

    OverlayPanel* again = lease(screens[0]);
    EXPECT_EQ(again, first) << "the warm panel, buffer and all";
    EXPECT_TRUE(drop->isCancelled());
    EXPECT_FALSE(pool.hasPendingIdleDrop());
    drop->perform();
    EXPECT_TRUE(pool.isLeased(again)) << "a cancelled drop leaves the session's panel alone";

    pool.returnPanel(again);
    const WorkItemPtr later = idleDrop(timeouts, delays);
    ASSERT_NE(later, nullptr);
    EXPECT_NE(later, drop) << "the idle time counts from the end of the last session";
    EXPECT_FALSE(later->isCancelled());
    EXPECT_EQ(pool.readyPanel(1), again);
}

// A frame counts only if its token, frame and scale all match the latest fit. Before any fit even
// token 0 is refused. The first three cases each get one of these wrong, and the last gets all of
// them right.
TEST(OverlayPanel, MarksAFrameOnlyForItsCurrentFitAndSurface) {
    OverlayPanel panel(kLeft);
    const OverlayScreen left = screen(1, kLeft, 2);
    EXPECT_FALSE(panel.markSurfacePresented(left, 0)) << "never fitted";
    const std::uint64_t token = panel.fitSurface(left);
    EXPECT_EQ(token, 1u);
    EXPECT_EQ(panel.minimumSize(), kLeft.size().toSize());
    EXPECT_EQ(panel.maximumSize(), kLeft.size().toSize());
    const struct {
        const char* name;
        OverlayScreen screen;
        std::uint64_t token;
        bool marked;
    } cases[] = {
        {"older token", left, token - 1, false},
        {"moved frame", screen(1, kLeft.translated(10, 0), 2), token, false},
        {"other scale", screen(1, kLeft, 1), token, false},
        {"current fit", left, token, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panel.markSurfacePresented(c.screen, c.token), c.marked);
    }
    EXPECT_EQ(panel.presentedSurface, OverlayPanel::signatureOf(left));
    // Fitting to the same surface keeps the presented one; another surface drops it.
    EXPECT_EQ(panel.fitSurface(left), 2u);
    EXPECT_TRUE(panel.presentedSurface);
    panel.fitSurface(screen(1, kRight, 2));
    EXPECT_FALSE(panel.presentedSurface);
}

TEST(X11OverlayPanelPool, APanelQtPaintedIsReplacedByAFreshOneWithoutItsBuffer) {
    OverlayPanelPool pool;
    QScreen* qscreen = QGuiApplication::primaryScreen();
    const auto id = OverlayScreen::from(qscreen).displayID;
    ASSERT_TRUE(id);
    OverlayPanel* panel = pool.leasePanel(qscreen);
    ASSERT_TRUE(pool.isLeased(panel));
    // As the editor paints it: through Qt, into a buffer the size of the display.
    panel->orderFront();
    ASSERT_TRUE(testing::runEventsUntil([&] { return panel->holdsWindowBuffer(); }));
    // Turns null once the old panel is deleted, so a fresh panel that happens to get the same
    // address still counts as a different one below.
    const QPointer<OverlayPanel> used(panel);
    pool.returnPanel(panel);
    ASSERT_TRUE(testing::runEventsUntil(
        [&] { return pool.readyPanel(*id) != nullptr && pool.readyPanel(*id) != used.data(); },
        std::chrono::seconds(10)))
        << "replaced a little after the session";
    EXPECT_FALSE(pool.readyPanel(*id)->holdsWindowBuffer());
}

} // namespace
} // namespace zs

namespace zs {
namespace {

/// Where our X window stands in the server's window list, front-most first; none when it is
/// not on screen.
std::optional<std::size_t> onScreenIndex(std::uint32_t windowID) {
    // Index 0 is the front-most window, so a smaller index is nearer the front. The result is
    // empty if there is no capture service, the call returned something other than a list, or the
    // window is unlisted or off screen.
    auto capture = ScreenCapture::shared();
    if (!capture)
        return std::nullopt;
    auto windows = capture->windows();
    const auto* list = std::get_if<std::vector<WindowInfo>>(&windows);
    if (list == nullptr)
        return std::nullopt;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i].windowID == windowID)
            return (*list)[i].onScreen ? std::optional<std::size_t>(i) : std::nullopt;
    }
    return std::nullopt;
}

bool anyOfOursOnScreen() {
    // Needs a capture service: one caller asserts it, the other has already had an index from
    // onScreenIndex. A window without a known owner process does not count as ours, and an
    // unreadable list gives false.
    auto windows = ScreenCapture::shared()->windows();
    const auto* list = std::get_if<std::vector<WindowInfo>>(&windows);
    if (list == nullptr)
        return false;
    return std::any_of(list->begin(), list->end(), [](const WindowInfo& w) {
        return w.onScreen && w.ownerPID && *w.ownerPID == ::getpid();
    });
}

// The panel must be ready, with its native window registered at the overlay level, and still not
// be mapped, since a window on screen at launch would be seen.
TEST(X11OverlayPanelPool, TheLaunchWarmUpLeavesNoWindowOfOursViewable) {
    ASSERT_TRUE(ScreenCapture::shared());
    OverlayPanelPool pool;
    const auto screens = QGuiApplication::screens();
    pool.prewarm(screens);
    const auto id = OverlayScreen::from(screens.front()).displayID;
    ASSERT_TRUE(id);
    ASSERT_TRUE(testing::runEventsUntil([&] { return pool.readyPanel(*id) != nullptr; }));
    EXPECT_FALSE(anyOfOursOnScreen());
    EXPECT_EQ(OwnWindowRegistry::shared().level(pool.readyPanel(*id)->windowNumber()),
              OverlayPanel::level);
}

TEST(X11OverlayPanelPool, APanelShownDuringAGrabMapsWhenTheGrabEndsBelowTheChip) {
    OverlayPanelPool pool;
    QScreen* qscreen = QGuiApplication::primaryScreen();
    OverlayPanel* panel = pool.leasePanel(qscreen);
    // A panel the pool does not track, as for a screen without a display ID, has no other owner,
    // so the test takes it. Otherwise this stays null and the panel goes back to the pool.
    std::unique_ptr<OverlayPanel> owned(pool.isLeased(panel) ? nullptr : panel);
    CursorChipWindow chip("Drag to capture");
    chip.show();
    ASSERT_TRUE(
        testing::runEventsUntil([&] { return onScreenIndex(chip.windowNumber()).has_value(); }));

    // The grab lasts as long as this handle is held. An orderFront during it is remembered and
    // takes effect when the handle is reset.
    auto grab = OwnWindowRegistry::shared().hideForGrab();
    panel->orderFront();
    // There is no event to wait for when nothing should happen, so the test gives a wrong mapping
    // 300 ms to show up.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(onScreenIndex(panel->windowNumber())) << "mapped while our grab runs";
    grab.reset();
    // Waits for both windows, because the stacking check below dereferences both indexes.
    ASSERT_TRUE(testing::runEventsUntil([&] {
        return onScreenIndex(panel->windowNumber()) && onScreenIndex(chip.windowNumber());
    }));
    EXPECT_LT(*onScreenIndex(chip.windowNumber()), *onScreenIndex(panel->windowNumber()))
        << "the chip stays above the panel";
    EXPECT_EQ(panel->geometry(), qscreen->geometry());
    EXPECT_TRUE(anyOfOursOnScreen());

    chip.hide();
    if (!owned)
        pool.returnPanel(panel);
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(anyOfOursOnScreen());
}

} // namespace
} // namespace zs
