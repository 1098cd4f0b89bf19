/*
 * Runs the harness against screen sources with a zero-width rectangle, so a capture fails to get
 * its first frame without depending on what the screen shows. Key watching is off, so typing
 * during a run cannot finish the capture.
 */
#include "ScrollCaptureHarness.h"

#include "EventLoop.h"
#include "ScreenFrameSource.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

using namespace std::chrono_literals;

TEST(ScrollCaptureHarnessTest, EmptyRectangleGivesNoImageAndTheToggleStates) {
    zs::testing::ScrollCaptureHarness harness(false);
    harness.start(std::make_shared<ScreenFrameSource>(QRectF(10, 10, 0, 300), CaptureScreen{}));
    EXPECT_TRUE(harness.session.isCapturing());
    // A second start while active does nothing.
    harness.start(std::make_shared<ScreenFrameSource>(QRectF(10, 10, 0, 300), CaptureScreen{}));
    zs::testing::runEventsUntil([] { return false; }, 300ms);
    harness.finish();
    harness.finish(); // pressed twice: the second finds no capture running
    // The finishing phase still counts as active; the session goes idle by the time the empty
    // result is delivered.
    EXPECT_TRUE(harness.session.isActive());
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return harness.results == 1; }, 10s));
    EXPECT_FALSE(harness.result);
    EXPECT_FALSE(harness.session.isActive());
    EXPECT_EQ(harness.previews.size(), 0u);
    // The exact list also shows that the second start made no capturer of its own: its first grab
    // would have logged another line.
    EXPECT_EQ(harness.lines, (std::vector<std::string>{
                                 "[ScrollCapture] initial frame capture returned no image",
                                 "[ScrollCapture] no stitched image was produced for confirm"}));
}

TEST(ScrollCaptureHarnessTest, CancelWhileFinishingDropsTheResult) {
    zs::testing::ScrollCaptureHarness harness(false);
    harness.start(std::make_shared<ScreenFrameSource>(QRectF(10, 10, 0, 300), CaptureScreen{}));
    harness.finish();
    harness.cancel();
    EXPECT_FALSE(harness.session.isActive());
    // Leaves a late completion two seconds to arrive; not even an empty result may be delivered
    // after the cancel.
    zs::testing::runEventsUntil([] { return false; }, 2s);
    EXPECT_EQ(harness.results, 0);
}

} // namespace
} // namespace zs
