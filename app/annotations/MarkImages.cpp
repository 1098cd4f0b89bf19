/*
 * Compares the pictures marks hold and paints them on a y-up painter. Both drawing functions
 * mirror the painter about the target's horizontal middle line, because QPainter would otherwise
 * put an image's top row at the target's minimum y. They restore the painter's state afterwards.
 */
#include "MarkImages.h"

#include "MarkGeometry.h"

#include <QPainter>

namespace zs {

bool isSameImage(const Image& a, const Image& b) {
    if (a.size() != b.size() || a.representations().size() != b.representations().size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.representations().size(); ++i) {
        const BitmapImageRep* ra = a.representations()[i].bitmap();
        const BitmapImageRep* rb = b.representations()[i].bitmap();
        if (!ra || !rb) {
            // Drawn representations cannot be compared; only bitmaps are ever shared by marks.
            return false;
        }
        // Cache keys identify shared pixel data without reading it, so two separately built images
        // with equal pixels count as different.
        if (ra->size() != rb->size() || ra->pixels().cacheKey() != rb->pixels().cacheKey()) {
            return false;
        }
    }
    return true;
}

void drawImageInRect(QPainter& context, const Image& image, const QRectF& target,
                     const std::optional<QRectF>& source) {
    const std::optional<QImage> pixels = image.bestCGImage();
    if (!pixels || pixels->isNull()) {
        return;
    }
    QRectF from(0, 0, pixels->width(), pixels->height());
    if (source) {
        const QSizeF points = image.size();
        const double kx = points.width() > 0 ? pixels->width() / points.width() : 1.0;
        const double ky = points.height() > 0 ? pixels->height() / points.height() : 1.0;
        // Pixel rows run from the top while the source rect is measured from the bottom.
        from = QRectF(source->x() * kx, (points.height() - geometry::maxY(*source)) * ky,
                      source->width() * kx, source->height() * ky);
    }
    context.save();
    // Together with the flip this maps y to minY + maxY - y: a target from 10 to 30 swaps those
    // two edges and stays in place. The translation has to come before the scale.
    context.translate(0, geometry::minY(target) + geometry::maxY(target));
    context.scale(1, -1);
    context.drawImage(target, *pixels, from);
    context.restore();
}

void drawPixelsInRect(QPainter& context, const QImage& pixels, const QRectF& target) {
    if (pixels.isNull()) {
        return;
    }
    context.save();
    context.translate(0, geometry::minY(target) + geometry::maxY(target));
    context.scale(1, -1);
    context.drawImage(target, pixels);
    context.restore();
}

} // namespace zs
