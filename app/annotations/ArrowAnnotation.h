#pragma once

#include "MarkStyles.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <optional>

class QPainter;

namespace zs {

/// An arrow from `startPoint` (the tail) to `endPoint` (the tip); a present `controlPoint` makes
/// the shaft the quadratic curve through it.
struct ArrowAnnotation {
    QPointF startPoint;
    QPointF endPoint;
    QColor color;
    double lineWidth = 0;
    ArrowStyle style = ArrowStyle::tapered;
    std::optional<QPointF> controlPoint;

    /// The filled body and head of the tapered style, measured along the last segment (control
    /// point, or start, to the end). All lengths are already scaled down for short arrows.
    struct TaperedGeometry {
        QPointF u;                 ///< unit direction of the last segment
        QPointF n;                 ///< its left normal
        double headLength = 0;     ///< L
        double headWidth = 0;      ///< W
        double shaftHalfWidth = 0; ///< A, at the head
        double tailHalfWidth = 0;  ///< T
        double notch = 0;          ///< h
    };
    /// The heads of the stroked styles.
    struct HeadGeometry {
        double headLength = 0;
        double headWidth = 0;
        double strokeWidth = 0; ///< f = max(lineWidth, 1)
        double dotRadius = 0;   ///< non-zero for dotTail only
    };
    struct ShaftEndpoints {
        QPointF start;
        QPointF end;
    };

    void draw(QPainter& context, const QRectF& canvasRect) const;
    /// The painted outline grown by 3 for the tapered style; shaft, heads and dot for the
    /// stroked ones. A degenerate arrow is never hit.
    bool hitTest(QPointF point) const;
    /// Moves both ends and the control point.
    ArrowAnnotation offsetBy(double dx, double dy) const;
    /// The points (the control point itself, not the curve) grown by the head margin.
    QRectF bounds() const;
    bool supportsRotation() const { return false; }
    ArrowAnnotation withRotation(double) const { return *this; }
    ArrowAnnotation withColor(const QColor& newColor) const;
    ArrowAnnotation withLineWidth(double width) const;
    ArrowAnnotation withFontSize(double) const { return *this; }
    ArrowAnnotation withFillMode(ShapeFillMode) const { return *this; }

    /// None when the last segment has zero length.
    std::optional<TaperedGeometry> taperedGeometry() const;
    /// None for the tapered style and for an arrow whose end equals its start.
    std::optional<HeadGeometry> headGeometry() const;
    /// Where the stroked shaft starts and ends, backed off so it ends inside the heads.
    /// Meaningful only when headGeometry() exists.
    ShaftEndpoints shaftEndpoints() const;
    /// Unit direction of the shaft at the start and at the end (the chord for a straight
    /// arrow or a degenerate control point).
    QPointF startDirection() const;
    QPointF endDirection() const;

    bool operator==(const ArrowAnnotation&) const = default;
};

/// A straight line. It keeps no rotation: turning it moves its endpoints.
struct LineAnnotation {
    QPointF startPoint;
    QPointF endPoint;
    QColor color;
    double lineWidth = 0;

    void draw(QPainter& context, const QRectF& canvasRect) const;
    bool hitTest(QPointF point) const;
    LineAnnotation offsetBy(double dx, double dy) const;
    /// The smallest rect holding both endpoints.
    QRectF bounds() const;
    bool supportsRotation() const { return true; }
    /// The endpoints turned about their midpoint; 0 (and a non-finite angle, which would
    /// destroy the line) returns it unchanged.
    LineAnnotation withRotation(double angle) const;
    LineAnnotation withColor(const QColor& newColor) const;
    LineAnnotation withLineWidth(double width) const;
    LineAnnotation withFontSize(double) const { return *this; }
    LineAnnotation withFillMode(ShapeFillMode) const { return *this; }

    bool operator==(const LineAnnotation&) const = default;
};

} // namespace zs
