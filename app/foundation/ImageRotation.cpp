/*
 * Validates a stored rotation number and turns an image's best bitmap by quarter or half turns,
 * wrapping the result as a new image with one representation.
 */
#include "ImageRotation.h"

#include <QTransform>

namespace zs {

std::optional<ImageRotation> ImageRotations::fromRawValue(int raw) {
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<ImageRotation>(raw);
}

std::optional<Image> rotateImage(const Image& image, ImageRotation rotation) {
    // Answers before the pixel check, so an image without pixels also passes through here
    // unchanged.
    if (rotation == ImageRotation::none)
        return image;
    const std::optional<QImage> source = image.bestCGImage();
    if (!source || source->isNull())
        return std::nullopt;
    // Qt's angles turn clockwise on screen (y down).
    const double degrees = rotation == ImageRotation::left         ? -90.0
                           : rotation == ImageRotation::upsideDown ? 180.0
                                                                   : 90.0;
    QImage turned = source->convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .transformed(QTransform().rotate(degrees), Qt::FastTransformation);
    if (turned.isNull())
        return std::nullopt;
    QSizeF points = image.size();
    // 400x200 pixels at 200x100 points turn left into 200x400 at 100x200, still two pixels per
    // point.
    if (rotation != ImageRotation::upsideDown)
        points.transpose();
    return Image(points, {ImageRep(BitmapImageRep(turned, points))});
}

} // namespace zs
