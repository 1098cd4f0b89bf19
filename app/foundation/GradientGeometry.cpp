/*
 * Places a linear gradient on a rectangle, either centred along an angle or between two unit
 * points.
 */
#include "GradientGeometry.h"

#include <cmath>
#include <numbers>

namespace zs {

QLinearGradient GradientGeometry::forAngle(const QRectF& rect, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    // Up in the angle's terms is −y on screen.
    const double dx = std::cos(radians);
    const double dy = -std::sin(radians);
    // Half the rectangle's extent along the direction: 200 x 100 at 90° gives 50, so the line runs
    // from the middle of the bottom edge to the middle of the top.
    const double half = (std::abs(dx) * rect.width() + std::abs(dy) * rect.height()) / 2.0;
    const QPointF centre = rect.center();
    const QPointF offset(dx * half, dy * half);
    return QLinearGradient(centre - offset, centre + offset);
}

QPointF GradientGeometry::pointAtUnit(const QRectF& rect, QPointF unit) {
    return {rect.left() + unit.x() * rect.width(), rect.bottom() - unit.y() * rect.height()};
}

QLinearGradient GradientGeometry::forUnitPoints(const QRectF& rect, QPointF start, QPointF end) {
    return QLinearGradient(pointAtUnit(rect, start), pointAtUnit(rect, end));
}

} // namespace zs
