/*
 * Checks a tooltip window at two levels. The plain TEST cases feed numbers to its static geometry
 * and drawing functions and compare exact results, while the fixture cases run the real show,
 * present and hide cycle under a live event loop. The tip under test is reached through static
 * calls, so it is state the cases share and the fixture hides it after each of its tests. Timed
 * cases depend on running events for a while, since a delayed tip appears from the loop and not
 * from the call that asked for it.
 */
#include "ToolTipWindow.h"

#include "BubbleContentView.h"
#include "EventLoop.h"
#include "OwnWindowRegistry.h"

#include <QImage>
#include <QPainter>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zs {
namespace {

using namespace std::chrono_literals;

// The condition stays false, so this runs events for the whole duration. Timers can fire
// meanwhile, which a plain sleep on this thread would prevent.
void spin(std::chrono::milliseconds duration) {
    testing::runEventsUntil([] { return false; }, duration);
}

class ToolTipFixture : public ::testing::Test {
protected:
    // Also drops a tip that is still waiting for its delay; otherwise it could appear in the
    // middle of the next test.
    void TearDown() override { ToolTipWindow::hide(); }
};

// An empty string stands for no tip as well as for a hidden one, so waiting for a non-empty text
// means waiting for a visible tip.
QString shownText() {
    const auto tip = ToolTipWindow::current();
    return tip && tip->isVisible() ? tip->view()->text() : QString();
}

TEST_F(ToolTipFixture, PanelSizeRoundsTheTextWidth) {
    const QFont font = BubbleContentView::messageFont();
    const double line = BubbleContentView::lineHeight(font);
    // Empty text still gets one line of height; 54 and 36 are what the panel adds around the text.
    EXPECT_EQ(ToolTipWindow::panelSize(QString(), font), QSizeF(54, line + 36));
    const double width = BubbleContentView::textSize("Rectangle", font).width();
    // The width is rounded up before the 54 is added: a text 61.3 wide would give 62 + 54 = 116.
    EXPECT_EQ(ToolTipWindow::panelSize("Rectangle", font).width(), std::ceil(width) + 54);
}

TEST(ToolTipWindow, OriginAboveOrBelowTheAnchor) {
    struct Case {
        std::string name;
        QRectF anchor;
        ToolTipWindow::MainScreenMetrics screen;
        QPointF expected;
    };
    const QSizeF panel(100, 50);
    // A 1080-high main screen whose available area is 1050 high.
    const ToolTipWindow::MainScreenMetrics main{1080, 1050};
    // The panel is centred on the anchor and kept 2 points from it. For "above", x = 200 + 20 - 50
    // = 170 and y = 500 - 2 - 50 = 448; when it has to go below, as in the second case, y = 40 +
    // 20 + 2 = 62.
    const std::vector<Case> cases = {
        {"above", {200, 500, 40, 20}, main, {170, 448}},
        {"below_near_the_top", {200, 40, 40, 20}, main, {170, 62}},
        // 1080 - (82 - 52) = 1050 exactly fits; one point higher does not.
        {"exactly_fits", {200, 82, 40, 20}, main, {170, 30}},
        {"one_point_too_high", {200, 81, 40, 20}, main, {170, 103}},
        {"not_clamped_at_the_left_edge", {-10, 500, 20, 20}, main, {-50, 448}},
        // A second screen above the main one still goes by the main screen's numbers.
        {"secondary_screen_above", {200, -400, 40, 20}, main, {170, -378}},
        {"no_main_screen_above", {200, 500, 40, 20}, {}, {170, 448}},
        {"no_main_screen_below", {200, 40, 40, 20}, {}, {170, 62}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToolTipWindow::origin(c.anchor, panel, c.screen), c.expected);
    }
}

// The panel may hang over each edge by 13, the empty margin around the drawn bubble, so the bubble
// itself ends flush with the display. At the right that gives x = 1920 + 13 - 140 = 1793.
TEST(ToolTipWindow, ABubbleNearADisplayEdgeSlidesAlongIt) {
    const QRectF display(0, 0, 1920, 1080);
    const QSizeF panel(140, 53);
    const struct {
        const char* name;
        QPointF topLeft;
        QPointF kept;
    } cases[] = {
        {"inside", {500, 500}, {500, 500}},
        {"off the left edge", {-50, 448}, {-13, 448}},
        {"off the right edge", {1850, 448}, {1920 + 13 - 140, 448}},
        {"off the top", {500, -30}, {500, -13}},
        {"off the bottom", {500, 1060}, {500, 1080 + 13 - 53}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToolTipWindow::keptOnDisplay(c.topLeft, panel, display), c.kept);
    }
    // Wider than the display: its start stays on it.
    EXPECT_EQ(ToolTipWindow::keptOnDisplay({-400, 10}, {3000, 53}, display), QPointF(-13, 10));
    // With an empty display there is nothing to keep to, and the position comes back unchanged.
    EXPECT_EQ(ToolTipWindow::keptOnDisplay({-400, 10}, panel, QRectF()), QPointF(-400, 10));
}

TEST_F(ToolTipFixture, ATipAtTheLeftEdgeIsShownOnTheDisplay) {
    const QRectF display = ToolTipWindow::displayAt(QPointF(1, 300));
    // An empty rectangle would switch the clamping off, and the checks below would then say
    // nothing about it.
    ASSERT_FALSE(display.isEmpty());
    // A button at the very left: the tip centred on it would start off the display.
    ToolTipWindow::present("Move selection", QRectF(display.left(), 300, 20, 20));
    const auto tip = ToolTipWindow::current();
    ASSERT_NE(tip, nullptr);
    const QRect frame = tip->view()->geometry();
    // Taking 13 off each side leaves the bubble without its margin; that part has to lie wholly on
    // the display.
    EXPECT_TRUE(display.contains(QRectF(frame).adjusted(13, 13, -13, -13)))
        << frame.x() << "," << frame.y();
    // Centred on the button at left + 10, even the narrowest panel of 54 would start at left - 17,
    // so -13 shows that the clamp was applied.
    EXPECT_EQ(frame.x(), int(display.left()) - 13);
}

TEST_F(ToolTipFixture, HideBeforeTheDelayShowsNothing) {
    ToolTipWindow::show("never", QRectF(100, 300, 20, 20), 0.1);
    EXPECT_NE(ToolTipWindow::pendingWorkItem(), nullptr);
    ToolTipWindow::hide();
    EXPECT_EQ(ToolTipWindow::pendingWorkItem(), nullptr);
    // Three times the delay, so a work item that hide() failed to cancel would have run by now.
    spin(300ms);
    EXPECT_EQ(ToolTipWindow::current(), nullptr);
}

TEST_F(ToolTipFixture, OnlyTheLastRequestedTipAppears) {
    ToolTipWindow::show("first", QRectF(100, 300, 20, 20), 0.35);
    spin(100ms);
    // Asked for at about 100 ms with a 600 ms delay, this tip is due near 700 ms. The check after
    // the next wait falls near 500 ms, when the first would already have appeared at 350 ms.
    ToolTipWindow::show("second", QRectF(100, 300, 20, 20), 0.6);
    spin(400ms); // past the first's time, before the second's
    EXPECT_EQ(ToolTipWindow::current(), nullptr);
    EXPECT_TRUE(testing::runEventsUntil([] { return !shownText().isEmpty(); }, 3s));
    EXPECT_EQ(shownText(), "second");
    // The item outlives its run, so a non-null result does not prove that a tip is still to come.
    EXPECT_NE(ToolTipWindow::pendingWorkItem(), nullptr) << "kept after it ran";
}

TEST_F(ToolTipFixture, PresentReplacesAndHideRemoves) {
    ToolTipWindow::present("one", QRectF(100, 300, 20, 20));
    const auto first = ToolTipWindow::current();
    ASSERT_NE(first, nullptr);
    ToolTipWindow::present("two", QRectF(100, 300, 20, 20));
    // Read through the handle taken before the replacement: the old tip has to be hidden, not just
    // no longer current.
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(shownText(), "two");
    const auto numbers = ToolTipWindow::visibleWindowNumbers();
    // Has to stop the test on failure, because front() on an empty list is undefined.
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(OwnWindowRegistry::shared().level(numbers.front()), ToolTipWindow::level);

    // A visible tip has no time limit.
    spin(300ms);
    EXPECT_EQ(shownText(), "two");
    ToolTipWindow::hide();
    EXPECT_EQ(ToolTipWindow::current(), nullptr);
    EXPECT_TRUE(ToolTipWindow::visibleWindowNumbers().empty());
}

TEST(ToolTipWindow, BubbleIsDrawnInsideTheShadowMargin) {
    QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the alpha checks below need a start of zero.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ToolTipWindow::drawBubbleBackground(painter, QRectF(0, 0, 120, 60));
    painter.end();
    EXPECT_EQ(image.pixelColor(60, 30), ToolTipWindow::bubbleColor());
    EXPECT_EQ(image.pixelColor(14, 30), ToolTipWindow::bubbleColor()) << "left edge at 13";
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0) << "outside the shadow";
    EXPECT_EQ(image.pixelColor(13, 13).alpha() < 255, true) << "rounded corner";
    // The shadow falls below the bubble, not above it.
    EXPECT_GT(image.pixelColor(60, 48).alpha(), 0);
    // The bubble ends at 60 - 13 = 47, so row 48 lies just below it; an alpha under 60 tells faint
    // shadow from the bubble's own fill.
    EXPECT_LT(image.pixelColor(60, 48).alpha(), 60);
    // Row 9 is four above the bubble's top edge at 13, and the shadow must not reach it.
    EXPECT_EQ(image.pixelColor(60, 9).alpha(), 0);
}

} // namespace
} // namespace zs
