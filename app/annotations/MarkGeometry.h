#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <initializer_list>

// Geometry helpers of the mark model. Marks live in y-up canvas coordinates, so a QRectF's y is
// its minimum y and y + height its maximum y; the helpers are named for that reading.
namespace zs::geometry {

inline double minX(const QRectF& r) {
    return r.x();
}
inline double minY(const QRectF& r) {
    return r.y();
}
inline double maxX(const QRectF& r) {
    return r.x() + r.width();
}
inline double maxY(const QRectF& r) {
    return r.y() + r.height();
}

/// Half-open containment: points on the minimum edges are inside, points on the maximum edges
/// are not; an empty rect contains nothing.
bool rectContains(const QRectF& rect, QPointF point);

/// The rect grown by dx on the left and right and dy on the bottom and top.
QRectF grown(const QRectF& rect, double dx, double dy);
inline QRectF grown(const QRectF& rect, double d) {
    return grown(rect, d, d);
}

/// The smallest rect holding every point (a single point gives a rect of zero size).
QRectF rectHolding(std::initializer_list<QPointF> points);
/// The rect extended to hold the point; unlike QRectF::united, a rect of zero size counts.
QRectF includingPoint(const QRectF& rect, QPointF point);

/// Whether the point lies inside the outline of the path stroked with width max(w + 4, 8),
/// round cap and join, miter limit 10: the forgiving stroke test of every thin mark.
bool strokeHit(const QPainterPath& path, double w, QPointF point);
/// Whether the point lies inside the path's area by the non-zero winding rule.
bool windingContains(QPainterPath path, QPointF point);

/// The point turned by -angle about centre; a rotation of exactly 0 returns it unchanged.
QPointF localPoint(QPointF point, QPointF centre, double angle);
/// The point turned by +angle about centre.
QPointF rotatedPoint(QPointF point, QPointF centre, double angle);

/// The distance from p to the nearest point of the segment a-b.
double distanceToSegment(QPointF p, QPointF a, QPointF b);

double length(QPointF v);
/// The unit left normal (-v.y, v.x) / |v| with |v| floored at floor.
QPointF unitLeftNormal(QPointF v, double floor);

/// A closed polygon path filled by the non-zero winding rule.
QPainterPath polygonPath(std::initializer_list<QPointF> points);

} // namespace zs::geometry
