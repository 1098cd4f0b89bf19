/*
 * Implements two freehand marks, a pen and a wide translucent marker, as a centre-line path with a
 * width and an angle. Both hit tests turn the point back about the centre of bounds() and then
 * test it against the unturned path. The drawing methods do not read the angle, so a turned mark
 * needs a painter that is already turned. Changes are made on copies.
 */
#include "PenAnnotation.h"

#include "MarkCopy.h"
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
    // bounds() grows the path's box equally on every side, so the pivot does not move when the
    // line width changes.
    return strokeHit(path, lineWidth, localPoint(point, bounds().center(), rotation));
}

PenAnnotation PenAnnotation::offsetBy(double dx, double dy) const {
    return copyWith(*this, &PenAnnotation::path, path.translated(dx, dy));
}

QRectF PenAnnotation::bounds() const {
    return grown(path.boundingRect(), lineWidth / 2);
}

PenAnnotation PenAnnotation::withRotation(double angle) const {
    return copyWith(*this, &PenAnnotation::rotation, angle);
}

PenAnnotation PenAnnotation::withColor(const QColor& newColor) const {
    return copyWith(*this, &PenAnnotation::color, newColor);
}

PenAnnotation PenAnnotation::withLineWidth(double width) const {
    return copyWith(*this, &PenAnnotation::lineWidth, width);
}

void MarkerAnnotation::draw(QPainter& context, const QRectF&) const {
    ShapeDrawing::drawMarkerStroke(context, path, color, lineWidth);
}

bool MarkerAnnotation::hitTest(QPointF point) const {
    return strokeHit(path, 6 * lineWidth, localPoint(point, bounds().center(), rotation));
}

MarkerAnnotation MarkerAnnotation::offsetBy(double dx, double dy) const {
    return copyWith(*this, &MarkerAnnotation::path, path.translated(dx, dy));
}

QRectF MarkerAnnotation::bounds() const {
    // Half of the six line widths that are painted and hit-tested: a width of 2 paints 12 wide and
    // reaches 6 beyond the path.
    return grown(path.boundingRect(), 3 * lineWidth);
}

MarkerAnnotation MarkerAnnotation::withRotation(double angle) const {
    return copyWith(*this, &MarkerAnnotation::rotation, angle);
}

MarkerAnnotation MarkerAnnotation::withColor(const QColor& newColor) const {
    return copyWith(*this, &MarkerAnnotation::color, newColor);
}

MarkerAnnotation MarkerAnnotation::withLineWidth(double width) const {
    return copyWith(*this, &MarkerAnnotation::lineWidth, width);
}

} // namespace zs
