/*
 * Implements the picture and emoji marks, which share one pattern. Drawing is handed to
 * ShapeDrawing and ignores the canvas rect, hit testing works in the mark's unrotated frame, and
 * edits return a changed copy and leave the original untouched.
 */
#include "ImageAnnotation.h"

#include "MarkCopy.h"
#include "MarkGeometry.h"
#include "MarkImages.h"
#include "ShapeDrawing.h"

namespace zs {

using namespace geometry;

void ImageAnnotation::draw(QPainter& context, const QRectF&) const {
    ShapeDrawing::drawImage(context, *this);
}

// The point is turned back about the rect's centre, so a plain rect test suffices. A 100 by 20
// rect at the origin, given a quarter turn, is hit at (50, 55).
bool ImageAnnotation::hitTest(QPointF point) const {
    return rectContains(grown(rect, 8), localPoint(point, rect.center(), rotation));
}

ImageAnnotation ImageAnnotation::offsetBy(double dx, double dy) const {
    return copyWith(*this, &ImageAnnotation::rect, rect.translated(dx, dy));
}

ImageAnnotation ImageAnnotation::withRotation(double angle) const {
    return copyWith(*this, &ImageAnnotation::rotation, angle);
}

bool ImageAnnotation::operator==(const ImageAnnotation& other) const {
    return isSameImage(image, other.image) && rect == other.rect && rotation == other.rotation;
}

void EmojiAnnotation::draw(QPainter& context, const QRectF&) const {
    ShapeDrawing::drawEmoji(context, *this);
}

bool EmojiAnnotation::hitTest(QPointF point) const {
    return rectContains(grown(rect, 8), localPoint(point, rect.center(), rotation));
}

EmojiAnnotation EmojiAnnotation::offsetBy(double dx, double dy) const {
    return copyWith(*this, &EmojiAnnotation::rect, rect.translated(dx, dy));
}

EmojiAnnotation EmojiAnnotation::withRotation(double angle) const {
    return copyWith(*this, &EmojiAnnotation::rotation, angle);
}

} // namespace zs
