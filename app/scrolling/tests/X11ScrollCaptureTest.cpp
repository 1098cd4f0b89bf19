/*
 * Runs scrolling captures against a page window owned by another process and compares the stitched
 * image with the rows that page is known to hold. The harness calls onPreview with each new
 * stitch, the callback sends one wheel notch, the client redraws 60 rows further on, and a later
 * grab gives the next preview; a key press then ends the capture. The client has to report offset
 * 0 before a capture starts, or the first frame may not be the page's top. Client and test render
 * the page from the same size and seed, which makes an exact pixel comparison possible.
 */
#include "ToastWindow.h"
#include "WindowShape.h"
#include "X11ScrollScene.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

using namespace x11scroll;
using namespace std::chrono_literals;

TEST(X11ScrollCaptureTest, WheelStepsToTheBottomThenAKeyGivesTheWholePage) {
    PageClient client;
    ASSERT_TRUE(client.waitForOffset(0));
    const QImage page = zs::testing::SyntheticPage(kWidth, kPageHeight, {}, kSeed).render();
    // The overlay over the page lets its pixels and all input through inside the rectangle.
    Overlay overlay;
    const QRect viewport(kX, kY, kWidth, kHeight);
    // The cut-out is given in the overlay's own coordinates: the viewport at (200, 150) less the
    // overlay's corner at (100, 50) gives (100, 100).
    ASSERT_TRUE(
        WindowShape::cutOutAndPassInput(static_cast<std::uint32_t>(overlay.winId()),
                                        viewport.translated(-Overlay::kGeometry.topLeft())));
    ASSERT_TRUE(waitForPageTop(viewport));
    // Ten pixels more on each side, so one grab shows both windows: (3, 3) is screen point (193,
    // 143) on the red overlay, and the page starts at (10, 10).
    const auto around = grabScreen(viewport.adjusted(-10, -10, 10, 10));
    ASSERT_TRUE(around);
    EXPECT_EQ(around->pixel(3, 3), qRgb(255, 0, 0));
    EXPECT_EQ(around->copy(10, 10, kWidth, kHeight), page.copy(0, 0, kWidth, kHeight));
    XTestInput input;
    zs::testing::ScrollCaptureHarness harness;
    const QPoint inside(kX + kWidth / 2, kY + kHeight / 2);
    harness.onPreview = [&](const Image&) { input.wheelDown(inside); };
    harness.start(viewportSource());
    ASSERT_TRUE(harness.session.hasKeyMonitor());
    // One preview for the unscrolled page and one for each of 10 notches: 300 + 10 * 60 = 900
    // rows. The notch sent from the eleventh preview leaves the client at offset 600, its last, so
    // it brings no new rows.
    ASSERT_TRUE(
        zs::testing::runEventsUntil([&] { return harness.previews.size() == kSteps + 1; }, 30s))
        << harness.previews.size();
    EXPECT_EQ(harness.previews.back().size(), QSizeF(kWidth, kPageHeight));

    input.pressKey();
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return harness.results == 1; }, 10s));
    EXPECT_EQ(harness.finishRequests, 1);
    EXPECT_EQ(harness.session.phase(), zs::testing::ScrollCaptureHarness::Phase::idle());
    ASSERT_TRUE(harness.result);
    EXPECT_EQ(harness.result->size(), QSizeF(kWidth, kPageHeight));
    EXPECT_TRUE(throughPng(rgb32(*harness.result)) == page);

    // The monitor went with the stop: a later key press reaches no handler.
    input.pressKey();
    // The predicate is never true, so this only runs events for 400 ms, time for an unwanted
    // second finish to show up.
    zs::testing::runEventsUntil([] { return false; }, 400ms);
    EXPECT_EQ(harness.finishRequests, 1);
    EXPECT_EQ(harness.results, 1);
    // rfind from position 0 tests the prefix alone. The key code is searched for as the digits 38,
    // so a count or size containing them would fail here too.
    for (const auto& line : harness.lines) {
        EXPECT_EQ(line.rfind("[ScrollCapture] ", 0), 0u) << line;
        EXPECT_EQ(line.find(std::to_string(kKeyA)), std::string::npos) << line;
    }

    // Restored, the overlay covers the rectangle again.
    ASSERT_TRUE(WindowShape::restore(static_cast<std::uint32_t>(overlay.winId())));
    overlay.requestUpdate();
    zs::testing::runEventsUntil([] { return false; }, 300ms);
    const auto covered = grabScreen(viewport);
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->pixel(kWidth / 2, kHeight / 2), qRgb(255, 0, 0));
}

// A toast of ours over the page, shown before the capture and again during it, is in no frame:
// the stitch is the page's rows only.
TEST(X11ScrollCaptureTest, AToastOverThePageIsInNoFrame) {
    PageClient client;
    ASSERT_TRUE(client.waitForOffset(0));
    const QImage page = zs::testing::SyntheticPage(kWidth, kPageHeight, {}, kSeed).render();
    const QRect viewport(kX, kY, kWidth, kHeight);
    ASSERT_TRUE(waitForPageTop(viewport));
    const QPointF centre = QRectF(viewport).center();
    ToastWindow::present(QStringLiteral("Copied to the clipboard"), centre, 2.0);
    // The toast has to be visible before the capture starts, or the first frames would not put it
    // to the test.
    ASSERT_TRUE(zs::testing::runEventsUntil(
        [&] { return ToastWindow::current() && ToastWindow::current()->isVisible(); }));
    XTestInput input;
    zs::testing::ScrollCaptureHarness harness;
    const QPoint inside(kX + 20, kY + 20);
    harness.onPreview = [&](const Image&) {
        if (harness.previews.size() == 4)
            ToastWindow::present(QStringLiteral("Saved"), centre, 2.0);
        input.wheelDown(inside);
    };
    harness.start(viewportSource());
    ASSERT_TRUE(
        zs::testing::runEventsUntil([&] { return harness.previews.size() == kSteps + 1; }, 60s))
        << harness.previews.size();
    input.pressKey();
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return harness.results == 1; }, 10s));
    ASSERT_TRUE(harness.result);
    EXPECT_TRUE(rgb32(*harness.result) == page) << "every row is the page's own";
    EXPECT_TRUE(zs::testing::runEventsUntil([] { return !ToastWindow::current(); }, 10s))
        << "the toast fades as usual";
}

TEST(X11ScrollCaptureTest, WindowDestroyedMidCaptureKeepsTheFramesTakenBefore) {
    auto client = std::make_unique<PageClient>();
    ASSERT_TRUE(client->waitForOffset(0));
    const QImage page = zs::testing::SyntheticPage(kWidth, kPageHeight, {}, kSeed).render();
    XTestInput input;
    zs::testing::ScrollCaptureHarness harness;
    const QPoint inside(kX + kWidth / 2, kY + kHeight / 2);
    harness.onPreview = [&](const Image&) {
        // Notches follow only the first two previews, so the page stops at offset 120 and the
        // expected result has 300 + 2 * 60 = 420 rows.
        if (harness.previews.size() < 3)
            input.wheelDown(inside);
    };
    auto source = viewportSource();
    harness.start(source);
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return harness.previews.size() == 3; }, 20s));
    client->kill();
    // Read after kill() has waited for the process, so the six further grabs are counted from a
    // point where the client has been killed.
    const int grabs = source->grabs;
    // Ticks go on over whatever the screen shows now.
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return source->grabs >= grabs + 6; }, 10s));
    EXPECT_TRUE(harness.session.isCapturing());
    input.pressKey();
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return harness.results == 1; }, 10s));
    ASSERT_TRUE(harness.result);
    EXPECT_TRUE(rgb32(*harness.result) == page.copy(0, 0, kWidth, kHeight + 2 * kStep));
}

} // namespace
} // namespace zs
