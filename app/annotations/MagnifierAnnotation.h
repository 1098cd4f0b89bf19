#pragma once

#include "Image.h"
#include "MarkStyles.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <optional>

class QPainter;

namespace zs {

/// A circular loupe of `radius` around `center` that shows `sourceImage` (which covers the
/// whole canvas) magnified `zoom` times around `sourceCenter`, or around its own centre when
/// there is no source point.
struct MagnifierAnnotation {
    QPointF center;
    double radius = 0;
    QColor color;
    double lineWidth = 0;
    /// Values below 1 count as 1.
    double zoom = 1;
    Image sourceImage;
    std::optional<QPointF> sourceCenter;

    /// renderMagnifierLoupe.
    void draw(QPainter& context, const QRectF& canvasRect) const;
    /// Inside the loupe, near the source ring, or near the connector between them.
    bool hitTest(QPointF point) const;
    /// Moves the loupe but not its source.
    MagnifierAnnotation offsetBy(double dx, double dy) const;
    /// The loupe's square; source ring and connector are not included.
    QRectF bounds() const;
    bool supportsRotation() const { return false; }
    MagnifierAnnotation withRotation(double) const { return *this; }
    MagnifierAnnotation withColor(const QColor& newColor) const;
    MagnifierAnnotation withLineWidth(double width) const;
    MagnifierAnnotation withFontSize(double) const { return *this; }
    MagnifierAnnotation withFillMode(ShapeFillMode) const { return *this; }

    bool operator==(const MagnifierAnnotation& other) const;
};

/// Where the small ring around a detached source point and the connector to the loupe lie.
struct MagnifierSourceGeometry {
    QPointF loupeEdgePoint;
    QPointF ringEdgePoint;
    QPointF ringCenter;
    double ringRadius = 0;
};

/// None without a source point, or when the source lies on or near the loupe (then the loupe
/// shows its source but draws no ring and no connector).
std::optional<MagnifierSourceGeometry> magnifierSourceGeometry(const MagnifierAnnotation& mark);

/// Paints the loupe: connector, magnified source clipped to a circle, ring, source ring. Draws
/// nothing for a radius of 6 or less. The painter works in y-up canvas coordinates; canvasRect
/// is the rect the base picture covers, which the source picture also covers.
void renderMagnifierLoupe(QPainter& context, const QRectF& canvasRect,
                          const MagnifierAnnotation& mark);

} // namespace zs
