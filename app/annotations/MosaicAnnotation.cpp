/*
 * Draws, hit-tests, moves and compares the mosaic and spotlight marks. A mosaic only paints its
 * stored picture, so its block size, style and blur radius have no effect on drawing here. A
 * spotlight holds just a rect and leaves the dimming to ShapeDrawing.
 */
#include "MosaicAnnotation.h"

#include "MarkGeometry.h"
#include "MarkImages.h"
#include "ShapeDrawing.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace zs {

double normalizedMosaicBlurRadius(double radius) {
    // Finiteness is checked first because clamp would pass NaN through and turn infinity into 48
    // instead of 12.
    return std::isfinite(radius) ? std::clamp(radius, 1.0, 48.0) : 12.0;
}

void MosaicAnnotation::draw(QPainter& context, const QRectF&) const {
    context.save();
    context.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Overrides whatever opacity the painter arrived with, which would let the covered content
    // show through.
    context.setOpacity(1.0);
    drawImageInRect(context, pixelatedImage, rect);
    context.restore();
}

bool MosaicAnnotation::hitTest(QPointF point) const {
    return geometry::rectContains(rect, point);
}

MosaicAnnotation MosaicAnnotation::offsetBy(double dx, double dy) const {
    MosaicAnnotation copy = *this;
    copy.rect = rect.translated(dx, dy);
    // Even a move by zero can therefore change the mark: a radius of 60 comes out as 48, and the
    // copy then compares unequal.
    copy.blurRadius = normalizedMosaicBlurRadius(blurRadius);
    return copy;
}

bool MosaicAnnotation::operator==(const MosaicAnnotation& other) const {
    return rect == other.rect && isSameImage(pixelatedImage, other.pixelatedImage) &&
           blockSize == other.blockSize && style == other.style && blurRadius == other.blurRadius;
}

void SpotlightAnnotation::draw(QPainter& context, const QRectF& canvasRect) const {
    // Passes this rect alone, so other spotlights on the canvas play no part in the call.
    ShapeDrawing::drawSpotlights({rect}, context, canvasRect);
}

bool SpotlightAnnotation::hitTest(QPointF point) const {
    return geometry::rectContains(rect, point);
}

SpotlightAnnotation SpotlightAnnotation::offsetBy(double dx, double dy) const {
    return {rect.translated(dx, dy)};
}

} // namespace zs
