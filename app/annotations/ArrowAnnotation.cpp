/*
 * Works out the geometry of arrows and straight lines and uses it for hit testing and bounds,
 * leaving the painting of arrows to ShapeDrawing. Tapered arrows go through taperedGeometry, the
 * other styles through headGeometry and shaftEndpoints. Both geometry methods return nothing for a
 * degenerate arrow, so each caller has to test the result first. Operations that change a mark
 * edit a copy and leave the original as it was.
 */
#include "ArrowAnnotation.h"

#include "MarkCopy.h"
#include "MarkGeometry.h"
#include "ShapeDrawing.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace zs {

using namespace geometry;

namespace {

// Also takes the fallback for a NaN length, as the comparison is false then.
QPointF unitOr(QPointF v, QPointF fallback) {
    const double len = length(v);
    return len > 0 ? v / len : fallback;
}

} // namespace

void ArrowAnnotation::draw(QPainter& context, const QRectF&) const {
    if (style == ArrowStyle::tapered) {
        ShapeDrawing::fillTaperedArrow(context, *this);
    } else {
        ShapeDrawing::drawArrow(context, *this);
    }
}

std::optional<ArrowAnnotation::TaperedGeometry> ArrowAnnotation::taperedGeometry() const {
    const QPointF b = controlPoint.value_or(startPoint);
    const QPointF d = endPoint - b;
    const double e = length(d);
    // Negated so that a NaN length is turned away together with zero, before the division below.
    if (!(e > 0)) {
        return std::nullopt;
    }
    TaperedGeometry g;
    g.u = d / e;
    g.n = QPointF(-g.u.y(), g.u.x());
    const double lw = lineWidth;
    // The minimums keep thin arrows visible: a line width of 2 gives 22, 22, 3 and 0.5, while a
    // width of 4 gives 26, 30, 5.6 and 1.
    g.headLength = std::max(6.5 * lw, 22.0);
    g.headWidth = std::max(7.5 * lw, 22.0);
    g.shaftHalfWidth = std::max(1.4 * lw, 3.0);
    g.tailHalfWidth = std::max(0.25 * lw, 0.5);
    // A bent arrow is judged by its chord, not by its last segment. A chord of 11 against a head
    // length of 22 gives k = 0.5: the head becomes 11 long and every width is halved, which keeps
    // the proportions. A bent arrow whose ends coincide has q = 0 and stays unscaled.
    const double q = controlPoint ? length(endPoint - startPoint) : e;
    if (q > 0 && q < g.headLength) {
        const double k = q / g.headLength;
        g.headLength = q;
        g.headWidth *= k;
        g.shaftHalfWidth *= k;
        g.tailHalfWidth *= k;
    }
    // Taken after the scaling so that it shrinks with the head; a head of 22 gives 3.08.
    g.notch = 0.14 * g.headLength;
    return g;
}

std::optional<ArrowAnnotation::HeadGeometry> ArrowAnnotation::headGeometry() const {
    const double a = length(endPoint - startPoint);
    if (style == ArrowStyle::tapered || !(a > 0)) {
        return std::nullopt;
    }
    HeadGeometry g;
    g.strokeWidth = std::max(lineWidth, 1.0);
    const double f = g.strokeWidth;
    const double ratio = style == ArrowStyle::doubleEnded ? 0.34 : 0.46;
    // The head grows with the chord up to a cap set by the stroke. With a plain line style, a
    // stroke of 2 and a chord of 100, the length is min(46, 10) = 10 and the width min(75, 7) = 7;
    // at a chord of 10 the length drops to 4.6.
    g.headLength = std::min(std::max(ratio * a, 4.0), std::max(4 * f, 10.0));
    g.headWidth = std::min(std::max(0.75 * a, 6.0), std::max(3 * f, 7.0));
    g.dotRadius = style == ArrowStyle::dotTail ? std::max(f + 2, 4.0) : 0.0;
    return g;
}

QPointF ArrowAnnotation::startDirection() const {
    const QPointF chord = unitOr(endPoint - startPoint, QPointF());
    // A quadratic curve leaves its start toward the control point, so that line gives the tangent.
    // The result is a zero vector when the chord has no length and no distinct control point
    // helps.
    return controlPoint ? unitOr(*controlPoint - startPoint, chord) : chord;
}

QPointF ArrowAnnotation::endDirection() const {
    const QPointF chord = unitOr(endPoint - startPoint, QPointF());
    return controlPoint ? unitOr(endPoint - *controlPoint, chord) : chord;
}

ArrowAnnotation::ShaftEndpoints ArrowAnnotation::shaftEndpoints() const {
    const double a = length(endPoint - startPoint);
    const double hl = headGeometry() ? headGeometry()->headLength : 0.0;
    double x = hl;
    double c = style == ArrowStyle::doubleEnded ? hl : 0.0;
    // A short arrow keeps its full heads; only the shaft gives way, down to a length of 1.
    if (c + x > 0 && c + x > a - 1) {
        // For a double-ended arrow with a chord of 5, both heads are 4 long, so k = 4 / 8 and each
        // end backs off by 2, leaving a shaft of 1. At a chord of 1 or less k is 0 and the shaft
        // spans the whole chord.
        const double k = std::max(a - 1, 0.0) / (c + x);
        x *= k;
        c *= k;
    }
    return {startPoint + startDirection() * c, endPoint - endDirection() * x};
}

bool ArrowAnnotation::hitTest(QPointF point) const {
    if (style == ArrowStyle::tapered) {
        const auto g = taperedGeometry();
        if (!g) {
            return false;
        }
        const QPointF e = endPoint;
        // h is the middle of the head's back edge; r lies nearer the tip by the notch and is where
        // the body joins the head.
        const QPointF h = e - g->u * g->headLength;
        const QPointF r = e - g->u * (g->headLength - g->notch);
        // The 3 widens the shape sideways only; the tip and the tail point stay where they are.
        const double hw = g->headWidth / 2 + 3;
        const double a = g->shaftHalfWidth + 3;
        const double t = g->tailHalfWidth + 3;
        const QPointF n = g->n;
        if (windingContains(polygonPath({e, h + n * hw, r + n * a, r - n * a, h - n * hw}),
                            point)) {
            return true;
        }
        if (!controlPoint) {
            return windingContains(
                polygonPath({startPoint + n * t, r + n * a, r - n * a, startPoint - n * t}), point);
        }
        const QPointF c = *controlPoint;
        // The curve is outlined with one normal at the tail and one along the chord's side, since
        // a quadratic runs parallel to its chord halfway.
        const QPointF nt = unitLeftNormal(c - startPoint, 0.0001);
        const QPointF nc = unitLeftNormal(e - startPoint, 0.0001);
        const double lastSegment = length(e - c);
        // The body stops at r, short of the tip, so its control point is pulled back toward the
        // start. A head of 22 with a notch of 3.08 and a last segment of 100 gives k = 1 - 18.92 /
        // 200, about 0.905. The clamp serves last segments much shorter than the head; the length
        // cannot be zero here, because taperedGeometry would have returned nothing.
        const double k = std::clamp(1 - (g->headLength - g->notch) / (2 * lastSegment), 0.0, 1.0);
        const QPointF q = startPoint + k * (c - startPoint);
        const double o = (a + t) / 2;
        QPainterPath body;
        // With winding fill, a body that folds over itself on a tight bend still counts as inside.
        body.setFillRule(Qt::WindingFill);
        body.moveTo(startPoint + nt * t);
        body.quadTo(q + nc * o, r + n * a);
        body.lineTo(r - n * a);
        body.quadTo(q - nc * o, startPoint - nt * t);
        body.closeSubpath();
        return windingContains(body, point);
    }

    const auto g = headGeometry();
    if (!g) {
        return false;
    }
    const ShaftEndpoints shaft = shaftEndpoints();
    QPainterPath shaftPath(shaft.start);
    if (controlPoint) {
        shaftPath.quadTo(*controlPoint, shaft.end);
    } else {
        shaftPath.lineTo(shaft.end);
    }
    if (strokeHit(shaftPath, g->strokeWidth, point)) {
        return true;
    }
    const QPointF de = endDirection();
    const QPointF nd(-de.y(), de.x());
    const QPointF endBase = endPoint - de * g->headLength;
    if (windingContains(polygonPath({endPoint, endBase + nd * (g->headWidth / 2),
                                     endBase - nd * (g->headWidth / 2)}),
                        point)) {
        return true;
    }
    // Reached when neither the shaft nor the end head was hit, so only a second head or the tail
    // dot is left. Tapered arrows have returned above.
    switch (style) {
    case ArrowStyle::doubleEnded: {
        const QPointF ds = startDirection();
        const QPointF ns(-ds.y(), ds.x());
        const QPointF startBase = startPoint + ds * g->headLength;
        return windingContains(polygonPath({startPoint, startBase + ns * (g->headWidth / 2),
                                            startBase - ns * (g->headWidth / 2)}),
                               point);
    }
    case ArrowStyle::dotTail:
        return length(point - startPoint) <= g->dotRadius + 4;
    case ArrowStyle::line:
    case ArrowStyle::tapered:
        return false;
    }
    return false;
}

ArrowAnnotation ArrowAnnotation::offsetBy(double dx, double dy) const {
    ArrowAnnotation copy = *this;
    const QPointF d(dx, dy);
    copy.startPoint += d;
    copy.endPoint += d;
    if (controlPoint) {
        // Moved along with the ends, or the curve would change its shape.
        copy.controlPoint = *controlPoint + d;
    }
    return copy;
}

QRectF ArrowAnnotation::bounds() const {
    QRectF r = rectHolding({startPoint, endPoint});
    if (controlPoint) {
        // A quadratic curve stays within the triangle of its three points, so this rect covers the
        // curve without solving for its extremes, though it may be larger than needed.
        r = includingPoint(r, *controlPoint);
    }
    double m = 0;
    if (style == ArrowStyle::tapered) {
        const auto g = taperedGeometry();
        m = g ? g->headWidth / 2 : 0.0;
    } else if (const auto g = headGeometry()) {
        // The widest part decides the margin: a head 7 wide with a stroke of 2 and no dot gives
        // 3.5 + 3.5 = 7.
        m = std::max({g->headWidth / 2, g->strokeWidth / 2, g->dotRadius}) + 3.5;
    } else {
        m = lineWidth / 2;
    }
    return grown(r, m);
}

ArrowAnnotation ArrowAnnotation::withColor(const QColor& newColor) const {
    return copyWith(*this, &ArrowAnnotation::color, newColor);
}

ArrowAnnotation ArrowAnnotation::withLineWidth(double width) const {
    return copyWith(*this, &ArrowAnnotation::lineWidth, width);
}

void LineAnnotation::draw(QPainter& context, const QRectF&) const {
    context.setBrush(Qt::NoBrush);
    context.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap));
    context.drawLine(startPoint, endPoint);
}

bool LineAnnotation::hitTest(QPointF point) const {
    QPainterPath segment(startPoint);
    segment.lineTo(endPoint);
    return strokeHit(segment, lineWidth, point);
}

LineAnnotation LineAnnotation::offsetBy(double dx, double dy) const {
    LineAnnotation copy = *this;
    copy.startPoint += QPointF(dx, dy);
    copy.endPoint += QPointF(dx, dy);
    return copy;
}

QRectF LineAnnotation::bounds() const {
    return rectHolding({startPoint, endPoint});
}

// The angle is applied to the current endpoints and not stored, so repeated calls add up. A
// quarter turn takes (0,0)-(10,0) to (5,-5)-(5,5), about the midpoint (5,0).
LineAnnotation LineAnnotation::withRotation(double angle) const {
    if (angle == 0 || !std::isfinite(angle)) {
        return *this;
    }
    LineAnnotation copy = *this;
    const QPointF m = (startPoint + endPoint) / 2;
    copy.startPoint = rotatedPoint(startPoint, m, angle);
    copy.endPoint = rotatedPoint(endPoint, m, angle);
    return copy;
}

LineAnnotation LineAnnotation::withColor(const QColor& newColor) const {
    return copyWith(*this, &LineAnnotation::color, newColor);
}

LineAnnotation LineAnnotation::withLineWidth(double width) const {
    return copyWith(*this, &LineAnnotation::lineWidth, width);
}

} // namespace zs
