/*
 * Checks how the selection chrome takes clicks, turns drags into resizes and moves, and paints its
 * border, handles and size badge. Scene puts the overlay above a selection view and links the two.
 * Tests feed mouse calls to the overlay in y-up region points; the overlay changes the selection
 * view's rectangle and reports through its preview and end callbacks, which Scene records. The
 * chrome's visibility and rectangle are set separately, through updateSelectionChrome.
 */
#include "SelectionChromeOverlay.h"

#include "EventLoop.h"
#include "SelectionView.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace zs {
namespace {

/// A 400 x 300 window with a selection view and the overlay over it, both y-up, the selection
/// at (100, 100, 120, 80) and shown by the chrome.
struct Scene {
    QWidget window;
    SelectionView* selection;
    SelectionChromeOverlay* overlay;
    std::vector<std::pair<QRectF, QRectF>> previews;
    std::vector<QRectF> ends;

    explicit Scene(QRectF rect = QRectF(100, 100, 120, 80)) {
        window.setGeometry(0, 0, 400, 300);
        selection = new SelectionView(QRect(0, 0, 400, 300), &window);
        // Added after the selection view, so it lies on top; a click reaches the selection only
        // where the overlay declines it.
        overlay = new SelectionChromeOverlay(QRect(0, 0, 400, 300), &window);
        overlay->selectionView = selection;
        // The callbacks capture this, so a Scene has to stay at the address where it was built.
        overlay->onAdjustmentPreview = [this](const QRectF& start, const QRectF& applied) {
            previews.emplace_back(start, applied);
            // The editor answers a preview by showing the applied rectangle.
            overlay->updateSelectionChrome(true, std::nullopt, applied);
        };
        overlay->onAdjustmentEnd = [this](const QRectF& start) { ends.push_back(start); };
        select(rect);
        window.show();
        EXPECT_TRUE(testing::runEventsUntil([&] { return window.isVisible(); }));
    }

    // Sets the rectangle twice because it is held twice: a drag works on the selection view's
    // model, while the chrome shows the one passed to it.
    void select(const QRectF& rect) {
        selection->model().selectionRect = rect;
        selection->model().state = SelectionModel::State::selected;
        overlay->updateSelectionChrome(true, std::nullopt, rect);
    }

    /// The widget a click at a region point (y-up) reaches.
    QWidget* clickTarget(QPointF regionPoint) {
        // Widgets count y downwards, so region y 100 becomes window y 200.
        return window.childAt(QPoint(qRound(regionPoint.x()), 300 - qRound(regionPoint.y())));
    }
};

TEST(SelectionChromeOverlay, HiddenChromeTakesNoClicksSetsNoCursorsAndDrawsNothing) {
    Scene s;
    // Move mode would claim the inside as well, so the misses below come from the chrome being
    // hidden.
    s.overlay->setMoveModeEnabled(true);
    s.overlay->updateSelectionChrome(false, std::nullopt, QRectF(100, 100, 120, 80));
    EXPECT_FALSE(s.overlay->hitTest(QPointF(100, 100)));
    EXPECT_FALSE(s.overlay->hitTest(QPointF(150, 150)));
    EXPECT_TRUE(s.overlay->cursorRects().empty());
    EXPECT_TRUE(s.overlay->drawingBounds().isEmpty());
    EXPECT_EQ(s.clickTarget(QPointF(100, 100)), s.selection);

    s.overlay->updateSelectionChrome(true, std::nullopt, QRectF(100, 100, 120, 80));
    EXPECT_EQ(s.clickTarget(QPointF(100, 100)), s.overlay);
    // This is the selection grown by 12 on every side, which leaves room for the handles around
    // the corners.
    EXPECT_TRUE(s.overlay->drawingBounds().contains(QRectF(88, 88, 144, 104)));
}

TEST(SelectionChromeOverlay, HandlesWinOverTheInsideAndMoveModeDecidesTheInside) {
    Scene s;
    // Off: only the handles are the overlay's; the inside goes through to what lies below.
    EXPECT_TRUE(s.overlay->hitTest(QPointF(107, 107)));
    EXPECT_FALSE(s.overlay->hitTest(QPointF(160, 140)));
    EXPECT_EQ(s.clickTarget(QPointF(160, 140)), s.selection);
    // The top-right corner in y-up terms: 100 + 120 and 100 + 80.
    EXPECT_EQ(s.clickTarget(QPointF(220, 180)), s.overlay);

    s.overlay->setMoveModeEnabled(true);
    EXPECT_TRUE(s.overlay->hitTest(QPointF(160, 140)));
    EXPECT_EQ(s.clickTarget(QPointF(160, 140)), s.overlay);
    EXPECT_EQ(s.clickTarget(QPointF(20, 20)), s.selection);

    // Inside both the bottom-left handle's square and the rectangle: a resize.
    s.overlay->mouseDown(QPointF(106, 106));
    EXPECT_EQ(s.overlay->dragHandle(), SelectionModel::HandlePosition::bottomLeft);
    EXPECT_FALSE(s.overlay->isDraggingSelection());
    s.overlay->mouseDragged(QPointF(96, 86));
    s.overlay->mouseUp(QPointF(96, 86));
    // The drag counts by its offset, not by where the pointer ends. From (106, 106) to (96, 86) is
    // (-10, -20), so the corner goes from (100, 100) to (90, 80) while the opposite one stays at
    // (220, 180), which gives 130 x 100.
    EXPECT_EQ(s.selection->selectionRect(), QRectF(90, 80, 130, 100));
    // The end callback gets the rectangle from before the drag, not the result.
    EXPECT_EQ(s.ends, std::vector<QRectF>{QRectF(100, 100, 120, 80)});

    // Away from the handles in move mode: a move, with the closed hand over the whole view.
    s.overlay->mouseDown(QPointF(150, 130));
    EXPECT_TRUE(s.overlay->isDraggingSelection());
    const auto rects = s.overlay->cursorRects();
    ASSERT_EQ(rects.size(), 1u);
    // One rectangle for the whole view keeps the closed hand even when the pointer leaves the
    // selection.
    EXPECT_EQ(rects[0], std::make_pair(QRectF(0, 0, 400, 300), Qt::ClosedHandCursor));
    s.overlay->mouseUp(QPointF(150, 130));
    EXPECT_FALSE(s.overlay->isDraggingSelection());
}

TEST(SelectionChromeOverlay, AMoveStaysInTheAdjustmentBounds) {
    struct Case {
        const char* name;
        QRectF selection;
        QPointF to;
        QRectF expected;
    };
    // The bounds span x 50 to 350 and y 50 to 250, and a move keeps the size. First row: the
    // centre (160, 140) dragged to (0, 150) is (-160, 10), so x would be -60 and stops at 50 while
    // y becomes 110. Second row: y would be 360 and stops at 250 - 80 = 170. Third row: 320 does
    // not fit in 300, so the left edge is held at 50.
    const Case cases[] = {
        {"past the left edge", {100, 100, 120, 80}, {0, 150}, {50, 110, 120, 80}},
        {"past the top edge", {100, 100, 120, 80}, {150, 400}, {90, 170, 120, 80}},
        {"wider than the bounds", {60, 100, 320, 80}, {300, 150}, {50, 110, 320, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(c.selection);
        s.selection->model().selectionAdjustmentBounds = QRectF(50, 50, 300, 200);
        s.overlay->setMoveModeEnabled(true);
        // The centre is clear of the handles, so with move mode on the press starts a move.
        const QPointF from = c.selection.center();
        s.overlay->mouseDown(from);
        s.overlay->mouseDragged(c.to);
        s.overlay->mouseUp(c.to);
        EXPECT_EQ(s.selection->selectionRect(), c.expected);
        ASSERT_FALSE(s.previews.empty());
        EXPECT_EQ(s.previews.back(), std::make_pair(c.selection, c.expected));
    }
}

TEST(SelectionChromeOverlay, ADragThatChangesNothingPreviewsNothingAndStillEndsOnce) {
    Scene s;
    s.overlay->mouseDown(QPointF(220, 180)); // the top-right handle
    s.overlay->mouseDragged(QPointF(220, 180));
    s.overlay->mouseUp(QPointF(220, 180));
    EXPECT_TRUE(s.previews.empty());
    // The end is reported even without a change, so whoever listens can close what the press
    // opened.
    EXPECT_EQ(s.ends, std::vector<QRectF>{QRectF(100, 100, 120, 80)});

    // A press on neither a handle nor (move mode off) the inside starts nothing.
    s.overlay->mouseDown(QPointF(160, 140));
    s.overlay->mouseDragged(QPointF(170, 150));
    s.overlay->mouseUp(QPointF(170, 150));
    EXPECT_EQ(s.ends.size(), 1u);
    EXPECT_TRUE(s.previews.empty());
}

TEST(SelectionChromeOverlay, TheBadgeSitsAboveTheSelectionWithItsTruncatedSize) {
    // The fractions tell truncating from rounding: 280.7 would round to 281.
    Scene s(QRectF(10, 10, 280.7, 120.2));
    const auto layout =
        SelectionModel::sizeLabelLayout(s.overlay->selectionRectInView(), s.overlay->sizeLabel());
    EXPECT_EQ(layout.text, "280 x 120 px");
    const QRectF badge = s.overlay->sizeBadgeRect();
    EXPECT_DOUBLE_EQ(badge.left(), 10);
    EXPECT_DOUBLE_EQ(badge.top(), 10 + 120.2 + 4); // y-up: just above the top edge
    EXPECT_TRUE(s.overlay->drawingBounds().contains(badge));

    s.overlay->updateSelectionChrome(true, QStringLiteral("Scrolling"), QRectF(10, 10, 280, 120));
    EXPECT_EQ(
        SelectionModel::sizeLabelLayout(s.overlay->selectionRectInView(), s.overlay->sizeLabel())
            .text,
        "Scrolling");

    // A selection of the whole view keeps its badge inside, below the top edge.
    s.select(QRectF(0, 0, 400, 300));
    const QRectF inside = s.overlay->sizeBadgeRect();
    // In y-up terms top() is the lower edge, so the upper one is top plus height. Placed 4 above
    // this selection, the badge would start at 304, outside the view.
    EXPECT_LE(inside.top() + inside.height(), 300);
    EXPECT_GE(inside.left(), 0);
}

TEST(SelectionChromeOverlay, DrawsTheBorderTheHandlesAndTheBadge) {
    Scene s;
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    const QColor grey(128, 128, 128);
    image.fill(grey);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        painter.setTransform(QTransform(1, 0, 0, -1, 0, 300)); // y-up, as the host paints it
        s.overlay->drawRegion(painter);
    }
    // Undoes the flip for single pixels: the row just above region y 100 is image row 199, hence
    // 299 and not 300.
    auto at = [&](double x, double y) { return image.pixelColor(qRound(x), 299 - qRound(y)); };
    EXPECT_EQ(at(100, 100), QColor(Qt::white)) << "bottom-left handle's centre";
    EXPECT_EQ(at(130, 100).rgb(), s.overlay->accentColor.rgb()) << "bottom edge";
    EXPECT_EQ(at(160, 140), grey) << "inside stays clear";
    // The selection's top edge is at 180 and the badge starts 4 above it, so (101, 185) is one
    // unit inside the badge's corner.
    EXPECT_LT(at(101, 185).red(), 60) << "the badge's dark plate";
}

} // namespace
} // namespace zs
