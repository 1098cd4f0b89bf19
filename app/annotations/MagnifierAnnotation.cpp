/*
 * Draws and hit-tests a loupe that may be detached from the point it magnifies.
 * magnifierSourceGeometry decides whether a source ring and connector exist and where they lie,
 * and both the painting and the hit test ask it, so the two agree on placement. The magnified
 * picture goes through an offscreen layer sized for the device, and the lines are painted straight
 * onto the canvas. Edits return changed copies.
 */
#include "MagnifierAnnotation.h"

#include "MarkCopy.h"
#include "MarkGeometry.h"
#include "MarkImages.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace zs {

using namespace geometry;

// The ring radius is 0.14 of the loupe's, held to 12...24: a loupe of 50 gets 12, of 100 gets 14,
// of 200 gets 24. With radius 100 the source must be more than 116 away; at 150 the connector runs
// from 100 to 136 along the line between the centres.
std::optional<MagnifierSourceGeometry> magnifierSourceGeometry(const MagnifierAnnotation& mark) {
    if (!mark.sourceCenter) {
        return std::nullopt;
    }
    const QPointF v = *mark.sourceCenter - mark.center;
    const double dist = length(v);
    const double s = std::max(std::min(0.14 * mark.radius, 24.0), 12.0);
    // Written as a negated comparison so that a NaN distance also yields no geometry. For a loupe
    // of positive radius, passing it also keeps the division below away from zero.
    if (!(dist > mark.radius + s + 2)) {
        return std::nullopt;
    }
    const QPointF unit = v / dist;
    return MagnifierSourceGeometry{mark.center + unit * mark.radius, *mark.sourceCenter - unit * s,
                                   *mark.sourceCenter, s};
}

namespace {

// The magnified picture inside the loupe's circle. A clip path has hard, stepped edges, so the
// picture is drawn at device resolution into a layer of its own, masked by an antialiased
// disc there, and the layer drawn in; the picture is interpolated, never shown as blocks.
void drawMagnifiedDisc(QPainter& context, const Image& image, const QRectF& square,
                       const QRectF& source) {
    const QTransform device = context.deviceTransform();
    // The longer of the two transformed unit vectors, so a rotated painter still gives its true
    // scale. A square 200 wide at scale 2 gets a layer of 400 pixels; the limit of 4096 bounds the
    // memory for huge loupes.
    const double scale =
        std::max(std::hypot(device.m11(), device.m12()), std::hypot(device.m21(), device.m22()));
    const int side = std::clamp(int(std::ceil(square.width() * std::max(scale, 1.0))), 1, 4096);
    QImage layer(side, side, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The layer is y-up like the canvas: its first row is the square's top edge.
        painter.translate(0, side);
        // The negative y scale turns y-up canvas coordinates into the layer's y-down rows, and the
        // translation below moves the square's minimum corner to the origin.
        painter.scale(side / square.width(), -side / square.height());
        painter.translate(-square.topLeft());
        drawImageInRect(painter, image, square, source);
        painter.resetTransform();
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(0, 0, side, side));
    }
    context.save();
    context.setRenderHint(QPainter::SmoothPixmapTransform, true);
    drawPixelsInRect(context, layer, square);
    context.restore();
}

} // namespace

void renderMagnifierLoupe(QPainter& context, const QRectF& canvasRect,
                          const MagnifierAnnotation& mark) {
    if (!(mark.radius > 6)) {
        return;
    }
    // Nothing of a loupe, its ring included, reaches past the picture it magnifies.
    context.save();
    context.setRenderHint(QPainter::Antialiasing, true);
    // An empty canvas rect sets no clip; intersecting keeps a clip the caller has already set.
    if (canvasRect.isValid()) {
        context.setClipRect(canvasRect, Qt::IntersectClip);
    }
    const QRectF square(mark.center - QPointF(mark.radius, mark.radius),
                        QSizeF(2 * mark.radius, 2 * mark.radius));
    const auto source = magnifierSourceGeometry(mark);
    if (source) {
        context.save();
        // Flat caps end the line exactly at the two edge points. The connector is painted before
        // the picture and the ring, so those lie over its loupe end.
        context.setPen(QPen(mark.color, mark.lineWidth, Qt::SolidLine, Qt::FlatCap));
        context.drawLine(source->loupeEdgePoint, source->ringEdgePoint);
        context.restore();
    }

    const QSizeF picture = mark.sourceImage.size();
    // Factors from canvas units to the source picture's units; a canvas side without length falls
    // back to 1 instead of dividing by zero.
    const double kx = canvasRect.width() > 0 ? picture.width() / canvasRect.width() : 1.0;
    const double ky = canvasRect.height() > 0 ? picture.height() / canvasRect.height() : 1.0;
    // The side of the canvas area shown. Radius 60 at zoom 2 gives 60, so 60 units fill a loupe
    // 120 wide; with a picture twice the canvas width, that reads 120 picture units across.
    const double q = 2 * mark.radius / std::max(mark.zoom, 1.0);
    const QPointF f = mark.sourceCenter.value_or(mark.center);
    drawMagnifiedDisc(context, mark.sourceImage, square,
                      QRectF((f.x() - q / 2) * kx, (f.y() - q / 2) * ky, q * kx, q * ky));

    context.setBrush(Qt::NoBrush);
    context.setPen(QPen(mark.color, mark.lineWidth));
    context.drawEllipse(square);

    if (source) {
        context.save();
        context.setPen(QPen(mark.color, mark.lineWidth));
        context.drawEllipse(source->ringCenter, source->ringRadius, source->ringRadius);
        context.restore();
    }
    context.restore();
}

void MagnifierAnnotation::draw(QPainter& context, const QRectF& canvasRect) const {
    renderMagnifierLoupe(context, canvasRect, *this);
}

// Tests the loupe first, then the ring with 5 units of slack, then the connector within 6. Without
// source geometry only the loupe can be hit.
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

// Ring and connector are derived from the centres on demand, so a move can make them appear or
// vanish. Without a source point the loupe magnifies around its new centre.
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

// Two marks without a source point match in that field; one with and one without differ.
bool MagnifierAnnotation::operator==(const MagnifierAnnotation& other) const {
    return center == other.center && radius == other.radius && color == other.color &&
           lineWidth == other.lineWidth && zoom == other.zoom &&
           isSameImage(sourceImage, other.sourceImage) && sourceCenter == other.sourceCenter;
}

} // namespace zs
