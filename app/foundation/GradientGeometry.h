#pragma once

#include <QLinearGradient>
#include <QPointF>
#include <QRectF>

namespace zs {

/// Turns the gradient descriptions of the views (angles and unit points, both y-up) into
/// QLinearGradients in Qt's y-down coordinates. The flip happens here and nowhere else.
class GradientGeometry {
public:
    /// A gradient along the angle in degrees (counter-clockwise from the +x axis, y-up) that
    /// just covers the rectangle: its start and end lie on the lines through the two corners
    /// that are outermost along the direction. 0° runs left to right, 90° bottom to top, 180°
    /// puts the start on the right, −46° runs from the top-left to the bottom-right corner.
    /// A rectangle without area gives a gradient from its centre to itself.
    static QLinearGradient forAngle(const QRectF& rect, double degrees);

    /// A gradient between two points in the rectangle's unit coordinates, (0, 0) at the
    /// bottom left and (1, 1) at the top right; points outside 0...1 stay outside the rectangle.
    static QLinearGradient forUnitPoints(const QRectF& rect, QPointF start, QPointF end);

    /// The point of the rectangle at unit coordinates (y-up).
    static QPointF pointAtUnit(const QRectF& rect, QPointF unit);

    /// 180 − degrees: the angle seen in a right-to-left layout.
    static double mirroredAngle(double degrees) { return 180.0 - degrees; }
};

} // namespace zs
