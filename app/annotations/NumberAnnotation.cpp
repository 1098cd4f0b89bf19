/*
 * Holds the behaviour of a numbered disc with an optional tail: painting goes to ShapeDrawing,
 * while hit testing and bounds are worked out here. Both ask tailCounts() first, so a tip too
 * close to the disc neither widens the box nor catches clicks. The moving and restyling methods
 * return changed copies and keep the size within 2 to 7.
 */
#include "NumberAnnotation.h"

#include "MarkCopy.h"
#include "MarkGeometry.h"
#include "ShapeDrawing.h"

#include <QPainterPath>
#include <algorithm>

namespace zs {

using namespace geometry;

double clampedBadgeSize(double size) {
    return std::clamp(size, 2.0, 7.0);
}

void NumberAnnotation::draw(QPainter& context, const QRectF&) const {
    ShapeDrawing::drawNumberBadge(context, *this);
}

bool NumberAnnotation::tailCounts() const {
    // At size 4 this is 14 + 6 = 20; drawNumberBadge tests the same distance on its own, so change
    // both together.
    return tip && length(*tip - center) >= discRadius() + 6 * (size / 4);
}

bool NumberAnnotation::hitTest(QPointF point) const {
    if (length(point - center) <= discRadius()) {
        return true;
    }
    if (!tailCounts()) {
        return false;
    }
    QPainterPath tail(center);
    if (controlPoint) {
        tail.quadTo(*controlPoint, *tip);
    } else {
        tail.lineTo(*tip);
    }
    // The stroke test's width is max(size + 4, 8): the tail is 3/4 of size wide when drawn.
    return strokeHit(tail, size, point);
}

NumberAnnotation NumberAnnotation::offsetBy(double dx, double dy) const {
    NumberAnnotation copy = *this;
    const QPointF d(dx, dy);
    copy.center += d;
    if (tip) {
        copy.tip = *tip + d;
    }
    if (controlPoint) {
        copy.controlPoint = *controlPoint + d;
    }
    copy.size = clampedBadgeSize(size);
    return copy;
}

QRectF NumberAnnotation::bounds() const {
    const double r = discRadius();
    QRectF b(center - QPointF(r, r), QSizeF(2 * r, 2 * r));
    if (tailCounts()) {
        b = includingPoint(b, *tip);
        // A quadratic curve stays within the triangle of its three points, so a box holding the
        // control point holds the whole tail.
        if (controlPoint) {
            b = includingPoint(b, *controlPoint);
        }
    }
    return b;
}

NumberAnnotation NumberAnnotation::withColor(const QColor& newColor) const {
    NumberAnnotation copy = *this;
    copy.color = newColor;
    copy.size = clampedBadgeSize(size);
    return copy;
}

NumberAnnotation NumberAnnotation::withLineWidth(double width) const {
    return copyWith(*this, &NumberAnnotation::size, clampedBadgeSize(width));
}

} // namespace zs
