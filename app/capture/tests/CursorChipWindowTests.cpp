/*
 * Checks the chip's size, text, placement and pointer following. The placement tests call the
 * static origin() with fixed numbers, so they need neither a chip nor a pointer. The tests of
 * reuse and following set up a fake raw input monitor before making a chip, then read its
 * subscriptions as the chip is shown and let go. The X11 tests move the real pointer with the
 * xdotool program and run the event loop until the chip, or the window below it, has reacted.
 */
#include "CursorChipWindow.h"
#include "EventLoop.h"
#include "FakeRawInputMonitor.h"
#include "OverlayPanelPool.h"
#include "OwnWindowRegistry.h"
#include "ScreenCapture.h"

#include <QCursor>
#include <QMouseEvent>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace zs {
namespace {

// Width runs from 264, for no text or a short hint, to 584 for the 222-character text, which is
// then cut and ends in U+2026, the ellipsis. Height comes from one line of the chip font plus
// padding, so the shortest and the longest text give equally tall chips.
TEST(CursorChipWindow, IsAsWideAsItsTextWithinBoundsAndCutsALongOneAtItsEnd) {
    const double lineHeight = std::ceil(QFontMetricsF(CursorChipWindow::chipFont()).height());
    CursorChipWindow empty(QString{});
    EXPECT_EQ(empty.size().width(), 264);
    EXPECT_GE(empty.size().height(), lineHeight + 36 - 1);

    const QString longText = QString("Drag to select an area of the screen ").repeated(6);
    CursorChipWindow wide(longText);
    EXPECT_EQ(wide.size().width(), 584);
    EXPECT_EQ(wide.size().height(), empty.size().height());
    EXPECT_TRUE(wide.displayedText().endsWith(QChar(0x2026))) << wide.displayedText().toStdString();

    const QString hint = "Click a window";
    CursorChipWindow middle(hint);
    EXPECT_EQ(middle.displayedText(), hint);
    EXPECT_EQ(middle.view()->width(), 264);
}

// Without a display the origin is the pointer's x plus 3, and a y that keeps the chip's bottom
// edge 52 below the pointer. For the 60-high chip that is 1079 + 52 - 60 = 1071, so a taller chip
// grows upwards.
TEST(CursorChipWindow, SitsBelowAndRightOfThePointer) {
    const struct {
        QPointF pointer;
        QSizeF size;
        QPointF origin;
    } cases[] = {
        {{0, 0}, {264, 53}, {3, -1}},
        {{100.5, 200}, {584, 53}, {103.5, 199}},
        {{1919, 1079}, {264, 60}, {1922, 1071}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CursorChipWindow::origin(c.pointer, c.size), c.origin);
}

// The window has a margin of 13 around its bubble, and that margin may hang over the display's
// edge. At x 1666 the window spans 1669 to 1933 and the bubble ends exactly at 1920, so it still
// fits. At x 1915 it would not, and the chip flips to 1915 - 3 - 264 = 1648. At the bottom the
// free position 1078 is pulled up to 1040.
TEST(CursorChipWindow, KeepsItsBubbleOnTheDisplay) {
    const QRectF display(0, 0, 1920, 1080);
    const QSizeF size(264, 53);
    const struct {
        const char* name;
        QPointF pointer;
        QPointF origin;
    } cases[] = {
        {"inside", {900, 500}, {903, 499}},
        // Past the right edge it goes to the pointer's left.
        {"right edge", {1915, 500}, {1915 - 3 - 264, 499}},
        {"just fits", {1920 - 3 - 264 + 13, 500}, {1920 - 264 + 13, 499}},
        // Its bubble stays on the display at the top and the bottom.
        {"top left corner", {0, 0}, {3, -1}},
        {"bottom", {400, 1079}, {403, 1080 + 13 - 53}},
        {"a second display", {2000, 500}, {2003, 499}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF on =
            std::string(c.name) == "a second display" ? QRectF(1920, 0, 1280, 1024) : display;
        const QPointF origin = CursorChipWindow::origin(c.pointer, size, on);
        EXPECT_EQ(origin, c.origin);
        // Taking 13 off each side leaves the bubble. QRectF::contains accepts shared edges, so a
        // bubble that touches the display's border passes.
        EXPECT_TRUE(on.contains(QRectF(origin, size).adjusted(13, 13, -13, -13)));
    }
}

TEST(CursorChipWindow, ASessionWithTheSameHintShowsTheLastChipAgain) {
    testing::FakeRawInputMonitor monitor;
    auto chip = CursorChipWindow::make("Drag to capture");
    // Kept just to compare addresses: the chip behind it belongs to whoever holds the pointer from
    // make().
    const CursorChipWindow* first = chip.get();
    chip->show();
    chip.reset();
    EXPECT_EQ(monitor.subscriptionCount(), 0u) << "a chip let go stops following";
    auto again = CursorChipWindow::make("Drag to capture");
    EXPECT_EQ(again.get(), first);
    EXPECT_FALSE(again->isVisible());
    EXPECT_FALSE(again->isFollowing());
    auto other = CursorChipWindow::make("Click a window to capture it");
    EXPECT_NE(other.get(), first) << "the spare is in use";
    EXPECT_EQ(other->displayedText(), "Click a window to capture it");
    const CursorChipWindow* otherChip = other.get();
    // The order of release matters: `other` goes last and so takes the place of `again` as the
    // spare.
    again.reset();
    other.reset();
    // The last one let go is the spare now.
    EXPECT_EQ(CursorChipWindow::make("Click a window to capture it").get(), otherChip);
}

TEST(CursorChipWindow, FollowsRawMotionOnlyWhileShownAndHidesTwiceSafely) {
    testing::FakeRawInputMonitor monitor;
    CursorChipWindow chip("Drag");
    EXPECT_EQ(monitor.selectedKinds(), 0);
    chip.show();
    EXPECT_EQ(monitor.selectedKinds(), kindBit(RawInputKind::motion));
    EXPECT_TRUE(chip.isFollowing());

    QCursor::setPos(400, 300);
    monitor.post({RawInputKind::motion, 0});
    // The expected place is computed from the cursor as read back, so the check does not depend on
    // setPos landing exactly on 400, 300.
    const QPointF expected = CursorChipWindow::origin(QCursor::pos(), chip.size());
    EXPECT_EQ(chip.view()->pos(), expected.toPoint());

    chip.hide();
    EXPECT_EQ(monitor.subscriptionCount(), 0u);
    EXPECT_FALSE(chip.isVisible());
    // A second hide must leave the state as it is, with no subscription left to drop.
    chip.hide();
    EXPECT_FALSE(chip.isVisible());
    EXPECT_FALSE(chip.isFollowing());
}

/// A top-level window of ours that counts the clicks it gets.
class ClickTarget : public QWidget {
public:
    // Bypassing the window manager keeps it from moving or decorating the window, so the geometry
    // set by the test holds on screen.
    ClickTarget() : QWidget(nullptr, Qt::Window | Qt::X11BypassWindowManagerHint) {}
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Blocks until xdotool ends. A program that can't be started or crashes gives a negative code, so
// that also returns false.
bool xdotool(const QStringList& arguments) {
    return QProcess::execute("xdotool", arguments) == 0;
}

TEST(X11CursorChipWindow, AClickOnTheChipReachesTheWindowBelowIt) {
    ClickTarget target;
    target.setGeometry(100, 100, 800, 400);
    target.show();
    ASSERT_TRUE(testing::runEventsUntil([&] { return target.isVisible(); }));
    ASSERT_TRUE(xdotool({"mousemove", "300", "300"}));
    // A predicate that stays false makes this a fixed 200 ms of event handling, time for the
    // pointer move to arrive before the chip is shown.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));

    CursorChipWindow chip("Click a window to capture it");
    chip.show();
    ASSERT_TRUE(testing::runEventsUntil([&] { return chip.isVisible(); }));
    // The chip never lies under the pointer that it follows: put it there for the click.
    chip.view()->move(QPoint(300, 300) -
                      QPoint(chip.view()->width() / 2, chip.view()->height() / 2));
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    ASSERT_TRUE(chip.view()->geometry().contains(QPoint(300, 300)));
    ASSERT_TRUE(xdotool({"click", "1"}));
    EXPECT_TRUE(testing::runEventsUntil([&] { return target.presses == 1; }));
    chip.hide();
}

TEST(X11CursorChipWindow, FollowsThePointerOverOtherApplicationsWindows) {
    ASSERT_TRUE(xdotool({"mousemove", "500", "500"}));
    CursorChipWindow chip("Drag to capture");
    chip.show();
    ASSERT_TRUE(testing::runEventsUntil([&] { return chip.isVisible(); }));
    // Device motion over the root, which no window of ours sees: only raw input tells.
    ASSERT_TRUE(xdotool({"mousemove_relative", "--", "40", "25"}));
    // 500 + 40 and 500 + 25 give the pointer's new place. The chip's real size goes in because its
    // height depends on the font.
    const QPoint expected = CursorChipWindow::origin(QPointF(540, 525), chip.size()).toPoint();
    EXPECT_TRUE(testing::runEventsUntil([&] { return chip.view()->pos() == expected; }))
        << chip.view()->pos().x() << "," << chip.view()->pos().y();
    chip.hide();
    ASSERT_TRUE(xdotool({"mousemove_relative", "--", "40", "25"}));
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(chip.view()->pos(), expected) << "a hidden chip no longer follows";
}

} // namespace
} // namespace zs
