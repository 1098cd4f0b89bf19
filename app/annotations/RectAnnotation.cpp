#include "RectAnnotation.h"

#include "MarkGeometry.h"
#include "ShapeDrawing.h"

#include <algorithm>

namespace zs {

using namespace geometry;

namespace {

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
    RectAnnotation copy = *this;
    copy.rect = rect.translated(dx, dy);
    return copy;
}

RectAnnotation RectAnnotation::withRotation(double angle) const {
    RectAnnotation copy = *this;
    copy.rotation = angle;
    return copy;
}

RectAnnotation RectAnnotation::withColor(const QColor& newColor) const {
    RectAnnotation copy = *this;
    copy.color = newColor;
    return copy;
}

RectAnnotation RectAnnotation::withLineWidth(double width) const {
    RectAnnotation copy = *this;
    copy.lineWidth = width;
    copy.roughStyle = normalizedRoughShapeStyle(roughStyle.seed, roughStyle.passes, rect, width);
    return copy;
}

RectAnnotation RectAnnotation::withFillMode(ShapeFillMode mode) const {
    RectAnnotation copy = *this;
    copy.fillMode = mode;
    return copy;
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
    EllipseAnnotation copy = *this;
    copy.rect = rect.translated(dx, dy);
    return copy;
}

EllipseAnnotation EllipseAnnotation::withRotation(double angle) const {
    EllipseAnnotation copy = *this;
    copy.rotation = angle;
    return copy;
}

EllipseAnnotation EllipseAnnotation::withColor(const QColor& newColor) const {
    EllipseAnnotation copy = *this;
    copy.color = newColor;
    return copy;
}

EllipseAnnotation EllipseAnnotation::withLineWidth(double width) const {
    EllipseAnnotation copy = *this;
    copy.lineWidth = width;
    copy.roughStyle = normalizedRoughShapeStyle(roughStyle.seed, roughStyle.passes, rect, width);
    return copy;
}

EllipseAnnotation EllipseAnnotation::withFillMode(ShapeFillMode mode) const {
    EllipseAnnotation copy = *this;
    copy.fillMode = mode;
    return copy;
}

QPainterPath EllipseAnnotation::shapePath() const {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addEllipse(rect);
    return path;
}

} // namespace zs
