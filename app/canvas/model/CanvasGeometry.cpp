/*
 * Pure functions that turn marks and gesture points into rectangles and end points; y grows
 * upward, so a QRectF's y() is its lower edge.
 */
#include "CanvasGeometry.h"

#include "MarkGeometry.h"
#include "ShapeDrawing.h"

#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace zs::CanvasGeometry {

QRectF rotatedBoundingBox(const QRectF& rect, double angle) {
    if (angle == 0) {
        return rect;
    }
    const QPointF c = rect.center();
    // The two translations put the pivot at the centre; the angle is in radians, while
    // QTransform::rotate takes degrees.
    QTransform turn;
    turn.translate(c.x(), c.y());
    turn.rotate(angle * 180.0 / std::numbers::pi);
    turn.translate(-c.x(), -c.y());
    return turn.mapRect(rect);
}

QRectF rotatedBoundingBox(const Annotation& mark) {
    QRectF b = mark.bounds();
    if (const auto* line = mark.as<LineAnnotation>()) {
        b = geometry::grown(b, line->lineWidth / 2);
    }
    if (!mark.supportsRotation()) {
        return b;
    }
    return rotatedBoundingBox(b, mark.rotation());
}

QPointF shiftConstrained(EditTool tool, QPointF a, QPointF b) {
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    switch (tool) {
    case EditTool::rectangle:
    case EditTool::ellipse: {
        // The longer extent sets the side and each axis keeps its sign: from (0, 0) to (10, -4)
        // the result is (10, -10).
        const double s = std::max(std::abs(dx), std::abs(dy));
        if (s > 0) {
            return QPointF(a.x() + (dx < 0 ? -s : s), a.y() + (dy < 0 ? -s : s));
        }
        return b;
    }
    case EditTool::arrow:
    case EditTool::line:
        return std::abs(dy) <= std::abs(dx) ? QPointF(b.x(), a.y()) : QPointF(a.x(), b.y());
    default:
        return b;
    }
}

QRectF clampRectIntoCanvas(const QRectF& rect, const QRectF& canvas) {
    double x = std::min(rect.x(), canvas.x() + canvas.width() - rect.width());
    double y = std::min(rect.y(), canvas.y() + canvas.height() - rect.height());
    // The lower limits must come after the upper ones: for a rectangle 120 wide on a canvas from 0
    // to 100, min gives -20 and max brings it back to 0.
    x = std::max(x, canvas.x());
    y = std::max(y, canvas.y());
    return QRectF(x, y, rect.width(), rect.height());
}

std::optional<QRectF> draggedTextBox(QPointF start, QPointF current, bool callout,
                                     const QFont& font) {
    if (callout || geometry::length(current - start) < 4) {
        return std::nullopt;
    }
    const QRectF spanned = geometry::rectHolding({start, current});
    const double width = std::max(spanned.width(), 36.0);
    const double height = std::max(spanned.height(), ShapeDrawing::lineHeight(font) + 4);
    // The box hangs from its upper edge: a drag from (10, 100) to (20, 95) with a line height of
    // 20 gives y 76, width 36 and height 24.
    const double top = geometry::maxY(spanned);
    return QRectF(spanned.x(), top - height, width, height);
}

} // namespace zs::CanvasGeometry
