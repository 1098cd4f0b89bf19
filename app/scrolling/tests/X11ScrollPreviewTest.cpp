/*
 * Checks the preview window during a live capture: its place beside the selection, its position
 * above the overlay, its growth, and that its confirm button ends the capture. Each stitched image
 * updates the preview and sends the next wheel notch until the page's end; the test then reads the
 * window stack from the X server and clicks confirm with synthetic input. The overlay's cut-out
 * has to show the page's top before the capture starts.
 */
#include "ScrollingCapturePreviewViewController.h"
#include "ScrollingCapturePreviewWindowController.h"
#include "WindowShape.h"
#include "X11ScrollScene.h"

#include <QAbstractButton>
#include <QApplication>
#include <algorithm>
#include <gtest/gtest.h>

namespace zs {
namespace {

using namespace x11scroll;
using namespace std::chrono_literals;

// The children of the root window, bottom to top.
std::vector<xcb_window_t> stackingOrder() {
    // Uses a connection of its own, closed before returning. Without a reply the list stays empty,
    // and stackIndex then gives -1 for every window.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::vector<xcb_window_t> order;
    if (auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        // The child ids lie inside the reply, so they are copied out before it is freed.
        const auto* children = xcb_query_tree_children(reply);
        order.assign(children, children + xcb_query_tree_children_length(reply));
        free(reply);
    }
    xcb_disconnect(c);
    return order;
}

// Finds direct children of the root only. A window placed inside another, such as a window
// manager's frame, gives -1, which the caller has to rule out before comparing two indexes.
long stackIndex(const std::vector<xcb_window_t>& order, WId window) {
    const auto it = std::find(order.begin(), order.end(), static_cast<xcb_window_t>(window));
    return it == order.end() ? -1 : static_cast<long>(it - order.begin());
}

TEST(X11ScrollPreviewTest, ThePreviewFloatsAboveTheOverlayGrowsAndConfirmEndsTheCapture) {
    PageClient client;
    ASSERT_TRUE(client.waitForOffset(0));
    Overlay overlay;
    const QRect viewport(kX, kY, kWidth, kHeight);
    ASSERT_TRUE(
        WindowShape::cutOutAndPassInput(static_cast<std::uint32_t>(overlay.winId()),
                                        viewport.translated(-Overlay::kGeometry.topLeft())));
    ASSERT_TRUE(waitForPageTop(viewport));
    XTestInput input;
    // Played by the editor: the preview is made with the first image and updated with each.
    std::unique_ptr<ScrollingCapturePreviewWindowController> preview;
    zs::testing::ScrollCaptureHarness harness(false);
    std::vector<int> heights;
    int closes = 0;
    const QPoint inside(kX + kWidth / 2, kY + kHeight / 2);
    harness.onPreview = [&](const Image& image) {
        if (!preview) {
            // The first callback counts closes and has to stay unused in this test; the second
            // finishes the capture when confirm is clicked.
            preview = std::make_unique<ScrollingCapturePreviewWindowController>(
                image, nullptr, nullptr, [&] { ++closes; }, [&] { harness.finish(); });
            preview->showWindow();
        }
        preview->update(image, QRectF(viewport));
        heights.push_back(preview->window()->height());
        // Previews 1 to 10 each send a notch; the eleventh sends none, as the page is then at its
        // end.
        if (harness.previews.size() <= kSteps)
            input.wheelDown(inside);
    };
    harness.start(viewportSource());
    ASSERT_TRUE(
        zs::testing::runEventsUntil([&] { return harness.previews.size() == kSteps + 1; }, 30s))
        << harness.previews.size();
    ASSERT_TRUE(preview);
    QWidget* window = preview->window();
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return window->isVisible(); }, 5s));
    zs::testing::runEventsUntil([] { return false; }, 300ms);

    // Beside the selection, 12 points to its right, and above the overlay.
    EXPECT_EQ(window->geometry().left(), viewport.right() + 1 + 12);
    const auto order = stackingOrder();
    const long previewIndex = stackIndex(order, window->winId());
    const long overlayIndex = stackIndex(order, overlay.winId());
    ASSERT_GE(previewIndex, 0);
    ASSERT_GE(overlayIndex, 0);
    EXPECT_GT(previewIndex, overlayIndex);

    // Grows with the frames until the card is full.
    ASSERT_EQ(heights.size(), static_cast<std::size_t>(kSteps + 1));
    // Equal neighbours still count as sorted, so the heights may level off; the next check asks
    // for growth overall.
    EXPECT_TRUE(std::is_sorted(heights.begin(), heights.end()));
    EXPECT_GT(heights.back(), heights.front());

    const QAbstractButton* confirm = preview->viewController()->confirmButton();
    input.click(confirm->mapToGlobal(confirm->rect().center()));
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return harness.results == 1; }, 10s));
    ASSERT_TRUE(harness.result);
    EXPECT_EQ(harness.result->size(), QSizeF(kWidth, kPageHeight));
    EXPECT_TRUE(preview->lockClose());
    EXPECT_TRUE(preview->isCloseing());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closes, 0);
    // The preview is declared before the harness and would outlive it at the end of the scope,
    // while its callbacks refer to the harness and to closes. It is destroyed here while both
    // still exist.
    preview.reset();
    zs::testing::runEventsUntil([] { return false; }, 100ms);
}

} // namespace
} // namespace zs
