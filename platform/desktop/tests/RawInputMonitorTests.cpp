/*
 * Drives the shared raw input monitor with real input made by the xdotool program and checks what
 * its subscribers hear. Handlers append to local vectors or counters, and the tests read these
 * only after running the event loop, since that is when events are delivered. A test lets the loop
 * settle after subscribing, sends input, then waits either for an expected count or for a fixed
 * time to show that nothing more came.
 */
#include "EventLoop.h"
#include "RawInputMonitor.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <vector>

namespace zs {
namespace {

bool xdotool(const QStringList& arguments) {
    return QProcess::execute("xdotool", arguments) == 0;
}

// The condition is false on every check, so the loop runs for the whole 300 ms. That gives
// unwanted events time to show up, which a wait for a known count would miss.
void settle() {
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
}

// xdotool's absolute moves warp the pointer, which makes no raw event; its relative ones are
// device motion.
TEST(X11RawInputMonitor, DeliversTheKindsAskedForOnTheMainThreadWhileSubscribed) {
    ASSERT_TRUE(xdotool({"mousemove", "10", "10"}));
    std::vector<RawInputEvent> moves;
    std::vector<RawInputEvent> presses;
    auto motion = RawInputMonitor::shared().subscribe(
        kindBit(RawInputKind::motion), [&](const RawInputEvent& e) { moves.push_back(e); });
    auto downs =
        RawInputMonitor::shared().subscribe(RawInputKind::keyDown | RawInputKind::buttonDown,
                                            [&](const RawInputEvent& e) { presses.push_back(e); });
    ASSERT_TRUE(motion);
    ASSERT_TRUE(downs);
    settle();

    ASSERT_TRUE(xdotool({"mousemove_relative", "--", "40", "30"}));
    EXPECT_TRUE(testing::runEventsUntil([&] { return !moves.empty(); }));
    for (const auto& e : moves)
        EXPECT_EQ(e.kind, RawInputKind::motion);
    EXPECT_TRUE(presses.empty());

    ASSERT_TRUE(xdotool({"key", "shift"}));
    ASSERT_TRUE(xdotool({"click", "3"}));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(testing::runEventsUntil([&] { return presses.size() >= 3; }));
    // The wait above ends as soon as the third press is in. This one lets a duplicate arrive, so
    // that the exact count below means something.
    settle();
    ASSERT_EQ(presses.size(), 3u) << "one event per press, not one per device";
    EXPECT_EQ(presses[0].kind, RawInputKind::keyDown);
    EXPECT_FALSE(presses[0].isEscape);
    EXPECT_EQ(presses[1].kind, RawInputKind::buttonDown);
    EXPECT_EQ(presses[1].button, 3u);
    EXPECT_EQ(presses[2].kind, RawInputKind::keyDown);
    EXPECT_TRUE(presses[2].isEscape) << "of a key only whether it was Escape is told";

    // Once dropped, a subscription hears nothing more.
    motion.reset();
    // Motion already on its way is drained before the vector is cleared, so anything found later
    // can only come from the move that follows.
    settle();
    moves.clear();
    ASSERT_TRUE(xdotool({"mousemove_relative", "--", "-20", "-10"}));
    settle();
    EXPECT_TRUE(moves.empty());
}

TEST(X11RawInputMonitor, AHandlerMayEndItsOwnSubscription) {
    int calls = 0;
    // Declared before the subscription is made because the handler captures it by reference and
    // resets it from inside its own call.
    RawInputMonitor::Subscription own;
    own = RawInputMonitor::shared().subscribe(kindBit(RawInputKind::motion),
                                              [&](const RawInputEvent&) {
                                                  ++calls;
                                                  own.reset();
                                              });
    ASSERT_TRUE(own);
    settle();
    ASSERT_TRUE(xdotool({"mousemove_relative", "--", "5", "5"}));
    // A second motion after the handler has dropped its subscription: were it still heard, the
    // count would be 2.
    ASSERT_TRUE(xdotool({"mousemove_relative", "--", "5", "5"}));
    settle();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace zs
