/*
 * Checks how canvas cursors become Qt cursors. Plain shapes must come out as Qt's own system
 * cursors, while the tool cursors are drawn into images of 28 x 28 points, whose hot spot has to
 * sit on a visible part of the drawing at either device pixel ratio.
 */
#include "CanvasCursorTable.h"

#include <QPixmap>
#include <gtest/gtest.h>

namespace zs {
namespace {

TEST(CanvasCursorTableTest, SystemShapesComeFromOneTable) {
    const std::pair<CanvasCursor, Qt::CursorShape> table[] = {
        {CanvasCursor::arrow, Qt::ArrowCursor},
        {CanvasCursor::openHand, Qt::OpenHandCursor},
        {CanvasCursor::closedHand, Qt::ClosedHandCursor},
        {CanvasCursor::pointingHand, Qt::PointingHandCursor},
        {CanvasCursor::resizeUpDown, Qt::SizeVerCursor},
        {CanvasCursor::resizeLeftRight, Qt::SizeHorCursor},
        {CanvasCursor::resizeDiagonalDown, Qt::SizeFDiagCursor},
        {CanvasCursor::resizeDiagonalUp, Qt::SizeBDiagCursor},
    };
    for (const auto& [cursor, shape] : table) {
        SCOPED_TRACE(static_cast<int>(cursor));
        EXPECT_FALSE(CanvasCursorTable::isDrawn(cursor));
        EXPECT_EQ(CanvasCursorTable::cursor(cursor, 2).shape(), shape);
    }
}

TEST(CanvasCursorTableTest, DrawnCursorsAreMadeAtTheRatioWithTheirHotSpots) {
    struct Case {
        CanvasCursor cursor;
        QPoint hotSpot;
    };
    const Case cases[] = {
        {CanvasCursor::magnifierTool, {11, 11}},
        {CanvasCursor::eraserTool, {14, 14}},
        {CanvasCursor::stamp, {14, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cursor));
        EXPECT_EQ(CanvasCursorTable::hotSpot(c.cursor), c.hotSpot);
        for (const double ratio : {1.0, 2.0}) {
            const QImage image = CanvasCursorTable::drawnImage(c.cursor, ratio);
            // Hot spots are in points and the image is in pixels: at ratio 2 the image is 56 x 56,
            // and the magnifier's (11, 11) is read at (22, 22).
            EXPECT_EQ(image.size(), QSize(28, 28) * ratio);
            // The hot spot lies on the white of the drawing (the plus, the body, the cross).
            const QColor at = image.pixelColor(c.hotSpot * ratio);
            EXPECT_GT(at.alpha(), 200);
            EXPECT_GT(at.lightness(), 150);
            const QCursor cursor = CanvasCursorTable::cursor(c.cursor, ratio);
            EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
            // Without the ratio on the pixmap, the 56 pixel image would show at twice its size.
            EXPECT_EQ(cursor.pixmap().devicePixelRatio(), ratio);
        }
        // Copies of one QPixmap share a cache key and separately drawn ones do not, so equal keys
        // show that the second call reused the first pixmap.
        EXPECT_EQ(CanvasCursorTable::cursor(c.cursor, 2).pixmap().cacheKey(),
                  CanvasCursorTable::cursor(c.cursor, 2).pixmap().cacheKey())
            << "made once";
    }
    // The magnifier's handle points to the bottom right of its lens.
    const QImage magnifier = CanvasCursorTable::drawnImage(CanvasCursor::magnifierTool, 1);
    EXPECT_GT(magnifier.pixelColor(20, 20).alpha(), 100);
    EXPECT_EQ(magnifier.pixelColor(3, 24).alpha(), 0);
}

} // namespace
} // namespace zs
