#pragma once

#include "MarkStyles.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace zs {

/// A freehand stroke along `path`, its centre line.
struct PenAnnotation {
    QPainterPath path;
    QColor color;
    double lineWidth = 0;
    double rotation = 0;

    /// Strokes the path with round cap and join.
    void draw(QPainter& context, const QRectF& canvasRect) const;
    /// Hit within max(lineWidth + 4, 8) / 2 of the centre line, after undoing the rotation.
    bool hitTest(QPointF point) const;
    /// Translates a copy of the path; everything else is kept.
    PenAnnotation offsetBy(double dx, double dy) const;
    /// The path's bounds grown by lineWidth / 2.
    QRectF bounds() const;
    bool supportsRotation() const { return true; }
    PenAnnotation withRotation(double angle) const;
    PenAnnotation withColor(const QColor& newColor) const;
    PenAnnotation withLineWidth(double width) const;
    PenAnnotation withFontSize(double) const { return *this; }
    PenAnnotation withFillMode(ShapeFillMode) const { return *this; }

    bool operator==(const PenAnnotation&) const = default;
};

/// A highlighter stroke: painted six times as wide as lineWidth and translucent.
struct MarkerAnnotation {
    QPainterPath path;
    QColor color;
    double lineWidth = 0;
    double rotation = 0;

    void draw(QPainter& context, const QRectF& canvasRect) const;
    /// As the pen, with the stroke six line widths wide.
    bool hitTest(QPointF point) const;
    MarkerAnnotation offsetBy(double dx, double dy) const;
    /// The path's bounds grown by 3 x lineWidth.
    QRectF bounds() const;
    bool supportsRotation() const { return true; }
    MarkerAnnotation withRotation(double angle) const;
    MarkerAnnotation withColor(const QColor& newColor) const;
    MarkerAnnotation withLineWidth(double width) const;
    MarkerAnnotation withFontSize(double) const { return *this; }
    MarkerAnnotation withFillMode(ShapeFillMode) const { return *this; }

    bool operator==(const MarkerAnnotation&) const = default;
};

} // namespace zs
