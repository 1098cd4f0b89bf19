#include "ImageAnnotation.h"

#include "MarkGeometry.h"
#include "MarkImages.h"
#include "ShapeDrawing.h"

namespace zs {

using namespace geometry;

void ImageAnnotation::draw(QPainter& context, const QRectF&) const {
    ShapeDrawing::drawImage(context, *this);
}

bool ImageAnnotation::hitTest(QPointF point) const {
    return rectContains(grown(rect, 8), localPoint(point, rect.center(), rotation));
}

ImageAnnotation ImageAnnotation::offsetBy(double dx, double dy) const {
    ImageAnnotation copy = *this;
    copy.rect = rect.translated(dx, dy);
    return copy;
}

ImageAnnotation ImageAnnotation::withRotation(double angle) const {
    ImageAnnotation copy = *this;
    copy.rotation = angle;
    return copy;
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
    EmojiAnnotation copy = *this;
    copy.rect = rect.translated(dx, dy);
    return copy;
}

EmojiAnnotation EmojiAnnotation::withRotation(double angle) const {
    EmojiAnnotation copy = *this;
    copy.rotation = angle;
    return copy;
}

} // namespace zs
