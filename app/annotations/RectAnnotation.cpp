/*
 * Implements the rectangle and ellipse marks: painting is passed to ShapeDrawing, and hit testing
 * runs through one shared template over shapePath(). The changing methods return copies, and a new
 * line width also rebuilds the rough style, because its roughness depends on that width. The hit
 * path is a plain geometric outline even for hand-drawn marks, so the painted wobble plays no part
 * in clicks.
 */
#include "RectAnnotation.h"

#include "MarkCopy.h"
#include "MarkGeometry.h"
#include "ShapeDrawing.h"

#include <algorithm>

namespace zs {

using namespace geometry;

namespace {

// Needs rect, rotation, fillMode, lineWidth and shapePath() in the shape. The point is turned back
// about the rect's centre once, then tested against the unturned path: for its inside when filled,
// and otherwise near its outline, so the middle of an unfilled shape is a miss unless the stroke
// reaches there.
template <typename Shape>
bool shapeHit(const Shape& shape, QPointF point) {
    const QPointF p = localPoint(point, shape.rect.center(), shape.rotation);
    const QPainterPath path = shape.shapePath();
    if (shape.fillMode != ShapeFillMode::none && windingContains(path, p)) {
        return true;
    }
    return strokeHit(path, shape.lineWidth, p);
}

} // namespace

double roundedCornerRadius(const QRectF& rect, double lineWidth) {
    // For a 100 x 50 rect and line width 2: max(6.4, 12) = 12 against 50 x 0.2 = 10, so the radius
    // is 10.
    return std::min(std::max(3.2 * lineWidth, 12.0),
                    std::max(std::min(rect.width(), rect.height()), 1.0) * 0.2);
}

void RectAnnotation::draw(QPainter& context, const QRectF&) const {
    ShapeDrawing::drawRect(context, *this);
}

bool RectAnnotation::hitTest(QPointF point) const {
    return shapeHit(*this, point);
}

RectAnnotation RectAnnotation::offsetBy(double dx, double dy) const {
    return copyWith(*this, &RectAnnotation::rect, rect.translated(dx, dy));
}

RectAnnotation RectAnnotation::withRotation(double angle) const {
    return copyWith(*this, &RectAnnotation::rotation, angle);
}

RectAnnotation RectAnnotation::withColor(const QColor& newColor) const {
    return copyWith(*this, &RectAnnotation::color, newColor);
}

RectAnnotation RectAnnotation::withLineWidth(double width) const {
    RectAnnotation copy = *this;
    copy.lineWidth = width;
    // Seed and passes are handed on, so the same random sequence is drawn again and only the
    // roughness follows the new width.
    copy.roughStyle = normalizedRoughShapeStyle(roughStyle.seed, roughStyle.passes, rect, width);
    return copy;
}

RectAnnotation RectAnnotation::withFillMode(ShapeFillMode mode) const {
    return copyWith(*this, &RectAnnotation::fillMode, mode);
}

QPainterPath RectAnnotation::shapePath() const {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (strokeStyle == ShapeStrokeStyle::standard) {
        path.addRect(rect);
        return path;
    }
    // A rect thinner than 0.4 points would get a radius above half its side; the radius is
    // limited to half the smaller side so the outline stays a valid rounded rect.
    const double limit = std::min(std::abs(rect.width()), std::abs(rect.height())) / 2;
    // At 100 x 0.2 the formula gives 1 x 0.2 = 0.2, and the limit brings it down to 0.1.
    const double r = std::min(roundedCornerRadius(rect, lineWidth), limit);
    path.addRoundedRect(rect, r, r);
    return path;
}

void EllipseAnnotation::draw(QPainter& context, const QRectF&) const {
    ShapeDrawing::drawEllipse(context, *this);
}

bool EllipseAnnotation::hitTest(QPointF point) const {
    return shapeHit(*this, point);
}

EllipseAnnotation EllipseAnnotation::offsetBy(double dx, double dy) const {
    return copyWith(*this, &EllipseAnnotation::rect, rect.translated(dx, dy));
}

EllipseAnnotation EllipseAnnotation::withRotation(double angle) const {
    return copyWith(*this, &EllipseAnnotation::rotation, angle);
}

EllipseAnnotation EllipseAnnotation::withColor(const QColor& newColor) const {
    return copyWith(*this, &EllipseAnnotation::color, newColor);
}

EllipseAnnotation EllipseAnnotation::withLineWidth(double width) const {
    EllipseAnnotation copy = *this;
    copy.lineWidth = width;
    copy.roughStyle = normalizedRoughShapeStyle(roughStyle.seed, roughStyle.passes, rect, width);
    return copy;
}

EllipseAnnotation EllipseAnnotation::withFillMode(ShapeFillMode mode) const {
    return copyWith(*this, &EllipseAnnotation::fillMode, mode);
}

QPainterPath EllipseAnnotation::shapePath() const {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addEllipse(rect);
    return path;
}

} // namespace zs
