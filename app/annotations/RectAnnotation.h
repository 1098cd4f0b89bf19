#pragma once

#include "MarkStyles.h"
#include "RoughShapeStyle.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace zs {

/// A rectangle mark; `color` is the outline colour and also the fill colour.
struct RectAnnotation {
    QRectF rect;
    QColor color;
    double lineWidth = 0;
    ShapeFillMode fillMode = ShapeFillMode::none;
    ShapeStrokeStyle strokeStyle = ShapeStrokeStyle::standard;
    RoughShapeStyle roughStyle;
    double rotation = 0;

    void draw(QPainter& context, const QRectF& canvasRect) const;
    /// A filled shape is hit anywhere inside; every shape near its outline (stroke test).
    bool hitTest(QPointF point) const;
    /// Moves `rect`; the rough style is kept so the outline keeps its wobble.
    RectAnnotation offsetBy(double dx, double dy) const;
    /// `rect`; the line width is not added.
    QRectF bounds() const { return rect; }
    bool supportsRotation() const { return true; }
    RectAnnotation withRotation(double angle) const;
    RectAnnotation withColor(const QColor& newColor) const;
    /// Also rebuilds the rough style for the new width.
    RectAnnotation withLineWidth(double width) const;
    RectAnnotation withFontSize(double) const { return *this; }
    /// Changes the fill mode only; the stroke style stays.
    RectAnnotation withFillMode(ShapeFillMode mode) const;
    /// The path the hit test uses: the plain rect, or the rounded rect of the rounded and
    /// hand-drawn styles.
    QPainterPath shapePath() const;

    bool operator==(const RectAnnotation&) const = default;
};

/// An ellipse inscribed in `rect`, with the fields of the rectangle.
struct EllipseAnnotation {
    QRectF rect;
    QColor color;
    double lineWidth = 0;
    ShapeFillMode fillMode = ShapeFillMode::none;
    ShapeStrokeStyle strokeStyle = ShapeStrokeStyle::standard;
    RoughShapeStyle roughStyle;
    double rotation = 0;

    void draw(QPainter& context, const QRectF& canvasRect) const;
    /// As the rectangle, with the inscribed ellipse whatever the stroke style.
    bool hitTest(QPointF point) const;
    EllipseAnnotation offsetBy(double dx, double dy) const;
    QRectF bounds() const { return rect; }
    bool supportsRotation() const { return true; }
    EllipseAnnotation withRotation(double angle) const;
    EllipseAnnotation withColor(const QColor& newColor) const;
    EllipseAnnotation withLineWidth(double width) const;
    EllipseAnnotation withFontSize(double) const { return *this; }
    EllipseAnnotation withFillMode(ShapeFillMode mode) const;
    QPainterPath shapePath() const;

    bool operator==(const EllipseAnnotation&) const = default;
};

/// The corner radius of rounded and hand-drawn rectangles:
/// min(max(3.2 x lineWidth, 12), max(min(w, h), 1) x 0.2).
double roundedCornerRadius(const QRectF& rect, double lineWidth);

} // namespace zs
