#include "PenAnnotation.h"

#include "MarkGeometry.h"
#include "ShapeDrawing.h"

#include <QPainter>

namespace zs {

using namespace geometry;

void PenAnnotation::draw(QPainter& context, const QRectF&) const {
    context.save();
    context.setBrush(Qt::NoBrush);
    context.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    context.drawPath(path);
    context.restore();
}

bool PenAnnotation::hitTest(QPointF point) const {
    return strokeHit(path, lineWidth, localPoint(point, bounds().center(), rotation));
}

PenAnnotation PenAnnotation::offsetBy(double dx, double dy) const {
    PenAnnotation copy = *this;
    copy.path = path.translated(dx, dy);
    return copy;
}

QRectF PenAnnotation::bounds() const {
    return grown(path.boundingRect(), lineWidth / 2);
}

PenAnnotation PenAnnotation::withRotation(double angle) const {
    PenAnnotation copy = *this;
    copy.rotation = angle;
    return copy;
}

PenAnnotation PenAnnotation::withColor(const QColor& newColor) const {
    PenAnnotation copy = *this;
    copy.color = newColor;
    return copy;
}

PenAnnotation PenAnnotation::withLineWidth(double width) const {
    PenAnnotation copy = *this;
    copy.lineWidth = width;
    return copy;
}

void MarkerAnnotation::draw(QPainter& context, const QRectF&) const {
    ShapeDrawing::drawMarkerStroke(context, path, color, lineWidth);
}

bool MarkerAnnotation::hitTest(QPointF point) const {
    return strokeHit(path, 6 * lineWidth, localPoint(point, bounds().center(), rotation));
}

MarkerAnnotation MarkerAnnotation::offsetBy(double dx, double dy) const {
    MarkerAnnotation copy = *this;
    copy.path = path.translated(dx, dy);
    return copy;
}

QRectF MarkerAnnotation::bounds() const {
    return grown(path.boundingRect(), 3 * lineWidth);
}

MarkerAnnotation MarkerAnnotation::withRotation(double angle) const {
    MarkerAnnotation copy = *this;
    copy.rotation = angle;
    return copy;
}

MarkerAnnotation MarkerAnnotation::withColor(const QColor& newColor) const {
    MarkerAnnotation copy = *this;
    copy.color = newColor;
    return copy;
}

MarkerAnnotation MarkerAnnotation::withLineWidth(double width) const {
    MarkerAnnotation copy = *this;
    copy.lineWidth = width;
    return copy;
}

} // namespace zs
