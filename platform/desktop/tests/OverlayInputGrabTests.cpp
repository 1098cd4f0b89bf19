/*
 * Tests who holds the keyboard and pointer grab while an overlay is open. `OverlayInputGrab` calls
 * a scripted backend that logs each grab and ungrab, so the tests can compare the exact order
 * across retries, hand-overs to dialogs and suspensions. Hand-overs and suspensions are handles:
 * ending one gives the grab back, unless the owner has released it or another suspension still
 * lives. The last test repeats the main path with real windows under X11.
 */
#include "EventLoop.h"
#include "OverlayInputGrab.h"

#include <QGuiApplication>
#include <QRasterWindow>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zs {
namespace {

/// Grabs that succeed once `refusals` attempts have been refused, written down in order.
struct ScriptedGrabs {
    int refusals = 0;
    std::vector<std::string> log;
    // The backend's fields are filled by position: keyboard, pointer, and a third left empty. The
    // lambdas capture `this`, so the script must outlive the owner that uses them.
    OverlayInputGrab::Backend backend() {
        return {[this](QWindow* window, bool grab) {
                    // A refused attempt uses up one refusal and is not logged. Releasing is never
                    // refused, nor is the pointer grab below.
                    if (grab && refusals > 0) {
                        --refusals;
                        return false;
                    }
                    log.push_back((grab ? "grab " : "ungrab ") +
                                  window->objectName().toStdString());
                    return true;
                },
                [this](QWindow* window, bool grab) {
                    log.push_back((grab ? "pointer " : "unpointer ") +
                                  window->objectName().toStdString());
                    return true;
                },
                {}};
    }
};

TEST(OverlayInputGrab, ARefusedGrabIsRetriedForASecondThenGivenUp) {
    QWindow overlay;
    overlay.setObjectName("overlay");
    ScriptedGrabs grabs;
    grabs.refusals = 3;
    OverlayInputGrab owner(grabs.backend());
    bool gaveUp = false;
    owner.acquire(&overlay, false, [&] { gaveUp = true; });
    // The retries need a running event loop. After three refusals the fourth attempt succeeds, and
    // it is the only one in the log.
    ASSERT_TRUE(testing::runEventsUntil([&] { return owner.holdsKeyboard(); }));
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(grabs.log, std::vector<std::string>{"grab overlay"});

    // Far more refusals than there are attempts before the owner gives up; the three-second wait
    // leaves room beyond the one second of retrying.
    grabs.refusals = 1000;
    owner.acquire(&overlay, false, [&] { gaveUp = true; });
    ASSERT_TRUE(testing::runEventsUntil([&] { return gaveUp; }, std::chrono::seconds(3)));
    EXPECT_FALSE(owner.holdsKeyboard());
    owner.release();
}

TEST(OverlayInputGrab, AHandOverMovesTheGrabAndGivesItBackOnEveryPath) {
    QWindow overlay, dialog, menu;
    overlay.setObjectName("overlay");
    dialog.setObjectName("dialog");
    menu.setObjectName("menu");
    ScriptedGrabs grabs;
    {
        OverlayInputGrab owner(grabs.backend());
        EXPECT_FALSE(owner.handOver(&dialog)) << "no overlay, nothing to hand over";
        // `true` asks for the pointer as well. A hand-over takes only the keyboard for the dialog,
        // so the pointer returns with the overlay.
        owner.acquire(&overlay, true);
        auto first = owner.handOver(&dialog);
        EXPECT_EQ(dialog.transientParent(), &overlay);
        EXPECT_EQ(owner.keyWindow(), &dialog);
        // Hand-overs nest: the menu takes over from the dialog, and ending them in reverse order
        // walks back from menu to dialog to overlay.
        auto second = owner.handOver(&menu);
        EXPECT_EQ(owner.keyWindow(), &menu);
        second.reset();
        EXPECT_EQ(owner.keyWindow(), &dialog);
        first.reset();
        EXPECT_EQ(owner.keyWindow(), &overlay);
        EXPECT_TRUE(owner.holdsKeyboard());
        EXPECT_TRUE(owner.holdsPointer());
        // This handle outlives the release. The log must therefore end with "ungrab dialog", with
        // no new grab for the overlay after it.
        auto late = owner.handOver(&dialog);
        owner.release();
        EXPECT_FALSE(owner.holdsKeyboard());
        late.reset(); // gives nothing back after the release
    }
    // Each move ungrabs the old window before grabbing the new one. The log is read after the
    // owner is destroyed, so a second release by its destructor would show up here.
    EXPECT_EQ(grabs.log,
              (std::vector<std::string>{"grab overlay", "pointer overlay", "ungrab overlay",
                                        "unpointer overlay", "grab dialog", "ungrab dialog",
                                        "grab menu", "ungrab menu", "grab dialog", "ungrab dialog",
                                        "grab overlay", "pointer overlay", "ungrab overlay",
                                        "unpointer overlay", "grab dialog", "ungrab dialog"}));
}

TEST(OverlayInputGrab, ASuspensionHoldsNoGrabAndItsEndTakesThemBack) {
    QWindow overlay, dialog;
    overlay.setObjectName("overlay");
    dialog.setObjectName("dialog");
    ScriptedGrabs grabs;
    // Declared outside the block so that it is still alive when the owner is destroyed.
    OverlayInputGrab::Suspension outliving;
    {
        OverlayInputGrab owner(grabs.backend());
        owner.acquire(&overlay, true);
        // Two suspensions overlap; the first one ungrabs, and only the end of the last one grabs
        // again.
        auto first = owner.suspend();
        auto second = owner.suspend();
        EXPECT_TRUE(owner.isSuspended());
        EXPECT_FALSE(owner.holdsKeyboard());
        EXPECT_FALSE(owner.holdsPointer());
        // A dialog shown meanwhile takes nothing, and its end gives nothing back yet.
        auto handover = owner.handOver(&dialog);
        EXPECT_EQ(owner.keyWindow(), &dialog);
        EXPECT_FALSE(owner.holdsKeyboard());
        handover.reset();
        first.reset();
        EXPECT_FALSE(owner.holdsKeyboard()) << "one suspension still lives";
        second.reset();
        EXPECT_TRUE(owner.holdsKeyboard());
        EXPECT_TRUE(owner.holdsPointer());

        outliving = owner.suspend();
        owner.release();
    }
    outliving.reset(); // after its owner is gone: nothing happens
    EXPECT_EQ(grabs.log,
              (std::vector<std::string>{"grab overlay", "pointer overlay", "ungrab overlay",
                                        "unpointer overlay", "grab overlay", "pointer overlay",
                                        "ungrab overlay", "unpointer overlay"}));
}
/// Under the test X server: the real grab takes keys for a window that never has the focus.
TEST(X11OverlayInputGrab, TheGrabOfAMappedOverrideRedirectWindowSucceedsAndIsReleased) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs X11";
    QRasterWindow overlay;
    overlay.setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    overlay.setGeometry(0, 0, 200, 100);
    OverlayInputGrab owner;
    // Called before the window is shown: X refuses a grab on a window that is not viewable, so the
    // retries have to carry on until it is mapped.
    owner.acquire(&overlay, false);
    overlay.show();
    ASSERT_TRUE(testing::runEventsUntil([&] { return owner.holdsKeyboard(); }));
    QRasterWindow dialog;
    dialog.setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    dialog.setGeometry(20, 20, 50, 50);
    dialog.show();
    {
        // The dialog has only just been shown, so its grab may need retries too. The block ends
        // the hand-over, and the overlay takes the keyboard back.
        auto handover = owner.handOver(&dialog);
        ASSERT_TRUE(testing::runEventsUntil([&] { return owner.holdsKeyboard(); }));
        EXPECT_EQ(owner.keyWindow(), &dialog);
    }
    ASSERT_TRUE(testing::runEventsUntil([&] { return owner.holdsKeyboard(); }));
    EXPECT_EQ(owner.keyWindow(), &overlay);
    owner.release();
    // Checked without running events: the release takes effect at once.
    EXPECT_FALSE(owner.holdsKeyboard());
}

} // namespace
} // namespace zs
