#pragma once

#include "MarkStyles.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <optional>

class QPainter;

namespace zs {

/// A numbered disc of radius 3.5 x `size`, with an optional tail to `tip` (curved through
/// `controlPoint` when present).
struct NumberAnnotation {
    QPointF center;
    std::optional<QPointF> tip;
    std::optional<QPointF> controlPoint;
    int number = 1;
    QColor color;
    /// Size step in 2 ... 7.
    double size = 4;

    void draw(QPainter& context, const QRectF& canvasRect) const;
    /// Inside the disc, or on a tail that counts.
    bool hitTest(QPointF point) const;
    /// Moves disc, tip and control point together; clamps the size.
    NumberAnnotation offsetBy(double dx, double dy) const;
    /// The disc's square, grown to hold the tip and control point when the tail counts.
    QRectF bounds() const;
    bool supportsRotation() const { return false; }
    NumberAnnotation withRotation(double) const { return *this; }
    /// Replaces the colour and clamps the kept size.
    NumberAnnotation withColor(const QColor& newColor) const;
    /// The line width control sets the badge size, clamped to 2 ... 7.
    NumberAnnotation withLineWidth(double width) const;
    NumberAnnotation withFontSize(double) const { return *this; }
    NumberAnnotation withFillMode(ShapeFillMode) const { return *this; }

    double discRadius() const { return 3.5 * size; }
    /// A tail counts (is drawn, bounded and hit) only when the tip is at least 5 x size from
    /// the centre.
    bool tailCounts() const;

    bool operator==(const NumberAnnotation&) const = default;
};

/// The badge size range the canvas and the copies keep.
double clampedBadgeSize(double size);

} // namespace zs
