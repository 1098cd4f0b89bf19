/*
 * Plane geometry for hit-testing and drawing marks, built from stateless functions that take and
 * return values. The rectangle helpers treat y as growing upward and read edges through minX, maxY
 * and their kin. Path hits end in windingContains, so a stroke outline that overlaps itself still
 * counts as solid.
 */
#include "MarkGeometry.h"

#include <QPainterPathStroker>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace zs::geometry {

bool rectContains(const QRectF& rect, QPointF point) {
    // Normalising first lets a rect dragged out backwards work: x 10 with width -4 covers 6 up to,
    // but not including, 10.
    const QRectF r = rect.normalized();
    return point.x() >= minX(r) && point.x() < maxX(r) && point.y() >= minY(r) &&
           point.y() < maxY(r);
}

QRectF grown(const QRectF& rect, double dx, double dy) {
    return QRectF(rect.x() - dx, rect.y() - dy, rect.width() + 2 * dx, rect.height() + 2 * dy);
}

QRectF rectHolding(std::initializer_list<QPointF> points) {
    QRectF r;
    bool first = true;
    for (QPointF p : points) {
        // The first point seeds the rect; extending the default one instead would always include
        // the origin. An empty list returns that default rect.
        r = first ? QRectF(p, QSizeF(0, 0)) : includingPoint(r, p);
        first = false;
    }
    return r;
}

// Expects a rect with non-negative width and height, since the minimum and maximum edges are taken
// as stored.
QRectF includingPoint(const QRectF& rect, QPointF point) {
    const double x0 = std::min(minX(rect), point.x());
    const double y0 = std::min(minY(rect), point.y());
    const double x1 = std::max(maxX(rect), point.x());
    const double y1 = std::max(maxY(rect), point.y());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

bool strokeHit(const QPainterPath& path, double w, QPointF point) {
    QPainterPathStroker stroker;
    // A width of 2 is tested as 8, and a width of 10 as 14, which reaches 7 to either side of the
    // path.
    stroker.setWidth(std::max(w + 4, 8.0));
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(10);
    return windingContains(stroker.createStroke(path), point);
}

bool windingContains(QPainterPath path, QPointF point) {
    path.setFillRule(Qt::WindingFill);
    return path.contains(point);
}

QPointF localPoint(QPointF point, QPointF centre, double angle) {
    if (angle == 0) {
        return point;
    }
    return rotatedPoint(point, centre, -angle);
}

QPointF rotatedPoint(QPointF point, QPointF centre, double angle) {
    const double dx = point.x() - centre.x();
    const double dy = point.y() - centre.y();
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {centre.x() + dx * c - dy * s, centre.y() + dx * s + dy * c};
}

double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double q = QPointF::dotProduct(d, d);
    // Written as a negation so that a NaN length also takes this branch, along with a segment
    // whose ends coincide; both would spoil the division below.
    if (!(q > 0)) {
        return length(p - a);
    }
    // The projection of p as a fraction of the segment, held to its ends: for a (0, 0), b (10, 0)
    // and p (15, 0), 1.5 becomes 1 and the distance is 5.
    const double t = std::clamp(QPointF::dotProduct(p - a, d) / q, 0.0, 1.0);
    return length(p - (a + t * d));
}

double length(QPointF v) {
    return std::hypot(v.x(), v.y());
}

QPointF unitLeftNormal(QPointF v, double floor) {
    // A vector shorter than the floor gives a normal shorter than one: (0.5, 0) with floor 1
    // yields (0, 0.5). The floor must be positive if v can be zero.
    const double len = std::max(length(v), floor);
    return QPointF(-v.y(), v.x()) / len;
}

QPainterPath polygonPath(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

} // namespace zs::geometry
