#include "MagnifierAnnotation.h"

#include "MarkCopy.h"
#include "MarkGeometry.h"
#include "MarkImages.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace zs {

using namespace geometry;

std::optional<MagnifierSourceGeometry> magnifierSourceGeometry(const MagnifierAnnotation& mark) {
    if (!mark.sourceCenter) {
        return std::nullopt;
    }
    const QPointF v = *mark.sourceCenter - mark.center;
    const double dist = length(v);
    const double s = std::max(std::min(0.14 * mark.radius, 24.0), 12.0);
    if (!(dist > mark.radius + s + 2)) {
        return std::nullopt;
    }
    const QPointF unit = v / dist;
    return MagnifierSourceGeometry{mark.center + unit * mark.radius, *mark.sourceCenter - unit * s,
                                   *mark.sourceCenter, s};
}

void renderMagnifierLoupe(QPainter& context, const QRectF& canvasRect,
                          const MagnifierAnnotation& mark) {
    if (!(mark.radius > 6)) {
        return;
    }
    const QRectF square(mark.center - QPointF(mark.radius, mark.radius),
                        QSizeF(2 * mark.radius, 2 * mark.radius));
    const auto source = magnifierSourceGeometry(mark);
    if (source) {
        context.save();
        context.setPen(QPen(mark.color, mark.lineWidth, Qt::SolidLine, Qt::FlatCap));
        context.drawLine(source->loupeEdgePoint, source->ringEdgePoint);
        context.restore();
    }

    context.save();
    QPainterPath clip;
    clip.addEllipse(square);
    context.setClipPath(clip, Qt::IntersectClip);
    const QSizeF picture = mark.sourceImage.size();
    const double kx = canvasRect.width() > 0 ? picture.width() / canvasRect.width() : 1.0;
    const double ky = canvasRect.height() > 0 ? picture.height() / canvasRect.height() : 1.0;
    const double q = 2 * mark.radius / std::max(mark.zoom, 1.0);
    const QPointF f = mark.sourceCenter.value_or(mark.center);
    context.setRenderHint(QPainter::SmoothPixmapTransform, true);
    drawImageInRect(context, mark.sourceImage, square,
                    QRectF((f.x() - q / 2) * kx, (f.y() - q / 2) * ky, q * kx, q * ky));
    context.restore();

    context.setBrush(Qt::NoBrush);
    context.setPen(QPen(mark.color, mark.lineWidth));
    context.drawEllipse(square);

    if (source) {
        context.save();
        context.setPen(QPen(mark.color, mark.lineWidth));
        context.drawEllipse(source->ringCenter, source->ringRadius, source->ringRadius);
        context.restore();
    }
}

void MagnifierAnnotation::draw(QPainter& context, const QRectF& canvasRect) const {
    renderMagnifierLoupe(context, canvasRect, *this);
}

bool MagnifierAnnotation::hitTest(QPointF point) const {
    if (length(point - center) <= radius) {
        return true;
    }
    const auto source = magnifierSourceGeometry(*this);
    if (!source) {
        return false;
    }
    if (length(point - source->ringCenter) <= source->ringRadius + 5) {
        return true;
    }
    return distanceToSegment(point, source->loupeEdgePoint, source->ringEdgePoint) <= 6;
}

MagnifierAnnotation MagnifierAnnotation::offsetBy(double dx, double dy) const {
    MagnifierAnnotation copy = *this;
    copy.center += QPointF(dx, dy);
    return copy;
}

QRectF MagnifierAnnotation::bounds() const {
    return QRectF(center - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
}

MagnifierAnnotation MagnifierAnnotation::withColor(const QColor& newColor) const {
    return copyWith(*this, &MagnifierAnnotation::color, newColor);
}

MagnifierAnnotation MagnifierAnnotation::withLineWidth(double width) const {
    return copyWith(*this, &MagnifierAnnotation::lineWidth, width);
}

bool MagnifierAnnotation::operator==(const MagnifierAnnotation& other) const {
    return center == other.center && radius == other.radius && color == other.color &&
           lineWidth == other.lineWidth && zoom == other.zoom &&
           isSameImage(sourceImage, other.sourceImage) && sourceCenter == other.sourceCenter;
}

} // namespace zs
